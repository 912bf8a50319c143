#pragma once
// The layer tree, layer decoding at a scale (transparency, layer mask and
// clipping applied, cut to the canvas), compositing and the document preview.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "psd/psd.hpp"

namespace psd {

struct Node;
using Nodes = std::vector<Node>;

// One entry of the group tree. A leaf has no children; a group's `index` is
// its own record (the one that closes it in file order and carries its name).
struct Node {
  bool is_group = false;
  std::size_t index = 0;
  Nodes children;
};

enum class BlendMode { Normal, Multiply, Screen, Color, Darken, Lighten, Overlay, SoftLight, HardLight, Saturation };
BlendMode blend_of(const std::string& key);
// The name used in layer descriptions: nothing for Normal, else "multiply",
// "soft-light", ...
const char* blend_name(BlendMode m);

struct Leaf {
  std::vector<std::string> groups;  // outermost first
  std::size_t index = 0;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};

// Straight-alpha RGBA raster placed on the scaled canvas.
struct Img {
  std::vector<std::uint8_t> pixels;
  std::uint32_t w = 0, h = 0;
  std::int32_t x = 0, y = 0;
};

Nodes build_tree(const std::vector<Layer>& layers);
void visible_leaves(const Nodes& nodes, const std::vector<Layer>& layers, std::vector<std::string>& groups,
                    std::vector<Leaf>& out, float inherited);
// Convenience: the visible leaves of the whole document.
std::vector<Leaf> visible_leaves(const Psd& psd);

// Decodes one layer at `scale`. Only the part of the layer that meets the
// scaled canvas is decoded and returned (the same pixels `crop_to_canvas`
// would keep), so memory follows what can be seen.
// `reuse`, when given, is a buffer the caller is done with (the pixels of a
// result it has used): the result takes its memory when it is large enough,
// else it is left as it was. This spares the system handing out and
// clearing fresh pages for every layer.
Res<std::optional<Img>> decode_layer(const Psd& psd, std::size_t index, double scale,
                                     std::vector<std::uint8_t>* reuse = nullptr);
std::optional<Img> crop_to_canvas(Img img, std::uint32_t canvas_w, std::uint32_t canvas_h, double scale);

// Refuses a pass over the visible layers at `scale` whose ZIP planes alone
// would draw more than the document's decoding budget, before anything is
// inflated: each plane is counted for the rows a pass must inflate to reach
// the canvas's last row, as far as its stored size can hold them. Planes
// stored otherwise, masks and streams that end early can only add to what
// a pass draws, so a document this lets through may still be refused
// during the pass, never one the pass would have accepted.
Res<void> check_pass(const Psd& psd, double scale);

class LeafStream {
 public:
  // A stream is one pass over the document's layers: it restarts the
  // document's decoding budget, and refuses every layer of a pass that
  // `check_pass` refuses.
  LeafStream(const Psd& psd, double scale) : psd_(psd), scale_(scale), fits_(check_pass(psd, scale)) {
    psd.budget.restart();
  }
  // Pass keep_base = true exactly when the next leaf decoded is clipped.
  Res<std::optional<Img>> decode(std::size_t index, bool keep_base);
  // Gives back a result the caller is done with: a later `decode` writes
  // into its memory when it fits (the largest one given back is kept).
  void recycle(Img&& img) {
    if (img.pixels.capacity() > spare_.capacity()) spare_ = std::move(img.pixels);
  }
  // The second half of `decode` for an image already made by
  // `decode_layer` at this stream's scale (lets callers decode in parallel
  // and place in order). A result that shows nothing leaves its buffer in
  // `dropped`, when given, if it is larger than the one there.
  std::optional<Img> place(std::size_t index, bool keep_base, std::optional<Img> decoded,
                           std::vector<std::uint8_t>* dropped = nullptr);
  double scale() const { return scale_; }

 private:
  const Psd& psd_;
  double scale_;
  Res<void> fits_;
  struct BaseAlpha {
    std::vector<std::uint8_t> alpha;  // w x h
    std::uint32_t w = 0, h = 0;
    std::int32_t x = 0, y = 0;
  };
  bool has_base_ = false;
  std::size_t base_index_ = 0;
  std::optional<BaseAlpha> base_;
  std::vector<std::uint8_t> spare_, alpha_spare_;
  bool reserved_ = false;
};

// Composites `img` onto a straight-alpha RGBA canvas.
void paint(std::vector<std::uint8_t>& canvas, std::uint32_t canvas_w, std::uint32_t canvas_h, const Img& img,
           BlendMode blend, float opacity);

struct Picture {
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha
  std::uint32_t w = 1, h = 1;
};

// A downscaled picture of the document, longest side at most `max_side`:
// from the stored merged image when usable, else from the visible layers.
Res<Picture> preview(const Psd& psd, std::uint32_t max_side);
// The visible layers composited at `scale` (the same pixels as painting
// every leaf of a LeafStream in order), drawn in bands of rows that hold at
// most about `band_bytes` of all layers' rows at once.
Res<Picture> composite_layers(const Psd& psd, double scale, std::uint64_t band_bytes = 64ull << 20);
std::optional<Picture> merged_preview(const Psd& psd, double k);

}  // namespace psd
