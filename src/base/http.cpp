/*
 * Sends HTTP requests through libcurl and follows redirects in its own loop, so that the caller's
 * rule judges each target. Client::send runs one Hop per URL: curl's callbacks collect the
 * headers, decide once whether to follow, and otherwise pass the head and then the body to the
 * caller's Sink. Client::fetch builds on send with a sink that gathers the body under a size cap.
 * One deadline spans all hops of a request. Tries shares out a time budget among repeated attempts
 * in the same spirit.
 */
#include "base/http.hpp"

#include <algorithm>
#include <mutex>

#include <curl/curl.h>

#include "base/utf8.hpp"

namespace base::http {

namespace {

using Clock = std::chrono::steady_clock;

// A redirect response's own body is dropped; one larger than this ends
// that transfer early (the redirect is still followed).
constexpr std::size_t kRedirectBodyLimit = 1 << 20;

bool ieq(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// 300 and 304 are left out, so they reach the caller as final answers.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `ref` (a Location value, possibly relative) against the URL it came from.
std::optional<std::string> resolve_reference(const char* base, const std::string& ref) {
  // curl takes a C string, so a NUL would cut the reference short and resolve a different target.
  if (ref.find('\0') != std::string::npos) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* full = nullptr;
  // The base has to be set first: a second set on the same handle resolves a relative reference
  // against it. Base path /a/b with reference "c" gives /a/c.
  if (curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, ref.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    out = full;
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

// curl keeps only the pointer to such a list, so the list must outlive the transfer; the strings
// themselves are copied by the append.
struct Slist {
  curl_slist* p = nullptr;
  ~Slist() { curl_slist_free_all(p); }
  void add(const std::string& s) { p = curl_slist_append(p, s.c_str()); }
};

// One transfer of a request: the first URL or one redirect target.
struct Hop {
  CURL* h = nullptr;
  const Options* opt = nullptr;
  const Sink* sink = nullptr;
  int visited = 0;  // URLs of this request so far, this one included
  std::vector<Header> headers;
  // Set on entry to decide(), so the sink sees at most one head per transfer.
  bool decided = false;
  bool follow = false;
  bool refused = false;
  std::string next;
  std::size_t dropped = 0;

  // Either marks the hop for following or hands its head to the sink. A redirect that fails any
  // test (limit, rule, Location, https) is not an error: it goes to the caller as the final
  // response.
  void decide() {
    decided = true;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The count includes the current URL. With max 2, the first and second URL may redirect and
    // the third may not, so at most two redirects are followed.
    if (is_redirect(status) && visited <= opt->redirects.max && opt->redirects.allow) {
      const std::string* location = nullptr;
      for (const auto& x : headers)
        if (ieq(x.name, "location")) {
          location = &x.value;
          break;
        }
      char* eff = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
      if (location && eff) {
        auto target = resolve_reference(eff, *location);
        auto u = target ? parse_url(*target) : std::nullopt;
        // The target must be https even when the request began with http.
        if (u && u->scheme == "https" && opt->redirects.allow(*target)) {
          follow = true;
          next = std::move(*target);
          return;
        }
      }
    }
    Head head;
    head.status = status;
    char* eff = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
    if (eff) head.url = eff;
    curl_off_t len = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    // curl reports -1 for an unknown length; the field then stays unset.
    if (len >= 0) head.content_length = std::uint64_t(len);
    head.headers = std::move(headers);
    if (sink->head && !sink->head(head)) refused = true;
  }

  // curl calls this for each header line. Returning less than it was given aborts the transfer,
  // which is how a refusal stops it before the body.
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self) {
    auto* hop = static_cast<Hop*>(self);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      hop->headers.clear();  // a new response (after 1xx or a redirect)
      return size * n;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      // The end of a head: decide on the final one before its body.
      long status = 0;
      curl_easy_getinfo(hop->h, CURLINFO_RESPONSE_CODE, &status);
      // Interim 1xx heads are passed over. The decided test also keeps trailers after the body
      // from causing a second decision.
      if (status >= 200 && !hop->decided) hop->decide();
      return hop->refused ? 0 : size * n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    hop->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return size * n;
  }

  static std::size_t on_data(char* data, std::size_t size, std::size_t n, void* self) {
    auto* hop = static_cast<Hop*>(self);
    const std::size_t len = size * n;
    // If the end of the head brought no decision, the first body bytes do, so no body reaches the
    // sink ahead of its head.
    if (!hop->decided) hop->decide();
    if (hop->follow) {
      hop->dropped += len;
      // Returning 0 makes curl end with CURLE_WRITE_ERROR, which send() accepts when the hop is to
      // be followed.
      return hop->dropped > kRedirectBodyLimit ? 0 : len;
    }
    if (hop->refused) return 0;
    if (hop->sink->data &&
        !hop->sink->data(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), len))) {
      hop->refused = true;
      return 0;
    }
    return len;
  }
};

// The once flag makes threads that arrive during the first call wait until curl is ready.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Error timeout_error() { return Error{Stage::Send, true, false, "operation timed out"}; }

// Runs one transfer. With a cancel hook or an idle time-out it goes
// through a multi handle of its own rather than curl_easy_perform, so that
// a waiting read wakes every 100 ms to ask whether the caller cancelled and
// whether anything arrived lately.
CURLcode perform(CURL* h, const Options& opt, bool& was_cancelled) {
  was_cancelled = false;
  if (!opt.cancelled && opt.idle_timeout.count() <= 0) return curl_easy_perform(h);
  CURLM* m = curl_multi_init();
  if (!m) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(m, h) != CURLM_OK) {
    curl_multi_cleanup(m);
    return CURLE_OUT_OF_MEMORY;
  }
  // Detaches the easy handle on every return below, since send() goes on to query it, reset it for
  // another hop or free it.
  struct Cleanup {
    CURLM* m;
    CURL* h;
    ~Cleanup() {
      curl_multi_remove_handle(m, h);
      curl_multi_cleanup(m);
    }
  } cleanup{m, h};
  auto last_activity = Clock::now();
  // No real count equals -1, so the first reading always starts the idle clock afresh.
  curl_off_t seen = -1;
  for (;;) {
    if (opt.cancelled && opt.cancelled()) {
      was_cancelled = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    if (running == 0) break;
    if (opt.idle_timeout.count() > 0) {
      curl_off_t body = 0;
      long head = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &body);
      curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &head);
      // Headers count as activity as well as body bytes. With an idle limit of 5 s, a silent
      // server is given up at the first check after 5 s without a new byte.
      const curl_off_t now_seen = body + head;
      if (now_seen != seen) {
        seen = now_seen;
        last_activity = Clock::now();
      } else if (Clock::now() - last_activity > opt.idle_timeout) {
        return CURLE_OPERATION_TIMEDOUT;
      }
    }
    // Wakes early on socket activity; the 100 ms bound keeps cancellation and idle checks going on
    // a silent connection.
    if (curl_multi_poll(m, nullptr, 0, 100, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) return msg->data.result;
  return CURLE_RECV_ERROR;
}

}  // namespace

// The first match wins, whatever its letter case. The view points into this Head and is valid only
// while its headers stay unchanged.
std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ieq(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

namespace {
std::mutex test_network_mu;
Network& test_network() {
  // Never freed, so it stays usable while other static objects are destroyed at exit.
  static Network* n = new Network();
  return *n;
}
}  // namespace

// Affects only clients made afterwards, because make() copies the network into the client's
// options.
void set_test_network(Network network) {
  std::lock_guard lk(test_network_mu);
  test_network() = std::move(network);
}

std::expected<Client, std::string> Client::make(Options options) {
  global_init();
  // Options that bring a resolve list or CA file of their own keep them.
  if (options.network.resolve.empty() && options.network.ca_file.empty()) {
    std::lock_guard lk(test_network_mu);
    options.network = test_network();
  }
  // Tests early that curl can create a handle; send() creates its own for each request.
  CURL* probe = curl_easy_init();
  if (!probe) return std::unexpected(std::string("HTTP client could not be initialised"));
  curl_easy_cleanup(probe);
  return Client(std::make_shared<const Options>(std::move(options)));
}

std::expected<Head, Error> Client::send(const Request& request, const Sink& sink) const {
  const Options& opt = *options_;
  CURL* h = curl_easy_init();
  if (!h) return std::unexpected(Error{Stage::Send, false, false, "HTTP client could not be initialised"});
  struct Cleanup {
    CURL* h;
    ~Cleanup() { curl_easy_cleanup(h); }
  } cleanup{h};

  // Fixed once for all hops: with a total of 30 s, a first hop that took 12 s leaves 18 s for the
  // next.
  const auto deadline = Clock::now() + opt.total_timeout;
  // Working copies, because a redirect may change the URL, method, body and headers.
  std::string url = request.url;
  std::string method = request.method;
  std::string body = request.body;
  std::vector<Header> headers = request.headers;
  std::string host;
  if (auto u = parse_url(url)) host = ascii_lower(u->host);

  for (int visited = 1;; ++visited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Must return here: curl reads a time-out of 0 as no limit at all.
    if (left.count() <= 0) return std::unexpected(timeout_error());

    // Clears the last hop's options, so that a POST turned into a GET does not keep its body
    // settings. Everything needed is set again below.
    curl_easy_reset(h);
    char errbuf[CURL_ERROR_SIZE] = {0};
    Hop hop;
    hop.h = h;
    hop.opt = &opt;
    hop.sink = &sink;
    hop.visited = visited;

    Slist hdrs, resolve;
    for (const auto& x : headers) hdrs.add(x.name + ": " + x.value);
    for (const auto& r : opt.network.resolve) resolve.add(r);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Plain http can only be the caller's own first URL; decide() demands https of redirect
    // targets.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The loop follows redirects itself; if curl did, the allow rule and the credential check
    // would be bypassed.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opt.network.ca_file.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, opt.network.ca_file.c_str());
      // Without this, curl could also accept authorities from its default directory, not just
      // those in the given file.
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    if (resolve.p) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.p);
    if (!opt.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, opt.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(left.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(left, opt.connect_timeout).count()));
    if (hdrs.p) curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs.p);
    if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // POSTFIELDS below makes curl send a POST; this changes only the verb, so a PUT still
      // carries its body.
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      // The explicit size lets the body hold NUL bytes. curl does not copy the data, so the body
      // must stay unchanged until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Hop::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hop::on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);

    bool was_cancelled = false;
    CURLcode rc = perform(h, opt, was_cancelled);
    if (was_cancelled) return std::unexpected(Error{Stage::Refused, false, true, "cancelled"});
    // Catches a transfer that succeeded without either callback reaching a decision, so the sink
    // still gets its head.
    if (rc == CURLE_OK && !hop.decided) hop.decide();
    // Comes before the look at rc, where a refusal would show only as a write error.
    if (hop.refused) return std::unexpected(Error{Stage::Refused, false, false, "response refused"});
    // A write error is expected here when on_data cut off an oversized redirect body.
    if (hop.follow && (rc == CURLE_OK || rc == CURLE_WRITE_ERROR)) {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      // 303 turns everything but HEAD into GET; 301 and 302 turn only POST. A PUT therefore stays
      // a PUT on 302, and 307 and 308 keep method and body.
      if (status == 303 && method != "HEAD") method = "GET";
      if ((status == 301 || status == 302) && method == "POST") method = "GET";
      if (method == "GET" || method == "HEAD") body.clear();
      url = hop.next;
      // Credentials go only to the host they were given for.
      std::string next_host;
      if (auto u = parse_url(url)) next_host = ascii_lower(u->host);
      if (next_host != host) {
        // The headers are erased for the rest of the request: a later redirect back to the first
        // host does not restore them.
        std::erase_if(headers, [](const Header& x) { return ieq(x.name, "authorization") || ieq(x.name, "cookie"); });
        host = next_host;
      }
      continue;
    }
    if (rc != CURLE_OK) {
      Error e;
      // Once the head has been decided on, a failure belongs to the body.
      e.stage = hop.decided ? Stage::Body : Stage::Send;
      e.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
      e.text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
      return std::unexpected(std::move(e));
    }
    // Carries only status and URL; the headers and length went to the sink's head callback.
    Head head;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    head.status = status;
    char* eff = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
    if (eff) head.url = eff;
    return head;
  }
}

