/*
 * Builds a layout from a PSD: frames for photos, texts, separate element images, flattened
 * background and overlays, and the JSON that ties them together. build_layout checks the id, takes
 * the layout's lock and runs a Builder, whose run_steps parses, gives every visible leaf a role,
 * finds the slots, shares out the leftover art, then composites and writes. The steps share walk_,
 * slots_, T_ and F_, so their order matters. Files are written under names carrying the build's
 * tag, and commit_layout puts them in place at the end.
 */
#include "layouts/template.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/file.hpp"
#include "layouts/layout_file.hpp"
#include "layouts/template_geometry.hpp"
#include "psd/extract.hpp"
#include "psdtext/psdtext.hpp"

namespace layouts {

namespace {

using Err = std::unexpected<std::string>;
template <class T>
using Res = std::expected<T, std::string>;

// Takes over the pixel buffer without copying; the source image must not be used for its pixels
// afterwards.
Raster to_raster(psd::Img&& img) {
  Raster r;
  r.pixels = std::move(img.pixels);
  r.w = img.w;
  r.h = img.h;
  r.x = img.x;
  r.y = img.y;
  return r;
}

// Copies the pixels, so the raster stays usable after painting or saving.
psd::Img to_img(const Raster& r) {
  psd::Img img;
  img.pixels = r.pixels;
  img.w = r.w;
  img.h = r.h;
  img.x = r.x;
  img.y = r.y;
  return img;
}

// Painting is independent per pixel, so a large image is painted in bands
// of rows side by side; each band copies only its own rows.
void paint_rows(std::vector<std::uint8_t>& canvas, std::uint32_t cw, std::uint32_t ch, const psd::Img& img,
                psd::BlendMode blend, float opacity) {
  constexpr std::uint32_t kBand = 64;
  // Below 262144 pixels, as in a 512 by 511 image, or with no more than one band of rows, a single
  // call does the work.
  if (std::uint64_t(img.w) * img.h < (1u << 18) || img.h <= kBand) {
    psd::paint(canvas, cw, ch, img, blend, opacity);
    return;
  }
  std::uint32_t bands = (img.h + kBand - 1) / kBand;
  // Each band is moved down by its first row, so the bands write to separate canvas rows and need
  // no lock. A height of 150 gives three bands: rows 0 to 63, 64 to 127 and 128 to 149.
  tbb::parallel_for(std::uint32_t(0), bands, [&](std::uint32_t b) {
    std::uint32_t y0 = b * kBand, y1 = std::min(img.h, y0 + kBand);
    psd::Img part;
    part.w = img.w;
    part.h = y1 - y0;
    part.x = img.x;
    part.y = img.y + std::int32_t(y0);
    auto first = img.pixels.begin() + std::ptrdiff_t(std::size_t(y0) * img.w * 4);
    part.pixels.assign(first, first + std::ptrdiff_t(std::size_t(part.h) * img.w * 4));
    psd::paint(canvas, cw, ch, part, blend, opacity);
  });
}

json box_json(double x, double y, double w, double h) {
  // Layout coordinates are fractions of the canvas, kept to five decimals.
  json j = json::object();
  j["x"] = round_to(x, 5);
  j["y"] = round_to(y, 5);
  j["w"] = round_to(w, 5);
  j["h"] = round_to(h, 5);
  return j;
}

// The finite test also refuses NaN and infinity, which could otherwise reach the JSON.
bool good_size(double v) { return std::isfinite(v) && v > 0; }

// A whole-canvas RGBA raster of the working size.
struct Canvas {
  // The fill goes into all four channels: 255 gives opaque white and 0 gives full transparency.
  std::vector<std::uint8_t> px;
  std::uint32_t w = 0, h = 0;
  Canvas(std::uint32_t cw, std::uint32_t ch, std::uint8_t fill) : px(std::size_t(cw) * ch * 4, fill), w(cw), h(ch) {}
};

// A photo frame. zlo and zhi are the lowest and highest leaf positions of its photo group, and
// tell what lies below or above the whole frame.
struct SlotOut {
  NBox box;
  std::size_t group = 0;
  std::size_t zlo = 0, zhi = 0;
};

// pos is the leaf position, used for the order of texts and of layers. over sends the text to the
// band in front of the photos instead of the one behind them.
struct TextOut {
  json entry;
  std::optional<std::string> tmp;  // temporary image file name
  std::size_t pos = 0;
  bool over = true;
};

// tmp is the file name the image has until write_out knows the element's final number.
struct ElementOut {
  json entry;
  std::string tmp;
  std::size_t zlo = 0, zhi = 0;
};

// One group canvas: an RGBA raster over the union of its members' bounds.
struct GroupCanvas {
  std::vector<std::uint8_t> px;
  std::uint32_t w = 0, h = 0;
  std::int32_t x = 0, y = 0;
};

// One object serves one build. Methods speak of a leaf by its position p in leaves_, which also
// indexes the roles and top_; layer_at turns it into a layer. The fault hook is held by reference
// and must outlive the object.
class Builder {
 public:
  Builder(const std::string& psd_path, const fs::path& dir, const std::string& id, const FaultHook& fault)
      : psd_path_(psd_path), dir_(dir), names_{id, new_build_tag()}, fault_(fault) {}

  Res<std::uint64_t> run() {
    auto r = run_steps();
    // Before the folder step has succeeded this build has written nothing, so there is nothing to
    // take away. The build's record is dropped after success and after a returned error alike.
    if (!r && dir_made_) purge_own();
    forget_build(record_);
    return r;
  }

