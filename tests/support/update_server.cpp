/*
 * Answers GET requests on a loopback port from a table of scripted replies, keyed by path, and
 * counts the requests for each path. A server thread accepts connections while the test's thread
 * changes the table, so both sides take one mutex. Replies are sent whole, in paced pieces, or in
 * two halves with a pause or a cut between them. Destruction interrupts the pauses before it joins
 * the thread.
 */
#include "support/update_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace testsupport {

struct UpdateServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::string, Answer> answers;
  std::map<std::string, std::size_t> counts;

  // Waiting releases mu, so other requests go on during a pause, and the predicate ends it early
  // once stopping is set.
  void pause(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, d, [&] { return stopping; });
  }
};

UpdateServer::UpdateServer() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->server.Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) {
    Answer a;
    {
      std::lock_guard lk(impl->mu);
      // Counted before the lookup, so requests answered with 404 count too.
      ++impl->counts[req.path];
      auto it = impl->answers.find(req.path);
      if (it == impl->answers.end()) {
        res.status = 404;
        return;
      }
      // Copied so that the reply is sent without the lock and a later set() cannot change it
      // halfway.
      a = it->second;
    }
    res.status = a.status;
    if (!a.location.empty()) {
      res.set_header("Location", a.location);
      return;
    }
    if (a.pace.count() > 0) {
      auto data = std::make_shared<std::string>(a.body);
      // The provider runs after this handler has returned, so it owns its data. With a piece of 4,
      // a body of 10 goes out as 4, 4 and 2 bytes with two pauses.
      res.set_content_provider(data->size(), "application/octet-stream",
                               [data, impl, a](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) impl->pause(a.pace);
                                 const std::size_t n = std::min(a.piece, data->size() - offset);
                                 return sink.write(data->data() + offset, n);
                               });
      return;
    }
    if (a.stall.count() == 0 && !a.drop) {
      res.set_content(a.body, "application/octet-stream");
      return;
    }
    auto data = std::make_shared<std::string>(a.body);
    res.set_content_provider(data->size(), "application/octet-stream",
                             [data, impl, a](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::size_t half = data->size() / 2;
                               // For a body of 10, the call at offset 0 sends 5 bytes; the call at
                               // offset 5 cuts the connection or pauses, then sends the other 5.
                               if (offset == half) {
                                 if (a.drop) return false;
                                 impl->pause(a.stall);
                               }
                               const std::size_t end = offset < half ? half : data->size();
                               return sink.write(data->data() + offset, end - offset);
                             });
  });
  // Binding here, before the thread starts, makes the port known to base() and lets a failure
  // throw from the constructor.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("update server: bind");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateServer::~UpdateServer() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string UpdateServer::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void UpdateServer::set(const std::string& path, Answer a) {
  std::lock_guard lk(impl_->mu);
  impl_->answers[path] = std::move(a);
}

std::size_t UpdateServer::count(const std::string& path) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

}  // namespace testsupport
