#pragma once
// The photo's EXIF block: capture date and orientation of the primary image.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace import {

struct ExifInfo {
  std::optional<std::string> date;  // capture date text, when a date field exists
  std::uint16_t orientation = 1;
};

// Reads the EXIF block from the file's container (JPEG, TIFF, HEIC/HEIF or
// PNG, recognised by content). Never fails: an unreadable file or one
// without EXIF gives (none, 1).
ExifInfo read_exif(const std::string& path);

// The same reading from an EXIF block that starts with the "Exif\0\0"
// header (exposed for tests).
ExifInfo parse_exif_block(const std::vector<std::uint8_t>& block);

// The capture-date text of a raw ASCII date value (exposed for tests):
// "YYYY:MM:DD HH:MM:SS" becomes "YYYY-MM-DD HH:MM:SS", the blank form
// becomes "unknown", anything else is `generic` (the EXIF reader's text);
// then trimmed, and positions 4 and 7 turned from ":" into "-" when the
// text is longer than 9 bytes.
std::string exif_date_text(const std::string& raw_ascii, bool is_ascii, const std::string& generic);

}  // namespace import
