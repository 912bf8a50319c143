#pragma once
// The first face of a font file, read with FreeType: its names by the
// naming-table rule of the font index and whether its character map covers
// a set of code points. A Face is used on the thread that opened it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace fonts {

// The twelve letters a font must map to count as Vietnamese in the font
// index and the font loader.
inline constexpr char32_t kVietnamese[] = {0x00C1, 0x00C0, 0x00C3, 0x1EA2, 0x1EA0, 0x01A1,
                                           0x01B0, 0x1EBF, 0x1ED1, 0x1EEF, 0x1EC7, 0x0111};

// Name IDs of the naming table.
inline constexpr unsigned kFamilyName = 1;
inline constexpr unsigned kSubfamilyName = 2;
inline constexpr unsigned kPostScriptName = 6;

class Face {
 public:
  // Face 0 of the bytes (also of a collection); the bytes must outlive the
  // face. Nothing when FreeType cannot parse them.
  static std::optional<Face> from_bytes(std::span<const std::uint8_t> bytes);
  // Face 0 of the file, read through FreeType's stream (only the tables it
  // needs). The file must be a regular file; nothing otherwise.
  static std::optional<Face> from_file(const std::string& path);

  Face(Face&&) noexcept;
  Face& operator=(Face&&) noexcept;
  ~Face();

  // The first naming-table record, in stored order, with this name ID on
  // the Unicode platform (any encoding) or the Windows platform with
  // encoding 0 or 1, decoded from UTF-16BE. Nothing when there is no such
  // record, or when that record does not decode or is empty (later records
  // are not tried).
  std::optional<std::string> name(unsigned name_id) const;

  // Whether every code point maps to a glyph in one of the face's Unicode
  // subtables: Unicode platform (any encoding), Windows encoding 1, or
  // Windows encoding 10 of format 12 or 13. False without such subtables.
  bool maps_all(std::span<const char32_t> code_points) const;

 private:
  struct Impl;
  explicit Face(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// UTF-16BE to UTF-8; nothing for an odd length or an unpaired surrogate.
std::optional<std::string> utf16be_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace fonts
