#pragma once
// A progressive JPEG at an eighth of its size, read from its DC scans
// alone. At an eighth every output pixel is its 8 x 8 block's average,
// which is the block's DC coefficient; a progressive file sends all of
// those first (its first DC scan, then at most a few bits of refinement),
// so the picture needs one number a block and none of the AC data, which
// is skipped unread. libjpeg would instead hold every coefficient of the
// whole picture (about three bytes a pixel) for the whole decode.
//
// Only the common files are taken: Huffman-coded progressive (SOF2), 8-bit,
// grey or YCbCr with whole-number sampling ratios, with or without restart
// intervals. Anything else (Adobe or CMYK files, RGB component ids,
// arithmetic coding, 12-bit) is left to libjpeg, as is a file whose DC
// data is damaged.
//
// Kept free of libvips and libjpeg so that it can be fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace preview {

enum class DcStatus {
  Ok,
  NotForMe,  // not a file this reader takes: another decoder should
  Broken,    // the data is damaged or ends before the DC values do
};

class DcReader {
 public:
  // Reads the regular file open at `fd` (from its start, with pread; the
  // descriptor's offset is left alone). The descriptor stays the caller's.
  explicit DcReader(int fd);
  // Reads `size` bytes at `data`, which outlive the reader.
  DcReader(const std::uint8_t* data, std::size_t size);
  ~DcReader();
  DcReader(const DcReader&) = delete;
  DcReader& operator=(const DcReader&) = delete;

  // Reads the markers up to the first scan. A picture of more than
  // `max_pixels` is not taken.
  DcStatus header(std::uint64_t max_pixels = std::uint64_t(1) << 31);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The most read_eighth holds, for the decoding memory budget.
  std::uint64_t memory() const;

  // After header() gave Ok: the picture at an eighth, ceil(width / 8) x
  // ceil(height / 8), as 8-bit RGB (grey expanded), stored orientation.
  DcStatus read_eighth(std::vector<std::uint8_t>& rgb, std::uint32_t& out_width, std::uint32_t& out_height);

  struct Impl;

 private:
  Impl* impl_;
  std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace preview
