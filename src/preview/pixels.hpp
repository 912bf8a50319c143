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
};

// The JPEG photo at `path` fitted into box x box on the direct road.
// Nothing when the road does not apply (not a .jpg/.jpeg name, a refused
// path, a picture that would grow, a result over 4 MP, CMYK) or the file
// does not decode cleanly; the caller then takes the libvips road, whose
// texts are the failures.
std::optional<FittedPixels> try_jpeg_direct(const std::string& path, std::uint32_t box,
                                            std::optional<std::uint16_t> orientation = std::nullopt);

// The photo fitted into box x box as pixels: the direct road where it
// applies, libvips otherwise.
std::expected<FittedPixels, std::string> load_fitted_pixels(const std::string& path, std::uint32_t box,
                                                            std::optional<std::uint16_t> orientation = std::nullopt);

// Resamples to exactly `size`: area averaging when shrinking, bilinear
// interpolation when enlarging.
RgbPixels resize_pixels(const RgbPixels& in, Size size);

// Baseline JPEG data URI of the pixels.
std::expected<std::string, std::string> jpeg_data_uri(const RgbPixels& rgb, std::uint8_t quality);

// libvips picture <-> pixels.
std::expected<RgbPixels, std::string> to_pixels(const Image& rgb);

}  // namespace preview