// Collects the body in memory. The accept rule sees the head before the size is checked, and an
// oversized body comes back as a refusal whose text names the cap.
std::expected<Response, Error> Client::fetch(const Request& request, std::size_t cap,
                                             const std::function<bool(const Head&)>& accept) const {
  Response out;
  bool too_large = false;
  Sink sink;
  sink.head = [&](const Head& head) {
    out.head = head;
    if (accept && !accept(head)) return false;
    if (head.content_length && *head.content_length > cap) {
      too_large = true;
      return false;
    }
    return true;
  };
  sink.data = [&](std::span<const std::uint8_t> piece) {
    // The body never exceeds the cap, so the subtraction cannot wrap, whereas adding the sizes
    // could overflow. With cap 10 and 7 bytes held, a piece of 3 fits and one of 4 is refused.
    if (piece.size() > cap - out.body.size()) {
      too_large = true;
      out.body.clear();
      return false;
    }
    out.body.insert(out.body.end(), piece.begin(), piece.end());
    return true;
  };
  auto r = send(request, sink);
  if (!r) {
    auto e = r.error();
    if (too_large) e.text = "response body larger than " + std::to_string(cap) + " bytes";
    return std::unexpected(std::move(e));
  }
  return out;
}

Tries::Tries(std::chrono::milliseconds budget, int max_tries, std::chrono::milliseconds min_try)
    : deadline_(Clock::now() + budget), budget_(budget), min_try_(min_try), max_(max_tries) {}

