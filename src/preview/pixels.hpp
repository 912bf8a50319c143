#pragma once
// Plain 8-bit RGB pixel buffers and the JPEG road that works on them
// directly with libjpeg-turbo: decoding at a reduced scale, box resampling,
// turning upright and encoding. Many photos are processed at once on the
// import pool; going through libvips for each small picture costs more in
// its shared locks and thread hand-offs than the decoding itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "preview/preview.hpp"

namespace preview {

struct RgbPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // width * height * 3
};

struct FittedPixels {
  RgbPixels rgb;              // upright, exactly the box size
  std::uint32_t width = 0;    // the whole upright picture
  std::uint32_t height = 0;
  // When a sample box was asked for: the decoded picture (not `rgb`)
  // fitted into it, upright.
  RgbPixels sample;
};

// The JPEG photo at `path` fitted into box x box on the direct road.
// Nothing when the road does not apply (not a .jpg/.jpeg name, a refused
// path, a picture that would grow, a result over 4 MP, CMYK) or the file
// does not decode cleanly; the caller then takes the libvips road, whose
// texts are the failures. The file is read as it is decoded; a
// progressive file fitted at an eighth is read from its DC scans alone,
// one value a block (see dcscan.hpp), and the rest of it only skimmed for
// the next scan or not read.
// A file cut short is no case for the other road: `failure`, when given,
// then holds the codec's text ("Premature end of JPEG file").
std::optional<FittedPixels> try_jpeg_direct(const std::string& path, std::uint32_t box,
                                            std::optional<std::uint16_t> orientation = std::nullopt,
                                            std::uint32_t sample_box = 0, std::string* failure = nullptr);

// The photo fitted into box x box as pixels: the direct road where it
// applies, libvips otherwise. With a sample box, `sample` is filled too.
std::expected<FittedPixels, std::string> load_fitted_pixels(const std::string& path, std::uint32_t box,
                                                            std::optional<std::uint16_t> orientation = std::nullopt,
                                                            std::uint32_t sample_box = 0);

// ---- decoding memory
//
// Decodes on many threads at once (an import on every core) share one
// budget of bytes, taken from the installed memory: a decode waits until
// its estimated peak fits beside the others. One that alone exceeds the
// budget runs when nothing else holds any.

// The budget for a machine with this much installed memory: 1/128 of it,
// at least 64 MiB and at most 1 GiB.
std::uint64_t decode_budget_for(std::uint64_t total_memory_mb);
// Sets the budget (start-up, tests); until then it follows the machine.
void set_decode_budget(std::uint64_t bytes);
std::uint64_t decode_budget();
// Bytes held by running decodes now, and the most ever held (tests).
std::uint64_t decode_bytes_held();
std::uint64_t decode_bytes_peak();
void reset_decode_bytes_peak();

// Holds `bytes` of the budget while it lives.
class DecodeTicket {
 public:
  explicit DecodeTicket(std::uint64_t bytes);
  ~DecodeTicket();
  DecodeTicket(const DecodeTicket&) = delete;
  DecodeTicket& operator=(const DecodeTicket&) = delete;

 private:
  std::uint64_t bytes_;
};

// Resamples to exactly `size`: area averaging when shrinking, bilinear
// interpolation when enlarging.
RgbPixels resize_pixels(const RgbPixels& in, Size size);

// Baseline JPEG data URI of the pixels.
std::expected<std::string, std::string> jpeg_data_uri(const RgbPixels& rgb, std::uint8_t quality);

// libvips picture <-> pixels.
std::expected<RgbPixels, std::string> to_pixels(const Image& rgb);

}  // namespace preview
