/*
 * Draws test pictures, encodes them through libvips and decodes files or data URIs back to 8-bit
 * pixels, so that a test can compare what went in with what came out. The writers first turn
 * Pixels into a VipsImage with to_vips. write_jpeg and write_png then save to memory with metadata
 * stripped and splice in the bytes of exif_block by hand, which leaves the tags and their types
 * under the test's control. Both decoders finish in from_vips, which takes over the image
 * reference it is given. Libvips has to be running before an image is made, so to_vips and the
 * decoders call ensure_vips first.
 */
#include "support/images.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include <vips/vips.h>
#include <zlib.h>

#include "base/base64.hpp"
#include "preview/vips.hpp"

namespace testsupport {
namespace fs = std::filesystem;

// The split uses integer division, so an odd size gives the extra column or row to the right or
// bottom half: with w = 5, columns 0 and 1 are left and columns 2 to 4 are right.
Pixels quadrants(int w, int h) {
  return make_pixels(w, h, 3, [&](int x, int y, std::uint8_t* p) {
    bool right = x >= w / 2, bottom = y >= h / 2;
    if (!right && !bottom) p[0] = 255, p[1] = 0, p[2] = 0;
    else if (right && !bottom) p[0] = 0, p[1] = 255, p[2] = 0;
    else if (!right && bottom) p[0] = 0, p[1] = 0, p[2] = 255;
    else p[0] = 255, p[1] = 255, p[2] = 255;
  });
}

// Red grows from left to right, green from top to bottom, and blue alternates between 60 and 200
// in cells of 97 x 61 pixels. The generator is drawn once per pixel in the row order of
// make_pixels, so the same seed and size repeat the same picture with the same standard library.
Pixels photo_like(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  return make_pixels(w, h, 3, [&](int x, int y, std::uint8_t* p) {
    // Dividing by w - 1 lets the last column reach 255, and max keeps a one-pixel-wide picture
    // from dividing by zero. With w = 101, column 50 gives 50 * 255 / 100 = 127.
    int r = (x * 255) / std::max(1, w - 1);
    int g = (y * 255) / std::max(1, h - 1);
    int b = ((x / 97 + y / 61) % 2) ? 200 : 60;
    int n = noise(rng);
    // The same noise value goes to all three channels, so it changes brightness more than hue.
    // Without the clamp, 255 + 6 would wrap to 5 in the byte cast.
    p[0] = static_cast<std::uint8_t>(std::clamp(r + n, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(g + n, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(b + n, 0, 255));
  });
}

namespace {

// Stores little-endian bytes over existing ones; the vector must already reach past `at`, since
// nothing here grows it.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = x & 0xff;
  v[at + 1] = (x >> 8) & 0xff;
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xff;
}

// One TIFF directory entry before layout. `count` is the number of values of the given type, not
// of bytes: a single LONG has count 1 and four bytes in `value`.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // raw little-endian bytes
};

// Type 2 is TIFF ASCII, whose count includes the closing NUL: a 19-character date and time gives a
// count of 20.
Entry ascii(std::uint16_t tag, const std::string& s) {
  std::vector<std::uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return {tag, 2, static_cast<std::uint32_t>(v.size()), v};
}

// Writes one directory at `at` (relative to the TIFF header); values that
// do not fit in an entry go after it. Returns the offset after the data.
std::size_t write_ifd(std::vector<std::uint8_t>& t, std::size_t at, const std::vector<Entry>& entries) {
  // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link to the next
  // directory; long values start right behind it. One entry at offset 8 puts `data` at 8 + 2 + 12
  // + 4 = 26.
  std::size_t data = at + 2 + entries.size() * 12 + 4;
  if (t.size() < data) t.resize(data);
  put16(t, at, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    std::size_t p = at + 2 + i * 12;
    put16(t, p, e.tag);
    put16(t, p + 2, e.type);
    put32(t, p + 4, e.count);
    // Up to four bytes sit in the entry itself, starting at its first value byte, and unused bytes
    // stay zero from the resize. A longer value leaves its offset there instead.
    if (e.value.size() <= 4) {
      for (std::size_t k = 0; k < e.value.size(); ++k) t[p + 8 + k] = e.value[k];
    } else {
      put32(t, p + 8, static_cast<std::uint32_t>(data));
      if (t.size() < data + e.value.size()) t.resize(data + e.value.size());
      std::memcpy(&t[data], e.value.data(), e.value.size());
      // Rounds the next free offset up to an even number, as TIFF wants values on word boundaries:
      // a 5-byte value at 26 moves `data` to 32.
      data += e.value.size() + (e.value.size() & 1);
    }
  }
  // A zero link ends the chain of directories.
  put32(t, at + 2 + entries.size() * 12, 0);
  if (t.size() < data) t.resize(data);
  return data;
}


// Answers a new image that the caller must unref, or null on failure. The pixels are copied, so
// `px` need not outlive the result.
VipsImage* to_vips(const Pixels& px) {
  preview::ensure_vips();
  VipsImage* img = vips_image_new_from_memory_copy(px.data.data(), px.data.size(), px.width, px.height, px.bands,
                                                   VIPS_FORMAT_UCHAR);
  if (!img) return nullptr;
  // The band count alone does not tell libvips how to read the colours, so one or two bands are
  // tagged as grey and more as sRGB before a saver sees them.
  VipsInterpretation interp = px.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  VipsImage* out = nullptr;
  if (vips_copy(img, &out, "interpretation", interp, nullptr) != 0) out = nullptr;
  g_object_unref(img);
  return out;
}

// Returns false so that a writer can report and leave in one statement.
bool fail(const char* what) {
  std::fprintf(stderr, "fixture: %s: %s\n", what, preview::vips_error_text().c_str());
  return false;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// Offsets inside the block count from the "II" header, not from the "Exif" prefix, so the TIFF
// part is built alone in `t` and the prefix is put in front last. Entries are pushed in ascending
// tag order (0x0112, 0x0132, 0x8769), which TIFF requires of a directory.
std::vector<std::uint8_t> exif_block(const ExifSpec& spec) {
  std::vector<std::uint8_t> t(8);
  t[0] = 'I';
  t[1] = 'I';
  put16(t, 2, 42);
  put32(t, 4, 8);
  std::vector<Entry> ifd0;
  if (spec.orientation) {
    std::uint32_t o = *spec.orientation;
    // The same tag is written with TIFF type 3, 4 or 1, so a reader can be tried with each width.
    // Short keeps the low 16 bits of the value and Byte the low 8, so 258 stored as Byte becomes
    // 2.
    switch (spec.orientation_type) {
      case OrientationType::Short: ifd0.push_back({0x0112, 3, 1, {std::uint8_t(o), std::uint8_t(o >> 8)}}); break;
      case OrientationType::Long:
        ifd0.push_back({0x0112, 4, 1, {std::uint8_t(o), std::uint8_t(o >> 8), std::uint8_t(o >> 16), std::uint8_t(o >> 24)}});
        break;
      case OrientationType::Byte: ifd0.push_back({0x0112, 1, 1, {std::uint8_t(o)}}); break;
    }
  }
  if (spec.date_time) ifd0.push_back(ascii(0x0132, *spec.date_time));
  std::size_t exif_ptr_index = ifd0.size();
  // The place of the EXIF directory is not known until the primary one has been laid out, so its
  // pointer starts as zero and is patched below.
  if (spec.date_time_original) ifd0.push_back({0x8769, 4, 1, {0, 0, 0, 0}});
  std::size_t end = write_ifd(t, 8, ifd0);
  if (spec.date_time_original) {
    std::size_t sub = end + (end & 1);
    // Overwrites the value field, 8 bytes into the pointer's entry. With an orientation and an
    // original date, the primary directory ends at 8 + 2 + 24 + 4 = 38, so 38 is written at offset
    // 8 + 2 + 12 + 8 = 30.
    put32(t, 8 + 2 + exif_ptr_index * 12 + 8, static_cast<std::uint32_t>(sub));
    write_ifd(t, sub, {ascii(0x9003, *spec.date_time_original)});
  }
  std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

bool write_jpeg(const std::string& path, const Pixels& px, int quality, const std::optional<ExifSpec>& exif) {
  VipsImage* img = to_vips(px);
  if (!img) return fail("jpeg image");
  void* buf = nullptr;
  std::size_t len = 0;
  int rc = vips_jpegsave_buffer(img, &buf, &len, "Q", quality, "strip", TRUE, nullptr);
  g_object_unref(img);
  if (rc != 0) return fail("jpegsave");
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  g_free(buf);
  if (exif) {
    auto block = exif_block(*exif);
    // The big-endian APP1 length counts its own two bytes but not the marker. A block with just a
    // short orientation has 6 + 26 = 32 bytes, so the length is 34. The field has 16 bits, which
    // limits the block to 65533 bytes.
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, std::uint8_t((block.size() + 2) >> 8), std::uint8_t(block.size() + 2)};
    app1.insert(app1.end(), block.begin(), block.end());
    // The segment goes right after the two-byte SOI marker, ahead of the tables and the frame
    // header.
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  }
  return write_bytes(path, bytes);
}

bool write_progressive_jpeg(const std::string& path, const Pixels& px, int quality) {
  VipsImage* img = to_vips(px);
  if (!img) return fail("jpeg image");
  int rc = vips_jpegsave(img, path.c_str(), "Q", quality, "strip", TRUE, "interlace", TRUE, "subsample_mode",
                         VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
  g_object_unref(img);
  return rc == 0 || fail("jpegsave");
}

bool write_png(const std::string& path, const Pixels& px, bool sixteen_bit, const std::optional<ExifSpec>& exif) {
  VipsImage* img = to_vips(px);
  if (!img) return fail("png image");
  VipsImage* save = img;
  VipsImage* wide = nullptr;
  if (sixteen_bit) {
    VipsImage* cast = nullptr;
    if (vips_cast_ushort(img, &cast, nullptr) != 0) return fail("png cast");
    VipsImage* mul = nullptr;
    // Multiplying by 257 spreads 0..255 over the whole 16-bit range, as 255 * 257 = 65535. The
    // result is floating point, hence the second cast to ushort.
    if (vips_linear1(cast, &mul, 257.0, 0.0, "uchar", FALSE, nullptr) != 0) return fail("png scale");
    g_object_unref(cast);
    VipsImage* us = nullptr;
    if (vips_cast_ushort(mul, &us, nullptr) != 0) return fail("png cast 2");
    g_object_unref(mul);
    VipsInterpretation i16 = px.bands <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
    if (vips_copy(us, &wide, "interpretation", i16, nullptr) != 0) return fail("png tag");
    g_object_unref(us);
    save = wide;
  }
  void* buf = nullptr;
  std::size_t len = 0;
  int rc = vips_pngsave_buffer(save, &buf, &len, "bitdepth", sixteen_bit ? 16 : 8, "strip", TRUE, nullptr);
  g_object_unref(img);
  if (wide) g_object_unref(wide);
  if (rc != 0) return fail("pngsave");
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
  g_free(buf);
  if (exif) {
    auto block = exif_block(*exif);
    // A PNG eXIf chunk holds the bare TIFF structure, so the six-byte "Exif" prefix is dropped.
    std::vector<std::uint8_t> data(block.begin() + 6, block.end());
    std::vector<std::uint8_t> chunk(4);
    chunk[0] = std::uint8_t(data.size() >> 24);
    chunk[1] = std::uint8_t(data.size() >> 16);
    chunk[2] = std::uint8_t(data.size() >> 8);
    chunk[3] = std::uint8_t(data.size());
    chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The chunk length counts the data alone, while the CRC covers the four type bytes and the
    // data; skipping four bytes leaves the length out of it.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
    chunk.insert(chunk.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    // After IHDR (8-byte signature + 25-byte chunk).
    std::size_t ihdr_end = 8 + 12 + be32(&bytes[8]);
    bytes.insert(bytes.begin() + static_cast<long>(ihdr_end), chunk.begin(), chunk.end());
  }
  return write_bytes(path, bytes);
}

bool write_tiff(const std::string& path, const Pixels& px) {
  VipsImage* img = to_vips(px);
  if (!img) return fail("tiff image");
  int rc = vips_tiffsave(img, path.c_str(), "strip", TRUE, nullptr);
  g_object_unref(img);
  return rc == 0 || fail("tiffsave");
}

bool write_heic(const std::string& path, const Pixels& px) {
  VipsImage* img = to_vips(px);
  if (!img) return fail("heic image");
  int rc = vips_heifsave(img, path.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "Q", 90, nullptr);
  g_object_unref(img);
  // Unlike the other writers this one prints nothing on failure, so a test can take false as a
  // sign that HEIC cannot be made here.
  if (rc != 0) {
    (void)preview::vips_error_text();
    return false;
  }
  return true;
}

namespace {
// Takes over the caller's reference and releases it on both the good and the failing path; null is
// accepted and gives nullopt. Lazy decoding happens at the latest in the write to memory, so a
// damaged picture can open well and still fail here.
std::optional<Pixels> from_vips(VipsImage* img) {
  if (!img) return std::nullopt;
  VipsImage* u8 = nullptr;
  if (vips_cast_uchar(img, &u8, nullptr) != 0) {
    g_object_unref(img);
    (void)preview::vips_error_text();
    return std::nullopt;
  }
  g_object_unref(img);
  std::size_t len = 0;
  void* mem = vips_image_write_to_memory(u8, &len);
  Pixels p;
  p.width = vips_image_get_width(u8);
  p.height = vips_image_get_height(u8);
  p.bands = vips_image_get_bands(u8);
  g_object_unref(u8);
  if (!mem) return std::nullopt;
  p.data.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + len);
  g_free(mem);
  return p;
}
}  // namespace

// Takes what follows the first comma as base64 and lets libvips recognise the format from the
// bytes; the media type in front is not looked at.
std::optional<Pixels> decode_data_uri(const std::string& uri) {
  auto comma = uri.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto bytes = base::base64_decode(std::string_view(uri).substr(comma + 1));
  if (!bytes) return std::nullopt;
  preview::ensure_vips();
  VipsImage* img = vips_image_new_from_buffer(bytes->data(), bytes->size(), "", "access", VIPS_ACCESS_RANDOM, nullptr);
  if (!img) {
    (void)preview::vips_error_text();
    return std::nullopt;
  }
  // The buffer must outlive lazy decoding: decode now.
  VipsImage* mem = vips_image_copy_memory(img);
  // `mem` now holds decoded pixels of its own, so the source image can go. A failed decode leaves
  // `mem` null, which from_vips turns into nullopt.
  g_object_unref(img);
  return from_vips(mem);
}

std::optional<Pixels> decode_file(const std::string& path) {
  preview::ensure_vips();
  VipsImage* img = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_RANDOM, nullptr);
  if (!img) {
    (void)preview::vips_error_text();
    return std::nullopt;
  }
  return from_vips(img);
}

// Walks the marker segments without decoding the picture. It gives nullopt for another media type,
// bad base64, a missing SOI, a byte other than 0xFF where a marker should start, or data that ends
// before a frame header.
std::optional<JpegInfo> jpeg_info(const std::string& uri) {
  static constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  if (!uri.starts_with(kPrefix)) return std::nullopt;
  auto bytes = base::base64_decode(std::string_view(uri).substr(kPrefix.size()));
  if (!bytes || bytes->size() < 4 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8) return std::nullopt;
  const auto& b = *bytes;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    std::uint8_t m = b[i + 1];
    std::size_t len = (std::size_t(b[i + 2]) << 8) | b[i + 3];
    // Frame headers use C0 to CF, apart from C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditioning).
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (i + 10 > b.size()) return std::nullopt;
      JpegInfo info;
      // Behind the marker, the length and one precision byte come height and then width, both
      // big-endian: bytes 02 80 give 640.
      info.height = (b[i + 5] << 8) | b[i + 6];
      info.width = (b[i + 7] << 8) | b[i + 8];
      info.components = b[i + 9];
      info.baseline = m == 0xC0;
      return info;
    }
    // The segment length includes its own two bytes but not the marker, so adding 2 lands on the
    // next marker.
    i += 2 + len;
  }
  return std::nullopt;
}

// Sets the access time to the same moment, and follows a symbolic link to its target. `nsec`
// should lie in 0..999999999.
bool set_mtime(const std::string& path, std::int64_t sec, long nsec) {
  struct timespec ts[2];
  ts[0].tv_sec = sec;
  ts[0].tv_nsec = nsec;
  ts[1] = ts[0];
  return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace testsupport
