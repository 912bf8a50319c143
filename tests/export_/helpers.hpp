#pragma once
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace exporttest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, removed afterwards. Tests that make thousands
// of entries ask for a memory file system where there is one, as removing
// thousands of folders from a journalled disk takes seconds.
struct TempDir {
  fs::path path;
  explicit TempDir(bool in_memory = false) {
    static std::atomic<int> seq{0};
    std::error_code ec;
    const fs::path root = in_memory && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path = root / ("velmar-export-" + std::to_string(getpid()) + "-" + std::to_string(seq++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string str() const { return path.string(); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void put(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string get(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string b64(const Bytes& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += a[v & 63];
  }
  if (in.size() - i == 1) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    out += a[v >> 18], out += a[(v >> 12) & 63], out += "==";
  } else if (in.size() - i == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += '=';
  }
  return out;
}

inline std::string b64(const std::string& s) { return b64(bytes(s)); }

// The first bytes of a PNG file, enough for the writers' format check.
inline std::string png_bytes(const std::string& tail = "payload") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + tail;
}

}  // namespace exporttest
