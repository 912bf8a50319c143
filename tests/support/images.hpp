#pragma once
// Picture fixtures written by the tests themselves: libvips draws and
// encodes them, and a small EXIF writer adds the metadata a camera would.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace testsupport {

// 8-bit RGB pixels, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  int bands = 3;
  std::vector<std::uint8_t> data;
  const std::uint8_t* at(int x, int y) const { return &data[(std::size_t(y) * width + x) * bands]; }
};

// A w x h picture, `bands` of 1 (grey), 2 (grey + alpha), 3 or 4 (RGBA),
// filled by `fill(x, y, pixel)`.
template <class F>
Pixels make_pixels(int w, int h, int bands, F fill) {
  Pixels p{w, h, bands, std::vector<std::uint8_t>(std::size_t(w) * h * bands)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fill(x, y, &p.data[(std::size_t(y) * w + x) * bands]);
  return p;
}

// A picture with one colour per quadrant (top-left red, top-right green,
// bottom-left blue, bottom-right white), so that turns and mirrors can be
// told apart after any orientation.
Pixels quadrants(int w, int h);

// A smooth photo-like picture (gradients and soft noise) for benchmarks.
Pixels photo_like(int w, int h, unsigned seed);

enum class OrientationType { Short, Long, Byte };

struct ExifSpec {
  std::optional<std::uint32_t> orientation;
  OrientationType orientation_type = OrientationType::Short;
  std::optional<std::string> date_time;           // 0x0132 in the primary directory
  std::optional<std::string> date_time_original;  // 0x9003 in the EXIF directory
};

inline ExifSpec orientation_exif(std::uint32_t o, OrientationType t = OrientationType::Short) {
  ExifSpec s;
  s.orientation = o;
  s.orientation_type = t;
  return s;
}

// "Exif\0\0" + a little-endian TIFF structure holding the given tags.
std::vector<std::uint8_t> exif_block(const ExifSpec& spec);

// Encoded files. Each returns false (with a message on stderr) when the
// file could not be written.
bool write_jpeg(const std::string& path, const Pixels& px, int quality = 90,
                const std::optional<ExifSpec>& exif = std::nullopt);
// A progressive (interlaced) JPEG with 4:2:0 chroma, as many cameras and
// editors write them.
bool write_progressive_jpeg(const std::string& path, const Pixels& px, int quality = 90);
bool write_png(const std::string& path, const Pixels& px, bool sixteen_bit = false,
               const std::optional<ExifSpec>& exif = std::nullopt);
bool write_tiff(const std::string& path, const Pixels& px);
// HEIC through libheif; false when no HEVC encoder is available.
bool write_heic(const std::string& path, const Pixels& px);

// The pixels of a JPEG or PNG data URI, or of an image file (8-bit, as
// decoded by libvips, bands as stored).
std::optional<Pixels> decode_data_uri(const std::string& uri);
std::optional<Pixels> decode_file(const std::string& path);

// Width and height in the SOF marker of a JPEG data URI, and whether it is
// baseline (SOF0) rather than progressive.
struct JpegInfo {
  int width = 0;
  int height = 0;
  int components = 0;
  bool baseline = false;
};
std::optional<JpegInfo> jpeg_info(const std::string& data_uri);

// Sets a file's modification time (seconds and nanoseconds since 1970).
bool set_mtime(const std::string& path, std::int64_t sec, long nsec = 0);

std::vector<std::uint8_t> read_bytes(const std::string& path);
bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace testsupport