// Grants the time for one more try, or nothing when tries or time run out. The first try is exempt
// from the minimum: with a budget of 10 s and a minimum of 2 s, a first try that took 9 s leaves 1
// s, so no second follows.
std::optional<std::chrono::milliseconds> Tries::next() {
  if (tried_ >= max_) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  if (left.count() <= 0 || (tried_ > 0 && left < min_try_)) return std::nullopt;
  ++tried_;
  return std::min(budget_, left);
}

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request post_json(std::string url, std::string json_text) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back({"content-type", "application/json"});
  r.body = std::move(json_text);
  return r;
}

// Only the scheme is required. Works before any Client exists, since it starts curl itself.
std::optional<Url> parse_url(std::string_view text) {
  global_init();
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  struct Cleanup {
    CURLU* u;
    ~Cleanup() { curl_url_cleanup(u); }
  } cleanup{u};
  std::string s(text);
  if (s.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(u, CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Copies one component out and frees curl's string; answers false when the URL lacks that
  // component.
  auto part = [&](CURLUPart p, std::string& out) {
    char* v = nullptr;
    if (curl_url_get(u, p, &v, 0) != CURLUE_OK || !v) return false;
    out = v;
    curl_free(v);
    return true;
  };
  Url out;
  if (!part(CURLUPART_SCHEME, out.scheme)) return std::nullopt;
  out.scheme = ascii_lower(out.scheme);
  part(CURLUPART_HOST, out.host);
  std::string port;
  // curl is not asked to fill in default ports, so only a port written in the URL gets here.
  // Values outside 1 to 65535 are ignored.
  if (part(CURLUPART_PORT, port)) {
    try {
      int p = std::stoi(port);
      if (p > 0 && p < 65536) out.port = std::uint16_t(p);
    } catch (...) {
    }
  }
  part(CURLUPART_PATH, out.path);
  part(CURLUPART_QUERY, out.query);
  return out;
}

}  // namespace base::http
