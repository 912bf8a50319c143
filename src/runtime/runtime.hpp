#pragma once
// The asynchronous runtime: a worker pool for asynchronous commands, an
// elastic pool of blocking workers for long file and image work, and the
// progress channels that commands use to stream records to the page.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace runtime {

// Runs `task` on the worker pool (one thread per core).
void spawn(std::function<void()> task);

// Runs `task` on a blocking worker; the pool grows as needed so that slow
// file or image work never starves the asynchronous workers.
void spawn_blocking(std::function<void()> task);

// Runs `f` on a blocking worker and waits for its result.
template <class F>
auto run_blocking(F f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto p = std::make_shared<std::promise<R>>();
  auto fut = p->get_future();
  spawn_blocking([p, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        p->set_value();
      } else {
        p->set_value(f());
      }
    } catch (...) {
      p->set_exception(std::current_exception());
    }
  });
  return fut.get();
}

std::size_t worker_count();

// Delivers one serialised channel record to the page. The shell installs the
// real transport; tests install their own. Records of one channel must reach
// the page in the order `send` was called.
using ChannelTransport = std::function<void(std::uint64_t channel_id, std::string json)>;
void set_channel_transport(ChannelTransport transport);

// A progress channel created by the page for one command call. Copies refer
// to the same page-side channel. Sending never fails towards the caller;
// records sent after the page has gone are dropped by the transport.
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::uint64_t id) : id_(id) {}
  std::uint64_t id() const { return id_; }
  void send(const nlohmann::json& record) const;
  void send_raw(std::string json) const;

  // The page's JSON form of a channel: {"__channel": <id>}.
  static bool is_channel_json(const nlohmann::json& j);
  static Channel from_json(const nlohmann::json& j);

 private:
  std::uint64_t id_ = 0;
};

}  // namespace runtime