 private:
  Res<std::uint64_t> run_steps();
  // A failed build takes away every file it wrote; the earlier layout's
  // files never carry this build's tag.
  void purge_own() {
    std::error_code ec;
    fs::directory_iterator it(dir_, ec), end;
    // Names are collected first and removed afterwards, so the folder does not change under the
    // iterator. Finished images carry ".<tag>." in their names, and temporary ones begin with this
    // build's temporary prefix.
    std::vector<fs::path> mine;
    for (; !ec && it != end; it.increment(ec)) {
      std::string n = it->path().filename().string();
      if (n.starts_with(names_.id) && (n.find("." + names_.tag + ".") != std::string::npos ||
                                       n.starts_with(names_.tmp(""))))
        mine.push_back(it->path());
    }
    for (const auto& p : mine) fs::remove(p, ec);
  }

  // A text from the hook makes the caller fail at the named step as if the step itself had failed;
  // without a hook there is no fault.
  std::optional<std::string> fault(std::string_view step) const {
    if (fault_) return fault_(step);
    return std::nullopt;
  }
  const psd::Layer& layer_at(std::size_t p) const { return doc_.layers[leaves_[p].index]; }
  Res<std::optional<Raster>> decode(std::size_t p);
  FBox bounds_frac(std::size_t p) const;
  Res<void> placeholders();
  Res<void> slots();
  Res<void> auto_elements();
  void remaining_art();
  std::vector<std::size_t> run_at(std::size_t p) const;
  Res<void> composite();
  std::optional<GroupCanvas> group_canvas(const std::vector<std::size_t>& members) const;
  Res<void> finish_text(std::size_t t, const std::optional<GroupCanvas>& gc);
  Res<void> finish_element(std::size_t e, const std::optional<GroupCanvas>& gc);
  Res<void> save_png(const std::string& name, const Raster& r, std::string_view step);
  Res<std::uint64_t> write_out();
  void paint_on(Canvas& c, const Raster& r);

  std::string psd_path_;
  fs::path dir_;
  LayoutNames names_;
  const FaultHook& fault_;

  psd::Psd doc_;
  psd::Nodes nodes_;
  std::vector<psd::Leaf> leaves_;
  std::vector<LayerInfo> infos_;
  std::vector<TreeNode> tree_;
  std::optional<Walk> walk_;
  WorkScale ws_;
  std::vector<std::size_t> top_;
  std::vector<SlotOut> slots_;
  // False for a group whose boxes were all too small or repeated earlier slots; such a group does
  // not count towards T_.
  std::vector<bool> produced_;  // per photo group
  bool placeholder_mode_ = false;
  bool dir_made_ = false;
  std::optional<fs::path> record_;  // this build in the data folder, for start-up after a kill
  // T_ is the topmost root child that holds a frame, F_ the largest zlo among the slots. Both are
  // set after slots() and read when art, texts and elements are placed in front or behind.
  std::size_t T_ = 0, F_ = 0;

