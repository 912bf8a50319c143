#pragma once
// The layout library: the one order of every library list, the studio's
// calendar date, the scan of a layout folder into library rows, and the
// reads of one layout file or one of its images.
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace layouts {

// ---- order and date

// Items with an `added` date first, the larger text first; then by id in
// natural order. The comparator of a stable sort.
std::strong_ordering pack_order(const std::optional<std::string>& a_added, std::string_view a_id,
                                const std::optional<std::string>& b_added, std::string_view b_id);

// Ids compared chunk by chunk: runs of ASCII digits by their value, other
// runs byte-wise; more chunks later; then the whole ids byte-wise.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// The calendar date at UTC+7 as YYYY-MM-DD: now, or at `unix_seconds`
// (a time before 1970 counts as 1970-01-01 00:00 UTC).
std::string today_vn();
std::string date_vn(std::int64_t unix_seconds);

// ---- library rows

struct LibraryItem {
  std::string id;
  std::string category;
  std::string name;
  std::string json_path;
  std::optional<std::string> thumb_path;
  std::optional<std::string> bg_path;
  std::optional<std::string> fg_path;
  std::uint64_t slot_count = 0;
  std::optional<std::string> added;
  std::optional<double> ratio_wh;
  std::optional<std::string> source_path;
};
void to_json(nlohmann::ordered_json& j, const LibraryItem& item);

struct LayoutMeta {
  std::optional<double> ratio;
  std::optional<std::string> added;
  std::uint64_t slots = 0;
  std::optional<std::string> source;
};

// What the library shows of a layout file's text; empty when it is not JSON.
LayoutMeta meta_of(std::string_view text);
// meta_of of a file on disk; an unreadable file gives the empty meta.
LayoutMeta read_meta(const std::filesystem::path& path);

// The first dir / (stem + suffix), in suffix order, that is a regular file.
std::optional<std::string> first_existing(const std::filesystem::path& dir, std::string_view stem,
                                          std::span<const std::string_view> suffixes);

// The document's `source` when the external editor may open it, the path
// rule allows it and it names an existing regular file.
std::optional<std::string> existing_source(const nlohmann::json& doc);
// The same test on the `source` text itself.
std::optional<std::string> usable_source(const std::string& source);

// Companion suffixes probed for a row's images, in order.
inline constexpr std::string_view kThumbSuffixes[] = {".thumb.jpg", ".thumb.png", ".preview.jpg", ".bg.jpg"};

// ---- command bodies

std::expected<std::vector<LibraryItem>, std::string> scan_layout_library(const std::string& root);
std::expected<std::string, std::string> read_layout_json(const std::string& path);
std::expected<std::string, std::string> read_layout_json_full(const std::string& path);
// Data URIs of one image each; nothing when the file does not exist or the
// name is not one plain file name.
std::expected<std::optional<std::string>, std::string> read_layout_sibling(const std::string& path,
                                                                           const std::string& name);
std::expected<std::optional<std::string>, std::string> read_layout_fg_path(const std::string& path);
std::expected<std::optional<std::string>, std::string> read_layout_bg_path(const std::string& path);
std::expected<std::optional<std::string>, std::string> read_layout_bg(const std::string& folder,
                                                                      const std::string& name);
std::expected<std::uint64_t, std::string> scan_layout_pack(const std::string& folder);

}  // namespace layouts
