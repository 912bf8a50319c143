/*
 * Gets the date and orientation of a photo from its Exif data. read_exif tells the container by
 * the first 12 bytes and calls the matching helper, which returns the block with the "Exif" header
 * in front, whatever form the container uses. parse_exif_block then lets libexif decode it, and
 * exif_date_text shapes the date. JPEG, PNG and TIFF are read at given offsets through one
 * descriptor, while HEIF goes through libvips. A helper that finds nothing usable returns an empty
 * block, and the caller gets a default record instead of an error.
 */
#include "import/exif.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <vips/vips.h>

#include "base/file.hpp"
#include "preview/vips.hpp"

namespace import {

namespace {

constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// EXIF blocks larger than this are not metadata any more; TIFF files are
// read whole (their primary directory may sit after the pixel data) up to
// this size.
constexpr std::size_t kMaxTiffBytes = 256u << 20;
// Limits what a PNG chunk can make us allocate; a JPEG segment needs no such limit, as its length
// has 16 bits.
constexpr std::size_t kMaxSegment = 16u << 20;

class Fd {
 public:
  // A FIFO or device named like a photo is refused, never waited on.
  explicit Fd(const std::string& path) : fd_(base::open_regular(path).value_or(-1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Reads exactly n bytes at offset; false on a short read.
  bool read_at(std::uint64_t off, void* buf, std::size_t n) const {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (n > 0) {
      ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(off));
      // pread may deliver less than asked, hence the loop; 0 means the file ended before `n` bytes
      // were read.
      if (r <= 0) return false;
      p += r;
      off += static_cast<std::uint64_t>(r);
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  std::uint64_t size() const {
    struct stat st{};
    // Size 0 makes read_exif give up, since it wants at least 12 bytes.
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  int fd_;
};

// The number 42 has to be stored in the byte order that the two letters announce: II is
// little-endian, MM big-endian.
bool is_tiff_header(const std::uint8_t* p, std::size_t n) {
  return n >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                    (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

std::vector<std::uint8_t> with_header(const std::uint8_t* p, std::size_t n) {
  // Data that already has the header is copied as it is, so the header is never doubled.
  if (n >= 6 && std::memcmp(p, kExifHeader, 6) == 0) return {p, p + n};
  std::vector<std::uint8_t> out(kExifHeader, kExifHeader + 6);
  out.insert(out.end(), p, p + n);
  return out;
}

std::vector<std::uint8_t> jpeg_block(const Fd& f, std::uint64_t size) {
  std::uint64_t off = 2;
  while (off + 4 <= size) {
    std::uint8_t m[2];
    if (!f.read_at(off, m, 2) || m[0] != 0xFF) return {};
    // Markers may be preceded by extra 0xFF bytes, so the walk moves one byte and looks again.
    if (m[1] == 0xFF) {  // fill byte
      ++off;
      continue;
    }
    // These markers stand alone: no length follows, and reading one would misplace the rest of the
    // walk.
    if (m[1] == 0xD8 || m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {
      off += 2;
      continue;
    }
    // Compressed image data or the end of the image starts here, so the search stops.
    if (m[1] == 0xDA || m[1] == 0xD9) return {};
    std::uint8_t l[2];
    if (!f.read_at(off + 2, l, 2)) return {};
    std::size_t len = (std::size_t(l[0]) << 8) | l[1];
    if (len < 2 || off + 2 + len > size) return {};
    // Other data such as XMP uses the same marker, so the identifier is compared and a different
    // segment is passed over. The size test leaves six bytes to compare.
    if (m[1] == 0xE1 && len - 2 >= 6) {
      std::vector<std::uint8_t> seg(len - 2);
      if (!f.read_at(off + 4, seg.data(), seg.size())) return {};
      if (std::memcmp(seg.data(), kExifHeader, 6) == 0) return seg;
    }
    off += 2 + len;
  }
  return {};
}

std::vector<std::uint8_t> png_block(const Fd& f, std::uint64_t size) {
  std::uint64_t off = 8;
  while (off + 12 <= size) {
    std::uint8_t h[8];
    if (!f.read_at(off, h, 8)) return {};
    std::uint64_t len = (std::uint64_t(h[0]) << 24) | (std::uint64_t(h[1]) << 16) | (std::uint64_t(h[2]) << 8) | h[3];
    // The length has 32 bits and the sum 64, so it cannot wrap.
    if (off + 12 + len > size) return {};
    if (std::memcmp(h + 4, "eXIf", 4) == 0) {
      if (len > kMaxSegment) return {};
      std::vector<std::uint8_t> data(len);
      if (!f.read_at(off + 8, data.data(), data.size())) return {};
      // An eXIf chunk normally holds bare TIFF data, so the header is put in front.
      return with_header(data.data(), data.size());
    }
    if (std::memcmp(h + 4, "IEND", 4) == 0) return {};
    off += 12 + len;
  }
  return {};
}

std::vector<std::uint8_t> tiff_block(const Fd& f, std::uint64_t size) {
  if (size > kMaxTiffBytes) return {};
  // Offsets inside a TIFF count from its first byte, so the whole file can follow the header
  // unchanged.
  std::vector<std::uint8_t> out(6 + size);
  std::memcpy(out.data(), kExifHeader, 6);
  if (!f.read_at(0, out.data() + 6, size)) return {};
  return out;
}

std::vector<std::uint8_t> heif_block(const std::string& path) {
  if (!preview::ensure_vips()) return {};
  auto source = preview::file_source(path);
  if (!source) return {};
  VipsImage* img = nullptr;
  // A photo without a readable block simply has none: no text is needed.
  const bool read = preview::vips_quiet([&] { return vips_heifload_source(*source, &img, nullptr) == 0; });
  // Our reference to the source is dropped whether or not the load worked.
  g_object_unref(*source);
  if (!read) return {};
  std::vector<std::uint8_t> out;
  const void* data = nullptr;
  std::size_t len = 0;
  // `data` points into memory owned by the image, so it is copied into `out` before the image is
  // released.
  if (vips_image_get_typeof(img, VIPS_META_EXIF_NAME) &&
      vips_image_get_blob(img, VIPS_META_EXIF_NAME, &data, &len) == 0 && len >= 4) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if ((len >= 6 && std::memcmp(p, kExifHeader, 6) == 0) || is_tiff_header(p, len)) {
      out = with_header(p, len);
    } else {
      // The container's own form: a 4-byte offset to the TIFF header.
      std::size_t skip = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
      // An offset of 6 steps over "Exif" and two zeros, which puts the TIFF header at 4 + 6 = 10.
      // `skip` is compared alone first so that the sum after it cannot wrap, and 8 bytes must
      // remain for a TIFF header.
      if (skip <= len && skip + 4 + 8 <= len && is_tiff_header(p + 4 + skip, len - 4 - skip))
        out = with_header(p + 4 + skip, len - 4 - skip);
    }
  }
  g_object_unref(img);
  return out;
}

bool is_blank_date(const std::string& s) {
  return s == "    :  :     :  :  " || s == std::string(19, ' ');
}

// Checks the shape only, digits and separators in their places; month 13 would pass.
bool is_valid_date(const std::string& s) {
  static constexpr char kForm[] = "dddd:dd:dd dd:dd:dd";
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    if (kForm[i] == 'd') {
      if (s[i] < '0' || s[i] > '9') return false;
    } else if (s[i] != kForm[i]) {
      return false;
    }
  }
  return true;
}

std::string trim(const std::string& s) {
  auto ws = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && ws(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && ws(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string exif_date_text(const std::string& raw, bool is_ascii, const std::string& generic) {
  std::string t;
  // "2024:05:01 10:20:30" becomes "2024-05-01 10:20:30"; the colons of the time stay.
  if (is_ascii && is_valid_date(raw)) {
    t = raw;
    t[4] = '-';
    t[7] = '-';
  } else if (is_ascii && is_blank_date(raw)) {
    t = "unknown";
  } else {
    t = generic;
  }
  t = trim(t);
  // Catches dates that came in as `generic` and miss the strict form, for example without seconds.
  // The size test makes positions 4 and 7 valid.
  if (t.size() > 9 && t[4] == ':' && t[7] == ':') {
    t[4] = '-';
    t[7] = '-';
  }
  return t;
}

ExifInfo parse_exif_block(const std::vector<std::uint8_t>& block) {
  ExifInfo info;
  // Six header bytes and the eight of a TIFF header are the least worth parsing.
  if (block.size() < 6 + 8) return info;
  ExifData* ed = exif_data_new();
  if (!ed) return info;
  // Keep the file as written: no tags dropped, and no "mandatory" tags
  // invented (the library would otherwise add a DateTime of today).
  exif_data_unset_option(ed, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(ed, block.data(), static_cast<unsigned int>(block.size()));
  ExifByteOrder order = exif_data_get_byte_order(ed);

  // The time the photo was taken is preferred; the general date of the main directory serves only
  // when that is absent.
  ExifEntry* date = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
  if (!date) date = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_DATE_TIME);
  if (date) {
    std::string raw;
    bool ascii = date->format == EXIF_FORMAT_ASCII;
    if (ascii && date->data) {
      const char* p = reinterpret_cast<const char*>(date->data);
      // The stored text need not end in a NUL, so the search stops at the entry's size; 19
      // characters plus a NUL give the 19 that is_valid_date wants.
      raw.assign(p, strnlen(p, date->size));
    }
    char buf[1024] = {0};
    exif_entry_get_value(date, buf, sizeof buf);
    info.date = exif_date_text(raw, ascii, buf);
  }

  ExifEntry* o = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (o && o->data && o->components >= 1) {
    switch (o->format) {
      case EXIF_FORMAT_SHORT:
        // Each format tests the entry's size before reading, so a short entry leaves the default
        // orientation.
        if (o->size >= 2) info.orientation = exif_get_short(o->data, order);
        break;
      case EXIF_FORMAT_LONG:
        // Only the low 16 bits are kept: 0x00010006 gives 6.
        if (o->size >= 4) info.orientation = static_cast<std::uint16_t>(exif_get_long(o->data, order) & 0xFFFF);
        break;
      case EXIF_FORMAT_BYTE:
        if (o->size >= 1) info.orientation = o->data[0];
        break;
      default:
        break;
    }
  }
  // Frees the entries as well, so `date` and `o` must not be used after this.
  exif_data_unref(ed);
  return info;
}

ExifInfo read_exif(const std::string& path) {
  Fd f(path);
  if (!f.ok()) return {};
  std::uint64_t size = f.size();
  std::uint8_t head[12] = {0};
  if (size < 12 || !f.read_at(0, head, sizeof head)) return {};
  std::vector<std::uint8_t> block;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    block = jpeg_block(f, size);
  } else if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    block = png_block(f, size);
  } else if (is_tiff_header(head, 4)) {
    // The first four bytes of a HEIF file are a box size, so "ftyp" is looked for at offset 4;
    // whether the content can be read is left to libvips.
    block = tiff_block(f, size);
  } else if (std::memcmp(head + 4, "ftyp", 4) == 0) {
    block = heif_block(path);
  }
  if (block.empty()) return {};
  return parse_exif_block(block);
}

}  // namespace import
