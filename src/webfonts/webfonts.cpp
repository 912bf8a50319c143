/*
 * Finds font families in an online font service, downloads a single style for preview and copies a
 * previewed style into the install folder. A look-up asks the metadata host about each family; a
 * fetch reads a style sheet from the css host, takes the font address out of it and loads that
 * from the file host. Fetched styles are kept in a preview folder under a name built from family,
 * weight and italic. Installing works from that folder alone, so the same style must have been
 * fetched first. Hosts and network options come from one settings record shared under a mutex.
 */
#include "webfonts/webfonts.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

#include "account/account.hpp"
#include "base/base64.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "fonts/files.hpp"
#include "fonts/fonts.hpp"
#include "lib/manifest.hpp"

namespace webfonts {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Guards WEBFONT_SETTINGS. It is held just for a copy in or out, so no request runs under the
// lock.
std::mutex SETTINGS_MU;
Settings WEBFONT_SETTINGS;

constexpr std::size_t kMaxFont = 20971520;  // 20 MiB
constexpr std::size_t kMaxLookupBody = std::size_t(4) << 20;
constexpr std::size_t kMaxStyleSheet = std::size_t(1) << 20;
// Counts requests sent by one webfont_lookup call; names refused by valid_family don't use it up.
constexpr int kMaxLookups = 12;
// The services do not redirect today; a move within them is followed.
constexpr int kMaxRedirects = 10;

constexpr const char* kBadFamily = "Tên font không hợp lệ";
constexpr const char* kNotFetched = "Chưa tải font này — bấm xem thử trước";
constexpr const char* kNoFace = "Google Fonts không có mặt chữ này";
constexpr const char* kNotFont = "File tải về không phải font";

bool ieq_ascii(std::string_view a, std::string_view b) { return base::ascii_lower(a) == base::ascii_lower(b); }

// "https://" + host, or the test base when there is one.
std::string origin(std::string_view host) {
  // The test base replaces every host, so one local server then answers for metadata, style sheets
  // and font files.
  if (auto b = test_base()) return *b;
  return "https://" + std::string(host);
}

// "host[:port]" without its port, lower-cased.
std::string host_only(std::string_view h) {
  // Redirect targets are compared by host name alone, so "Host:8443" becomes "host" here.
  auto colon = h.rfind(':');
  if (colon != std::string_view::npos && h.find(']') == std::string_view::npos) h = h.substr(0, colon);
  return base::ascii_lower(h);
}

// The shared test for downloads, preview files and installs: at most kMaxFont bytes, that size
// included, and a known font signature at the start.
bool is_font_body(std::span<const std::uint8_t> b) {
  return b.size() <= kMaxFont && fonts::has_font_signature(b.data(), b.size());
}

std::string data_uri(std::span<const std::uint8_t> b) {
  // The media type is fixed and doesn't depend on which signature the bytes carry.
  std::string uri = "data:font/ttf;base64,";
  base::base64_append(uri, b.data(), b.size());
  return uri;
}

bool is_regular(const fs::path& p) {
  struct stat st{};
  // A missing path, a folder and a failed stat all answer false, and callers treat each as "not
  // fetched yet".
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string body_text(const std::vector<std::uint8_t>& b) {
  // The JSON parser refuses invalid UTF-8, so the bytes are made valid text first; one bad byte in
  // a name then doesn't lose the whole answer.
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A previously fetched style, checked again before it is used.
std::optional<std::vector<std::uint8_t>> cached_font(const fs::path& p) {
  auto bytes = base::read_file_bytes(p, kMaxFont);
  // An unreadable or damaged file gives nothing, which sends webfont_fetch on to download the
  // style again and write over it.
  if (!bytes || !is_font_body(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Reads the entries of the metadata answer; any entry that breaks the
// format makes the whole answer unreadable.
bool read_strings(const nlohmann::json& v, std::vector<std::string>& out) {
  // On false, out may already hold the entries before the bad one. parse_lookup then drops the
  // whole answer, so the partial list is never used.
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    if (!e.is_string()) return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}

}  // namespace

Settings settings() {
  // Returns a copy, so a caller keeps consistent values while set_settings replaces the record.
  std::lock_guard lk(SETTINGS_MU);
  return WEBFONT_SETTINGS;
}

void set_settings(Settings s) {
  std::lock_guard lk(SETTINGS_MU);
  WEBFONT_SETTINGS = std::move(s);
}

void to_json(ojson& j, const WebFont& f) {
  j = ojson::object();
  j["family"] = f.family;
  j["category"] = f.category;
  j["viet"] = f.viet;
  j["weights"] = f.weights;
  j["italic"] = f.italic;
  j["license"] = f.license;
}

void to_json(ojson& j, const FetchedFont& f) {
  j = ojson::object();
  j["file"] = f.file;
  j["dataUri"] = f.data_uri;
}

std::expected<Dirs, std::string> dirs() {
  // Only builds the paths. webfont_fetch and webfont_install each create their folder just before
  // writing to it.
  auto root = datadir::data_dir();
  if (!root) return std::unexpected(root.error());
  return Dirs{*root / "web-fonts-preview", *root / "web-fonts"};
}

// Fetch and install must build the same name, since it is the only link between them. "Noto Sans",
// 700, italic gives "NotoSans-700i.ttf". Spaces are dropped, so blanks around an untrimmed family
// make no difference.
std::string file_name(std::string_view family, std::uint32_t weight, bool italic) {
  std::string out;
  for (char c : family)
    if (c != ' ') out.push_back(c);
  return out + "-" + std::to_string(weight) + (italic ? "i" : "") + ".ttf";
}

std::optional<std::string> valid_family(std::string_view family) {
  std::string_view t = base::trim_space(family);
  // The name goes into file names and query strings, so both rely on this rule. The result is the
  // trimmed form.
  if (!fonts::is_plain_font_name(t)) return std::nullopt;
  return std::string(t);
}

std::optional<WebFont> parse_lookup(std::string_view body, std::string_view requested) {
  static const std::set<std::string> kKeys = {"family", "subsets", "weights", "styles", "category", "license", "type"};
  // The JSON reader keeps the last of two equal keys; the callback sees
  // them all, so a repeated key of an entry is caught here.
  std::vector<char> containers;
  // One set of keys per open object, pushed and popped in step with the 'o' marks in containers,
  // so the last set belongs to the innermost object.
  std::vector<std::set<std::string>> seen;
  bool repeated = false;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (ev) {
      case E::object_start:
        containers.push_back('o');
        seen.emplace_back();
        break;
      case E::object_end:
        containers.pop_back();
        seen.pop_back();
        break;
      case E::array_start: containers.push_back('a'); break;
      case E::array_end: containers.pop_back(); break;
      case E::key:
        // Depth 2 under an outer array means the key belongs directly to an entry. Keys of objects
        // nested inside an entry lie deeper and may repeat, as may entry keys outside kKeys.
        if (containers.size() == 2 && containers[0] == 'a' && parsed.is_string()) {
          auto k = parsed.get<std::string>();
          if (kKeys.count(k) && !seen.back().insert(k).second) repeated = true;
        }
        break;
      default: break;
    }
    // True keeps every value. The callback only watches, and the verdict is read from repeated
    // after parsing.
    return true;
  };
  auto j = nlohmann::json::parse(body, cb, false);
  // Syntax errors arrive as a discarded value because exceptions are off. An empty array passes
  // and ends in "no match" below.
  if (repeated || j.is_discarded() || !j.is_array()) return std::nullopt;

  struct Entry {
    std::string family, category, license, type;
    std::vector<std::string> subsets, styles;
    std::vector<std::uint32_t> weights;
  };
  std::vector<Entry> entries;
  // Every entry is checked before any is matched, so a malformed entry refuses the answer even if
  // the wanted family stands ahead of it.
  for (const auto& e : j) {
    if (!e.is_object()) return std::nullopt;
    Entry x;
    auto family = e.find("family");
    if (family == e.end() || !family->is_string()) return std::nullopt;
    x.family = family->get<std::string>();
    for (auto [key, out] : {std::pair{"category", &x.category}, {"license", &x.license}, {"type", &x.type}}) {
      auto it = e.find(key);
      // These texts are optional and stay empty when missing. An entry without "type" is therefore
      // valid but can't match "google" later.
      if (it == e.end()) continue;
      if (!it->is_string()) return std::nullopt;
      *out = it->get<std::string>();
    }
    for (auto [key, out] : {std::pair{"subsets", &x.subsets}, {"styles", &x.styles}}) {
      auto it = e.find(key);
      if (it != e.end() && !read_strings(*it, *out)) return std::nullopt;
    }
    if (auto it = e.find("weights"); it != e.end()) {
      if (!it->is_array()) return std::nullopt;
      for (const auto& w : *it) {
        if (!w.is_number_integer()) return std::nullopt;
        // Keeps the narrowing to 32 bits exact: 4294967295 is accepted, while 4294967296 and -1
        // refuse the answer. Fractions such as 400.5 were already turned away as non-integers.
        if (w.is_number_unsigned() ? w.get<std::uint64_t>() > 0xFFFFFFFFull : w.get<std::int64_t>() < 0)
          return std::nullopt;
        x.weights.push_back(std::uint32_t(w.get<std::uint64_t>()));
      }
    }
    entries.push_back(std::move(x));
  }
  const std::string_view want = base::trim_space(requested);
  for (auto& x : entries) {
    // The first Google entry with the requested name wins, ignoring ASCII case. A merely similar
    // family is passed over, and the service's own spelling is what gets returned.
    if (x.type != "google" || !ieq_ascii(x.family, want)) continue;
    WebFont f;
    f.family = std::move(x.family);
    f.category = std::move(x.category);
    f.viet = std::find(x.subsets.begin(), x.subsets.end(), "vietnamese") != x.subsets.end();
    f.weights = std::move(x.weights);
    f.italic = std::find(x.styles.begin(), x.styles.end(), "italic") != x.styles.end();
    f.license = std::move(x.license);
    return f;
  }
  return std::nullopt;
}

std::optional<std::string> ttf_url(std::string_view css, std::string_view file_host) {
  // Only the first url( of the sheet is considered. If that one is refused, later ones aren't
  // tried.
  auto start = css.find("url(");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = css.substr(start + 4);
  auto end = rest.find(')');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view u = rest.substr(0, end);
  while (!u.empty() && (u.front() == '\'' || u.front() == '"')) u.remove_prefix(1);
  while (!u.empty() && (u.back() == '\'' || u.back() == '"')) u.remove_suffix(1);
  // The slash after the host ends the comparison there, so a longer host name that merely begins
  // with file_host doesn't match. Other font formats fail on the suffix.
  const std::string prefix = "https://" + std::string(file_host) + "/";
  if (!u.starts_with(prefix) || !u.ends_with(".ttf")) return std::nullopt;
  return std::string(u);
}

std::optional<std::string> test_base() { return account::test_loopback_base("VELMAR_TEST_WEBFONT_BASE"); }

std::expected<base::http::Client, std::string> client() {
  const Settings s = settings();
  base::http::Options o;
  o.user_agent = lib::user_agent();
  o.connect_timeout = std::chrono::seconds(15);
  o.total_timeout = std::chrono::seconds(60);
  o.network = s.network;
  o.redirects.max = kMaxRedirects;
  // A redirect may lead from any of the three services to another, but to no further host. In the
  // callback an address that can't be parsed is refused too.
  std::vector<std::string> hosts = {host_only(s.hosts.metadata), host_only(s.hosts.css), host_only(s.hosts.files)};
  // The list is captured by value because the callback outlives this function inside the client.
  o.redirects.allow = [hosts](std::string_view url) {
    auto u = base::http::parse_url(url);
    return u && std::find(hosts.begin(), hosts.end(), base::ascii_lower(u->host)) != hosts.end();
  };
  return base::http::Client::make(std::move(o));
}

std::expected<std::vector<WebFont>, std::string> webfont_lookup(const std::vector<std::string>& families) {
  // One client serves all look-ups of the call. If it can't be made, the call fails before any
  // name is examined.
  auto c = client();
  if (!c) return std::unexpected(c.error());
  const std::string host = origin(settings().hosts.metadata);
  std::vector<WebFont> out;
  int asked = 0, failed = 0;
  std::string last_failure;
  for (const auto& name : families) {
    auto family = valid_family(name);
    if (!family) continue;
    // Tested after the name check, so 14 names of which 2 are invalid are all handled, while a
    // 13th valid name ends the loop.
    if (asked == kMaxLookups) break;
    ++asked;
    // Form encoding of the query value: the rule leaves only letters,
    // digits and spaces, and a space is written "+".
    std::string q = *family;
    std::replace(q.begin(), q.end(), ' ', '+');
    auto r = c->fetch(base::http::get(host + "/v1/fonts?family=" + q), kMaxLookupBody);
    // A bad status counts as a failure, yet its body is still parsed below; only a request without
    // a response skips to the next name.
    if (!r || r->head.status < 200 || r->head.status > 299) {
      ++failed;
      last_failure = r ? "HTTP " + std::to_string(r->head.status) : r.error().text;
      if (!r) continue;
    }
    auto row = parse_lookup(body_text(r->body), *family);
    if (!row) continue;
    // Two requested names can lead to the same family, for instance when they differ only in case.
    // It is listed once, at the place of its first hit.
    if (std::none_of(out.begin(), out.end(), [&](const WebFont& f) { return f.family == row->family; }))
      out.push_back(std::move(*row));
  }
  // No look-up answered: that is no "nothing close enough", the service
  // could not be asked.
  if (out.empty() && asked > 0 && failed == asked) return std::unexpected("Không tra được font trên mạng: " + last_failure);
  return out;
}

std::expected<FetchedFont, std::string> webfont_fetch(const std::string& family, std::uint32_t weight, bool italic) {
  auto trimmed = valid_family(family);
  if (!trimmed) return std::unexpected(std::string(kBadFamily));
  auto d = dirs();
  if (!d) return std::unexpected(d.error());
  // The name carries the weight as asked, not the clamped one used in the request. Weight 950
  // loads 900 but is stored under "-950", where webfont_install finds it with the same arguments.
  const fs::path target = d->preview / file_name(family, weight, italic);
  if (is_regular(target)) {
    // A usable preview answers without any network access.
    if (auto bytes = cached_font(target)) return FetchedFont{base::utf8_lossy(target.string()), data_uri(*bytes)};
  }

  auto c = client();
  if (!c) return std::unexpected(c.error());
  const Settings s = settings();
  std::string param = *trimmed;
  std::replace(param.begin(), param.end(), ' ', '+');
  // Limits the request to 100 to 900: 0 asks for 100 and 1000 for 900.
  const std::uint32_t w = std::clamp<std::uint32_t>(weight, 100, 900);
  const std::string url =
      origin(s.hosts.css) + "/css2?family=" + param + ":ital,wght@" + (italic ? "1" : "0") + "," + std::to_string(w);
  auto css = c->fetch(base::http::get(url), kMaxStyleSheet);
  if (!css) {
    // Only a failure while sending is worded as a connection problem; other failures pass on their
    // own text.
    if (css.error().stage == base::http::Stage::Send)
      return std::unexpected("Không kết nối được Google Fonts: " + css.error().text);
    return std::unexpected(css.error().text);
  }
  auto font_url = ttf_url(body_text(css->body), s.hosts.files);
  // The status of the style sheet answer isn't checked. An error page without a usable font
  // address ends here as "no such face".
  if (!font_url) return std::unexpected(std::string(kNoFace));
  // The loopback test server stands for the file host as well.
  if (test_base()) *font_url = origin(s.hosts.files) + font_url->substr(("https://" + s.hosts.files).size());

  // More than the font size limit fails the signature test anyway, so the
  // read stops there.
  auto font = c->fetch(base::http::get(*font_url), kMaxFont);
  if (!font) {
    if (font.error().stage == base::http::Stage::Refused) return std::unexpected(std::string(kNotFont));
    return std::unexpected(font.error().text);
  }
  // Nothing is written before this check, so a web page served in place of a font never reaches
  // the preview folder.
  if (!is_font_body(font->body)) return std::unexpected(std::string(kNotFont));

  std::error_code ec;
  fs::create_directories(d->preview, ec);
  if (ec) return std::unexpected(ec.message());
  // The preview must be stored before success is reported, because webfont_install later reads
  // this file and never downloads.
  if (auto w = fonts::files::write_swept(target, font->body); !w) return std::unexpected(w.error());
  return FetchedFont{base::utf8_lossy(target.string()), data_uri(font->body)};
}

std::expected<std::string, std::string> webfont_install(const std::string& family, std::uint32_t weight, bool italic) {
  if (!valid_family(family)) return std::unexpected(std::string(kBadFamily));
  auto d = dirs();
  if (!d) return std::unexpected(d.error());
  const std::string name = file_name(family, weight, italic);
  const fs::path source = d->preview / name;
  // A missing preview is answered with the request to preview first, not with a file error.
  if (!is_regular(source)) return std::unexpected(std::string(kNotFetched));
  auto bytes = base::read_file_bytes(source, kMaxFont + 1);
  if (!bytes) return std::unexpected(bytes.error());
  // The file may have changed since it was fetched, so the bytes are checked again. The ones
  // checked are the ones written below, without a second read.
  if (!is_font_body(*bytes)) return std::unexpected(std::string(kNotFetched));
  std::error_code ec;
  fs::create_directories(d->install, ec);
  if (ec) return std::unexpected(ec.message());
  if (auto w = fonts::files::write_swept(d->install / name, *bytes); !w) return std::unexpected(w.error());
  // The answer is the install folder, not the path of the font file written into it.
  return base::utf8_lossy(d->install.string());
}

}  // namespace webfonts
