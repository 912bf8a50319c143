#pragma once
// Print resolution stamping. Browsers encode JPEG and PNG without a usable
// resolution, while print labs read it from the file header, so exported
// files get it patched in here. This is a byte transformation over the
// marker segments and chunks only; image data is never decoded.
#include <cstdint>
#include <span>
#include <vector>

namespace imagedpi {

// A stamped file described as pieces: ranges of the input, in order, with
// the few added or patched bytes between them. A writer can send it to disk
// without copying a large file first. It refers to the input, which must
// outlive it; moving it keeps the pieces valid, copying is not allowed.
class Stamp {
 public:
  Stamp();
  Stamp(Stamp&&) noexcept = default;
  Stamp& operator=(Stamp&&) noexcept = default;
  Stamp(const Stamp&) = delete;
  Stamp& operator=(const Stamp&) = delete;

  const std::vector<std::span<const std::uint8_t>>& pieces() const { return pieces_; }
  std::size_t size() const;
  // The pieces joined into one new buffer.
  std::vector<std::uint8_t> bytes() const;

  // Building (used by the stamping routines).
  void input(std::span<const std::uint8_t> range);
  void added(std::span<const std::uint8_t> data);

 private:
  std::vector<std::uint8_t> added_;  // capacity fixed up front: pieces point into it
  std::vector<std::span<const std::uint8_t>> pieces_;
};

// The plan behind stamp_dpi, same rules, nothing copied.
Stamp plan_stamp(std::span<const std::uint8_t> bytes, std::uint32_t dpi);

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
