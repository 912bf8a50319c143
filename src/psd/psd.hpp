#pragma once
// The Photoshop document reader (PSD version 1 and PSB version 2, 8 bits per
// channel, RGB or greyscale). `parse` reads the layer records and notes where
// each channel's data lies; pixels are decoded later, one plane at a time.
// The reader is pure: bytes in, records or one of three error texts out.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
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

// The decoding work one pass over a document's layers allows (a preview,
// an extraction, a LeafStream), in plane bytes given from data: rows past a
// plane's data cost nothing. It grows with the file's size: PackBits gives
// at most 64 bytes per stored byte, so a PackBits or raw file stays far
// below it. ZIP can give a thousand bytes per stored byte, and rows inflated
// from it cost `kZipRowCost` times their size, so that a small file of
// highly compressed planes (3.5 MB can hold a 30000 x 30000 layer of zeros)
// is refused after a fraction of a second instead of decoding what it
// declares.
inline constexpr std::uint64_t kDecodeFloor = 256ull << 20;
inline constexpr std::uint64_t kDecodePerFileByte = 256;
inline constexpr std::uint64_t kZipRowCost = 2;
// Deflate gives at most about 1032 bytes per stored byte (a 258-byte match
// in two bits).
inline constexpr std::uint64_t kDeflateMaxRatio = 1032;

class DecodeBudget {
 public:
  DecodeBudget() = default;
  explicit DecodeBudget(std::uint64_t limit) : limit_(limit) {}
  DecodeBudget(const DecodeBudget& o) : limit_(o.limit_), used_(o.used()) {}
  DecodeBudget& operator=(const DecodeBudget& o) {
    limit_ = o.limit_;
    used_.store(o.used(), std::memory_order_relaxed);
    return *this;
  }
  static DecodeBudget for_file(std::uint64_t file_bytes) {
    std::uint64_t cap = (UINT64_MAX - kDecodeFloor) / kDecodePerFileByte;
    return DecodeBudget(kDecodeFloor + std::min(file_bytes, cap) * kDecodePerFileByte);
  }
  // Takes n bytes of work; false once all work taken passes the limit.
  bool draw(std::uint64_t n) const {
    std::uint64_t before = used_.fetch_add(n, std::memory_order_relaxed);
    return before <= limit_ && n <= limit_ - before;
  }
  std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
  std::uint64_t limit() const { return limit_; }
  // A new pass begins with the whole allowance.
  void restart() const { used_.store(0, std::memory_order_relaxed); }

 private:
  std::uint64_t limit_ = UINT64_MAX;
  mutable std::atomic<std::uint64_t> used_{0};
};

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

// The bytes of a document, read-only: a file mapped into memory (nothing is
// copied, the pages are the system's file cache), or bytes held. A mapped
// file that can no longer be read in full while it is mapped (another
// program cut it short, its storage failed) does not stop the program: the
// pages that cannot be read read as zeros from then on, and `damaged` says
// so, so that whatever was made from the bytes is refused.
class DocumentBytes {
 public:
  // The regular file at `path`, at most `max_bytes`: the refusals and
  // texts of base::read_file_bytes. Read into memory when it cannot be
  // mapped.
  static Res<std::shared_ptr<const DocumentBytes>> open(const std::string& path, std::size_t max_bytes);
  static std::shared_ptr<const DocumentBytes> hold(std::vector<std::uint8_t> bytes);
  ~DocumentBytes();
  DocumentBytes(const DocumentBytes&) = delete;
  DocumentBytes& operator=(const DocumentBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return {p_, n_}; }
  bool mapped() const { return slot_ >= 0; }
  bool damaged() const;

 private:
  DocumentBytes() = default;
  const std::uint8_t* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t mapped_len_ = 0;
  int slot_ = -1;  // the mapping's place in the table the fault handler reads
  std::vector<std::uint8_t> held_;
};

struct Psd {
  std::vector<Layer> layers;  // file order: bottom-most first
  // The document's bytes, kept alive by `file`.
  std::span<const std::uint8_t> data;
  std::shared_ptr<const DocumentBytes> file;
  std::uint64_t image_data_offset = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t channels = 0;
  bool is_psb = false;
  bool is_gray = false;
  bool merged_alpha = false;
  // Drawn on by every decoding of this document's layers and restarted by
  // each pass over them (`parse` sizes it).
  DecodeBudget budget;

  // True when the file could not be read in full while it was decoded:
  // results made from `data` are then not the file's.
  bool damaged() const { return file && file->damaged(); }

  // The bytes of one channel (compression field first).
  std::span<const std::uint8_t> channel_data(const ChannelInfo& c) const {
    return std::span<const std::uint8_t>(data).subspan(c.offset, c.length);
  }
};

Res<Psd> parse(std::vector<std::uint8_t> bytes);
Res<Psd> parse(std::shared_ptr<const DocumentBytes> file);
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

  // Checks the compression and, for PackBits, the byte-count table. Rows
  // given from data draw on `budget` when one is passed.
  Res<void> open(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height, bool is_psb,
                 const DecodeBudget* budget = nullptr);
  // The next row (exactly width bytes), valid until the next call.
  Res<std::span<const std::uint8_t>> next();
  // Steps over rows without keeping them.
  Res<void> skip(std::uint32_t rows);
  std::uint32_t row() const { return row_; }
  // True when every further row is all zero (the data has run out), so
  // callers need not read row by row.
  bool exhausted() const;

  // Raw and PackBits planes can be read at any row, side by side; ZIP
  // streams only in order. `index_rows` prepares a PackBits plane for it
  // (its rows' offsets); `row_at` then gives row y (exactly width bytes at
  // dst, the same bytes `next` would give) and may be called from several
  // threads at once.
  bool random_access() const { return comp_ <= 1; }
  Res<void> index_rows();
  Res<void> row_at(std::uint32_t y, std::uint8_t* dst) const;

 private:
  Res<void> fill_zip();

  std::span<const std::uint8_t> data_;
  std::uint32_t w_ = 0, h_ = 0, row_ = 0;
  bool psb_ = false;
  const DecodeBudget* budget_ = nullptr;
  int comp_ = -1;  // -1 empty, 0 raw, 1 PackBits, 2 ZIP, 3 ZIP+prediction
  std::uint64_t pos_ = 0;  // raw / PackBits position in the rest
  std::vector<std::uint8_t> buf_;
  std::vector<std::uint64_t> starts_;  // PackBits: where each row begins, cut at the data's end
  struct Zip;
  Zip* zip_ = nullptr;
};

}  // namespace psd
