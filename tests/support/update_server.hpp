#pragma once
// A loopback stand-in for the update server: GET /latest.json and the
// installers under /linux/<version>, with scripted faults (statuses,
// bodies cut or longer than announced, stalls mid-body, redirects) and
// paced bodies.
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

class UpdateServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    // Half the body, then this pause (or, with `drop`, the connection
    // closes) before the rest.
    std::chrono::milliseconds stall{0};
    bool drop = false;
    std::string location;  // a redirect target, with a 3xx status
    // The body in pieces of `piece` bytes with this pause before each one
    // after the first: a download slow enough to watch and to cancel.
    std::chrono::milliseconds pace{0};
    std::size_t piece = 64 * 1024;
  };

  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base() const;
  // The answer for a path ("/latest.json", "/linux/1.2.3").
  void set(const std::string& path, Answer a);
  std::size_t count(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
