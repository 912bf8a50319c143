/*
 * Keeps a base address and a token in a small JSON file and turns them into what a request needs.
 * account_set checks new values and hands them to write_stored; access and account_get read the
 * file again on each call, so nothing is cached between them. normalise_base is the common gate:
 * it runs before an address is saved, again when access or base_origin uses one, and on the test
 * server's address. The one piece of state in memory is the client overrides, which vendor_options
 * copies under a mutex.
 */
#include "account/account.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "lib/manifest.hpp"

namespace account {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kMaxTokenBytes = 4096;

// Refuses blanks, control characters, DEL and any byte of 0x80 or above. The loop variable must be
// unsigned, or high bytes could compare as negative. Empty text passes, which account_set relies
// on to clear a token.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

// Empty text fails, so an address ending in a bare ":" is refused and std::stoi never sees an
// empty string.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

struct Stored {
  std::string base;
  std::string token;
};

// The values of the file's text as written; nothing when it is no object.
std::optional<Stored> parse_stored(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // leaves by the next line.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  Stored s;
  // A missing key or one of another type leaves the field empty instead of failing the whole read.
  if (auto it = j.find("base"); it != j.end() && it->is_string()) s.base = it->get<std::string>();
  if (auto it = j.find("token"); it != j.end() && it->is_string()) s.token = it->get<std::string>();
  return s;
}

// The stored values; nothing when there is no readable file.
std::optional<Stored> read_stored() {
  auto file = account_file();
  if (!file) return std::nullopt;
  auto text = base::read_file(*file, kMaxFileBytes);
  if (!text) return std::nullopt;
  return parse_stored(*text);
}

std::expected<void, std::string> write_stored(const Stored& s) {
  auto file = account_file();
  if (!file) return std::unexpected("Lưu tài khoản lỗi: " + file.error());
  std::error_code ec;
  if (s.base.empty() && s.token.empty()) {
    // remove also returns false when the file was already absent, but then leaves ec clear; only a
    // real error is reported.
    if (!fs::remove(*file, ec) && ec) return std::unexpected("Lưu tài khoản lỗi: " + ec.message());
    return {};
  }
  fs::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected("Lưu tài khoản lỗi: " + ec.message());
  nlohmann::ordered_json j;
  j["base"] = s.base;
  j["token"] = s.token;
  base::WriteOptions o;
  o.mode = 0600;
  auto w = base::write_file(*file, j.dump(), o);
  if (!w) return std::unexpected("Lưu tài khoản lỗi: " + w.error());
  return {};
}

std::mutex overrides_mu;
ClientOverrides& overrides() {
  // Allocated once and never destroyed, so it stays valid during program exit. Callers hold
  // overrides_mu while they use the reference.
  static ClientOverrides* o = new ClientOverrides();
  return *o;
}

}  // namespace

base::http::Options vendor_options(std::chrono::milliseconds total) {
  ClientOverrides o;
  {
    std::lock_guard lk(overrides_mu);
    o = overrides();
  }
  base::http::Options opt;
  opt.user_agent = lib::user_agent();
  opt.connect_timeout = o.connect.value_or(std::chrono::seconds(15));
  // The override can only shorten the time-out: with a total of 60 s, a cap of 2 s gives 2 s and a
  // cap of 90 s leaves 60 s.
  opt.total_timeout = o.max_total ? std::min(total, *o.max_total) : total;
  opt.redirects.max = 0;
  opt.network = std::move(o.network);
  return opt;
}

void set_client_overrides(ClientOverrides o) {
  std::lock_guard lk(overrides_mu);
  overrides() = std::move(o);
}

// Checks characters, not whether the address is well formed: "[::1]" passes, and "[]" fails on the
// size test after an empty loop.
bool host_ok(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    return host.size() > 2;
  }
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  return !host.empty();
}

std::optional<std::string> normalise_base(std::string_view text) { return normalise_base(text, datadir::test_mode()); }

