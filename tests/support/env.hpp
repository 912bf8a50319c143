#pragma once
// Environment variables set for one test and restored afterwards, and the
// test mode with a fresh data folder.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace testsupport {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }
  void set(const std::string& k, const std::string& v) {
    remember(k);
    ::setenv(k.c_str(), v.c_str(), 1);
  }
  void unset(const std::string& k) {
    remember(k);
    ::unsetenv(k.c_str());
  }

 private:
  // The value before the first change is the one restored.
  void remember(const std::string& k) {
    if (saved_.count(k)) return;
    const char* v = std::getenv(k.c_str());
    saved_[k] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Test mode with a fresh data folder.
struct TestDataDir {
  EnvGuard env;
  TempDir dir;
  TestDataDir() {
    env.set("VELMAR_TEST_TITLE", "[test]");
    env.set("VELMAR_TEST_DATA_DIR", dir.path().string());
  }
  const std::filesystem::path& path() const { return dir.path(); }
};

}  // namespace testsupport
