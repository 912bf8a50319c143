#pragma once
// Print resolution stamping. Browsers encode JPEG and PNG without a usable
// resolution, while print labs read it from the file header, so exported
// files get it patched in here. This is a byte transformation over the
// marker segments and chunks only; image data is never decoded.
#include <cstdint>
#include <span>
#include <vector>

namespace imagedpi {

// Returns a copy of `bytes` carrying `dpi` (0 counts as 1, anything above
// 65535 as 65535): JPEG gets its JFIF density set (a JFIF segment and, when
// the file has none, an Exif resolution are added); PNG gets exactly one
// pHYs chunk right after IHDR. Anything unrecognised or malformed comes back
// unchanged. Never fails and never reads past the end of `bytes`.
std::vector<std::uint8_t> stamp_dpi(std::span<const std::uint8_t> bytes, std::uint32_t dpi);

// The effective resolution written for a requested `dpi`.
std::uint32_t effective_dpi(std::uint32_t dpi);

// Pixels per metre stored in PNG pHYs for an effective resolution.
std::uint32_t pixels_per_metre(std::uint32_t effective);

// The 21-byte pHYs chunk (length, type, data, CRC) for `dpi`.
std::vector<std::uint8_t> phys_chunk(std::uint32_t dpi);

}  // namespace imagedpi
