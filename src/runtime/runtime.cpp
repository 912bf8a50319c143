#include "runtime/runtime.hpp"

#include "base/thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {
namespace {

// A pool whose threads are started lazily. `max_threads` caps growth; idle
// threads beyond `min_threads` leave after a while so that a burst of
// blocking work does not keep hundreds of threads alive.
class Pool {
 public:
  Pool(std::string name, std::size_t min_threads, std::size_t max_threads)
      : name_(std::move(name)), min_(min_threads), max_(max_threads) {}

  void push(std::function<void()> task) {
    std::unique_lock lk(mu_);
    queue_.push_back(std::move(task));
    // Every queued task needs a thread that is not running one; start a new
    // thread when the free ones are already spoken for.
    if (queue_.size() > threads_ - busy_ && threads_ < max_) {
      ++threads_;
      std::thread(&Pool::loop, this).detach();
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    base::name_thread(name_);
    std::unique_lock lk(mu_);
    for (;;) {
      if (!cv_.wait_for(lk, std::chrono::seconds(30), [&] { return !queue_.empty(); })) {
        if (threads_ > min_) {
          --threads_;
          return;
        }
        continue;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lk.unlock();
      try {
        task();
      } catch (...) {
        // A task that throws must not take a pool thread with it; the
        // dispatcher already reports command failures, so nothing is lost.
      }
      lk.lock();
      --busy_;
    }
  }

  std::string name_;
  std::size_t min_, max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t busy_ = 0;
};

std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

Pool& workers() {
  static Pool* p = new Pool("vr-worker", cores(), cores());
  return *p;
}

Pool& blockers() {
  static Pool* p = new Pool("vr-blocking", 0, 512);
  return *p;
}

std::mutex transport_mu;
ChannelTransport& transport() {
  static ChannelTransport* t = new ChannelTransport();
  return *t;
}

}  // namespace

void spawn(std::function<void()> task) { workers().push(std::move(task)); }
void spawn_blocking(std::function<void()> task) { blockers().push(std::move(task)); }
std::size_t worker_count() { return cores(); }

void set_channel_transport(ChannelTransport t) {
  std::lock_guard lk(transport_mu);
  transport() = std::move(t);
}

void Channel::send(const nlohmann::json& record) const { send_raw(record.dump()); }

void Channel::send_raw(std::string json) const {
  // The lock keeps one channel's records in call order even when the
  // transport itself queues them for another thread.
  std::lock_guard lk(transport_mu);
  if (transport()) transport()(id_, std::move(json));
}

bool Channel::is_channel_json(const nlohmann::json& j) {
  if (!j.is_object()) return false;
  auto it = j.find("__channel");
  return it != j.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0;
}

Channel Channel::from_json(const nlohmann::json& j) { return Channel(j["__channel"].get<std::uint64_t>()); }

}  // namespace runtime