std::optional<std::string> test_loopback_base(const char* name) {
  if (!datadir::test_mode()) return std::nullopt;
  const char* v = std::getenv(name);
  if (!v || !base::valid_utf8(v)) return std::nullopt;
  auto b = normalise_base(v, true);
  // The rule accepts https too, so the scheme is tested again, in lower case because
  // normalise_base keeps the case as written.
  if (!b || !base::ascii_lower(*b).starts_with("http://")) return std::nullopt;
  return b;
}

std::optional<std::string> normalise_base(std::string_view text, bool test_mode) {
  std::string s = datadir::trim(std::string(text));
  while (!s.empty() && s.back() == '/') s.pop_back();
  const std::string folded = base::ascii_lower(s);
  const bool https = folded.starts_with("https://");
  const bool http = !https && folded.starts_with("http://");
  if (!https && !http) return std::nullopt;
  if (!visible_ascii(s) || s.find_first_of("?#\\") != std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(s).substr(https ? 8 : 7);
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so "host:1:2" gives the port "1:2", which the digit check
    // refuses.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // The host also goes into the page's policy: nothing but a host name.
  if (!host_ok(host)) return std::nullopt;
  if (port) {
    // Five digits at most keep std::stoi in range: "99999" converts and then fails the 65535
    // limit, while "123456" stops here.
    if (!all_digits(*port) || port->size() > 5) return std::nullopt;
    int p = std::stoi(std::string(*port));
    if (p < 1 || p > 65535) return std::nullopt;
  }
  if (http) {
    // Plain http only for a loopback test server, and only in test mode.
    const std::string h = base::ascii_lower(host);
    if (!test_mode || !port || (h != "127.0.0.1" && h != "localhost")) return std::nullopt;
  }
  return s;
}

std::string origin_of(std::string_view base) {
  auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(base);
  auto path = base.find('/', scheme_end + 3);
  return std::string(base.substr(0, path));
}

std::optional<std::string> base_origin(std::string_view account_text, bool test_mode) {
  auto s = parse_stored(account_text);
  if (!s) return std::nullopt;
  auto base = normalise_base(s->base, test_mode);
  if (!base) return std::nullopt;
  return origin_of(*base);
}

std::expected<fs::path, std::string> account_file() {
  auto dir = datadir::data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / "account.json";
}

std::expected<Access, std::string> access() {
  auto s = read_stored();
  if (!s || s->token.empty()) return std::unexpected(std::string(kOffline));
  // Checked again on reading, since the file may hold an address the rule now refuses, such as a
  // loopback http one saved in test mode.
  auto base = normalise_base(s->base);
  if (!base) return std::unexpected(std::string(kOffline));
  return Access{std::move(*base), std::move(s->token)};
}

void to_json(nlohmann::ordered_json& j, const AccountInfo& a) {
  j = nlohmann::ordered_json::object();
  j["baseUrl"] = a.base_url;
  j["hasToken"] = a.has_token;
}

AccountInfo account_get() {
  auto s = read_stored();
  if (!s) return {};
  // The address is shown as stored, without the rule, so it can be one that access refuses.
  return AccountInfo{s->base, !s->token.empty()};
}

std::expected<AccountInfo, std::string> account_set(const std::string& base_url,
                                                    const std::optional<std::string>& token) {
  // Starting from the stored values is what keeps the old token when none is given; an unreadable
  // file counts as empty.
  Stored next = read_stored().value_or(Stored{});
  if (datadir::trim(base_url).empty()) {
    // A blank address wins over any token passed with it: both fields become empty and
    // write_stored deletes the file.
    next = Stored{};
  } else {
    auto base = normalise_base(base_url);
    if (!base) return std::unexpected(std::string("Địa chỉ máy chủ không hợp lệ"));
    next.base = std::move(*base);
    if (token) {
      std::string t = datadir::trim(*token);
      if (t.size() > kMaxTokenBytes || !visible_ascii(t)) return std::unexpected(std::string("Mã truy cập không hợp lệ"));
      next.token = std::move(t);
    }
  }
  if (auto w = write_stored(next); !w) return std::unexpected(std::move(w.error()));
  return AccountInfo{next.base, !next.token.empty()};
}

}  // namespace account
