/*
 * Orders, scans and reads the layout library. scan_layout_library walks a root folder, turns each
 * layout file into a row through read_meta and meta_of, looks up its companion images and sorts
 * the rows with pack_order, which falls back on natural_cmp for ids. The read functions return one
 * layout text or one image as a data URI, with a missing image as an empty result and other
 * failures as an error text. Several commands call wait_for_recovery before they look at the disk,
 * and new ones that list or read layouts by folder should keep that order.
 */
#include "layouts/library.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "layouts/commit.hpp"
#include "netpath/netpath.hpp"
#include "resource/files.hpp"
#include "resource/records.hpp"
#include "resource/store_read.hpp"
#include "resource/walk.hpp"

namespace layouts {

namespace fs = std::filesystem;
using json = nlohmann::json;

// ---------------------------------------------------------------- order

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Walks the chunks of an id one at a time: a maximal run of ASCII digits,
// or a maximal run of other bytes.
struct Chunks {
  // "a12b" gives "a", "12", "b". The flag returned with a chunk tells natural_cmp whether to
  // compare it as a number.
  std::string_view s;
  std::size_t pos = 0;
  bool next(std::string_view& chunk, bool& digits) {
    if (pos >= s.size()) return false;
    digits = is_digit(s[pos]);
    std::size_t end = pos + 1;
    while (end < s.size() && is_digit(s[end]) == digits) ++end;
    chunk = s.substr(pos, end - pos);
    pos = end;
    return true;
  }
};

std::strong_ordering bytes_cmp(std::string_view a, std::string_view b) {
  // char_traits compares chars as unsigned bytes, so UTF-8 bytes above 0x7f sort after ASCII.
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering number_cmp(std::string_view a, std::string_view b) {
  // Leading zeros do not count. For a run of zeros the search gives npos, the min turns it into
  // the whole length, and the run becomes empty, so "000" equals "0".
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  // Without leading zeros the longer run is the larger number, and equal lengths compare as text.
  // Nothing is converted to an integer, so a run of any length cannot overflow.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return bytes_cmp(a, b);
}

}  // namespace

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  Chunks ca{a}, cb{b};
  std::string_view xa, xb;
  bool da = false, db = false;
  for (;;) {
    bool ha = ca.next(xa, da);
    bool hb = cb.next(xb, db);
    if (!ha || !hb) {
      // One id ran out while the chunks so far were equal: the shorter id comes first, "a" before
      // "a1".
      if (ha != hb) return ha ? std::strong_ordering::greater : std::strong_ordering::less;
      break;
    }
    // A digit run against another kind of run has no common value, so that pair is compared by
    // bytes.
    auto c = da && db ? number_cmp(xa, xb) : bytes_cmp(xa, xb);
    if (c != 0) return c;
  }
  // Chunks can be equal while the ids differ, as in "a01" and "a1". The byte comparison puts "a01"
  // first and leaves equality to identical ids.
  return bytes_cmp(a, b);
}

std::strong_ordering pack_order(const std::optional<std::string>& a_added, std::string_view a_id,
                                const std::optional<std::string>& b_added, std::string_view b_id) {
  if (a_added && !b_added) return std::strong_ordering::less;
  if (!a_added && b_added) return std::strong_ordering::greater;
  if (a_added && b_added) {
    // The arguments are swapped so that the larger text comes first: "2024-05-02" before
    // "2024-05-01". Dates are compared as text and never parsed.
    auto c = bytes_cmp(*b_added, *a_added);
    if (c != 0) return c;
  }
  return natural_cmp(a_id, b_id);
}

