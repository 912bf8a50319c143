#pragma once
// Local fonts: the font files below a folder with their names and
// Vietnamese coverage, kept in an index file inside the folder so that a
// folder is parsed again only when its number of font files changes, and
// the loading of chosen files for the web view as data URIs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace fonts {

inline constexpr const char* kIndexName = ".font_index.json";

struct ScannedFont {
  std::string family;
  std::string postscript;
  std::string path;
  bool has_vietnamese = false;
};
void to_json(nlohmann::ordered_json& j, const ScannedFont& f);

// The index file's content.
struct FontIndexCache {
  std::uint64_t count = 0;  // font files found, readable or not
  std::vector<ScannedFont> fonts;
};

struct LoadedFont {
  std::string family;
  std::string postscript;
  std::string data_uri;
  bool has_vietnamese = false;
  std::string file;
  // Set when the file could not be read: "{path}: {system's description}".
  // The other fields then hold the file's stem and name and no data.
  std::optional<std::string> error;
};
void to_json(nlohmann::ordered_json& j, const LoadedFont& f);

// Extension "ttf", "otf" or "ttc", any case.
bool is_font_file(std::string_view path);

// Names and coverage of face 0 of a font file; nothing when it cannot be
// read or parsed.
std::optional<ScannedFont> read_font_meta(const std::string& path);

// Body of the command `scan_font_folder`.
std::expected<std::vector<ScannedFont>, std::string> scan_font_folder(const std::string& path);

// Body of the command `load_fonts`: one record per path, in order.
std::vector<LoadedFont> load_fonts(const std::vector<std::string>& paths);

// The index file's text (compact JSON) and its reading. Reading keeps only
// entries whose path lies below `folder` (as the scan joins it) and names a
// font file; nothing when the text is not an index.
std::string index_text(const FontIndexCache& index);
std::optional<FontIndexCache> parse_index(std::string_view text, const std::string& folder);

// The font signature test of downloaded files: at least 13 bytes that
// begin with 00 01 00 00, "true" or "OTTO" (collections fail).
bool has_font_signature(const std::uint8_t* data, std::size_t size);

// A font name the public font services may be asked for: 1 to 64 bytes,
// each a blank, an ASCII letter or an ASCII digit.
bool is_plain_font_name(std::string_view s);

// `s` without Unicode white space at either end (base::trim_space).
inline std::string_view trim_space(std::string_view s) { return base::trim_space(s); }

// The file stem and file name of a path as text (invalid UTF-8 replaced).
std::string stem_of(std::string_view path);
std::string file_name_of(std::string_view path);

}  // namespace fonts
