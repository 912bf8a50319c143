/*
 * Names, recognises and cleans the files of one layout, and holds small checks shared by its
 * writers. classify takes a file name apart after the layout id and returns its kind; clean_tmp
 * and clean_stale walk the folder and remove what classify puts in their kinds, so its patterns
 * must match the names LayoutNames makes. A name that fits no pattern is left alone. No state is
 * shared except the random generator of each thread behind new_build_tag.
 */
#include "layouts/layout_file.hpp"

#include <cmath>
#include <ctime>
#include <random>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace layouts {

namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts lower-case hex alone, which is what new_build_tag prints; an upper-case tag would not be
// recognised.
bool is_tag(std::string_view s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "<n>" or "<n>.<tag>" before `suffix`.
bool numbered(std::string_view r, std::string_view prefix, std::string_view suffix) {
  // The length test comes first so that prefix and suffix cannot overlap in a short name.
  // "__e.png" passes it with an empty middle, which digits() then refuses.
  if (r.size() < prefix.size() + suffix.size() || r.substr(0, prefix.size()) != prefix ||
      r.substr(r.size() - suffix.size()) != suffix)
    return false;
  std::string_view mid = r.substr(prefix.size(), r.size() - prefix.size() - suffix.size());
  // For "__e3.00000000000000ff.png" the middle is "3.00000000000000ff": digits before the first
  // dot, a tag after it.
  auto dot = mid.find('.');
  if (dot == std::string_view::npos) return digits(mid);
  return digits(mid.substr(0, dot)) && is_tag(mid.substr(dot + 1));
}

// A printable form of a refused id for the error text.
std::string shown(std::string_view id) {
  std::string out;
  for (char c : id.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (id.size() > 80) out += "…";
  return out;
}

}  // namespace

std::expected<void, std::string> check_id(std::string_view id) {
  auto bad = [&](const char* why) {
    return std::unexpected(fmt::format("Mã layout không hợp lệ ({}): \"{}\"", why, shown(id)));
  };
  if (id.empty()) return bad("trống");
  if (id == "." || id == "..") return bad("không được là \".\" hay \"..\"");
  if (id.size() > kMaxIdBytes) return bad(fmt::format("dài quá {} byte", kMaxIdBytes).c_str());
  for (char c : id) {
    if (c == '/' || c == '\\') return bad("có dấu phân cách thư mục");
    if (c == '\0') return bad("có ký tự NUL");
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return bad("có ký tự điều khiển");
  }
  return {};
}

std::string new_build_tag() {
  // One generator per thread, seeded on its first use, so calls need no lock.
  static thread_local std::mt19937_64 rng([] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd() ^ std::uint64_t(::getpid()) ^
           std::uint64_t(std::time(nullptr));
  }());
  return fmt::format("{:016x}", rng());
}

namespace {
// What follows "{id}__tmp" in a name a build writes: the build's tag (16 hex
// digits) and anything after it, an image of an older build ("e3.png",
// "t0.png") or the commit journal. Anything else is a layout of its own whose
// id happens to begin with "{id}__tmp", and is never touched.
bool build_tmp_rest(std::string_view r) {
  if (r == ".commit") return true;
  if (r.size() >= 16 && is_tag(r.substr(0, 16))) return true;
  // More than five bytes means at least one digit is left between the letter and ".png": "e3.png"
  // has six and leaves "3".
  return r.size() > 5 && (r[0] == 'e' || r[0] == 't') && r.substr(r.size() - 4) == ".png" &&
         digits(r.substr(1, r.size() - 5));
}
}  // namespace

FileKind classify(std::string_view id, std::string_view name) {
  if (name.size() <= id.size() || name.substr(0, id.size()) != id) return FileKind::Other;
  std::string_view r = name.substr(id.size());
  if (r.substr(0, 5) == "__tmp" && build_tmp_rest(r.substr(5))) return FileKind::Tmp;
  if (numbered(r, "__e", ".png") || numbered(r, "__s", ".mask.png")) return FileKind::Numbered;
  // ".t0.png" has seven bytes; taking off ".t" and ".png" leaves "0". An empty number is refused.
  if (r.size() > 6 && r.substr(0, 2) == ".t" && r.substr(r.size() - 4) == ".png" &&
      digits(r.substr(2, r.size() - 6)))
    return FileKind::TextImage;
  return FileKind::Other;
}

namespace {
template <class F>
void each_entry(const fs::path& dir, F f) {
  // The error_code forms do not throw: a folder that cannot be opened gives no entries, and a
  // failed step ends the walk.
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) f(it->path());
}

// The file name as UTF-8, invalid bytes replaced, so odd names compare
// safely with the id.
std::string name_of(const fs::path& p) { return base::utf8_lossy(p.filename().native()); }
}  // namespace

void clean_tmp(const fs::path& dir, std::string_view id) {
  each_entry(dir, [&](const fs::path& p) {
    if (classify(id, name_of(p)) == FileKind::Tmp) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  });
}

void clean_stale(const fs::path& dir, std::string_view id, const std::set<std::string>& keep) {
  each_entry(dir, [&](const fs::path& p) {
    std::string n = name_of(p);
    FileKind k = classify(id, n);
    if ((k == FileKind::Numbered || k == FileKind::TextImage) && !keep.contains(n)) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  });
}

void clean_built_files(const fs::path& dir, std::string_view id, bool first) {
  if (first)
    clean_tmp(dir, id);
  else
    clean_stale(dir, id, {});
}

bool all_finite(const json& j) {
  // The JSON writer turns NaN and infinity into null without an error, so callers test before
  // writing. Integers need no test.
  if (j.is_number_float()) return std::isfinite(j.get<double>());
  if (j.is_structured())
    for (const auto& v : j)
      if (!all_finite(v)) return false;
  return true;
}

std::string local_stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm, so threads do not share a buffer.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M", &tm);
  return buf;
}

}  // namespace layouts
