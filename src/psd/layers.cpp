#include "psd/layers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <tbb/parallel_for.h>

namespace psd {

namespace {
std::unexpected<std::string> corrupt() { return std::unexpected(std::string(kCorrupt)); }

std::int32_t sat32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int64_t trunc_pos(double v) {
  if (!(v > 0)) return 0;
  if (v >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

constexpr std::int64_t kMaxSide = 300'000;
constexpr std::int64_t kMaxPixels = 900'000'000;
}  // namespace

// ---------------------------------------------------------------- tree

BlendMode blend_of(const std::string& k) {
  if (k == "mul ") return BlendMode::Multiply;
  if (k == "scrn") return BlendMode::Screen;
  if (k == "colr") return BlendMode::Color;
  if (k == "dark") return BlendMode::Darken;
  if (k == "lite") return BlendMode::Lighten;
  if (k == "over") return BlendMode::Overlay;
  if (k == "sLit") return BlendMode::SoftLight;
  if (k == "hLit") return BlendMode::HardLight;
  if (k == "sat ") return BlendMode::Saturation;
  return BlendMode::Normal;
}

const char* blend_name(BlendMode m) {
  switch (m) {
    case BlendMode::Normal: return nullptr;
    case BlendMode::Multiply: return "multiply";
    case BlendMode::Screen: return "screen";
    case BlendMode::Color: return "color";
    case BlendMode::Darken: return "darken";
    case BlendMode::Lighten: return "lighten";
    case BlendMode::Overlay: return "overlay";
    case BlendMode::SoftLight: return "soft-light";
    case BlendMode::HardLight: return "hard-light";
    case BlendMode::Saturation: return "saturation";
  }
  return nullptr;
}

Nodes build_tree(const std::vector<Layer>& layers) {
  std::vector<Nodes> stack(1);
  std::size_t skip = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    std::uint32_t s = layers[i].section;
    if (s == 3) {
      if (stack.size() < 65)
        stack.emplace_back();
      else
        ++skip;
    } else if (s == 1 || s == 2) {
      if (skip > 0) {
        --skip;
        continue;
      }
      Nodes children;
      if (stack.size() > 1) {
        children = std::move(stack.back());
        stack.pop_back();
      }
      stack.back().push_back(Node{true, i, std::move(children)});
    } else {
      stack.back().push_back(Node{false, i, {}});
    }
  }
  while (stack.size() > 1) {
    Nodes top = std::move(stack.back());
    stack.pop_back();
    for (auto& n : top) stack.back().push_back(std::move(n));
  }
  return std::move(stack[0]);
}

void visible_leaves(const Nodes& nodes, const std::vector<Layer>& layers, std::vector<std::string>& groups,
                    std::vector<Leaf>& out, float inherited) {
  for (const auto& n : nodes) {
    if (n.index >= layers.size()) continue;
    const Layer& l = layers[n.index];
    if (!n.is_group) {
      bool area = std::int64_t(l.right) - l.left > 0 && std::int64_t(l.bottom) - l.top > 0;
      if (l.hidden || l.is_adjustment || !(area || l.text)) continue;
      float op = float(l.fill_opacity) * (float(l.opacity) * inherited / 255.0f) / 255.0f;
      out.push_back(Leaf{groups, n.index, op, blend_of(l.blend_key)});
    } else {
      if (l.hidden) continue;
      groups.push_back(l.name);
      visible_leaves(n.children, layers, groups, out, float(l.opacity) * inherited / 255.0f);
      groups.pop_back();
    }
  }
}

std::vector<Leaf> visible_leaves(const Psd& psd) {
  auto tree = build_tree(psd.layers);
  std::vector<std::string> groups;
  std::vector<Leaf> out;
  visible_leaves(tree, psd.layers, groups, out, 1.0f);
  return out;
}

// ---------------------------------------------------------------- decoding

namespace {
// Maps source positions 0..n of a layer edge starting at `start` to target
// positions 0..size of its scaled rectangle beginning at `t0`.
std::vector<std::uint32_t> pixel_map(std::int64_t n, std::int64_t start, double scale, std::int32_t t0,
                                     std::int64_t size) {
  std::vector<std::uint32_t> m(static_cast<std::size_t>(n));
  double base = double(start) * scale - double(t0);
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t d = trunc_pos(base + double(i) * scale);
    m[i] = static_cast<std::uint32_t>(std::min<std::int64_t>(d, size - 1));
  }
  return m;
}

// The source range [a, b) whose targets fall in [ta, tb); maps are monotone.
std::pair<std::int64_t, std::int64_t> source_range(const std::vector<std::uint32_t>& m, std::int64_t ta,
                                                   std::int64_t tb) {
  auto a = std::lower_bound(m.begin(), m.end(), static_cast<std::uint32_t>(ta)) - m.begin();
  auto b = std::lower_bound(m.begin(), m.end(), static_cast<std::uint32_t>(tb)) - m.begin();
  return {a, b};
}
}  // namespace

Res<std::optional<Img>> decode_layer(const Psd& psd, std::size_t index, double scale) {
  if (index >= psd.layers.size()) return std::optional<Img>();
  const Layer& l = psd.layers[index];
  std::int64_t w = std::int64_t(l.right) - l.left, h = std::int64_t(l.bottom) - l.top;
  if (w < 1 || h < 1 || w * h > kMaxPixels || w > kMaxSide || h > kMaxSide) return std::optional<Img>();

  std::int32_t x0 = sat32(std::floor(double(l.left) * scale));
  std::int32_t y0 = sat32(std::floor(double(l.top) * scale));
  std::int64_t sw = std::max<std::int64_t>(1, std::int64_t(sat32(std::ceil(double(l.right) * scale))) - x0);
  std::int64_t sh = std::max<std::int64_t>(1, std::int64_t(sat32(std::ceil(double(l.bottom) * scale))) - y0);
  std::int64_t cw = sat32(std::ceil(double(psd.width) * scale));
  std::int64_t ch = sat32(std::ceil(double(psd.height) * scale));
  // The visible target rectangle, in the scaled rectangle's own coordinates.
  std::int64_t ta = std::max<std::int64_t>(x0, 0) - x0, tb = std::min<std::int64_t>(x0 + sw, cw) - x0;
  std::int64_t ua = std::max<std::int64_t>(y0, 0) - y0, ub = std::min<std::int64_t>(y0 + sh, ch) - y0;
  if (tb <= ta || ub <= ua) return std::optional<Img>();
  std::int64_t vw = tb - ta, vh = ub - ua;
  if (vw * vh * 4 > std::int64_t(kMaxAlloc)) return corrupt();

  std::vector<std::uint32_t> dx, dy;
  try {
    dx = pixel_map(w, l.left, scale, x0, sw);
    dy = pixel_map(h, l.top, scale, y0, sh);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  auto xr = source_range(dx, ta, tb);
  auto yr = source_range(dy, ua, ub);
  std::int64_t xa = xr.first, xb = xr.second, ya = yr.first, yb = yr.second;
  if (xb <= xa || yb <= ya) return std::optional<Img>();

  auto open = [&](PlaneReader& pr, const ChannelInfo* c, std::uint32_t pw, std::uint32_t ph) -> Res<void> {
    std::span<const std::uint8_t> data;
    if (c) data = psd.channel_data(*c);
    return pr.open(data, pw, ph, psd.is_psb);
  };

  const ChannelInfo* alpha_c = l.channel(-1);
  PlaneReader alpha_r;
  if (alpha_c) {
    auto o = open(alpha_r, alpha_c, std::uint32_t(w), std::uint32_t(h));
    if (!o) return std::unexpected(o.error());
    auto s = alpha_r.skip(std::uint32_t(ya));
    if (!s) return std::unexpected(s.error());
  }

  const ChannelInfo* mask_c = l.channel(-2);
  std::int64_t mw = std::int64_t(l.mask_right) - l.mask_left, mh = std::int64_t(l.mask_bottom) - l.mask_top;
  bool use_mask = mask_c && l.mask_state == 0 && mw > 0 && mh > 0;
  PlaneReader mask_r;
  std::vector<std::uint8_t> mask_row;
  std::int64_t mask_row_at = -1;
  if (use_mask) {
    if (mw > kMaxSide || mh > kMaxSide) return corrupt();
    auto o = open(mask_r, mask_c, std::uint32_t(mw), std::uint32_t(mh));
    if (!o) return std::unexpected(o.error());
  }

  int ids[3] = {0, 1, 2};
  int nplanes = psd.is_gray ? 1 : 3;
  PlaneReader colour_r[3];
  bool has_colour[3] = {false, false, false};
  for (int c = 0; c < nplanes; ++c) {
    const ChannelInfo* ci = l.channel(static_cast<std::int16_t>(ids[c]));
    if (!ci) continue;
    has_colour[c] = true;
    auto o = open(colour_r[c], ci, std::uint32_t(w), std::uint32_t(h));
    if (!o) return std::unexpected(o.error());
    auto s = colour_r[c].skip(std::uint32_t(ya));
    if (!s) return std::unexpected(s.error());
  }

  Img img;
  img.w = std::uint32_t(vw);
  img.h = std::uint32_t(vh);
  img.x = std::int32_t(x0 + ta);
  img.y = std::int32_t(y0 + ua);
  std::vector<std::uint64_t> asum, cnt, csum[3];
  std::vector<std::uint8_t> arow;
  try {
    img.pixels.assign(std::size_t(vw * vh * 4), 0);
    asum.assign(vw, 0);
    cnt.assign(vw, 0);
    for (int c = 0; c < nplanes; ++c) csum[c].assign(vw, 0);
    arow.assign(std::size_t(xb - xa), 255);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }

  auto flush = [&](std::int64_t trow) {
    std::uint8_t* out = img.pixels.data() + std::size_t(trow - ua) * vw * 4;
    for (std::int64_t t = 0; t < vw; ++t) {
      std::uint8_t* p = out + t * 4;
      std::uint64_t a = asum[t];
      for (int c = 0; c < 3; ++c) p[c] = a ? std::uint8_t(csum[psd.is_gray ? 0 : c][t] / a) : 0;
      p[3] = cnt[t] ? std::uint8_t(a / cnt[t]) : 0;
    }
    std::fill(asum.begin(), asum.end(), 0);
    std::fill(cnt.begin(), cnt.end(), 0);
    for (int c = 0; c < nplanes; ++c) std::fill(csum[c].begin(), csum[c].end(), 0);
  };

  // Source columns feeding each target column form a run, as the column map
  // only grows: segs[k] .. segs[k + 1] (relative to xa) feed target k.
  std::vector<std::int64_t> segs(std::size_t(vw) + 1);
  {
    std::int64_t x = xa;
    for (std::int64_t k = 0; k <= vw; ++k) {
      while (x < xb && std::int64_t(dx[x]) - ta < k) ++x;
      segs[k] = x - xa;
    }
    segs[vw] = xb - xa;
  }
  std::int64_t widest = 0;
  for (std::int64_t k = 0; k < vw; ++k) widest = std::max(widest, segs[k + 1] - segs[k]);
  bool one_to_one = vw == xb - xa && widest == 1;
  // 255 x 255 x 66051 still fits in 32 bits.
  bool narrow = widest <= 66051;

  // Once every plane has run out of data the remaining rows hold no colour
  // and one alpha value (shaped only by the mask's default), so they are
  // added per target row instead of per source row: the work then follows
  // the data and the output, never just the size a record declares.
  std::int64_t cur = dy[ya];
  auto all_exhausted = [&] {
    if (alpha_c && !alpha_r.exhausted()) return false;
    for (int c = 0; c < nplanes; ++c)
      if (has_colour[c] && !colour_r[c].exhausted()) return false;
    return !use_mask || mask_r.exhausted();
  };
  auto finish_uniform = [&](std::int64_t y) {
    // Alpha of a source column: 255 without a transparency channel, else 0;
    // then the mask (0 inside its rectangle once its data ran out).
    unsigned base = alpha_c ? 0 : 255;
    std::vector<std::uint64_t> in_sum(vw, 0), out_sum(vw, 0);
    std::int64_t off = std::int64_t(l.left) - l.mask_left;
    for (std::int64_t k = 0; k < vw && base; ++k)
      for (std::int64_t x = segs[k]; x < segs[k + 1]; ++x) {
        std::int64_t mx = x + xa + off;
        unsigned m_in = use_mask ? ((mx >= 0 && mx < mw) ? 0u : l.mask_default) : 255u;
        unsigned m_out = use_mask ? l.mask_default : 255u;
        in_sum[k] += (base * m_in + 127) / 255;
        out_sum[k] += (base * m_out + 127) / 255;
      }
    // Rows whose mask row lies inside the mask rectangle: [in_a, in_b).
    std::int64_t in_a = use_mask ? std::int64_t(l.mask_top) - l.top : std::numeric_limits<std::int64_t>::min();
    std::int64_t in_b = use_mask ? in_a + mh : std::numeric_limits<std::int64_t>::max();
    while (y < yb) {
      std::int64_t t = dy[y];
      if (t != cur) {
        flush(cur);
        cur = t;
      }
      std::int64_t end = std::upper_bound(dy.begin() + y, dy.begin() + yb, std::uint32_t(t)) - dy.begin();
      std::int64_t n = end - y;
      std::int64_t nin = std::max<std::int64_t>(0, std::min(end, in_b) - std::max(y, in_a));
      for (std::int64_t k = 0; k < vw; ++k) {
        asum[k] += in_sum[k] * std::uint64_t(nin) + out_sum[k] * std::uint64_t(n - nin);
        cnt[k] += std::uint64_t(segs[k + 1] - segs[k]) * std::uint64_t(n);
      }
      y = end;
    }
  };

  for (std::int64_t y = ya; y < yb; ++y) {
    if (dy[y] != cur) {
      flush(cur);
      cur = dy[y];
    }
    if (all_exhausted()) {
      finish_uniform(y);
      break;
    }
    if (alpha_c) {
      auto row = alpha_r.next();
      if (!row) return std::unexpected(row.error());
      std::memcpy(arow.data(), row->data() + xa, std::size_t(xb - xa));
    } else if (use_mask) {
      std::fill(arow.begin(), arow.end(), 255);  // the mask below changes it per row
    }
    if (use_mask) {
      std::int64_t my = y + l.top - l.mask_top;
      const std::uint8_t* mrow = nullptr;
      if (my >= 0 && my < mh) {
        if (my != mask_row_at) {
          auto s = mask_r.skip(std::uint32_t(my - mask_r.row()));
          if (!s) return std::unexpected(s.error());
          auto row = mask_r.next();
          if (!row) return std::unexpected(row.error());
          mask_row.assign(row->begin(), row->end());
          mask_row_at = my;
        }
        mrow = mask_row.data();
      }
      std::int64_t off = std::int64_t(l.left) - l.mask_left;
      for (std::int64_t x = xa; x < xb; ++x) {
        std::int64_t mx = x + off;
        unsigned m = (mrow && mx >= 0 && mx < mw) ? mrow[mx] : l.mask_default;
        std::uint8_t& a = arow[x - xa];
        a = static_cast<std::uint8_t>((unsigned(a) * m + 127) / 255);
      }
    }
    const std::uint8_t* ar = arow.data();
    // A wholly transparent row adds only to the counts; its colour planes
    // are stepped over. Damaged planes full of empty rows stay cheap.
    if (alpha_c && std::all_of(arow.begin(), arow.end(), [](std::uint8_t a) { return a == 0; })) {
      for (std::int64_t k = 0; k < vw; ++k) cnt[k] += std::uint64_t(segs[k + 1] - segs[k]);
      for (int c = 0; c < nplanes; ++c) {
        if (!has_colour[c]) continue;
        auto sk = colour_r[c].skip(1);
        if (!sk) return std::unexpected(sk.error());
      }
      continue;
    }
    if (one_to_one) {
      for (std::int64_t k = 0; k < vw; ++k) {
        asum[k] += ar[k];
        cnt[k] += 1;
      }
    } else {
      for (std::int64_t k = 0; k < vw; ++k) {
        std::uint32_t a = 0;
        for (std::int64_t x = segs[k]; x < segs[k + 1]; ++x) a += ar[x];
        asum[k] += a;
        cnt[k] += std::uint64_t(segs[k + 1] - segs[k]);
      }
    }
    for (int c = 0; c < nplanes; ++c) {
      if (!has_colour[c]) continue;
      auto row = colour_r[c].next();
      if (!row) return std::unexpected(row.error());
      const std::uint8_t* v = row->data() + xa;
      std::uint64_t* cs = csum[c].data();
      if (one_to_one) {
        for (std::int64_t k = 0; k < vw; ++k) cs[k] += std::uint32_t(v[k]) * ar[k];
      } else if (narrow) {
        for (std::int64_t k = 0; k < vw; ++k) {
          std::uint32_t sum = 0;
          for (std::int64_t x = segs[k]; x < segs[k + 1]; ++x) sum += std::uint32_t(v[x]) * ar[x];
          cs[k] += sum;
        }
      } else {
        for (std::int64_t k = 0; k < vw; ++k) {
          std::uint64_t sum = 0;
          for (std::int64_t x = segs[k]; x < segs[k + 1]; ++x) sum += std::uint64_t(v[x]) * ar[x];
          cs[k] += sum;
        }
      }
    }
  }
  flush(cur);
  return std::optional<Img>(std::move(img));
}

std::optional<Img> crop_to_canvas(Img img, std::uint32_t W, std::uint32_t H, double scale) {
  std::int64_t cw = sat32(std::ceil(double(W) * scale)), ch = sat32(std::ceil(double(H) * scale));
  std::int64_t xa = std::max<std::int64_t>(img.x, 0), xb = std::min<std::int64_t>(std::int64_t(img.x) + img.w, cw);
  std::int64_t ya = std::max<std::int64_t>(img.y, 0), yb = std::min<std::int64_t>(std::int64_t(img.y) + img.h, ch);
  if (xb <= xa || yb <= ya) return std::nullopt;
  if (img.x >= 0 && img.y >= 0 && std::int64_t(img.x) + img.w <= cw && std::int64_t(img.y) + img.h <= ch) return img;
  Img out;
  out.w = std::uint32_t(xb - xa);
  out.h = std::uint32_t(yb - ya);
  out.x = std::int32_t(xa);
  out.y = std::int32_t(ya);
  out.pixels.resize(std::size_t(out.w) * out.h * 4);
  for (std::int64_t y = ya; y < yb; ++y)
    std::memcpy(out.pixels.data() + std::size_t(y - ya) * out.w * 4,
                img.pixels.data() + (std::size_t(y - img.y) * img.w + std::size_t(xa - img.x)) * 4, out.w * 4);
  return out;
}

Res<std::optional<Img>> LeafStream::decode(std::size_t index, bool keep_base) {
  auto d = decode_layer(psd_, index, scale_);
  if (!d) return d;
  return place(index, keep_base, std::move(*d));
}

std::optional<Img> LeafStream::place(std::size_t index, bool keep_base, std::optional<Img> decoded) {
  std::optional<Img> img;
  if (decoded) img = crop_to_canvas(std::move(*decoded), psd_.width, psd_.height, scale_);
  const auto& layers = psd_.layers;
  if (index < layers.size() && layers[index].clipping) {
    if (img) {
      for (std::size_t j = index; j-- > 0;) {
        const Layer& b = layers[j];
        if (b.section != 0) break;
        if (b.clipping) continue;
        if (!has_base_ || base_index_ != j || !base_) {
          img.reset();
          break;
        }
        const Img& base = *base_;
        for (std::uint32_t y = 0; y < img->h; ++y)
          for (std::uint32_t x = 0; x < img->w; ++x) {
            std::int64_t bx = std::int64_t(img->x) + x - base.x, by = std::int64_t(img->y) + y - base.y;
            unsigned c = (bx >= 0 && by >= 0 && bx < base.w && by < base.h)
                             ? base.pixels[(std::size_t(by) * base.w + std::size_t(bx)) * 4 + 3]
                             : 0;
            std::uint8_t& a = img->pixels[(std::size_t(y) * img->w + x) * 4 + 3];
            a = static_cast<std::uint8_t>((c * a + 127) / 255);
          }
        break;
      }
    }
  } else {
    has_base_ = true;
    base_index_ = index;
    if (keep_base && img)
      base_ = *img;
    else
      base_.reset();
  }
  if (img) {
    bool any = false;
    for (std::size_t i = 3; i < img->pixels.size(); i += 4)
      if (img->pixels[i]) {
        any = true;
        break;
      }
    if (!any) img.reset();
  }
  return img;
}

// ---------------------------------------------------------------- compositing

namespace {
inline float blend1(BlendMode m, float cb, float cs) {
  switch (m) {
    case BlendMode::Normal:
    case BlendMode::Color:
    case BlendMode::Saturation: return cs;
    case BlendMode::Multiply: return cs * cb;
    case BlendMode::Screen: return cs + cb - cs * cb;
    case BlendMode::Darken: return std::min(cs, cb);
    case BlendMode::Lighten: return std::max(cs, cb);
    case BlendMode::Overlay: return cb <= 0.5f ? 2 * cs * cb : cs + (2 * cb - 1) - (2 * cb - 1) * cs;
    case BlendMode::SoftLight: {
      if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
      float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::HardLight: return cs <= 0.5f ? 2 * cb * cs : cb + (2 * cs - 1) - (2 * cs - 1) * cb;
  }
  return cs;
}

inline std::uint8_t to_byte(float v) {
  float r = std::trunc(v + std::copysign(0.49999997f, v));
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}
}  // namespace

void paint(std::vector<std::uint8_t>& canvas, std::uint32_t W, std::uint32_t H, const Img& img, BlendMode blend,
           float opacity) {
  if (canvas.size() < std::size_t(W) * H * 4) return;
  for (std::uint32_t i = 0; i < img.h; ++i) {
    std::int64_t cy = std::int64_t(img.y) + i;
    if (cy < 0 || cy >= H) continue;
    for (std::uint32_t j = 0; j < img.w; ++j) {
      std::int64_t cx = std::int64_t(img.x) + j;
      if (cx < 0 || cx >= W) continue;
      const std::uint8_t* s = img.pixels.data() + (std::size_t(i) * img.w + j) * 4;
      std::uint8_t* c = canvas.data() + (std::size_t(cy) * W + std::size_t(cx)) * 4;
      float as = float(s[3]) / 255.0f * opacity;
      if (as <= 0) continue;
      float ab = float(c[3]) / 255.0f;
      float ao = (1 - as) * ab + as;
      float den = std::max(ao, 0.000001f);
      for (int k = 0; k < 3; ++k) {
        float cs = float(s[k]) / 255.0f, cb = float(c[k]) / 255.0f;
        float b = blend1(blend, cb, cs);
        float v = (cb * ab * (1 - as) + (b * ab + (1 - ab) * cs) * as) / den;
        c[k] = to_byte(std::clamp(v, 0.0f, 1.0f) * 255.0f);
      }
      c[3] = to_byte(ao * 255.0f);
    }
  }
}

// ---------------------------------------------------------------- preview

std::optional<Picture> merged_preview(const Psd& psd, double k) {
  const auto& d = psd.data;
  std::uint64_t off = psd.image_data_offset;
  if (off > d.size() || d.size() - off < 2) return std::nullopt;
  int comp = (d[off] << 8) | d[off + 1];
  if (comp != 0 && comp != 1) return std::nullopt;
  std::uint64_t W = psd.width, H = psd.height;
  std::uint64_t tw = std::max<std::uint64_t>(1, std::uint64_t(std::floor(k * double(W))));
  std::uint64_t th = std::max<std::uint64_t>(1, std::uint64_t(std::floor(k * double(H))));
  if (tw * th * 4 > kMaxAlloc || W > (1u << 24)) return std::nullopt;
  std::uint32_t alpha_idx = psd.is_gray ? 1 : 3;
  bool has_alpha = psd.merged_alpha && alpha_idx < psd.channels;
  std::uint32_t nch = std::min<std::uint32_t>(psd.channels, 4);
  std::uint64_t pos = off + 2;
  std::uint64_t entry = psd.is_psb ? 4 : 2;
  std::uint64_t table = pos;
  std::uint64_t rows_at = pos;
  if (comp == 1) {
    std::uint64_t tsize = std::uint64_t(psd.channels) * H * entry;
    if (tsize > d.size() - pos) return std::nullopt;
    rows_at = pos + tsize;
    // PackBits turns two bytes into at most 128 pixels: rows that claim
    // more than their bytes can hold are damaged, and reading them would
    // cost time in proportion to the claim instead of the data.
    std::uint64_t bytes = 0;
    for (std::uint64_t i = 0; i < std::uint64_t(nch) * H; ++i) {
      std::uint64_t e = table + i * entry;
      bytes += entry == 4 ? (std::uint64_t(d[e]) << 24 | std::uint64_t(d[e + 1]) << 16 | std::uint64_t(d[e + 2]) << 8 | d[e + 3])
                          : (std::uint64_t(d[e]) << 8 | d[e + 1]);
    }
    if ((bytes + 2) * 64 < W * H * nch) return std::nullopt;
  } else if (W * H * nch > d.size() - pos) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> tx(W);
  for (std::uint64_t x = 0; x < W; ++x) tx[x] = std::uint32_t(std::min(x * tw / W, tw - 1));
  std::vector<std::uint32_t> sum[4];
  std::vector<std::uint32_t> count(tw * th, 0);
  for (auto& s : sum) s.assign(tw * th, 0);
  std::vector<std::uint8_t> row;
  row.reserve(W + 130);
  std::uint64_t p = rows_at;
  for (std::uint32_t c = 0; c < nch; ++c) {
    // Which output components take this channel.
    int targets[3];
    int nt = 0;
    if (psd.is_gray) {
      if (c == 0) targets[nt++] = 0, targets[nt++] = 1, targets[nt++] = 2;
      if (c == 1 && has_alpha) targets[nt++] = 3;
    } else {
      if (c < 3) targets[nt++] = int(c);
      if (c == 3 && has_alpha) targets[nt++] = 3;
    }
    for (std::uint64_t y = 0; y < H; ++y) {
      const std::uint8_t* src;
      if (comp == 1) {
        std::uint64_t e = table + (std::uint64_t(c) * H + y) * entry;
        std::uint64_t n = entry == 4 ? (std::uint64_t(d[e]) << 24 | std::uint64_t(d[e + 1]) << 16 |
                                        std::uint64_t(d[e + 2]) << 8 | d[e + 3])
                                     : (std::uint64_t(d[e]) << 8 | d[e + 1]);
        if (n > d.size() - p) return std::nullopt;
        row.clear();
        packbits(std::span<const std::uint8_t>(d.data() + p, n), row, W);
        p += n;
        src = row.data();
      } else {
        if (W > d.size() - p) return std::nullopt;
        src = d.data() + p;
        p += W;
      }
      std::uint64_t ty = std::min(y * th / H, th - 1);
      std::uint32_t* base[3];
      for (int t = 0; t < nt; ++t) base[t] = sum[targets[t]].data() + ty * tw;
      std::uint32_t* cbase = count.data() + ty * tw;
      for (std::uint64_t x = 0; x < W; ++x) {
        std::uint32_t dd = tx[x];
        for (int t = 0; t < nt; ++t) base[t][dd] += src[x];
        if (c == 0) cbase[dd] += 1;
      }
    }
  }
  Picture out;
  out.w = std::uint32_t(tw);
  out.h = std::uint32_t(th);
  out.pixels.resize(tw * th * 4);
  for (std::uint64_t i = 0; i < tw * th; ++i) {
    std::uint32_t n = std::max<std::uint32_t>(count[i], 1);
    for (int c = 0; c < 3; ++c) out.pixels[i * 4 + c] = std::uint8_t(sum[c][i] / n);
    out.pixels[i * 4 + 3] = has_alpha ? std::uint8_t(sum[3][i] / n) : 255;
  }
  bool uniform = true;
  for (std::size_t i = 4; i < out.pixels.size() && uniform; i += 4)
    uniform = std::memcmp(out.pixels.data(), out.pixels.data() + i, 4) == 0;
  if (uniform) return std::nullopt;
  return out;
}

Res<Picture> preview(const Psd& psd, std::uint32_t max_side) {
  double k = std::min(double(max_side) / double(std::max(psd.width, psd.height)), 1.0);
  if (auto m = merged_preview(psd, k)) return std::move(*m);
  auto leaves = visible_leaves(psd);
  LeafStream ls(psd, k);
  // Layers decode independently, so they are decoded side by side; the
  // clipping and the order of errors are then settled in list order.
  std::vector<std::optional<Res<std::optional<Img>>>> decoded(leaves.size());
  tbb::parallel_for(std::size_t(0), leaves.size(), [&](std::size_t i) {
    decoded[i].emplace(decode_layer(psd, leaves[i].index, k));
  });
  std::vector<std::pair<const Leaf*, Img>> imgs;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    bool keep = i + 1 < leaves.size() && psd.layers[leaves[i + 1].index].clipping;
    auto& r = *decoded[i];
    if (!r) return std::unexpected(r.error());
    auto img = ls.place(leaves[i].index, keep, std::move(*r));
    decoded[i].reset();
    if (img) imgs.emplace_back(&leaves[i], std::move(*img));
  }
  Picture out;
  out.w = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(double(psd.width) * k)));
  out.h = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(double(psd.height) * k)));
  if (std::uint64_t(out.w) * out.h * 4 > kMaxAlloc) return corrupt();
  out.pixels.assign(std::size_t(out.w) * out.h * 4, 0);
  for (const auto& [leaf, img] : imgs) paint(out.pixels, out.w, out.h, img, leaf->blend, leaf->opacity);
  return out;
}

}  // namespace psd
