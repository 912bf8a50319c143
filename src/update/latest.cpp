// The latest-version document and the rules every installer record passes,
// whether it comes from the update server or back from the page.
#include <string>

#include "account/account.hpp"
#include "base/fields.hpp"
#include "base/http.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "lib/manifest.hpp"
#include "update/update.hpp"

namespace update {

namespace {

using json = nlohmann::json;

// The fields of an entry as read, before the rules.
struct Raw {
  // recheck fills these members by position, and LatestInfo has size ahead of sha256, so a new
  // order here must be carried over there. Swapped strings would still compile.
  std::string version, name, sha256;
  std::uint64_t size = 0;
  std::optional<std::string> notes;
};

// The length is tested along with the digits, so an empty or shortened digest can't pass.
bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (base::hex_value(c) < 0) return false;
  return true;
}

// The first `n` code points of a text.
std::string first_chars(const std::string& s, std::size_t n) {
  // i counts bytes and count counts code points, so the cut never splits a character: for "Việt"
  // and n = 3 the steps are 1, 1 and 3 bytes, giving the 5 bytes of "Việ".
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    i += base::utf8_next(s, i).len;
    ++count;
  }
  return s.substr(0, i);
}

// Trims, lower-cases the digest and applies every rule.
std::optional<LatestInfo> check(Raw raw) {
  // The trimmed values are both tested and returned, so callers never see the raw spelling.
  LatestInfo out;
  out.version = std::string(base::trim_space(raw.version));
  out.name = std::string(base::trim_space(raw.name));
  out.sha256 = base::ascii_lower(base::trim_space(raw.sha256));
  out.size = raw.size;
  if (!version_ok(out.version) || !name_ok(out.name)) return std::nullopt;
  if (out.size < 1 || out.size > kMaxSize || !is_hex64(out.sha256)) return std::nullopt;
  // Long notes are cut and don't cost the entry. The blank test comes after the cut, so notes
  // whose first 2000 characters are blank are dropped even if text follows. Kept notes aren't
  // trimmed.
  if (raw.notes) {
    std::string notes = first_chars(*raw.notes, kMaxNotes);
    if (!base::trim_space(notes).empty()) out.notes = std::move(notes);
  }
  return out;
}

// A JSON integer written without fraction or exponent and not negative.
std::optional<std::uint64_t> plain_size(const json& v) {
  // Unsigned is tried first because values above the int64 maximum fit only there. 5 passes, while
  // 5.0 and 5e0 are stored as floating point and give nothing.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return std::uint64_t(v.get<std::int64_t>());
  return std::nullopt;
}

base::http::Options check_options() {
  base::http::Options o;
  o.user_agent = lib::user_agent();
  o.connect_timeout = std::chrono::seconds(8);
  o.total_timeout = std::chrono::seconds(12);
  return o;
}

