/*
 * Puts a print resolution into JPEG and PNG bytes by planning the result instead of building it.
 * plan_stamp recognises the format by its leading bytes and lets the JPEG or PNG planner walk the
 * segments or chunks, which fills a Stamp with ranges of the input and a few new bytes between
 * them. A caller either uses those pieces directly or has stamp_dpi join them. New bytes live in
 * the Stamp's own buffer, whose storage must not move while pieces point into it.
 */
#include "imagedpi/imagedpi.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace imagedpi {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Enough for everything a stamp adds: 18 + 76 bytes for JPEG, 21 for PNG.
constexpr std::size_t kAddedCapacity = 128;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The twelve listed bytes end with unit 1, dots per inch; the same density follows for both axes,
// and two zeros mean no thumbnail. put16 keeps only the low 16 bits, so `e` has to come from
// effective_dpi.
std::array<std::uint8_t, 18> jfif_segment(std::uint32_t e) {
  std::array<std::uint8_t, 18> s = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x01};
  put16(&s[12], e);
  put16(&s[14], e);
  s[16] = 0;
  s[17] = 0;
  return s;
}

// A minimal big-endian TIFF directory with XResolution, YResolution and
// ResolutionUnit (inch), for readers that look only at Exif.
std::array<std::uint8_t, 76> exif_segment(std::uint32_t e) {
  std::array<std::uint8_t, 76> s = {
      0xFF, 0xE1, 0x00, 0x4A, 'E',  'x',  'i',  'f',  0x00, 0x00,              // APP1, length, identifier
      0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                          // TIFF header
      0x00, 0x03,                                                              // entries
      0x01, 0x1A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32,  // XResolution
      0x01, 0x1B, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3A,  // YResolution
      0x01, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00,  // ResolutionUnit = inch
      0x00, 0x00, 0x00, 0x00,                                                  // no next IFD
  };
  // Offsets in the directory count from the TIFF header at byte 10 of the segment: 0x32 is 50, so
  // the first value sits at 60, and 0x3A is 58, so the second sits at 68. Each is a numerator and
  // a denominator, 300 being stored as 300/1.
  put32(&s[60], e);
  put32(&s[64], 1);
  put32(&s[68], e);
  put32(&s[72], 1);
  return s;
}

void plan_jpeg(std::span<const std::uint8_t> in, std::uint32_t e, Stamp& out) {
  const std::size_t n = in.size();
  const std::uint8_t* d = in.data();
  bool found_jfif = false;
  std::size_t jfif_at = 0;
  std::size_t jfif_end = 0;
  bool has_exif = false;

  if (n >= 6) {
    // Invariant: at least 4 bytes are readable from `off` (marker + length).
    std::size_t off = 2;
    for (;;) {
      // Leaving the loop ends only the search; what was found up to here still decides where the
      // new bytes go.
      if (d[off] != 0xFF) break;
      const std::uint8_t marker = d[off + 1];
      if (marker == 0xD9 || marker == 0xDA) break;
      const std::size_t len = be16(d + off + 2);
      // The length counts its own two bytes; a smaller value would make `plen` wrap around.
      if (len < 2) break;
      const std::size_t end = off + 2 + len;
      if (end > n) break;
      const std::uint8_t* payload = d + off + 4;
      const std::size_t plen = len - 2;
      // The payload starts at segment offset 4, so 12 payload bytes reach offset 16 and cover the
      // five bytes patched below at 11 to 15. Only the first such segment is taken.
      if (marker == 0xE0 && !found_jfif && plen >= 12 && std::memcmp(payload, "JFIF\0", 5) == 0) {
        found_jfif = true;
        jfif_at = off;
        jfif_end = end;
      }
      if (marker == 0xE1 && plen >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) has_exif = true;
      if (n - end < 4) break;
      off = end;
    }
  }

  const auto exif = exif_segment(e);
  if (found_jfif) {
    // Unit and the two densities: 5 bytes at offset 11 of the segment.
    std::array<std::uint8_t, 5> density = {1};
    put16(&density[1], e);
    put16(&density[3], e);
    out.input(in.subspan(0, jfif_at + 11));
    out.added(density);
    // The rest of the segment, such as a thumbnail, stays; a new Exif segment goes directly behind
    // it.
    out.input(in.subspan(jfif_at + 16, jfif_end - (jfif_at + 16)));
    if (!has_exif) out.added(exif);
    out.input(in.subspan(jfif_end));
    return;
  }
  out.input(in.subspan(0, 2));
  out.added(jfif_segment(e));
  if (!has_exif) out.added(exif);
  out.input(in.subspan(2));
}

