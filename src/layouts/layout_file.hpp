#pragma once
// The layout file: one JSON document "{id}.json" with its companion images
// in one folder, all named after the layout id. This header fixes the names,
// the id check, the cleaning of earlier builds and the JSON writing that
// every writer shares.
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace layouts {

namespace fs = std::filesystem;
// Keys are kept sorted, so every object is written in byte order of keys.
using json = nlohmann::json;

// The longest id accepted, in bytes: every companion name adds at most 40
// bytes and file names are limited to 255.
inline constexpr std::size_t kMaxIdBytes = 200;

// An id is one plain file-name component: not empty, no "/" or NUL, not "."
// or "..", no control characters, at most kMaxIdBytes bytes.
std::expected<void, std::string> check_id(std::string_view id);

// Text unique to one build (16 lower-case hex digits), part of the names of
// the images that the layout file names, so a new build never writes over
// the images an earlier layout file still points at.
std::string new_build_tag();

// File names of one layout.
struct LayoutNames {
  std::string id;
  std::string tag;

  std::string json() const { return id + ".json"; }
  std::string bg() const { return id + ".bg.jpg"; }
  std::string fg() const { return id + ".fg.png"; }
  std::string text_fg() const { return id + ".text-fg.png"; }
  std::string text_bg() const { return id + ".text-bg.png"; }
  std::string thumb() const { return id + ".thumb.jpg"; }
  std::string text_image(std::size_t n) const { return id + ".t" + std::to_string(n) + ".png"; }
  std::string element(std::size_t n) const { return id + "__e" + std::to_string(n) + "." + tag + ".png"; }
  std::string mask(std::size_t n) const { return id + "__s" + std::to_string(n) + "." + tag + ".mask.png"; }
  // Temporary files of this build; every one starts with "{id}__tmp".
  std::string tmp(std::string_view rest) const { return id + "__tmp" + tag + std::string(rest); }
  std::string tmp_element(std::size_t k) const { return tmp("e" + std::to_string(k) + ".png"); }
  std::string tmp_text(std::size_t k) const { return tmp("t" + std::to_string(k) + ".png"); }
};

// What a file name of the folder is, for the layout `id`.
enum class FileKind {
  Other,     // not a file of this layout's builds, or one that is never cleaned
  Tmp,       // "{id}__tmp..." left by a build
  Numbered,  // "{id}__e<n>[.<tag>].png", "{id}__s<n>[.<tag>].mask.png"
  TextImage  // "{id}.t<n>.png"
};
FileKind classify(std::string_view id, std::string_view name);

// Removes the temporary files of earlier, interrupted builds of `id`.
void clean_tmp(const fs::path& dir, std::string_view id);

// Removes the numbered and text images of `id` whose names are not in
// `keep`. Removal errors are ignored; an unreadable folder removes nothing.
void clean_stale(const fs::path& dir, std::string_view id, const std::set<std::string>& keep);

// The cleaning of one build in two calls: `first` removes the temporary
// files of interrupted builds; otherwise every numbered element, mask and
// text image of `id` goes. The builder itself removes the previous images
// only after its own layout file is in place (clean_stale).
void clean_built_files(const fs::path& dir, std::string_view id, bool first);

// True when every number in `j` (at any depth) is finite.
bool all_finite(const json& j);

// Local date and time as "%Y-%m-%dT%H:%M".
std::string local_stamp();

}  // namespace layouts
