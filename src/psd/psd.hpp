#pragma once
// The Photoshop document reader (PSD version 1 and PSB version 2, 8 bits per
// channel, RGB or greyscale). `parse` reads the layer records and notes where
// each channel's data lies; pixels are decoded later, one plane at a time.
// The reader is pure: bytes in, records or one of three error texts out.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psdtext/psdtext.hpp"

namespace psd {

inline constexpr const char* kNotPsd = "Không phải file Photoshop (.psd)";
inline constexpr const char* kBadMode =
    "PSD phải ở chế độ RGB 8-bit (Photoshop: Image › Mode › RGB Color + 8 Bits/Channel)";
inline constexpr const char* kCorrupt = "File PSD hỏng hoặc không đọc được";

// The largest single pixel buffer any decoder here makes (bytes). Declared
// sizes above it are treated as a damaged file instead of being allocated.
inline constexpr std::uint64_t kMaxAlloc = 1ull << 30;

// The largest PSD or PSB file read (the reader holds the whole file).
inline constexpr std::size_t kMaxFileBytes = std::size_t(4) << 30;

template <class T>
using Res = std::expected<T, std::string>;

// Big-endian byte reader. A failed read leaves the position unchanged.
struct Rd {
  const std::uint8_t* p = nullptr;
  std::uint64_t n = 0;
  std::uint64_t pos = 0;

  Rd(std::span<const std::uint8_t> s) : p(s.data()), n(s.size()) {}
  std::uint64_t left() const { return n - pos; }
  Res<std::span<const std::uint8_t>> take(std::uint64_t k);
  Res<std::uint8_t> u8();
  Res<std::int16_t> i16();
  Res<std::uint16_t> u16();
  Res<std::uint32_t> u32();
  Res<std::uint64_t> u64();
  Res<std::uint64_t> len(bool is_psb);
};

struct ChannelInfo {
  std::int16_t id = 0;        // 0,1,2 colour; -1 transparency; -2 layer mask
  std::uint64_t offset = 0;   // in Psd::data
  std::uint64_t length = 0;   // compression field included
};

struct Layer {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<ChannelInfo> channels;
  std::string blend_key = "norm";  // 4 bytes as stored
  std::uint8_t opacity = 255;
  std::uint8_t fill_opacity = 255;
  bool clipping = false;
  bool hidden = false;
  std::int32_t mask_top = 0, mask_left = 0, mask_bottom = 0, mask_right = 0;
  std::uint8_t mask_default = 0;
  std::uint8_t mask_state = 2;  // 0 enabled, 1 disabled, 2 none
  std::string name;             // UTF-8
  std::uint32_t section = 0;    // 0 layer, 1 open group, 2 closed group, 3 group-end marker
  bool is_adjustment = false;
  bool is_placed = false;
  std::optional<psdtext::TextData> text;

  const ChannelInfo* channel(std::int16_t id) const;
};

struct Psd {
  std::vector<Layer> layers;  // file order: bottom-most first
  std::vector<std::uint8_t> data;
  std::uint64_t image_data_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t channels = 0;
  bool is_psb = false;
  bool is_gray = false;
  bool merged_alpha = false;

  // The bytes of one channel (compression field first).
  std::span<const std::uint8_t> channel_data(const ChannelInfo& c) const {
    return std::span<const std::uint8_t>(data).subspan(c.offset, c.length);
  }
};

Res<Psd> parse(std::vector<std::uint8_t> bytes);
Res<Layer> read_record(Rd& r, bool is_psb);

// Decodes one channel plane to exactly width x height bytes.
Res<std::vector<std::uint8_t>> decode_plane(std::span<const std::uint8_t> data, std::uint32_t width,
                                            std::uint32_t height, bool is_psb);

// Appends the PackBits decoding of `src` to `out`, then sizes `out` to
// exactly `target` bytes.
void packbits(std::span<const std::uint8_t> src, std::vector<std::uint8_t>& out, std::size_t target);

// Streams one channel plane row by row, so callers can keep only the rows
// they need. Only as many compressed bytes are read as the rows asked for.
class PlaneReader {
 public:
  PlaneReader();
  ~PlaneReader();
  PlaneReader(const PlaneReader&) = delete;
  PlaneReader& operator=(const PlaneReader&) = delete;

  // Checks the compression and, for PackBits, the byte-count table.
  Res<void> open(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height, bool is_psb);
  // The next row (exactly width bytes), valid until the next call.
  Res<std::span<const std::uint8_t>> next();
  // Steps over rows without keeping them.
  Res<void> skip(std::uint32_t rows);
  std::uint32_t row() const { return row_; }
  // True when every further row is all zero (the data has run out), so
  // callers need not read row by row.
  bool exhausted() const;

 private:
  Res<void> fill_zip();

  std::span<const std::uint8_t> data_;
  std::uint32_t w_ = 0, h_ = 0, row_ = 0;
  bool psb_ = false;
  int comp_ = -1;  // -1 empty, 0 raw, 1 PackBits, 2 ZIP, 3 ZIP+prediction
  std::uint64_t pos_ = 0;  // raw / PackBits position in the rest
  std::vector<std::uint8_t> buf_;
  struct Zip;
  Zip* zip_ = nullptr;
};

}  // namespace psd
