/*
 * Looks up font names on both sites and merges the answers into one short ranked list. Requested
 * names are cleaned and reduced to a few distinct ones; for each, the two result pages are fetched
 * side by side, cut into blocks and turned into rows by plain text search, not by an HTML parser.
 * Rows whose name does not fit the request are dropped, as are repeats, and the rest is sorted
 * before it is cut to length. Names are compared through norm throughout.
 */
#include <algorithm>
#include <future>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.hpp"
#include "fonts/fonts.hpp"
#include "runtime/runtime.hpp"
#include "sharefonts/sharefonts.hpp"

namespace sharefonts {

namespace {

constexpr std::size_t kMaxNames = 4;
constexpr std::size_t kMaxRows = 8;
constexpr int kSearchSeconds = 20;

// Continues after the inserted text, so a replacement is not scanned again. `from` must not be
// empty, or the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// Splits `page` at every `marker`; the part before the first is dropped.
std::vector<std::string_view> blocks(std::string_view page, std::string_view marker) {
  std::vector<std::string_view> out;
  std::size_t at = page.find(marker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + marker.size();
    const std::size_t next = page.find(marker, start);
    // The pieces are views into `page` and live only as long as it does.
    out.push_back(page.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
    at = next;
  }
  return out;
}

// The usable form of a requested name, or nothing.
std::optional<std::string> clean_name(std::string_view raw) {
  std::string s(base::trim_space(raw));
  std::replace(s.begin(), s.end(), '-', ' ');
  std::replace(s.begin(), s.end(), '_', ' ');
  // Trimmed again because the replacements can leave blanks at the ends: "-Foo-" has become " Foo
  // ".
  s = std::string(base::trim_space(s));
  if (!fonts::is_plain_font_name(s)) return std::nullopt;
  return s;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ShareFont& f) {
  j = nlohmann::ordered_json::object();
  j["source"] = f.source;
  j["slug"] = f.slug;
  j["name"] = f.name;
  j["license"] = f.license;
  j["commercial"] = f.commercial;
}

// The comparison key: ASCII letters in lower case and digits, nothing else. "Open-Sans 2" gives
// "opensans2"; a name without such characters gives an empty key.
std::string norm(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') out.push_back(char(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// Equal keys match from 3 characters on, a prefix from 4, in either direction: "Lobster" matches
// "Lobster Two", but "Abc" does not match "Abcde".
bool name_matches(std::string_view a, std::string_view b) {
  std::string x = norm(a), y = norm(b);
  if (x.size() < 3 || y.size() < 3) return false;
  if (x == y) return true;
  if (x.size() > y.size()) std::swap(x, y);
  return x.size() >= 4 && y.starts_with(x);
}

std::optional<std::string> between(std::string_view text, std::string_view start, std::string_view end) {
  auto a = text.find(start);
  if (a == std::string_view::npos) return std::nullopt;
  a += start.size();
  auto b = text.find(end, a);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(a, b - a));
}

std::string decode_entities(std::string_view text) {
  std::string s(text);
  replace_all(s, "&nbsp;", " ");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#039;", "'");
  replace_all(s, "&#39;", "'");
  // Must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first would
  // turn it into "<".
  replace_all(s, "&amp;", "&");
  return s;
}

// Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as visible text.
std::string strip_tags(std::string_view text) {
  std::string plain;
  bool in_tag = false;
  for (char c : text) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      plain.push_back(c);
    }
  }
  const std::string decoded = decode_entities(plain);
  // Runs of Unicode white space become one blank; none at the ends.
  std::string out;
  // A blank is owed, not written, until the next visible character, so leading and trailing space
  // vanishes.
  bool pending = false;
  const auto n = std::int32_t(decoded.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(decoded.data(), i, n, c);
    // U8_NEXT gives a negative value for malformed bytes; they are copied through unchanged.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.append(decoded, std::size_t(start), std::size_t(i - start));
  }
  return out;
}

std::vector<ShareFont> parse_dafont(std::string_view page) {
  const std::string slug_start = sites().dafont_download + "/dl/?f=";
  std::vector<ShareFont> out;
  for (std::string_view block : blocks(page, "<div class=\"lv1left")) {
    auto raw = between(block, ">", "</div>");
    if (!raw) continue;
    // npos is the largest value, so the minimum is the earlier marker that exists, and npos only
    // when both are missing.
    std::size_t cut = std::min(raw->find("&nbsp;"), raw->find(" by <a"));
    if (cut != std::string::npos) raw->resize(cut);
    std::string name = strip_tags(*raw);
    auto slug = between(block, slug_start, "\"");
    if (!slug) continue;
    auto lic = between(block, "faq.php#copyright\">", "</a>");
    std::string license = lic ? strip_tags(*lic) : std::string();
    if (name.empty() || !valid_slug(*slug)) continue;
    const std::string lower = base::ascii_lower(license);
    // Only these two wordings count as commercial; an unknown or missing licence stays false.
    const bool commercial = lower == "100% free" || lower.find("public domain") != std::string::npos;
    out.push_back({"dafont", *slug, std::move(name), std::move(license), commercial});
  }
  return out;
}

std::vector<ShareFont> parse_1001(std::string_view page) {
  std::vector<ShareFont> out;
  for (std::string_view block : blocks(page, "<li class=\"font-list-item")) {
    auto title = between(block, "class=\"font-title", "<small");
    if (!title) continue;
    auto gt = title->find('>');
    // The block was cut inside the opening tag, so the name starts after the first ">". Without
    // one the name is empty and the row is dropped below.
    std::string name = strip_tags(gt == std::string::npos ? std::string_view() : std::string_view(*title).substr(gt + 1));
    auto slug = between(block, "href=/download/", ".zip");
    if (!slug) slug = between(block, "href=\"/download/", ".zip");
    if (!slug) continue;
    std::string license;
    if (auto l = between(block, "class=\"btn btn-link license-", "data-bs-toggle")) {
      if (auto t = between(*l, "title=\"", "\"")) {
        // Decoded first so that an escaped "<br>" is seen, then turned into a blank, because
        // strip_tags would join the words on either side.
        std::string x = decode_entities(*t);
        replace_all(x, "<br>", " ");
        license = strip_tags(x);
      }
    }
    if (name.empty() || !valid_slug(*slug)) continue;
    constexpr std::string_view kLead = "This font is ";
    std::string_view lic(license);
    while (lic.starts_with(kLead)) lic.remove_prefix(kLead.size());
    license = std::string(lic);
    const std::string lower = base::ascii_lower(license);
    // "Free for commercial use" passes; "not free for commercial use" and texts that mention
    // personal use do not.
    const bool commercial = lower.find("commercial use") != std::string::npos &&
                            lower.find("personal") == std::string::npos && lower.find("not ") == std::string::npos;
    out.push_back({"1001fonts", *slug, std::move(name), std::move(license), commercial});
  }
  return out;
}

std::vector<ShareFont> search_page(const base::http::Client& c, const std::string& url, std::string_view source) {
  auto r = read_capped(c, url, kPageCap);
  if (!r.body) return {};
  const std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(r.body->data()), r.body->size()));
  return source == "dafont" ? parse_dafont(text) : parse_1001(text);
}

