#pragma once
// Minimal font files written by the tests: an sfnt with just the tables a
// parser needs (head, hhea, maxp, hmtx, cmap, name, post, and glyf/loca or
// a one-glyph-per-character CFF table), empty glyphs, and exactly the
// naming records and character-map subtables a test asks for.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct NameRecord {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::uint16_t language = 0x409;
  std::uint16_t name_id = 1;
  std::vector<std::uint8_t> bytes;  // stored as given
};

// A Windows (3, 1) or Unicode-platform (0, 3) record holding `utf8` as
// UTF-16BE; a Macintosh (1, 0) record holding the bytes as they are.
NameRecord win_name(std::uint16_t id, const std::string& utf8);
NameRecord unicode_name(std::uint16_t id, const std::string& utf8);
NameRecord mac_name(std::uint16_t id, const std::string& text);

struct CmapSubtable {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::uint16_t format = 4;  // 4 (BMP only) or 12
  std::vector<char32_t> code_points;
};

struct FontSpec {
  std::vector<NameRecord> names;
  std::vector<CmapSubtable> cmaps;
  bool cff = false;  // an "OTTO" font with CFF outlines instead of glyf
};

std::vector<std::uint8_t> make_font(const FontSpec& spec);

// The printable ASCII letters, and the Vietnamese letters the font index
// (twelve) and the pack faces (five) test for.
std::vector<char32_t> ascii_letters();
std::vector<char32_t> vietnamese_letters();

// A font named `family` / `style` (name IDs 1, 2, 4 and 6) mapping ASCII,
// and the Vietnamese letters when `vietnamese`; `drop` is left unmapped.
FontSpec named_font(const std::string& family, const std::string& style = "Regular", bool vietnamese = true,
                    char32_t drop = 0);

}  // namespace testsupport
