/*
 * Captures the JSON sent on runtime channels so that tests can read it back or wait for it. The
 * transport callback files each record under its channel id and wakes waiters; one mutex guards
 * the records and the id counter. A global test environment sets up the metadata cache and
 * installs the recorder before the first test runs.
 */
#include "support.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "import/import.hpp"
#include "support/images.hpp"

namespace importtest {

Recorder& Recorder::get() {
  // Never deleted, because the transport callback holds this pointer and may still be called while
  // statics are destroyed.
  static Recorder* r = new Recorder();
  return *r;
}

Recorder::Recorder() {
  runtime::set_channel_transport([this](std::uint64_t id, std::string json) {
    {
      std::lock_guard lk(mu_);
      recs_[id].push_back(std::move(json));
    }
    cv_.notify_all();
  });
}

runtime::Channel Recorder::channel() {
  std::lock_guard lk(mu_);
  return runtime::Channel(next_++);
}

std::vector<std::string> Recorder::records(std::uint64_t id) {
  std::lock_guard lk(mu_);
  return recs_[id];
}

std::vector<nlohmann::ordered_json> Recorder::parsed(std::uint64_t id) {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& r : records(id)) out.push_back(nlohmann::ordered_json::parse(r));
  return out;
}

bool Recorder::wait_for(std::uint64_t id, const std::string& needle, int timeout_ms) {
  std::unique_lock lk(mu_);
  // The predicate is tested before sleeping, so a record that arrived before the call counts too.
  return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& r : recs_[id])
      if (r.find(needle) != std::string::npos) return true;
    return false;
  });
}

namespace {
// The metadata cache folder lives as long as the test binary.
class MetaCacheEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    import::init_meta_cache(dir_->path() / "photo-thumbs");
    Recorder::get();
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<testsupport::TempDir> dir_;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new MetaCacheEnv());
}  // namespace

}  // namespace importtest
