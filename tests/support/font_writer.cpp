/*
 * Builds a font in memory by appending big-endian fields to byte vectors, one vector per table.
 * make_font first gives every requested character a glyph number, then writes the tables that
 * depend on the glyph count, and finally joins them behind a directory of checksums, offsets and
 * lengths. The character map and the metrics must agree on that one numbering, so it is settled
 * before any table is written. named_font only prepares a description for make_font.
 */
#include "support/font_writer.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace testsupport {

namespace {

using Bytes = std::vector<std::uint8_t>;

void u8(Bytes& b, unsigned v) { b.push_back(std::uint8_t(v)); }
void u16(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
void u32(Bytes& b, std::uint32_t v) {
  u16(b, v >> 16);
  u16(b, v & 0xFFFF);
}
// Overwrites bytes already present, for offsets known only later; `at + 1` must lie inside the
// vector.
void put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}

// The lead byte gives the sequence length and each further byte adds six bits: E1 BA BF gives 1,
// 3A, 3F and so U+1EBF. Malformed input is not rejected, and a sequence cut off at the end uses
// the bytes there are.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if (c < 0xE0) cp = c & 0x1F, n = 2;
    else if (c < 0xF0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

Bytes utf16be(const std::string& utf8) {
  Bytes b;
  for (char32_t c : decode(utf8)) {
    // Characters above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, which
    // gives D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      u16(b, 0xD800 + (c >> 10));
      u16(b, 0xDC00 + (c & 0x3FF));
    } else {
      u16(b, c);
    }
  }
  return b;
}

Bytes cmap_table(const FontSpec& spec, const std::map<char32_t, std::uint16_t>& gid) {
  Bytes sub_all;
  std::vector<std::uint32_t> offsets;
  // Subtable offsets count from the start of the table, past 4 bytes of header and 8 per record; a
  // single subtable starts at 12.
  const std::size_t header = 4 + 8 * spec.cmaps.size();
  for (const auto& t : spec.cmaps) {
    offsets.push_back(std::uint32_t(header + sub_all.size()));
    std::vector<char32_t> cps(t.code_points.begin(), t.code_points.end());
    // Both formats require ascending codes, and a repeated code would produce overlapping segments
    // or groups.
    std::sort(cps.begin(), cps.end());
    cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
    Bytes s;
    if (t.format == 12) {
      u16(s, 12);
      u16(s, 0);
      u32(s, std::uint32_t(16 + 12 * cps.size()));
      u32(s, 0);
      u32(s, std::uint32_t(cps.size()));
      // One group per character, with equal start and end, so glyph numbers need not run in step
      // with the codes.
      for (char32_t c : cps) {
        u32(s, c);
        u32(s, c);
        u32(s, gid.at(c));
      }
    } else {
      // Format 4 holds 16-bit codes, and 0xFFFF is taken by the closing segment.
      std::erase_if(cps, [](char32_t c) { return c > 0xFFFE; });
      const unsigned segs = unsigned(cps.size() + 1);
      // Binary search hints: the largest power of two not above the segment count. Three segments
      // give pow 2 and log 1, written as 4, 1 and 2.
      unsigned pow = 1, log = 0;
      while (pow * 2 <= segs) pow *= 2, ++log;
      u16(s, 4);
      u16(s, unsigned(16 + 8 * segs));
      u16(s, 0);
      u16(s, segs * 2);
      u16(s, pow * 2);
      u16(s, log);
      u16(s, segs * 2 - pow * 2);
      // The format fixes the order of the arrays: end codes, a zero pad, start codes, deltas,
      // range offsets.
      for (char32_t c : cps) u16(s, c);
      u16(s, 0xFFFF);
      u16(s, 0);
      for (char32_t c : cps) u16(s, c);
      u16(s, 0xFFFF);
      // The delta is added to the code modulo 65536. With 'A' (65) as glyph 34 it is -31, stored
      // as 0xFFE1.
      for (char32_t c : cps) u16(s, (gid.at(c) - c) & 0xFFFF);
      // 0xFFFF + 1 wraps to 0, so the closing segment maps to the missing glyph.
      u16(s, 1);
      // A zero range offset tells the reader to use the delta alone.
      for (std::size_t i = 0; i < segs; ++i) u16(s, 0);
    }
    sub_all.insert(sub_all.end(), s.begin(), s.end());
  }
  Bytes b;
  u16(b, 0);
  u16(b, unsigned(spec.cmaps.size()));
  for (std::size_t i = 0; i < spec.cmaps.size(); ++i) {
    u16(b, spec.cmaps[i].platform);
    u16(b, spec.cmaps[i].encoding);
    u32(b, offsets[i]);
  }
  b.insert(b.end(), sub_all.begin(), sub_all.end());
  return b;
}

Bytes name_table(const FontSpec& spec) {
  Bytes b, strings;
  u16(b, 0);
  u16(b, unsigned(spec.names.size()));
  u16(b, unsigned(6 + 12 * spec.names.size()));
  for (const auto& n : spec.names) {
    u16(b, n.platform);
    u16(b, n.encoding);
    u16(b, n.language);
    u16(b, n.name_id);
    u16(b, unsigned(n.bytes.size()));
    // String offsets count from the start of the string area, so the current size of `strings` is
    // where this one begins.
    u16(b, unsigned(strings.size()));
    strings.insert(strings.end(), n.bytes.begin(), n.bytes.end());
  }
  b.insert(b.end(), strings.begin(), strings.end());
  return b;
}

void cff_int(Bytes& b, std::int32_t v) {
  // Prefix 29 always takes five bytes, even for small values, so an offset can be patched later
  // without moving anything.
  u8(b, 29);
  u32(b, std::uint32_t(v));
}

Bytes cff_table(unsigned glyphs) {
  const std::string font_name = "TestFont";
  Bytes b = {1, 0, 4, 1};
  // Name INDEX.
  u16(b, 1);
  u8(b, 1);
  u8(b, 1);
  u8(b, unsigned(1 + font_name.size()));
  b.insert(b.end(), font_name.begin(), font_name.end());
  // Top DICT INDEX: CharStrings and Private offsets, patched below.
  u16(b, 1);
  u8(b, 1);
  u8(b, 1);
  // INDEX offsets start at 1. The dictionary takes 17 bytes: 5 + 1 for CharStrings, then 5 + 5 + 1
  // for the size and offset of Private.
  u8(b, 1 + 17);
  const std::size_t dict = b.size();
  cff_int(b, 0);
  u8(b, 17);
  cff_int(b, 2);
  cff_int(b, 0);
  u8(b, 18);
  // String and global subroutine INDEXes, empty.
  u16(b, 0);
  u16(b, 0);
  const std::size_t charstrings = b.size();
  u16(b, glyphs);
  u8(b, 1);
  // Offsets are one byte wide and the last is glyphs + 1, so this table can hold at most 254
  // glyphs.
  for (unsigned i = 0; i <= glyphs; ++i) u8(b, 1 + i);
  for (unsigned i = 0; i < glyphs; ++i) u8(b, 14);  // endchar
  const std::size_t priv = b.size();
  u8(b, 139);  // 0
  u8(b, 20);   // defaultWidthX
  // Skips the prefix byte of the first number. The Private offset is at 12: 5 + 1 + 5 bytes come
  // before it, then its own prefix.
  put32(b, dict + 1, std::uint32_t(charstrings));
  put32(b, dict + 12, std::uint32_t(priv));
  return b;
}

}  // namespace

