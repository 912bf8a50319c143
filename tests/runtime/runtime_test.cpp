/*
 * Exercises the background task pool and the channels that carry JSON records out of it. A channel
 * is only an id; records sent on it go to one transport callback set for the whole process, so
 * tests that need a certain transport set it themselves. Latches make the threaded tests depend on
 * events and not on timing, and a defect in the pool shows as a hang.
 */
#include "runtime/runtime.hpp"

#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

TEST(Runtime, ConcurrentChannelsKeepOrderAndNeverMix) {
  std::mutex mu;
  std::map<std::uint64_t, std::vector<int>> seen;
  runtime::set_channel_transport([&](std::uint64_t id, std::string json) {
    // Two tasks send at the same time, so the callback can run on two threads at once and has to
    // guard the map itself.
    std::lock_guard lk(mu);
    seen[id].push_back(nlohmann::json::parse(json)["n"].get<int>());
  });
  constexpr int kRecords = 5000;
  std::latch done(2);
  for (std::uint64_t id : {7u, 9u}) {
    // id is captured by value because the loop variable is gone before the task runs; done
    // outlives both tasks because the test waits on it.
    runtime::spawn_blocking([id, &done] {
      runtime::Channel ch(id);
      for (int i = 0; i < kRecords; ++i) ch.send({{"n", i}, {"ch", id}});
      done.count_down();
    });
  }
  done.wait();
  // The callback refers to this test's locals, so it must be removed before they go. With both
  // senders finished, seen can then be read without the lock.
  runtime::set_channel_transport(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  for (auto& [id, v] : seen) {
    ASSERT_EQ(v.size(), static_cast<std::size_t>(kRecords)) << id;
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(v[i], i) << "channel " << id;
  }
}

TEST(Runtime, SendWithoutTransportIsIgnored) {
  runtime::set_channel_transport(nullptr);
  EXPECT_NO_THROW(runtime::Channel(3).send({{"kind", "done"}}));
}

TEST(Runtime, BlockingPoolGrowsBeyondTheWorkerCount) {
  // More simultaneously blocked tasks than cores must all run at once.
  const std::size_t n = runtime::worker_count() + 4;
  std::latch all_started(static_cast<std::ptrdiff_t>(n));
  std::latch release(1);
  // Counted as the last step of each task. Waiting for all n keeps the latches, which tasks use by
  // reference, alive long enough.
  std::atomic<std::size_t> finished{0};
  for (std::size_t i = 0; i < n; ++i)
    runtime::spawn_blocking([&] {
      all_started.count_down();
      release.wait();
      ++finished;
    });
  all_started.wait();
  release.count_down();
  while (finished.load() < n) std::this_thread::yield();
  SUCCEED();
}

TEST(Runtime, RunBlockingReturnsAndRethrows) {
  EXPECT_EQ(runtime::run_blocking([] { return 41 + 1; }), 42);
  // The body only throws, so the return type has to be written out; otherwise it would be void.
  EXPECT_THROW(runtime::run_blocking([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(Runtime, ChannelJsonForm) {
  EXPECT_TRUE(runtime::Channel::is_channel_json(nlohmann::json{{"__channel", 12}}));
  // Only an object with a numeric id is a channel; a numeric string or a bare number is ordinary
  // data.
  EXPECT_FALSE(runtime::Channel::is_channel_json(nlohmann::json{{"__channel", "12"}}));
  EXPECT_FALSE(runtime::Channel::is_channel_json(nlohmann::json(12)));
  EXPECT_EQ(runtime::Channel::from_json(nlohmann::json{{"__channel", 12}}).id(), 12u);
}