std::string date_vn(std::int64_t unix_seconds) {
  constexpr std::int64_t kOffset = 7 * 3600;
  // Clamping to the epoch keeps the values below non-negative, which the truncating divisions
  // need.
  std::int64_t s = unix_seconds < 0 ? kOffset : unix_seconds + kOffset;
  // Days are counted from 1 March of year 0 and split into 400-year eras of 146097 days. For time
  // 0, z is 719468, era 4, doe 135080, yoe 369 and doy 306; then mp is 10, d is 1 and m is 1, and
  // the year 1969 becomes 1970.
  std::int64_t z = s / 86400 + 719468;
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Years here begin in March, which puts the leap day at their end. January and February
  // therefore belong to the next calendar year, hence the increment below.
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::string today_vn() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return date_vn(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// ---------------------------------------------------------------- rows

void to_json(nlohmann::ordered_json& j, const LibraryItem& it) {
  // ordered_json keeps insertion order, so the assignments below fix the order of the keys in the
  // output.
  j = nlohmann::ordered_json::object();
  j["id"] = it.id;
  j["category"] = it.category;
  j["name"] = it.name;
  j["jsonPath"] = it.json_path;
  j["thumbPath"] = resource::or_null(it.thumb_path);
  j["bgPath"] = resource::or_null(it.bg_path);
  j["fgPath"] = resource::or_null(it.fg_path);
  j["slotCount"] = it.slot_count;
  j["added"] = resource::or_null(it.added);
  j["ratioWH"] = resource::or_null(it.ratio_wh);
  j["sourcePath"] = resource::or_null(it.source_path);
}

std::optional<std::string> existing_source(const json& doc) {
  // A document of another shape, or a source that is missing or not a string, counts as no source
  // and not as an error.
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("source");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return usable_source(it->get_ref<const std::string&>());
}

std::optional<std::string> usable_source(const std::string& src) {
  // The tests on the text come before the disk is touched. A path with a NUL would be cut short by
  // the system call, and a different file would be tested.
  if (!netpath::editor_ext_ok(src) || !netpath::allowed(src) || src.find('\0') != std::string::npos)
    return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) return std::nullopt;
  return src;
}

LayoutMeta meta_of(std::string_view text) {
  LayoutMeta m;
  // Parsing with exceptions off gives a discarded value for bad text. Each field below is then
  // taken by itself, so one of the wrong type keeps its default and does not spoil the others.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return m;
  if (auto it = doc.find("photoSlots"); it != doc.end() && it->is_array()) m.slots = it->size();
  if (auto it = doc.find("added"); it != doc.end() && it->is_string()) m.added = it->get<std::string>();
  if (auto c = doc.find("canvas"); c != doc.end() && c->is_object()) {
    if (auto r = c->find("ratioWH"); r != c->end() && r->is_number()) {
      double v = r->get<double>();
      // Zero, negative and NaN ratios all fail this comparison and leave the ratio empty.
      if (v > 0) m.ratio = v;
    }
  }
  m.source = existing_source(doc);
  return m;
}

LayoutMeta read_meta(const fs::path& path) {
  auto bytes = resource::read_disk(path, resource::kMaxJsonBytes);
  // The scan ignores the cause: an unreadable layout keeps its row, with zero slots and no date,
  // and so sorts after the dated ones.
  if (!bytes) return {};
  return meta_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<std::string> first_existing(const fs::path& dir, std::string_view stem,
                                          std::span<const std::string_view> suffixes) {
  for (auto suffix : suffixes) {
    fs::path p = dir / (std::string(stem) + std::string(suffix));
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return resource::lossy(p);
  }
  return std::nullopt;
}

namespace {

// These two stems, in any letter case, are not taken as layouts.
bool skipped_stem(std::string_view stem) {
  std::string s = resource::lower_ascii(stem);
  return s == "index" || s == "manifest";
}

std::string text_of(const resource::Bytes& b) { return std::string(b.begin(), b.end()); }

// The reads of one image: a missing file is no image; other failures carry
// the reader's message.
std::expected<std::optional<std::string>, std::string> image_uri(const resource::ReadResult& r, std::string_view mime,
                                                                 std::string_view failure) {
  if (!r) {
    if (r.error().not_found) return std::nullopt;
    return std::unexpected(fmt::format("{}{}", failure, r.error().text));
  }
  return resource::data_uri(mime, *r);
}

std::expected<std::string, std::string> layout_text(const resource::Bytes& bytes) {
  std::string text = text_of(bytes);
  // Invalid bytes fail the read instead of being replaced, so the caller never gets a text that
  // differs from the file.
  if (!base::valid_utf8(text)) return std::unexpected(std::string("Đọc layout lỗi: invalid utf-8 sequence"));
  return text;
}

}  // namespace

std::expected<std::vector<LibraryItem>, std::string> scan_layout_library(const std::string& root) {
  wait_for_recovery();
  std::error_code ec;
  // The NUL test stands first, before the path reaches the file system.
  if (root.find('\0') != std::string::npos || !fs::is_directory(root, ec))
    return std::unexpected("Không phải thư mục: " + root);
  auto folders = resource::walk_library(root, resource::root_name(root, "layout"), 3);

  // The extension must be exactly what extension_of gives for JSON, which keeps out the builder's
  // temporary layout text, whose name ends in ".json.tmp".
  auto keep = [](const std::string& name) {
    return resource::extension_of(name) == "json" && !skipped_stem(resource::stem_of(name));
  };
  auto rows = resource::rows_of<LibraryItem>(folders, keep, [](const resource::LibraryFile& f, LibraryItem& r) {
    static constexpr std::string_view kBg[] = {".bg.jpg"};
    static constexpr std::string_view kFg[] = {".fg.png"};
    LayoutMeta m = read_meta(f.path);
    // The category is part of the id, so layouts of the same name in two categories stay apart.
    r.id = f.folder.category + "/" + f.stem;
    r.category = f.folder.category;
    r.name = f.stem;
    r.json_path = resource::lossy(f.path);
    // Suffixes are tried in order, so the background image serves as thumbnail when no smaller
    // picture exists.
    r.thumb_path = f.folder.first(f.stem, kThumbSuffixes);
    r.bg_path = f.folder.first(f.stem, kBg);
    r.fg_path = f.folder.first(f.stem, kFg);
    r.slot_count = m.slots;
    r.added = std::move(m.added);
    r.ratio_wh = m.ratio;
    r.source_path = std::move(m.source);
  });
  // Rows that compare equal keep the order in which the walk gave them.
  std::stable_sort(rows.begin(), rows.end(), [](const LibraryItem& a, const LibraryItem& b) {
    return pack_order(a.added, a.id, b.added, b.id) < 0;
  });
  return rows;
}

std::expected<std::string, std::string> read_layout_json(const std::string& path) {
  wait_for_recovery();
  auto bytes = resource::read_path(path, resource::kMaxJsonBytes);
  if (!bytes) return std::unexpected("Đọc layout lỗi: " + bytes.error().text);
  return layout_text(*bytes);
}

std::expected<std::string, std::string> read_layout_json_full(const std::string& path) {
  wait_for_recovery();
  // There are three outcomes: no answer falls through to the ordinary read, a failed read is
  // reported without a second try, and bytes go through the same UTF-8 check.
  if (auto full = resource::read_full(path)) {
    if (!*full) return std::unexpected("Đọc layout lỗi: " + full->error());
    return layout_text(**full);
  }
  return read_layout_json(path);
}

std::expected<std::optional<std::string>, std::string> read_layout_sibling(const std::string& path,
                                                                           const std::string& name) {
  // Refused before the wait and before any path is built, so the name cannot lead out of the
  // layout's folder.
  if (!resource::plain_name(name)) return std::nullopt;
  wait_for_recovery();
  fs::path dir = fs::path(path).parent_path();
  // A bare file name has no parent folder, and therefore no sibling to read.
  if (dir.empty()) return std::nullopt;
  return image_uri(resource::read_path((dir / name).string(), resource::kMaxImageBytes), "image/png",
                   "Đọc mask lỗi: ");
}

std::expected<std::optional<std::string>, std::string> read_layout_fg_path(const std::string& path) {
  // The MIME type is fixed by the command and is not derived from the file's name or content.
  return image_uri(resource::read_path(path, resource::kMaxImageBytes), "image/png", "Đọc overlay hi-res lỗi: ");
}

std::expected<std::optional<std::string>, std::string> read_layout_bg_path(const std::string& path) {
  return image_uri(resource::read_path(path, resource::kMaxImageBytes), "image/jpeg", "Đọc nền hi-res lỗi: ");
}

std::expected<std::optional<std::string>, std::string> read_layout_bg(const std::string& folder,
                                                                      const std::string& name) {
  if (!resource::plain_name(name)) return std::nullopt;
  wait_for_recovery();
  // The suffix is appended, not swapped in as an extension, so a name with dots such as "a.b"
  // gives "a.b.bg.jpg".
  return image_uri(resource::read_disk(fs::path(folder) / (name + ".bg.jpg"), resource::kMaxImageBytes),
                   "image/jpeg", "Đọc nền hi-res lỗi: ");
}

std::expected<std::uint64_t, std::string> scan_layout_pack(const std::string& folder) {
  // A path with a NUL gets the same kind of message as a folder that fails to open.
  if (folder.find('\0') != std::string::npos) return std::unexpected("Không mở được thư mục: " + base::errno_text(EINVAL));
  wait_for_recovery();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::unexpected("Không mở được thư mục: " + ec.message());
  std::uint64_t n = 0;
  for (; !ec && it != end; it.increment(ec))
    if (resource::lower_ascii(it->path().filename().native()).ends_with(".bg.jpg")) ++n;
  return n;
}

}  // namespace layouts