NameRecord win_name(std::uint16_t id, const std::string& utf8) { return {3, 1, 0x409, id, utf16be(utf8)}; }
NameRecord unicode_name(std::uint16_t id, const std::string& utf8) { return {0, 3, 0, id, utf16be(utf8)}; }
NameRecord mac_name(std::uint16_t id, const std::string& text) {
  return {1, 0, 0, id, Bytes(text.begin(), text.end())};
}

std::vector<std::uint8_t> make_font(const FontSpec& spec) {
  // The union over all subtables gives a character the same glyph wherever it is mapped. Numbering
  // starts at 1 because glyph 0 is the missing glyph.
  std::set<char32_t> all;
  for (const auto& t : spec.cmaps) all.insert(t.code_points.begin(), t.code_points.end());
  std::map<char32_t, std::uint16_t> gid;
  std::uint16_t next = 1;
  for (char32_t c : all) gid[c] = next++;
  const unsigned glyphs = next;

  // The directory must be sorted by tag, and the map's order provides that.
  std::map<std::string, Bytes> tables;
  Bytes head;
  u32(head, 0x00010000);
  u32(head, 0x00010000);
  u32(head, 0);
  u32(head, 0x5F0F3CF5);
  u16(head, 0x000B);
  u16(head, 1000);
  for (int i = 0; i < 16; ++i) u8(head, 0);
  u16(head, 0);
  u16(head, 0);
  u16(head, 1000);
  u16(head, 1000);
  u16(head, 0);
  u16(head, 8);
  u16(head, 2);
  u16(head, 0);
  u16(head, 0);
  tables["head"] = head;

  Bytes hhea;
  u32(hhea, 0x00010000);
  u16(hhea, 800);
  // -200 as a 16-bit two's complement number.
  u16(hhea, 0x10000 - 200);
  u16(hhea, 0);
  u16(hhea, 500);
  for (int i = 0; i < 3; ++i) u16(hhea, 0);
  u16(hhea, 1);
  u16(hhea, 0);
  u16(hhea, 0);
  for (int i = 0; i < 4; ++i) u16(hhea, 0);
  u16(hhea, 0);
  u16(hhea, glyphs);
  tables["hhea"] = hhea;

  Bytes maxp;
  // CFF fonts use the short version of this table, which ends after the glyph count.
  if (spec.cff) {
    u32(maxp, 0x00005000);
    u16(maxp, glyphs);
  } else {
    u32(maxp, 0x00010000);
    u16(maxp, glyphs);
    for (int i = 0; i < 13; ++i) u16(maxp, i == 4 ? 2 : 0);
  }
  tables["maxp"] = maxp;

  Bytes hmtx;
  for (unsigned i = 0; i < glyphs; ++i) {
    u16(hmtx, 500);
    u16(hmtx, 0);
  }
  tables["hmtx"] = hmtx;

  Bytes post;
  u32(post, 0x00030000);
  u32(post, 0);
  u16(post, 0x10000 - 100);
  u16(post, 50);
  for (int i = 0; i < 5; ++i) u32(post, 0);
  tables["post"] = post;

  tables["cmap"] = cmap_table(spec, gid);
  tables["name"] = name_table(spec);
  if (spec.cff) {
    tables["CFF "] = cff_table(glyphs);
  } else {
    Bytes loca;
    // One entry more than there are glyphs; equal neighbours mean an empty outline. Entries are
    // 16-bit, matching the zero location format in head.
    for (unsigned i = 0; i <= glyphs; ++i) u16(loca, 0);
    tables["loca"] = loca;
    tables["glyf"] = Bytes(4, 0);
  }

  Bytes out;
  if (spec.cff) out = {'O', 'T', 'T', 'O'};
  else u32(out, 0x00010000);
  const unsigned n = unsigned(tables.size());
  unsigned pow = 1, log = 0;
  while (pow * 2 <= n) pow *= 2, ++log;
  u16(out, n);
  u16(out, pow * 16);
  u16(out, log);
  u16(out, n * 16 - pow * 16);
  // Table data begins after the 12-byte header and 16 bytes per table: 156 for the nine tables of
  // a glyf font.
  std::size_t offset = 12 + 16 * n;
  Bytes data;
  for (const auto& [tag, t] : tables) {
    out.insert(out.end(), tag.begin(), tag.end());
    std::uint32_t sum = 0;
    // The checksum adds big-endian 32-bit words, wrapping on overflow, with a short last word
    // filled up with zeros.
    for (std::size_t i = 0; i < t.size(); i += 4) {
      std::uint32_t w = 0;
      for (std::size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < t.size() ? t[i + k] : 0);
      sum += w;
    }
    u32(out, sum);
    u32(out, std::uint32_t(offset + data.size()));
    // The length is the unpadded one; the zeros added below only bring the next table to a
    // multiple of four.
    u32(out, std::uint32_t(t.size()));
    data.insert(data.end(), t.begin(), t.end());
    while (data.size() % 4) data.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<char32_t> ascii_letters() {
  std::vector<char32_t> out;
  for (char32_t c = 0x20; c < 0x7F; ++c) out.push_back(c);
  return out;
}

std::vector<char32_t> vietnamese_letters() {
  return {0x00C1, 0x00C0, 0x00C3, 0x1EA2, 0x1EA0, 0x01A1, 0x01B0, 0x1EBF, 0x1ED1,
          0x1EEF, 0x1EC7, 0x0111, 0x1EA1, 0x1ED9, 0x1EAB};
}

FontSpec named_font(const std::string& family, const std::string& style, bool vietnamese, char32_t drop) {
  FontSpec s;
  // PostScript names may not contain spaces: "My Font" and "Bold" give "MyFont-Bold".
  const std::string ps = [&] {
    std::string p;
    for (char c : family + "-" + style)
      if (c != ' ') p.push_back(c);
    return p;
  }();
  s.names = {win_name(1, family), win_name(2, style), win_name(4, family + " " + style), win_name(6, ps)};
  CmapSubtable t;
  t.code_points = ascii_letters();
  if (vietnamese) {
    auto v = vietnamese_letters();
    t.code_points.insert(t.code_points.end(), v.begin(), v.end());
  }
  // The default of 0 matches nothing, since the lists start at 0x20.
  std::erase(t.code_points, drop);
  s.cmaps = {t};
  return s;
}

}  // namespace testsupport