  std::optional<Canvas> bg_, fg_, text_fg_, text_bg_;
  std::vector<TextOut> texts_;
  std::vector<ElementOut> elements_;
};

// Gives an error for a failed decode, an empty value for a layer with no pixels inside the canvas,
// and otherwise a raster at working scale.
Res<std::optional<Raster>> Builder::decode(std::size_t p) {
  auto img = psd::decode_layer(doc_, leaves_[p].index, ws_.s);
  if (!img) return Err(img.error());
  if (!*img) return std::optional<Raster>();
  auto cut = psd::crop_to_canvas(std::move(**img), doc_.width, doc_.height, ws_.s);
  if (!cut) return std::optional<Raster>();
  return std::optional<Raster>(to_raster(std::move(*cut)));
}

FBox Builder::bounds_frac(std::size_t p) const {
  const psd::Layer& l = layer_at(p);
  // Edges are clamped before the size is taken, so a layer partly outside counts with its visible
  // part and one fully outside gets size zero.
  double x0 = std::clamp(l.left / ws_.W, 0.0, 1.0), x1 = std::clamp(l.right / ws_.W, 0.0, 1.0);
  double y0 = std::clamp(l.top / ws_.H, 0.0, 1.0), y1 = std::clamp(l.bottom / ws_.H, 0.0, 1.0);
  return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// The fallback for a document where the walk found no photo group: art layers with a fitting name,
// pixels and box each become a group of their own.
Res<void> Builder::placeholders() {
  Walk& w = *walk_;
  for (std::size_t p = 0; p < w.roles.size(); ++p) {
    const psd::Layer& l = layer_at(p);
    if (w.roles[p].role != Role::Art || l.clipping || l.text) continue;
    if (!placeholder_name_ok(l.name)) continue;
    auto r = decode(p);
    if (!r) return Err(r.error());
    if (!*r) continue;
    // A placed layer is accepted whatever its pixels look like. Others need coverage above 0.02
    // and a mean brightness below 235.
    if (!l.is_placed) {
      PixelStats st = pixel_stats(**r);
      if (st.coverage <= 0.02 || st.mean_brightness >= 235) continue;
    }
    auto boxes = slot_boxes(alpha_of(**r), ws_.radius, false, ws_.Ws, ws_.Hs);
    if (boxes.empty()) continue;
    // The first box alone decides whether the layer is a placeholder; slots() computes the boxes
    // again.
    if (placeholder_box_ok(boxes[0], l.is_placed, ws_.Ws, ws_.Hs)) w.new_photo_group({p});
  }
  if (w.photo_groups.empty()) return Err(kNoSlots);
  return {};
}

Res<void> Builder::slots() {
  Walk& w = *walk_;
  // Sized after placeholders() may have added groups, so each group has its own flag.
  produced_.assign(w.photo_groups.size(), false);
  for (std::size_t g = 0; g < w.photo_groups.size(); ++g) {
    const auto& members = w.photo_groups[g];
    // An empty group has no lowest or highest member, and the min_element below would have nothing
    // to point at.
    if (members.empty()) continue;
    std::vector<Raster> rasters;
    for (std::size_t p : members) {
      // A clipped layer is limited by its base and so adds nothing to the shape of the frame.
      if (layer_at(p).clipping) continue;
      auto r = decode(p);
      if (!r) return Err(r.error());
      if (*r) rasters.push_back(std::move(**r));
    }
    std::vector<NBox> boxes;
    // With no pixels to take a shape from, the frame is the union of the members' layer bounds,
    // cut to the canvas.
    if (rasters.empty()) {
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (std::size_t p : members) {
        const psd::Layer& l = layer_at(p);
        x0 = std::min<double>(x0, l.left);
        y0 = std::min<double>(y0, l.top);
        x1 = std::max<double>(x1, l.right);
        y1 = std::max<double>(y1, l.bottom);
      }
      NBox b;
      double cx0 = std::clamp(x0, 0.0, ws_.W), cy0 = std::clamp(y0, 0.0, ws_.H);
      // The far edges are clamped from the near ones, which keeps the size from going negative.
      // With W 1000, bounds from -100 to 500 give x 0 and w 0.5.
      double cx1 = std::clamp(x1, cx0, ws_.W), cy1 = std::clamp(y1, cy0, ws_.H);
      b.x = cx0 / ws_.W;
      b.y = cy0 / ws_.H;
      b.w = (cx1 - cx0) / ws_.W;
      b.h = (cy1 - cy0) / ws_.H;
      boxes.push_back(b);
    } else {
      std::vector<const Raster*> ptrs;
      for (const Raster& r : rasters) ptrs.push_back(&r);
      auto mask = union_alpha(ptrs);
      // ptrs points into rasters and is dead from here on; the full-size pixels are freed before
      // the boxes are computed.
      rasters.clear();
      boxes = slot_boxes(*mask, ws_.radius, !placeholder_mode_, ws_.Ws, ws_.Hs);
    }
    // A frame must exceed 4% of the canvas in both directions. The negated form also drops a box
    // whose size is NaN.
    std::erase_if(boxes, [](const NBox& b) { return !(b.w > 0.04 && b.h > 0.04); });
    if (boxes.empty()) {
      // The group is given up as a frame. Its base layers go back to Art, for auto_elements and
      // remaining_art to place, and its clipped ones become SlotOverlay, which composite does not
      // paint.
      for (std::size_t p : members) w.roles[p] = {layer_at(p).clipping ? Role::SlotOverlay : Role::Art, 0};
      continue;
    }
    std::size_t zlo = *std::min_element(members.begin(), members.end());
    std::size_t zhi = *std::max_element(members.begin(), members.end());
    for (NBox& b : boxes) {
      // A box that overlaps an accepted slot by 0.8 or more is the same frame again, and the
      // earlier one stays. Slots of the same group are compared as well.
      bool dup = std::any_of(slots_.begin(), slots_.end(),
                             [&](const SlotOut& s) { return overlap_ratio(s.box, b) >= 0.8; });
      if (dup) continue;
      slots_.push_back({std::move(b), g, zlo, zhi});
      produced_[g] = true;
    }
  }
  if (slots_.empty()) return Err(kNoSlots);
  return {};
}

std::vector<std::size_t> Builder::run_at(std::size_t p) const {
  const Walk& w = *walk_;
  // Clipped layers belong to the unclipped one below them, so the run takes every directly
  // following clipped Art leaf and stops at the first other leaf. Moving a base without them would
  // break the clipping.
  std::vector<std::size_t> run{p};
  for (std::size_t q = p + 1; q < w.roles.size() && w.roles[q].role == Role::Art && layer_at(q).clipping; ++q)
    run.push_back(q);
  return run;
}

Res<void> Builder::auto_elements() {
  Walk& w = *walk_;
  // Works only when the walk found no element group at all, so that it does not mix guessed
  // elements with given ones.
  if (!w.element_groups.empty()) return {};
  for (std::size_t p = 0; p < w.roles.size();) {
    const psd::Layer& l = layer_at(p);
    if (w.roles[p].role != Role::Art || l.clipping || l.text) {
      ++p;
      continue;
    }
    auto run = run_at(p);
    double fw = (double(l.right) - l.left) / ws_.W, fh = (double(l.bottom) - l.top) / ws_.H;
    // Layers covering at least 90% both ways are left for the background, and so are specks: 0.02
    // by 0.015 of the canvas is an area of 0.0003, below the limit.
    if (!((fw >= 0.9 && fh >= 0.9) || fw * fh < 0.0004)) {
      auto r = decode(p);
      if (!r) return Err(r.error());
      if (*r) {
        auto t = trim_alpha(**r, 0);
        // An image with a high share of solid pixels stays Art, and remaining_art decides by its
        // place in the stack.
        if (t && alpha_share(*t, 128) < 0.7) w.new_element(run, false);
      }
    }
    // Steps over the clipped leaves of the run, which were judged together with their base.
    p = run.back() + 1;
  }
  return {};
}

// Settles the leaves that are still Art, so it has to run after the other steps that claim art.
// T_, F_ and slots_ must be final.
void Builder::remaining_art() {
  Walk& w = *walk_;
  for (std::size_t p = 0; p < w.roles.size();) {
    if (w.roles[p].role != Role::Art) {
      ++p;
      continue;
    }
    // Such a leaf was not reached through run_at, so its base is not an Art leaf that starts a run
    // here; it is sent to the background.
    if (layer_at(p).clipping) {
      w.roles[p] = {Role::Background, 0};
      ++p;
      continue;
    }
    auto run = run_at(p);
    FBox lb = bounds_frac(p);
    // The leaf lies over a frame that ends below it, while another frame starts at or above it.
    // With slots at positions 2 and 8, a leaf at 5 over the first one needs its own image: in the
    // background it would vanish under slot 2, in the overlay it would cover slot 8.
    bool sandwiched = p <= F_ && std::any_of(slots_.begin(), slots_.end(), [&](const SlotOut& s) {
                        return s.zhi < p && overlap_area({s.box.x, s.box.y, s.box.w, s.box.h}, lb) > 0;
                      });
    if (sandwiched) {
      w.new_element(run, false);
    } else if (top_[p] < T_) {
      for (std::size_t q : run) w.roles[q] = {Role::Background, 0};
    } else {
      bool joined = false;
      if (p > 0 && w.roles[p - 1].role == Role::Element) {
        std::size_t e = w.roles[p - 1].group;
        auto& g = w.element_groups[e];
        // Art in front of the frames is joined to the element directly below it, which saves an
        // image. The element must be unnamed, end at the previous leaf and itself start in front,
        // or the join would change the stacking.
        if (!w.element_named[e] && !g.empty() && g.back() == p - 1 && top_[g.front()] >= T_) {
          for (std::size_t q : run) {
            g.push_back(q);
            w.roles[q] = {Role::Element, e};
          }
          joined = true;
        }
      }
      if (!joined) w.new_element(run, false);
    }
    p = run.back() + 1;
  }
}

std::optional<GroupCanvas> Builder::group_canvas(const std::vector<std::size_t>& members) const {
  // The start values lose to every real bound, and the flag tells whether any member had one.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  bool any = false;
  for (std::size_t p : members) {
    const psd::Layer& l = layer_at(p);
    if (l.right <= l.left || l.bottom <= l.top) continue;
    any = true;
    // Rounding goes outwards so that partly covered pixels are kept. At scale 0.5, a layer from
    // 101 to 203 spans 50.5 to 101.5 and gets columns 50 up to 102.
    x0 = std::min(x0, std::floor(l.left * ws_.s));
    y0 = std::min(y0, std::floor(l.top * ws_.s));
    x1 = std::max(x1, std::ceil(l.right * ws_.s));
    y1 = std::max(y1, std::ceil(l.bottom * ws_.s));
  }
  if (!any) return std::nullopt;
  // A very thin group still gets one pixel. This comes before the cut to the canvas, so a group
  // lying outside ends up empty and is refused below.
  x1 = std::max(x1, x0 + 1);
  y1 = std::max(y1, y0 + 1);
  x0 = std::max(x0, 0.0);
  y0 = std::max(y0, 0.0);
  x1 = std::min(x1, double(ws_.cw));
  y1 = std::min(y1, double(ws_.ch));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  GroupCanvas gc;
  gc.x = std::int32_t(x0);
  gc.y = std::int32_t(y0);
  gc.w = std::uint32_t(x1 - x0);
  gc.h = std::uint32_t(y1 - y0);
  gc.px.assign(std::size_t(gc.w) * gc.h * 4, 0);
  return gc;
}

void Builder::paint_on(Canvas& c, const Raster& r) {
  // Blend mode and opacity were applied when the leaves were painted into their group canvas; the
  // finished image is laid down as it is.
  paint_rows(c.px, c.w, c.h, to_img(r), psd::BlendMode::Normal, 1.0f);
}

Res<void> Builder::save_png(const std::string& name, const Raster& r, std::string_view step) {
  // A failure asked for by the hook comes before the file is created.
  if (auto e = fault(step)) return Err("Ghi PNG lỗi: " + *e);
  psd::Img img = to_img(r);
  auto s = psd::save_png(dir_ / name, img);
  if (!s) return Err(s.error());
  return {};
}

Res<void> Builder::composite() {
  Walk& w = *walk_;
  // The background begins opaque white, since it is saved as a JPEG, which has no alpha channel.
  bg_.emplace(ws_.cw, ws_.ch, 255);
  // A group canvas exists from the group's first image until its highest member has been handled,
  // which limits how many are held at once.
  std::vector<std::optional<GroupCanvas>> text_gc(w.texts.size()), elem_gc(w.element_groups.size());
  std::vector<char> text_made(w.texts.size(), 0), elem_made(w.element_groups.size(), 0);
  auto highest = [](const std::vector<std::size_t>& g) { return *std::max_element(g.begin(), g.end()); };
  // The stream is fed with ascending leaf positions.
  psd::LeafStream stream(doc_, ws_.s);
  const std::size_t n = w.roles.size();
  for (std::size_t p = 0; p < n; ++p) {
    LeafRole role = w.roles[p];
    // Frames and their overlays appear in none of the output images; the slots in the JSON stand
    // for them.
    if (role.role != Role::Background && role.role != Role::Text && role.role != Role::Element) continue;
    // A clipped leaf needs the pixels of its base, so the stream is told to keep them while the
    // next leaf is clipped.
    bool keep_base = p + 1 < n && layer_at(p + 1).clipping;
    auto img = stream.decode(leaves_[p].index, keep_base);
    if (!img) return Err(img.error());
    const psd::Leaf& leaf = leaves_[p];
    if (role.role == Role::Background) {
      if (*img) paint_rows(bg_->px, bg_->w, bg_->h, **img, leaf.blend, leaf.opacity);
      continue;
    }
    bool is_text = role.role == Role::Text;
    const auto& members = is_text ? w.texts[role.group] : w.element_groups[role.group];
    auto& gc = is_text ? text_gc[role.group] : elem_gc[role.group];
    auto& made = is_text ? text_made[role.group] : elem_made[role.group];
    if (*img) {
      // The flag is separate from gc because group_canvas may give nothing; without it the bounds
      // would be computed again for each later member.
      if (!made) {
        gc = group_canvas(members);
        made = 1;
      }
      if (gc) {
        psd::Img shifted = std::move(**img);
        // Moves the image from canvas coordinates to those of the group canvas.
        shifted.x -= gc->x;
        shifted.y -= gc->y;
        paint_rows(gc->px, gc->w, gc->h, shifted, leaf.blend, leaf.opacity);
      }
    }
    // The group is finished at its highest member even if that leaf had no image: a text still
    // gets its entry, and an element with earlier pixels is still saved.
    if (p == highest(members)) {
      auto done = is_text ? finish_text(role.group, gc) : finish_element(role.group, gc);
      if (!done) return done;
      gc.reset();
    }
  }
  return {};
}

// Turns one text group into a JSON entry and, if it has ink, an image and a share of a text band.
// A text without a usable box is left out, which does not fail the build.
Res<void> Builder::finish_text(std::size_t t, const std::optional<GroupCanvas>& gc) {
  const Walk& w = *walk_;
  std::size_t pos = w.texts[t].front();
  const psd::Layer& l = layer_at(pos);
  if (!l.text) return {};
  const double W = ws_.W, H = ws_.H;
  std::optional<std::array<double, 4>> box;
  // Bounds of at least one pixel each way are preferred; otherwise the box comes from the text
  // data.
  if (double(l.right) - l.left >= 1 && double(l.bottom) - l.top >= 1)
    box = std::array<double, 4>{l.left / W, l.top / H, (double(l.right) - l.left) / W, (double(l.bottom) - l.top) / H};
  else
    box = l.text->engine_box(W, H);
  if (!box || !std::isfinite((*box)[0]) || !std::isfinite((*box)[1]) || !good_size((*box)[2]) ||
      !good_size((*box)[3]))
    return {};
  json entry = box_json((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
  // The round trip through text replaces invalid UTF-8 and gives a value of the json type used
  // here.
  json style = json::parse(l.text->style_fields(H).dump(-1, ' ', false, json::error_handler_t::replace));
  for (auto it = style.begin(); it != style.end(); ++it) entry[it.key()] = it.value();
  if (auto it = entry.find("paraBoxPx"); it != entry.end()) {
    // The value is copied first, because the erase destroys the one the iterator points at.
    json px = *it;
    entry.erase(it);
    if (px.is_array()) {
      // A missing or non-numeric item reads as 0, so a short array fails the size test and gives
      // no box. On a canvas of 1000 by 500, [100, 50, 400, 200] becomes 0.1, 0.1, 0.4, 0.4.
      auto item = [&](std::size_t i) { return i < px.size() && px[i].is_number() ? px[i].get<double>() : 0.0; };
      double bx = item(0) / W, by = item(1) / H, bw = item(2) / W, bh = item(3) / H;
      // A paragraph box without size or with numbers that are not finite
      // would only mislead the reader; the text keeps its own box.
      if (std::isfinite(bx) && std::isfinite(by) && good_size(bw) && good_size(bh))
        entry["paraBox"] = box_json(bx, by, bw, bh);
    }
  }
  std::optional<Raster> img;
  if (gc) {
    Raster r;
    r.w = gc->w;
    r.h = gc->h;
    r.x = gc->x;
    r.y = gc->y;
    r.pixels = gc->px;
    img = trim_alpha(r, 8);
  }
  double ex = entry["x"].get<double>(), ew = entry["w"].get<double>(), ey = entry["y"].get<double>(),
         eh = entry["h"].get<double>();
  // A quarter turn is inferred only when the style fields give no rotation. The ink measure stays
  // empty when the text left no pixels.
  if (!entry.contains("rotDeg") || entry["rotDeg"].is_null()) {
    std::optional<std::pair<double, double>> ink;
    if (img) ink = ink_pair(*img, ex, ew, ws_.Ws);
    psdtext::ojson oentry = psdtext::ojson::parse(entry.dump(-1, ' ', false, json::error_handler_t::replace));
    if (auto rot = psdtext::infer_rot90(oentry, ink, W, H)) entry["rotDeg"] = *rot;
  }
  const psdtext::TextData& td = *l.text;
  // Off-diagonal terms mean the text is turned or sheared. The angle comes from the first row of
  // the matrix: xx 0 and xy 1 give a quarter turn. The rotated box is measured on the pixels, so
  // it needs an image.
  if ((std::abs(td.xy) > 1e-6 || std::abs(td.yx) > 1e-6) && img && std::isfinite(td.xy) && std::isfinite(td.xx)) {
    if (auto rb = rot_box(*img, std::atan2(td.xy, td.xx))) {
      json j = json::object();
      j["cx"] = round_to(rb->cx / ws_.Ws, 5);
      j["cy"] = round_to(rb->cy / ws_.Hs, 5);
      j["w"] = round_to(rb->w / ws_.Ws, 5);
      j["h"] = round_to(rb->h / ws_.Hs, 5);
      entry["rotBox"] = j;
    }
  }
  bool over = true;
  // A text at or above the topmost frame's root child is in front. A lower one counts as in front
  // only if it overlaps a slot that ends below it.
  if (top_[pos] < T_) {
    FBox tb{ex, ey, ew, eh};
    over = std::any_of(slots_.begin(), slots_.end(), [&](const SlotOut& s) {
      return s.zhi < pos && overlap_area({s.box.x, s.box.y, s.box.w, s.box.h}, tb) > 0;
    });
  }
  TextOut out;
  out.pos = pos;
  out.over = over;
  if (img) {
    // The image gets a margin of 2 pixels, and its own box goes into "img"; x, y, w and h of the
    // entry stay those of the text.
    Raster r = grown_copy(*img, 2, ws_.cw, ws_.ch);
    std::string name = names_.tmp_text(t);
    if (auto s = save_png(name, r, "tmp-text"); !s) return Err(s.error());
    out.tmp = name;
    entry["img"] = box_json(r.x / ws_.Ws, r.y / ws_.Hs, r.w / ws_.Ws, r.h / ws_.Hs);
    auto& band = over ? text_fg_ : text_bg_;
    // A band is created by the first text painted into it, so an empty band means that write_out
    // writes no file for it.
    if (!band) band.emplace(ws_.cw, ws_.ch, 0);
    paint_on(*band, r);
  }
  out.entry = std::move(entry);
  texts_.push_back(std::move(out));
  return {};
}

// An element ends in one of two ways: saved as an image of its own with an entry, or baked into
// the background or the front overlay, in which case the JSON does not mention it.
Res<void> Builder::finish_element(std::size_t e, const std::optional<GroupCanvas>& gc) {
  const Walk& w = *walk_;
  // No member had pixels within the canvas, so nothing is recorded.
  if (!gc) return {};
  Raster whole;
  whole.w = gc->w;
  whole.h = gc->h;
  whole.x = gc->x;
  whole.y = gc->y;
  whole.pixels = gc->px;
  auto img = trim_alpha(whole, 0);
  if (!img) return {};
  const auto& members = w.element_groups[e];
  std::size_t zlo = *std::min_element(members.begin(), members.end());
  std::size_t zhi = *std::max_element(members.begin(), members.end());
  FBox E = frac_box(*img, ws_.Ws, ws_.Hs);
  bool bake = false;
  // Under 0.5% of the canvas in either direction, such as 4 pixels of 1000, is too small for a
  // separate image.
  if (E.w < 0.005 || E.h < 0.005) {
    bake = true;
  } else if (w.element_named[e]) {
    double area = E.w * E.h;
    bool over_below = std::any_of(slots_.begin(), slots_.end(), [&](const SlotOut& s) {
      return s.zhi < zlo && overlap_area({s.box.x, s.box.y, s.box.w, s.box.h}, E) >= 0.25 * area;
    });
    bool under_above = std::any_of(slots_.begin(), slots_.end(), [&](const SlotOut& s) { return s.zlo > zhi; });
    if (!(over_below && under_above)) {
      bake = solid_block(E, *img) || std::any_of(slots_.begin(), slots_.end(), [&](const SlotOut& s) {
               return backs_photo(E, *img, {s.box.x, s.box.y, s.box.w, s.box.h});
             });
    }
  }
  bool under = top_[zlo] < T_;
  if (bake) {
    // bg_ already exists and holds the background leaves below this point, so the element lands on
    // top of them. The front overlay is created transparent on first use.
    auto& target = under ? bg_ : fg_;
    if (!target) target.emplace(ws_.cw, ws_.ch, 0);
    paint_on(*target, *img);
    return {};
  }
  // The temporary name uses the group index; the final number is known only after the sort in
  // write_out.
  std::string name = names_.tmp_element(e);
  if (auto s = save_png(name, *img, "tmp-element"); !s) return Err(s.error());
  ElementOut out;
  out.entry = box_json(E.x, E.y, E.w, E.h);
  out.entry["ratioWH"] = round_to(double(img->w) / std::max<double>(img->h, 1), 4);
  if (under) out.entry["band"] = "bg";
  out.tmp = name;
  out.zlo = zlo;
  out.zhi = zhi;
  elements_.push_back(std::move(out));
  return {};
}

Res<std::uint64_t> Builder::write_out() {
  // Collects the finished image names the layout refers to, for the commit plan.
  std::set<std::string> keep;
  // Masks of the slots, under names of this build.
  json slots = json::array();
  for (std::size_t n = 0; n < slots_.size(); ++n) {
    const NBox& b = slots_[n].box;
    json j = box_json(b.x, b.y, b.w, b.h);
    // The fractions are taken back to document pixels first: 0.5 by 0.5 on 3000 by 2000 gives 1.5.
    // The lower limit avoids a division by zero.
    j["ratioWH"] = round_to(b.w * ws_.W / std::max(b.h * ws_.H, 1e-9), 4);
    if (b.rot != 0) j["rotDeg"] = b.rot;
    if (b.mask) {
      std::string name = names_.mask(n);
      if (auto s = save_png(name, *b.mask, "mask"); !s) return Err(s.error());
      j["mask"] = name;
      keep.insert(name);
    }
    slots.push_back(std::move(j));
  }
  // Elements by their lowest member, each image moved to its final name.
  std::stable_sort(elements_.begin(), elements_.end(),
                   [](const ElementOut& a, const ElementOut& b) { return a.zlo < b.zlo; });
  json elements = json::array();
  for (std::size_t n = 0; n < elements_.size(); ++n) {
    std::string name = names_.element(n);
    if (auto e = fault("element")) return Err("Ghi PNG lỗi: " + *e);
    // The final name carries this build's tag, so the rename cannot hit an image of the layout
    // still in use.
    if (auto r = base::rename_over(dir_ / elements_[n].tmp, dir_ / name); !r) return Err("Ghi PNG lỗi: " + r.error());
    keep.insert(name);
    json j = elements_[n].entry;
    j["src"] = name;
    elements.push_back(std::move(j));
  }
  std::stable_sort(texts_.begin(), texts_.end(), [](const TextOut& a, const TextOut& b) { return a.pos < b.pos; });
  json texts = json::array();
  std::vector<std::pair<std::string, std::string>> replaces;  // tmp, final
  for (std::size_t n = 0; n < texts_.size(); ++n) {
    json j = texts_[n].entry;
    j["band"] = texts_[n].over ? "fg" : "bg";
    if (texts_[n].tmp) {
      // Text images have no tag in their final names and would overwrite the earlier layout's
      // files, so they wait for the commit.
      replaces.push_back({*texts_[n].tmp, names_.text_image(n)});
      keep.insert(names_.text_image(n));
    }
    texts.push_back(std::move(j));
  }
  // Layer keys bottom to top.
  struct Z {
    std::size_t pos;
    int kind;
    std::size_t index;
    std::string key;
  };
  std::vector<Z> z;
  // Slots and elements rank by their highest member. At the same position a slot comes before an
  // element and an element before a text; slots of one group share zhi and keep their index order.
  for (std::size_t n = 0; n < slots_.size(); ++n) z.push_back({slots_[n].zhi, 0, n, "s" + std::to_string(n)});
  for (std::size_t n = 0; n < elements_.size(); ++n) z.push_back({elements_[n].zhi, 1, n, "e" + std::to_string(n)});
  for (std::size_t n = 0; n < texts_.size(); ++n) z.push_back({texts_[n].pos, 2, n, "t" + std::to_string(n)});
  std::sort(z.begin(), z.end(), [](const Z& a, const Z& b) {
    return std::tie(a.pos, a.kind, a.index) < std::tie(b.pos, b.kind, b.index);
  });
  json zorder = json::array();
  for (const Z& e : z) zorder.push_back(e.key);

  // Whole-canvas images, first under names of this build. The overlays go
  // first so that each canvas is freed before the next one is encoded; the
  // files replace the earlier ones in the usual order (background first).
  const std::size_t bg_at = replaces.size();
  bool fg = false;
  if (fg_) {
    Raster r;
    r.w = fg_->w;
    r.h = fg_->h;
    r.pixels = std::move(fg_->px);
    fg_.reset();
    if (auto s = save_png(names_.tmp(".fg.png"), r, "fg"); !s) return Err(s.error());
    replaces.push_back({names_.tmp(".fg.png"), names_.fg()});
    fg = true;
  }
  bool band_used[2] = {false, false};
  std::optional<Canvas>* bands[2] = {&text_fg_, &text_bg_};
  const char* band_steps[2] = {"text-fg", "text-bg"};
  const std::string band_names[2] = {names_.text_fg(), names_.text_bg()};
  for (int i = 0; i < 2; ++i) {
    auto& band = *bands[i];
    if (!band) continue;
    Raster r = reduce_box(band->px, band->w, band->h, 3000);
    band.reset();
    // Cuts the id and its dot off the final name and puts the rest behind the temporary prefix,
    // giving a temporary name that ends in ".text-fg.png".
    std::string tmp = names_.tmp("." + band_names[i].substr(names_.id.size() + 1));
    if (auto s = save_png(tmp, r, band_steps[i]); !s) return Err(s.error());
    replaces.push_back({tmp, band_names[i]});
    band_used[i] = true;
  }
  {
    if (auto e = fault("bg")) return Err("Ghi JPG lỗi: " + *e);
    auto s = psd::save_jpg(dir_ / names_.tmp(".bg.jpg"), bg_->px, bg_->w, bg_->h);
    if (!s) return Err(s.error());
    bg_.reset();
    // Inserted at the marked place, so the plan lists text images, background, overlays and then
    // the thumbnail.
    replaces.insert(replaces.begin() + std::ptrdiff_t(bg_at), {names_.tmp(".bg.jpg"), names_.bg()});
  }
  {
    // The thumbnail comes from the whole document, not from the separated images.
    auto pic = psd::preview(doc_, 640);
    if (!pic) return Err(pic.error());
    if (auto e = fault("thumb")) return Err("Ghi JPG lỗi: " + *e);
    auto s = psd::save_jpg(dir_ / names_.tmp(".thumb.jpg"), pic->pixels, pic->w, pic->h);
    if (!s) return Err(s.error());
    replaces.push_back({names_.tmp(".thumb.jpg"), names_.thumb()});
  }

  json doc = json::object();
  json canvas = json::object();
  canvas["w"] = doc_.width;
  canvas["h"] = doc_.height;
  canvas["ratioWH"] = round_to(ws_.W / ws_.H, 5);
  doc["canvas"] = canvas;
  doc["photoSlots"] = std::move(slots);
  doc["texts"] = std::move(texts);
  doc["elements"] = std::move(elements);
  doc["zOrder"] = std::move(zorder);
  doc["fg"] = fg;
  doc["textFg"] = band_used[0];
  doc["textBg"] = band_used[1];
  // Text leaves are painted into the text bands and not into the background.
  doc["bgHasText"] = false;
  doc["source"] = psd_path_;
  doc["added"] = local_stamp();
  // Checked before writing, because a number that is not finite would turn into null in the file
  // without an error.
  if (!all_finite(doc)) return Err("Ghi layout lỗi: số đo không hợp lệ");
  // The replace handler keeps invalid UTF-8, for instance in the source path, from throwing.
  std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace);
  // Not named "*.json": a library scan during the build must not list it.
  std::string tmp_json = names_.tmp(".json.tmp");
  if (auto e = fault("json")) return Err("Ghi layout lỗi: " + *e);
  if (auto r = base::write_new_file(dir_ / tmp_json, text); !r) return Err("Ghi layout lỗi: " + r.error());

  // Everything is on disk under names of this build: now the files found by
  // name are replaced and the layout file last.
  CommitPlan plan;
  plan.id = names_.id;
  plan.tag = names_.tag;
  plan.json_tmp = tmp_json;
  for (const auto& [tmp, final_name] : replaces) plan.replaces.push_back({final_name, tmp});
  plan.keep.assign(keep.begin(), keep.end());
  // Whole-canvas images this layout does not have are listed for removal, so that one from an
  // earlier build is not taken for part of it.
  if (!fg) plan.drop.push_back(names_.fg());
  if (!band_used[0]) plan.drop.push_back(names_.text_fg());
  if (!band_used[1]) plan.drop.push_back(names_.text_bg());
  auto c = commit_layout(dir_, plan, fault_);
  if (!c) {
    const std::string& file = c.error().file;
    // The extension of the file that failed picks the message prefix.
    const char* what = file.ends_with(".jpg") ? "Ghi JPG lỗi: " : file.ends_with(".png") ? "Ghi PNG lỗi: " : "Ghi layout lỗi: ";
    return Err(what + c.error().text);
  }
  return std::uint64_t(slots_.size());
}

Res<std::uint64_t> Builder::run_steps() {
  auto bytes = base::read_file_bytes(psd_path_, psd::kMaxFileBytes);
  if (!bytes) return Err("Không đọc được PSD: " + bytes.error());
  auto parsed = psd::parse(std::move(*bytes));
  if (!parsed) return Err(parsed.error());
  doc_ = std::move(*parsed);
  // A canvas without size cannot hold a layout (and would divide by zero).
  if (doc_.width == 0 || doc_.height == 0) return Err(psd::kCorrupt);
  nodes_ = psd::build_tree(doc_.layers);
  {
    std::vector<std::string> groups;
    psd::visible_leaves(nodes_, doc_.layers, groups, leaves_, 1.0f);
  }
  infos_ = layer_infos(doc_);
  tree_ = tree_of(nodes_);
  std::vector<std::size_t> leaf_idx;
  for (const psd::Leaf& l : leaves_) leaf_idx.push_back(l.index);
  // The walk works on leaf positions, so its roles line up with leaves_.
  walk_.emplace(infos_, leaf_idx);
  walk_->run(tree_);

  // Has to be set before placeholders() and slots(), whose decoding and boxes depend on it.
  ws_ = working_scale(doc_.width, doc_.height);
  top_ = top_indexes(tree_, *walk_);
  if (walk_->photo_groups.empty()) {
    placeholder_mode_ = true;
    if (auto r = placeholders(); !r) return Err(r.error());
  }
  if (auto r = slots(); !r) return Err(r.error());

  // The topmost root child holding a frame, and the highest lowest member.
  T_ = 0;
  for (std::size_t g = 0; g < walk_->photo_groups.size(); ++g)
    if (produced_[g])
      for (std::size_t p : walk_->photo_groups[g]) T_ = std::max(T_, top_[p]);
  while (T_ > 0 && !tree_[T_].is_group && doc_.layers[tree_[T_].index].clipping) --T_;
  F_ = 0;
  // Taken from the accepted slots, so groups without a slot do not count.
  for (const SlotOut& s : slots_) F_ = std::max(F_, s.zlo);

  // Picks out cut-out art first; remaining_art then takes whatever is still Art.
  if (auto r = auto_elements(); !r) return Err(r.error());
  remaining_art();

  std::error_code ec;
  // The folder is created only now, so a document that yields no slot leaves no trace on disk.
  if (auto e = fault("mkdir")) return Err("Không tạo được thư mục kho: " + *e);
  fs::create_directories(dir_, ec);
  if (ec) return Err("Không tạo được thư mục kho: " + ec.message());
  // From here on a returned failure also removes the files of this build.
  dir_made_ = true;
  // A build killed during its commit is finished or undone first; then the
  // leftovers of builds killed before their commit go.
  recover_layout(dir_, names_.id);
  // The temporary kind includes the commit journal, so the recovery above has to come first.
  clean_tmp(dir_, names_.id);
  base::sweep_temp_files(dir_);
  record_ = record_build(dir_, names_.id, names_.tag);

  if (auto r = composite(); !r) return Err(r.error());
  return write_out();
}

}  // namespace

// Gives one entry for each layer in the same order, so a layer index is valid in both lists.
std::vector<LayerInfo> layer_infos(const psd::Psd& doc) {
  std::vector<LayerInfo> out;
  out.reserve(doc.layers.size());
  for (const psd::Layer& l : doc.layers) {
    LayerInfo i;
    i.name = l.name;
    i.is_text = l.text.has_value();
    i.clipping = l.clipping;
    i.hidden = l.hidden;
    i.section = l.section;
    i.top = l.top;
    i.left = l.left;
    i.bottom = l.bottom;
    i.right = l.right;
    i.is_placed = l.is_placed;
    out.push_back(std::move(i));
  }
  return out;
}

// Copies the shape of the tree recursively and keeps the layer indexes; sibling order is
// unchanged.
std::vector<TreeNode> tree_of(const psd::Nodes& nodes) {
  std::vector<TreeNode> out;
  out.reserve(nodes.size());
  for (const psd::Node& n : nodes) {
    TreeNode t;
    t.is_group = n.is_group;
    t.index = n.index;
    t.children = tree_of(n.children);
    out.push_back(std::move(t));
  }
  return out;
}

std::expected<std::uint64_t, std::string> import_psd_layout(const std::string& psd_path, const std::string& out_dir,
                                                            const std::string& id) {
  return build_layout(psd_path, out_dir, id);
}

std::expected<std::uint64_t, std::string> build_layout(const std::string& psd_path, const std::string& out_dir,
                                                       const std::string& id, const FaultHook& fault) {
  // The id becomes part of every file name, so it is checked before the lock and the folder are
  // touched.
  if (auto ok = check_id(id); !ok) return std::unexpected(ok.error());
  fs::path dir(out_dir);
  // Each build removes the previous build's images once its own layout file
  // is in place, which must not hit the images of a build still running.
  LayoutLock lock(dir, id);
  // Exceptions from the libraries become an ordinary error text. The lock is declared outside the
  // block and stays held until the function returns.
  try {
    Builder b(psd_path, dir, id, fault);
    return b.run();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Ghi layout lỗi: ") + e.what());
  }
}

}  // namespace layouts