// The body of GET `url` (any status), at most 1 MiB; nothing on failure.
std::optional<json> get_document(const std::string& url) {
  auto client = base::http::Client::make(check_options());
  if (!client) return std::nullopt;
  auto r = client->fetch(base::http::get(url), 1 << 20);
  if (!r) return std::nullopt;
  // With exceptions switched off, a malformed body comes back as a discarded value. The HTTP
  // status isn't looked at, so a JSON error page passes here and has to fail in the callers for
  // want of a proper entry.
  auto doc = json::parse(r->body.begin(), r->body.end(), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const LatestInfo& info) {
  j = nlohmann::ordered_json::object();
  j["version"] = info.version;
  j["name"] = info.name;
  j["size"] = info.size;
  j["sha256"] = info.sha256;
  j["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nlohmann::ordered_json(nullptr);
}

void from_json(const json& j, LatestInfo& info) {
  base::Record r(j, "LatestInfo", {"version", "name", "size", "sha256", "notes"});
  info.version = r.get<std::string>("version");
  info.name = r.get<std::string>("name");
  info.size = r.get<std::uint64_t>("size");
  info.sha256 = r.get<std::string>("sha256");
  info.notes = r.get<std::optional<std::string>>("notes");
}

bool version_ok(std::string_view v) {
  if (v.empty() || v.size() > 20) return false;
  // True only right after a digit, which makes a dot legal there and nowhere else. ".1" and "1..2"
  // fail at the dot, and "1." fails at the end because the flag is false again.
  bool digit_before = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if (c == '.' && digit_before) {
      digit_before = false;
    } else {
      return false;
    }
  }
  return digit_before;
}

bool name_ok(std::string_view name) {
  if (name.empty() || name.size() > 120 || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    // No slash or control character is in the set, so an accepted name stays a single path
    // component.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '.' || c == '_' || c == '-' || c == '(' || c == ')';
    if (!ok) return false;
  }
  const std::string lower = base::ascii_lower(name);
  if (lower.size() < 4 || !lower.ends_with(".deb")) return false;
  return lower.find("noi-bo") == std::string::npos && lower.find("internal") == std::string::npos;
}

std::optional<LatestInfo> parse_latest(const json& doc, std::string_view key) {
  if (!doc.is_object()) return std::nullopt;
  auto e = doc.find(std::string(key));
  if (e == doc.end() || !e->is_object()) return std::nullopt;
  Raw raw;
  // Answers false for a missing key and for a wrong type alike, leaving out untouched.
  auto str = [&](const char* k, std::string& out) {
    auto it = e->find(k);
    if (it == e->end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!str("version", raw.version) || !str("name", raw.name)) return std::nullopt;
  auto size = e->find("size");
  if (size == e->end()) return std::nullopt;
  auto n = plain_size(*size);
  if (!n) return std::nullopt;
  raw.size = *n;
  if (!str("sha256", raw.sha256)) return std::nullopt;
  // The entry's own notes, even null, win over the document's.
  const json* notes = nullptr;
  if (auto it = e->find("notes"); it != e->end()) notes = &*it;
  else if (auto top = doc.find("notes"); top != doc.end()) notes = &*top;
  // Notes of another type count as absent, whereas a wrong type in a required field refuses the
  // entry.
  if (notes && notes->is_string()) raw.notes = notes->get<std::string>();
  return check(std::move(raw));
}

// A record that parse_latest produced passes unchanged, since trimming, lower-casing and cutting a
// second time alter nothing.
std::optional<LatestInfo> recheck(const LatestInfo& info) {
  return check(Raw{info.version, info.name, info.sha256, info.size, info.notes});
}

// This function shares its name with the namespace base. Lookup before "::" ignores functions, so
// base::valid_utf8 still finds the namespace.
std::string base() {
  if (datadir::test_mode()) {
    if (const char* v = std::getenv("VELMAR_TEST_UPDATE_BASE"); v && base::valid_utf8(v)) {
      // The account's address rule, limited to its loopback test form.
      if (auto b = account::normalise_base(v); b && base::ascii_lower(*b).starts_with("http://")) return *b;
    }
  }
  return kServer;
}

std::optional<LatestInfo> latest_installer_info() {
  auto doc = get_document(base() + "/latest.json");
  if (!doc) return std::nullopt;
  return parse_latest(*doc, kPlatform);
}

// Needs just the version, so an entry with a missing size or a bad digest still answers here,
// though latest_installer_info refuses it.
std::optional<std::string> latest_installer_version() {
  auto doc = get_document(std::string(kServer) + "/latest.json");
  if (!doc || !doc->is_object()) return std::nullopt;
  auto e = doc->find(kPlatform);
  if (e == doc->end() || !e->is_object()) return std::nullopt;
  auto v = e->find("version");
  if (v == e->end() || !v->is_string()) return std::nullopt;
  // trim_space yields a view into the temporary string, so the copy has to be made within this
  // same expression.
  std::string version(base::trim_space(v->get<std::string>()));
  if (!version_ok(version)) return std::nullopt;
  return version;
}

}  // namespace update
