#pragma once
// Pixel geometry of template conversion: working scale, photo-slot boxes
// from alpha masks (moments, angle folding, fill test, opening, components,
// mask cut-out), and the pixel tests that decide where art goes. Everything
// here works on plain rasters and boxes, so it is independent of how the
// pixels were decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace layouts {

// Straight-alpha RGBA raster placed on the working canvas.
struct Raster {
  std::vector<std::uint8_t> pixels;
  std::uint32_t w = 0, h = 0;
  std::int32_t x = 0, y = 0;
};

// One 8-bit alpha plane with its origin on the working canvas.
struct AlphaMask {
  std::uint32_t w = 0, h = 0;
  std::int32_t ox = 0, oy = 0;
  std::vector<std::uint8_t> a;
};

// A box in fractions of the working canvas, its clockwise rotation in
// degrees and, for shapes that are not plain rectangles, the shape.
struct NBox {
  double x = 0, y = 0, w = 0, h = 0;
  double rot = 0;
  std::optional<Raster> mask;
};

// Fractions of the canvas: x, y, w, h.
struct FBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// The canvas at the scale every layer is decoded at: the longer side is at
// most 6000 px and never enlarged.
struct WorkScale {
  double W = 0, H = 0;  // canvas in pixels
  double s = 1;         // scale
  double Ws = 0, Hs = 0;
  std::uint32_t cw = 1, ch = 1;  // whole-pixel working size
  int radius = 1;                // opening radius in working pixels
};
WorkScale working_scale(std::uint32_t W, std::uint32_t H);

// Rounds to `n` decimals, halves away from zero.
double round_to(double v, int n);

// Folds an axis angle (degrees) into [-45, 45).
double fold_angle(double theta_deg);

// Centroid and central moments of the set pixels of a 0/1 plane.
struct Moments {
  std::uint64_t n = 0;
  double cx = 0, cy = 0, sxx = 0, syy = 0, sxy = 0;
};
Moments moments(const std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h);

// Morphological opening of a 0/1 plane with a square of side 2r + 1, in four
// linear passes. Erosion treats the outside as unset.
void open_plane(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, int r);

// 4-connected components of the opened plane sampled every `cell` pixels.
struct Component {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixel rectangle, exclusive end
  std::uint64_t area = 0;                         // cells times cell²
};
std::vector<Component> components(const std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t cell);

// The boxes of the photo frames drawn in one alpha mask.
std::vector<NBox> slot_boxes(const AlphaMask& mask, int r, bool split, double Ws, double Hs);

// One mask over the union rectangle of the rasters, each pixel the largest
// alpha covering it. Nothing for an empty list.
std::optional<AlphaMask> union_alpha(const std::vector<const Raster*>& rasters);
AlphaMask alpha_of(const Raster& r);

// overlap / (area of both - overlap).
double overlap_ratio(const NBox& a, const NBox& b);
double overlap_area(const FBox& a, const FBox& b);

// Placeholder layers (promoted when no photo group exists).
struct PixelStats {
  double coverage = 0;         // share of pixels with alpha above 16
  double mean_brightness = 0;  // over those pixels
};
PixelStats pixel_stats(const Raster& r);
bool placeholder_box_ok(const NBox& b, bool placed, double Ws, double Hs);

// The part of a raster whose alpha is above `threshold`; nothing when none.
std::optional<Raster> trim_alpha(const Raster& r, std::uint8_t threshold);
// Share of pixels whose alpha is above `threshold`.
double alpha_share(const Raster& r, std::uint8_t threshold);

// Image rectangle divided by the working size.
FBox frac_box(const Raster& r, double Ws, double Hs);

// The element image covers the slot box and is nearly opaque over it.
bool backs_photo(const FBox& element, const Raster& img, const FBox& slot);
// Area at least 0.2 of the canvas and at least 90 % of the pixels opaque.
bool solid_block(const FBox& element, const Raster& img);

// Alpha sums of the left and right thirds of a text box of the working
// canvas.
std::pair<double, double> ink_pair(const Raster& img, double x, double w, double Ws);

// The rotated text's box along its own axes, in working pixels: centre and
// size. Nothing when no pixel is opaque enough.
struct RotBox {
  double cx = 0, cy = 0, w = 0, h = 0;
};
std::optional<RotBox> rot_box(const Raster& img, double phi);

// Copies `img` into a transparent raster grown by `margin` px on every side
// and cut to the canvas.
Raster grown_copy(const Raster& img, int margin, std::uint32_t cw, std::uint32_t ch);

// Reduces an RGBA canvas so its longer side is at most `max_side` (sizes
// truncated, at least 1) by averaging the source pixels each target pixel
// covers, colour weighted by alpha.
Raster reduce_box(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, std::uint32_t max_side);

}  // namespace layouts