// Requires the full signature, which plan_stamp has checked: `start` begins at 8 and never passes
// `n`, so `n - start` cannot wrap.
void plan_png(std::span<const std::uint8_t> in, std::uint32_t dpi, Stamp& out) {
  const std::size_t n = in.size();
  const std::uint8_t* d = in.data();
  const Bytes phys = phys_chunk(dpi);

  // Input is passed on in runs; a run is cut where an old pHYs is left out
  // and where the new one goes in.
  std::size_t run = 0;
  bool placed = false;
  std::size_t start = kPngSignature.size();
  while (n - start >= 12) {
    // Length, type and CRC take 12 bytes besides the data: an IHDR with 13 data bytes at 8 ends at
    // 33. Adding in 64 bits keeps a huge length from wrapping where size_t is narrower.
    const std::uint64_t end = std::uint64_t{start} + 12 + be32(d + start);
    if (end > n) break;  // a cut-short chunk is kept as it stands, with the rest
    const std::uint8_t* type = d + start + 4;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      // With an old 21-byte pHYs directly behind that IHDR, the run is empty here, input() drops
      // it, and the next run starts at 54.
      out.input(in.subspan(run, start - run));
      run = static_cast<std::size_t>(end);
    } else if (!placed && std::memcmp(type, "IHDR", 4) == 0) {
      out.input(in.subspan(run, static_cast<std::size_t>(end) - run));
      out.added(phys);
      placed = true;
      run = static_cast<std::size_t>(end);
    }
    start = static_cast<std::size_t>(end);
  }
  out.input(in.subspan(run));
  if (!placed) {
    // Without an IHDR the plan is started over, which also brings back any pHYs already left out.
    out = Stamp();
    out.input(in);
  }
}

}  // namespace

Stamp::Stamp() { added_.reserve(kAddedCapacity); }

std::size_t Stamp::size() const {
  std::size_t n = 0;
  for (const auto& p : pieces_) n += p.size();
  return n;
}

std::vector<std::uint8_t> Stamp::bytes() const {
  Bytes out;
  out.reserve(size());
  for (const auto& p : pieces_) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void Stamp::input(std::span<const std::uint8_t> range) {
  if (!range.empty()) pieces_.push_back(range);
}

void Stamp::added(std::span<const std::uint8_t> data) {
  // Checked before inserting, since growth would move the buffer and leave earlier pieces
  // dangling.
  if (added_.size() + data.size() > added_.capacity()) throw std::logic_error("stamp: added bytes over capacity");
  const std::size_t at = added_.size();
  added_.insert(added_.end(), data.begin(), data.end());
  pieces_.emplace_back(added_.data() + at, data.size());
}

std::uint32_t effective_dpi(std::uint32_t dpi) {
  if (dpi == 0) return 1;
  if (dpi > 65535) return 65535;
  return dpi;
}

// 300 dots per inch gives 300 / 0.0254 = 11811.02, stored as 11811. The limits are tested before
// the cast because converting an out-of-range double is undefined.
std::uint32_t pixels_per_metre(std::uint32_t effective) {
  const double ppm = std::round(static_cast<double>(effective) / 0.0254);
  if (ppm <= 0) return 0;
  if (ppm >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(ppm);
}

std::vector<std::uint8_t> phys_chunk(std::uint32_t dpi) {
  const std::uint32_t ppm = pixels_per_metre(effective_dpi(dpi));
  Bytes c(21);
  put32(&c[0], 9);
  std::memcpy(&c[4], "pHYs", 4);
  put32(&c[8], ppm);
  put32(&c[12], ppm);
  c[16] = 1;
  // The CRC covers the type and the nine data bytes, 4 + 9 = 13, but not the length field.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), &c[4], 13);
  put32(&c[17], static_cast<std::uint32_t>(crc));
  return c;
}

Stamp plan_stamp(std::span<const std::uint8_t> bytes, std::uint32_t dpi) {
  Stamp s;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    plan_jpeg(bytes, effective_dpi(dpi), s);
  } else if (bytes.size() >= kPngSignature.size() &&
             std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0) {
    // The raw `dpi` is passed on because phys_chunk limits it itself, while the JPEG planner
    // expects a limited value.
    plan_png(bytes, dpi, s);
  } else {
    s.input(bytes);
  }
  return s;
}

std::vector<std::uint8_t> stamp_dpi(std::span<const std::uint8_t> bytes, std::uint32_t dpi) {
  return plan_stamp(bytes, dpi).bytes();
}

}  // namespace imagedpi
