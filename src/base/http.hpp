#pragma once
// The core's HTTP client (libcurl): one request at a time per call, TLS
// verification always on, redirects followed only by the caller's policy and
// only to https, and bodies streamed to the caller so that every read can be
// capped while it runs. Callers keep their own service rules (hosts, caps,
// texts) and build a client per command call.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::http {

// How redirects are followed. Each target must be https and pass `allow`;
// at most `max` are followed per request. With `max` 0 (or no `allow`) a
// redirect response is the answer itself.
struct Redirects {
  int max = 0;
  std::function<bool(std::string_view url)> allow;
};

// Where requests go and whom they trust, for tests: `resolve` entries in
// the form "host:port:address" pin a host to an address (loopback servers),
// and `ca_file` names a PEM bundle that replaces the system store.
// Verification itself cannot be turned off.
struct Network {
  std::vector<std::string> resolve;
  std::string ca_file;
};

struct Options {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{15000};
  // For the whole request, redirects and body included.
  std::chrono::milliseconds total_timeout{60000};
  // Fails a transfer that receives nothing for this long; 0 for no limit.
  std::chrono::milliseconds idle_timeout{0};
  // Asked at least every 100 ms while a request runs, also while it waits
  // for data; true stops it (Error::cancelled).
  std::function<bool()> cancelled;
  Redirects redirects;
  Network network;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

// What is known of the final response before its body.
struct Head {
  long status = 0;
  std::string url;  // the address answered, after redirects
  std::optional<std::uint64_t> content_length;
  std::vector<Header> headers;
  // The first header of that name (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Receives the final response: `head` once before any body byte (also for
// an empty body), then the body in pieces. Returning false from either
// stops the transfer; the request then fails with Stage::Refused.
struct Sink {
  std::function<bool(const Head&)> head;
  std::function<bool(std::span<const std::uint8_t>)> data;
};

// Where a request failed: before a response arrived (connection, TLS,
// time-out, bad address), after it (time-out or broken body), or because
// the caller's sink or cap refused it.
enum class Stage { Send, Body, Refused };

struct Error {
  Stage stage = Stage::Send;
  bool timed_out = false;
  // Stopped by Options::cancelled (stage Refused).
  bool cancelled = false;
  std::string text;
};

struct Response {
  Head head;
  std::vector<std::uint8_t> body;
};

class Client {
 public:
  // Fails with the library's text when it cannot be set up.
  static std::expected<Client, std::string> make(Options options);

  // Sends `request`, following redirects by the policy, and streams the
  // final response to `sink`.
  std::expected<Head, Error> send(const Request& request, const Sink& sink) const;

  // The whole body in memory. `accept` (optional) sees the head first and
  // may refuse it; a declared length over `cap` is refused before reading,
  // and so is a body that grows past `cap` (a body of exactly `cap` is read).
  std::expected<Response, Error> fetch(const Request& request, std::size_t cap,
                                       const std::function<bool(const Head&)>& accept = {}) const;

  const Options& options() const { return *options_; }

 private:
  explicit Client(std::shared_ptr<const Options> o) : options_(std::move(o)) {}
  std::shared_ptr<const Options> options_;
};

// The tries of one request under one deadline, retries included: each try
// gets the time that is left as its time-out. A try that timed out can end
// a few milliseconds before the deadline (the client counts from its own
// start), and a retry in that sliver would be one more request the server
// sees and nobody waits for, so no retry starts with less than `min_try` left.
class Tries {
 public:
  Tries(std::chrono::milliseconds budget, int max_tries,
        std::chrono::milliseconds min_try = std::chrono::milliseconds(50));
  // The time-out of the next try, or nothing once no try is left.
  std::optional<std::chrono::milliseconds> next();

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds budget_, min_try_;
  int max_, tried_ = 0;
};

// For tests: the network settings of every client whose own are empty
// (loopback servers under the names of outside hosts, a test CA). Empty
// (the default) leaves clients on the system's resolver and CA store.
void set_test_network(Network network);

// A GET request for `url`.
Request get(std::string url);
// A POST of a JSON text to `url`, with its content type.
Request post_json(std::string url, std::string json_text);

struct Url {
  std::string scheme;  // lower case
  std::string host;    // as written
  std::optional<std::uint16_t> port;
  std::string path;
  std::string query;
};

// Parses an absolute URL; nothing when it is not one.
std::optional<Url> parse_url(std::string_view url);

}  // namespace base::http
