#pragma once
// Loopback HTTPS servers for network tests. A test CA is made when the test
// runs (OpenSSL); each server gets a certificate for the host names it
// stands in for, and clients reach it through their resolve option while
// verifying it against the CA file. Nothing listens beyond 127.0.0.1.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/http.hpp"

namespace testsupport {

// A certificate authority with its key, written as PEM into a private
// folder that lives as long as the object.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  // The CA certificate, for the client's CA-file option.
  const std::string& ca_file() const { return ca_file_; }
  // Issues a server certificate for `names` (and 127.0.0.1); answers the
  // paths of its certificate and key files.
  std::pair<std::string, std::string> issue(const std::vector<std::string>& names);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string ca_file_;
};

struct ServedRequest {
  std::string method;
  std::string path;
  std::string query;   // the raw query text, without "?"
  std::string target;  // path and query as sent
  std::string host;    // the Host header
  std::map<std::string, std::string> headers;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent without a length (chunked), in pieces of `chunk` bytes with
  // `pause` before each piece: slow and unbounded bodies.
  bool chunked = false;
  std::size_t chunk = 16384;
  std::chrono::milliseconds pause{0};
  // A declared length that differs from the body (the body is cut or the
  // connection closes early).
  std::optional<std::size_t> declared_length;

  static Reply redirect(std::string location, int status = 302);
};

using Route = std::function<Reply(const ServedRequest&)>;

class LoopbackHttps {
 public:
  // Serves `names` (virtual hosts told apart by the Host header if the
  // routes care) with a certificate from `ca`.
  LoopbackHttps(TestCa& ca, std::vector<std::string> names);
  ~LoopbackHttps();
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  // Routes are matched on the exact path, any method. Unrouted paths
  // answer 404. Set routes before requests arrive.
  void route(const std::string& path, Route r);

  int port() const { return port_; }
  // "name:port" as a host setting; "https://name:port" + path as a URL.
  std::string host(const std::string& name) const;
  std::string url(const std::string& name, const std::string& path) const;
  // The client settings that reach this server for every name.
  base::http::Network network() const;

  // Requests seen so far, in arrival order.
  std::vector<ServedRequest> requests() const;
  std::size_t request_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;
  std::string ca_file_;
  int port_ = 0;
};

}  // namespace testsupport
