#pragma once
// Shared pieces of the import tests: one metadata cache folder for the
// whole test binary and a channel transport that keeps every record.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/runtime.hpp"

namespace importtest {

// Records sent on each channel, in order.
class Recorder {
 public:
  static Recorder& get();
  runtime::Channel channel();  // a fresh channel id
  std::vector<std::string> records(std::uint64_t id);
  std::vector<nlohmann::ordered_json> parsed(std::uint64_t id);
  // Waits until a record containing `needle` was sent on `id`.
  bool wait_for(std::uint64_t id, const std::string& needle, int timeout_ms);

 private:
  Recorder();
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, std::vector<std::string>> recs_;
  std::uint64_t next_ = 1000;
};

}  // namespace importtest