// An unreachable site only means fewer rows; the error return is for a client that could not be
// made.
std::expected<std::vector<ShareFont>, std::string> sharefont_search(const std::vector<std::string>& names) {
  auto c = client(kSearchSeconds);
  if (!c) return std::unexpected(c.error());
  const Sites s = sites();

  std::vector<std::string> todo;
  std::vector<std::string> seen;
  std::size_t usable = 0;
  for (const auto& raw : names) {
    if (usable == kMaxNames) break;
    auto name = clean_name(raw);
    if (!name) continue;
    // Counted before the duplicate check, so repeats use up the limit too: in Foo, foo, Bar, Baz,
    // Qux the last is not searched.
    ++usable;
    const std::string key = norm(*name);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    todo.push_back(std::move(*name));
  }

  std::vector<ShareFont> rows;
  for (const auto& name : todo) {
    std::string q = name;
    std::replace(q.begin(), q.end(), ' ', '+');
    const std::string dafont_url = site_origin(s.dafont_web) + "/search.php?q=" + q;
    const std::string f1001_url = site_origin(s.f1001_web) + "/search.html?search=" + q;
    // The two sites are asked at once; a page that fails adds no rows.
    auto done = std::make_shared<std::promise<std::vector<ShareFont>>>();
    auto dafont_rows = done->get_future();
    // The promise is shared because std::function needs a copyable callable. The client and
    // address are captured by value.
    runtime::spawn_blocking([done, client = *c, dafont_url] {
      try {
        done->set_value(search_page(client, dafont_url, "dafont"));
      } catch (...) {
        // Without a value here, get() below would throw a broken promise instead of giving no
        // rows.
        done->set_value({});
      }
    });
    std::vector<ShareFont> f1001_rows;
    try {
      f1001_rows = search_page(*c, f1001_url, "1001fonts");
    } catch (...) {
    }
    std::vector<ShareFont> found = dafont_rows.get();
    found.insert(found.end(), f1001_rows.begin(), f1001_rows.end());
    for (auto& row : found) {
      if (!name_matches(row.name, name)) continue;
      // A font can match several requested names; source and slug together identify it.
      const bool dup = std::any_of(rows.begin(), rows.end(),
                                   [&](const ShareFont& r) { return r.source == row.source && r.slug == row.slug; });
      if (!dup) rows.push_back(std::move(row));
    }
  }

  std::vector<std::string> wanted;
  for (const auto& n : names) wanted.push_back(norm(n));
  auto exact = [&](const ShareFont& r) {
    return std::find(wanted.begin(), wanted.end(), norm(r.name)) != wanted.end() ? 0 : 1;
  };
  // Exact names come first, then commercial ones; the stable sort leaves ties in the order found,
  // DaFont before 1001 Fonts for each name.
  std::stable_sort(rows.begin(), rows.end(), [&](const ShareFont& a, const ShareFont& b) {
    const int ea = exact(a), eb = exact(b);
    if (ea != eb) return ea < eb;
    return (a.commercial ? 0 : 1) < (b.commercial ? 0 : 1);
  });
  // Cut only after sorting, so that the best rows stay.
  if (rows.size() > kMaxRows) rows.resize(kMaxRows);
  return rows;
}

}  // namespace sharefonts
