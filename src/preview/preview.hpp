#pragma once
// Photo pixels for the web UI: decoding a photo file upright, fitting it
// into a square box and handing it over as a JPEG data URI; the display and
// export previews built on that, with the process-wide export-preview cache.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <vips/vips8>

namespace preview {

// A decoded picture. It keeps the codec's layout (grey or colour, 8 or 16
// bits, with or without alpha) and is already upright.
using Image = vips::VImage;

// ---- box rule

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The size of a width x height picture fitted into box x box: the factor
// min(box/width, box/height) in both directions (small pictures grow), each
// side rounded and at least 1.
Size box_size(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// ---- decoding and encoding

// Opens the photo with the decoder its extension names (the content is not
// sniffed), decodes it fully and turns it upright by its EXIF orientation.
// HEIC/HEIF decode in process; their failures carry the prefix "HEIC: ".
std::expected<Image, std::string> decode_image(const std::string& path);

// Fits `img` into box x box, converts it to 8-bit RGB (grey expanded,
// 16-bit reduced, alpha dropped without compositing) and encodes a
// baseline JPEG: "data:image/jpeg;base64,...".
std::expected<std::string, std::string> encode_jpeg_data_uri(const Image& img, std::uint32_t box,
                                                              std::uint8_t quality);

// Turns a stored picture upright for an EXIF orientation value (1 to 8;
// other values leave it as it is).
std::expected<Image, std::string> apply_orientation(const Image& img, std::uint16_t orientation);

// ---- the fast road from a file to a fitted picture
//
// decode_image followed by encode_jpeg_data_uri gives the same sizes, but
// a photo much larger than the box is decoded at a reduced scale where the
// codec can do so (JPEG), so that a thumbnail of a large photo never pays
// for a full-size decode.

struct Fitted {
  // 8-bit, 3 bands, upright, exactly the box size. Pictures up to 4 MP are
  // decoded already and may be read many times; larger ones stream from
  // the file once.
  Image rgb;
  std::uint32_t width = 0;   // the whole upright picture
  std::uint32_t height = 0;
  // With a sample box: the decoded picture fitted into it, upright, 8-bit RGB.
  std::optional<Image> sample;
};

// The photo at `path` fitted into box x box. Applies the network-path rule.
// `orientation`, when the caller has read it already, saves a second read
// of the EXIF block. A sample box (for results up to 4 MP) also fits the
// decoded picture into that box.
std::expected<Fitted, std::string> load_fitted(const std::string& path, std::uint32_t box,
                                               std::optional<std::uint16_t> orientation = std::nullopt,
                                               std::uint32_t sample_box = 0);

// An 8-bit RGB picture resampled to exactly `size`.
std::expected<Image, std::string> resize_rgb(const Image& rgb, Size size);

// An 8-bit RGB picture fitted into box x box (another box of the same
// picture; the result is 8-bit RGB again).
std::expected<Image, std::string> fit_rgb(const Image& rgb, std::uint32_t box);

// Encodes an 8-bit RGB picture as it is.
std::expected<std::string, std::string> jpeg_data_uri(const Image& rgb, std::uint8_t quality);

// load_fitted + jpeg_data_uri.
std::expected<std::string, std::string> file_jpeg_data_uri(const std::string& path, std::uint32_t box,
                                                           std::uint8_t quality);

// ---- previews

inline constexpr std::uint32_t kDisplayBox = 1600;
inline constexpr std::uint8_t kDisplayQuality = 85;
inline constexpr std::uint8_t kExportQuality = 92;
inline constexpr std::uint64_t kExportCacheBudget = 400ull << 20;  // 419,430,400 bytes of text

// Body of `get_display_image`: 1600-px preview at quality 85.
std::expected<std::string, std::string> get_display_image(const std::string& path);

// The clamped maximum side of an export preview: absent gives 3200,
// otherwise 512 to 12000.
std::uint32_t export_max_side(std::optional<std::uint32_t> max_px);

// Body of `get_export_image`: a preview whose longer side is the clamped
// maximum, at quality 92, kept in EXPORT_CACHE until released.
std::expected<std::string, std::string> get_export_image(const std::string& path,
                                                         std::optional<std::uint32_t> max_px);

// Empties EXPORT_CACHE and returns the bytes of text it held.
std::uint64_t clear_export_cache();
// The bytes of text EXPORT_CACHE holds now.
std::uint64_t export_cache_bytes();
// Number of previews held (for tests and measurements).
std::size_t export_cache_entries();
// Lowers or restores the budget (tests); kExportCacheBudget by default.
void set_export_cache_budget(std::uint64_t bytes);

// The file's modification time in whole milliseconds since the epoch; 0
// when it cannot be read or lies before the epoch.
std::uint64_t modified_ms(const std::string& path);

}  // namespace preview
