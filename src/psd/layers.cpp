#include "psd/layers.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <emmintrin.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "base/buffer.hpp"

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

// The planes of one block of rows are decoded side by side; a block of about
// this many bytes per plane outweighs the cost of starting its tasks and
// still stays in cache.
constexpr std::int64_t kBlockBytes = 256 << 10;
constexpr std::int64_t kBlockRowsMax = 512;
}  // namespace

// Decodes the part of one layer that meets the scaled canvas, in successive
// rows of the result, so that a caller can take a whole layer or a band of
// rows at a time. Planes are decoded one block of rows at a time, side by
// side, then combined: at scale 1 every source pixel is its own target pixel
// and the result is the source pixels themselves (colour 0 where alpha is
// 0); at smaller scales the alpha-weighted sums of the source pixels that
// meet a target pixel are divided out.
class LayerDecoder {
 public:
  // False when the layer shows nothing at this scale.
  Res<bool> open(const Psd& psd, std::size_t index, double scale);
  // The next n rows of the result (n * w * 4 bytes at dst).
  Res<void> rows(std::int64_t n, std::uint8_t* dst);

  std::int32_t x = 0, y = 0;   // the result's top-left pixel on the scaled canvas
  std::uint32_t w = 0, h = 0;  // the result's size

 private:
  Res<void> read_block(std::int64_t n);
  Res<void> read_plane(int task, std::int64_t n, bool first);
  bool all_exhausted() const;
  void combine_alpha(std::int64_t r, std::uint8_t* out) const;
  void mask_values(const std::uint8_t* mrow, std::uint8_t* dst) const;
  Res<void> identity_rows(std::int64_t n, std::uint8_t* dst) const;
  void accumulate(std::int64_t r);
  void enter_uniform();
  void uniform_run();
  void emit(std::uint8_t* out);
  void release();

  const Psd* psd_ = nullptr;
  const Layer* l_ = nullptr;
  std::int64_t xa_ = 0, xb_ = 0, ya_ = 0, yb_ = 0;  // source columns and rows that reach the result
  std::int64_t ta_ = 0, ua_ = 0;  // first target column and row in the scaled rectangle
  std::int64_t cols_ = 0;         // xb_ - xa_
  std::vector<std::uint32_t> dy_;
  // Source columns feeding each target column form a run, as the column map
  // only grows: segs_[k] .. segs_[k + 1] (relative to xa_) feed target k.
  std::vector<std::int64_t> segs_;
  bool one_to_one_ = false, identity_ = false, narrow_ = true;
  int nplanes_ = 3;

  const ChannelInfo* alpha_c_ = nullptr;
  bool use_mask_ = false;
  std::int64_t mw_ = 0, mh_ = 0, moff_ = 0;
  PlaneReader alpha_r_, mask_r_, colour_r_[3];
  bool has_colour_[3] = {false, false, false};
  // Planes read in order into the block (all of them when scaling; ZIP
  // planes at scale 1, where raw and PackBits rows are read where needed).
  bool seq_[5] = {false, false, false, false, false};

  // The current block: rows of the visible columns of each plane.
  std::int64_t blk_cap_ = 0, blk_n_ = 0, blk_at_ = 0;
  bool started_ = false;
  std::vector<std::uint8_t> ablk_, mblk_, cblk_[3], zeros_;

  std::int64_t ysrc_ = 0;     // next source row
  std::int64_t cur_ = 0;      // target row being accumulated (scaled rectangle coordinates)
  std::int64_t emitted_ = 0;  // rows of the result given so far
  bool final_ = false;        // the last source row has been given

  std::vector<std::uint64_t> asum_, cnt_, csum_[3];
  std::vector<std::uint8_t> arow_;
  bool uniform_ = false;
  std::vector<std::uint64_t> in_sum_, out_sum_;
  std::int64_t in_a_ = 0, in_b_ = 0;
};

Res<bool> LayerDecoder::open(const Psd& psd, std::size_t index, double scale) {
  if (index >= psd.layers.size()) return false;
  const Layer& l = psd.layers[index];
  psd_ = &psd;
  l_ = &l;
  std::int64_t lw = std::int64_t(l.right) - l.left, lh = std::int64_t(l.bottom) - l.top;
  if (lw < 1 || lh < 1 || lw * lh > kMaxPixels || lw > kMaxSide || lh > kMaxSide) return false;

  std::int32_t x0 = sat32(std::floor(double(l.left) * scale));
  std::int32_t y0 = sat32(std::floor(double(l.top) * scale));
  std::int64_t sw = std::max<std::int64_t>(1, std::int64_t(sat32(std::ceil(double(l.right) * scale))) - x0);
  std::int64_t sh = std::max<std::int64_t>(1, std::int64_t(sat32(std::ceil(double(l.bottom) * scale))) - y0);
  std::int64_t cw = sat32(std::ceil(double(psd.width) * scale));
  std::int64_t ch = sat32(std::ceil(double(psd.height) * scale));
  // The visible target rectangle, in the scaled rectangle's own coordinates.
  std::int64_t ta = std::max<std::int64_t>(x0, 0) - x0, tb = std::min<std::int64_t>(x0 + sw, cw) - x0;
  std::int64_t ua = std::max<std::int64_t>(y0, 0) - y0, ub = std::min<std::int64_t>(y0 + sh, ch) - y0;
  if (tb <= ta || ub <= ua) return false;
  std::int64_t vw = tb - ta, vh = ub - ua;
  if (vw * vh * 4 > std::int64_t(kMaxAlloc)) return corrupt();

  std::vector<std::uint32_t> dx;
  try {
    dx = pixel_map(lw, l.left, scale, x0, sw);
    dy_ = pixel_map(lh, l.top, scale, y0, sh);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  auto xr = source_range(dx, ta, tb);
  auto yr = source_range(dy_, ua, ub);
  xa_ = xr.first, xb_ = xr.second, ya_ = yr.first, yb_ = yr.second;
  if (xb_ <= xa_ || yb_ <= ya_) return false;

  auto open_plane = [&](PlaneReader& pr, const ChannelInfo* c, std::uint32_t pw, std::uint32_t ph) -> Res<void> {
    std::span<const std::uint8_t> data;
    if (c) data = psd.channel_data(*c);
    return pr.open(data, pw, ph, psd.is_psb, &psd.budget);
  };
  alpha_c_ = l.channel(-1);
  if (alpha_c_) {
    auto o = open_plane(alpha_r_, alpha_c_, std::uint32_t(lw), std::uint32_t(lh));
    if (!o) return std::unexpected(o.error());
  }
  const ChannelInfo* mask_c = l.channel(-2);
  mw_ = std::int64_t(l.mask_right) - l.mask_left, mh_ = std::int64_t(l.mask_bottom) - l.mask_top;
  moff_ = std::int64_t(l.left) - l.mask_left;
  use_mask_ = mask_c && l.mask_state == 0 && mw_ > 0 && mh_ > 0;
  if (use_mask_) {
    if (mw_ > kMaxSide || mh_ > kMaxSide) return corrupt();
    auto o = open_plane(mask_r_, mask_c, std::uint32_t(mw_), std::uint32_t(mh_));
    if (!o) return std::unexpected(o.error());
  }
  nplanes_ = psd.is_gray ? 1 : 3;
  for (int c = 0; c < nplanes_; ++c) {
    const ChannelInfo* ci = l.channel(static_cast<std::int16_t>(c));
    if (!ci) continue;
    has_colour_[c] = true;
    auto o = open_plane(colour_r_[c], ci, std::uint32_t(lw), std::uint32_t(lh));
    if (!o) return std::unexpected(o.error());
  }

  try {
    segs_.resize(std::size_t(vw) + 1);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  {
    std::int64_t sx = xa_;
    for (std::int64_t k = 0; k <= vw; ++k) {
      while (sx < xb_ && std::int64_t(dx[sx]) - ta < k) ++sx;
      segs_[k] = sx - xa_;
    }
    segs_[vw] = xb_ - xa_;
  }
  std::int64_t widest = 0;
  for (std::int64_t k = 0; k < vw; ++k) widest = std::max(widest, segs_[k + 1] - segs_[k]);
  cols_ = xb_ - xa_;
  one_to_one_ = vw == cols_ && widest == 1;
  // 255 x 255 x 66051 still fits in 32 bits.
  narrow_ = widest <= 66051;
  identity_ = one_to_one_ && yb_ - ya_ == vh;
  for (std::int64_t sy = ya_; identity_ && sy < yb_; ++sy) identity_ = std::int64_t(dy_[sy]) - ua == sy - ya_;

  PlaneReader* planes[5] = {&alpha_r_, &mask_r_, &colour_r_[0], &colour_r_[1], &colour_r_[2]};
  bool present[5] = {alpha_c_ != nullptr, use_mask_, has_colour_[0], has_colour_[1], has_colour_[2]};
  for (int t = 0; t < 5; ++t) {
    if (!present[t]) continue;
    seq_[t] = !identity_ || !planes[t]->random_access();
    if (!seq_[t]) {
      auto r = planes[t]->index_rows();
      if (!r) return std::unexpected(r.error());
    }
  }

  ta_ = ta;
  ua_ = ua;
  x = std::int32_t(x0 + ta);
  y = std::int32_t(y0 + ua);
  w = std::uint32_t(vw);
  h = std::uint32_t(vh);
  blk_cap_ = std::clamp<std::int64_t>(kBlockBytes / cols_, 1, kBlockRowsMax);
  ysrc_ = ya_;
  cur_ = dy_[ya_];
  return true;
}

bool LayerDecoder::all_exhausted() const {
  if (alpha_c_ && !alpha_r_.exhausted()) return false;
  for (int c = 0; c < nplanes_; ++c)
    if (has_colour_[c] && !colour_r_[c].exhausted()) return false;
  return !use_mask_ || mask_r_.exhausted();
}

// Task 0 the transparency plane, 1 the mask, 2 + c colour plane c.
Res<void> LayerDecoder::read_plane(int task, std::int64_t n, bool first) {
  const Layer& l = *l_;
  if (task == 1) {
    // Mask values of the visible columns: the mask row where the mask
    // rectangle has one, the default elsewhere.
    for (std::int64_t r = 0; r < n; ++r) {
      std::uint8_t* dst = mblk_.data() + r * cols_;
      std::int64_t my = ysrc_ + r + l.top - l.mask_top;
      if (my < 0 || my >= mh_) {
        mask_values(nullptr, dst);
        continue;
      }
      if (mask_r_.row() < my) {
        auto s = mask_r_.skip(std::uint32_t(my - mask_r_.row()));
        if (!s) return s;
      }
      auto row = mask_r_.next();
      if (!row) return std::unexpected(row.error());
      mask_values(row->data(), dst);
    }
    return {};
  }
  PlaneReader& pr = task == 0 ? alpha_r_ : colour_r_[task - 2];
  std::uint8_t* out = task == 0 ? ablk_.data() : cblk_[task - 2].data();
  if (first) {
    auto s = pr.skip(std::uint32_t(ya_));
    if (!s) return s;
  }
  for (std::int64_t r = 0; r < n; ++r) {
    auto row = pr.next();
    if (!row) return std::unexpected(row.error());
    std::memcpy(out + r * cols_, row->data() + xa_, std::size_t(cols_));
  }
  return {};
}

// The mask values of the visible columns: the mask row (when there is one)
// where the mask rectangle covers them, the default elsewhere.
void LayerDecoder::mask_values(const std::uint8_t* mrow, std::uint8_t* dst) const {
  std::uint8_t def = l_->mask_default;
  std::int64_t lo = std::clamp<std::int64_t>(-moff_, xa_, xb_), hi = std::clamp<std::int64_t>(mw_ - moff_, xa_, xb_);
  if (!mrow || hi <= lo) {
    std::memset(dst, def, std::size_t(cols_));
    return;
  }
  std::memset(dst, def, std::size_t(lo - xa_));
  std::memcpy(dst + (lo - xa_), mrow + lo + moff_, std::size_t(hi - lo));
  std::memset(dst + (hi - xa_), def, std::size_t(xb_ - hi));
}

Res<void> LayerDecoder::read_block(std::int64_t n) {
  bool first = !started_;
  if (first) {
    started_ = true;
    try {
      std::size_t bytes = std::size_t(blk_cap_ * cols_);
      ablk_.assign(seq_[0] || !alpha_c_ ? bytes : 0, 255);  // stays opaque without a transparency channel
      if (seq_[1]) mblk_.resize(bytes);
      for (int c = 0; c < nplanes_; ++c)
        if (seq_[2 + c]) cblk_[c].resize(bytes);
      zeros_.assign(std::size_t(cols_), 0);
    } catch (const std::bad_alloc&) {
      return corrupt();
    }
  }
  int tasks[5];
  int nt = 0;
  for (int t = 0; t < 5; ++t)
    if (seq_[t]) tasks[nt++] = t;
  Res<void> res[5];
  if (nt == 1) {
    res[0] = read_plane(tasks[0], n, first);
  } else if (nt > 1) {
    tbb::task_group tg;
    for (int t = 1; t < nt; ++t) tg.run([&, t] { res[t] = read_plane(tasks[t], n, first); });
    res[0] = read_plane(tasks[0], n, first);
    tg.wait();
  }
  for (int t = 0; t < nt; ++t)
    if (!res[t]) return res[t];
  blk_n_ = n;
  blk_at_ = 0;
  return {};
}

void LayerDecoder::combine_alpha(std::int64_t r, std::uint8_t* out) const {
  const std::uint8_t* a = ablk_.data() + r * cols_;
  if (!use_mask_) {
    std::memcpy(out, a, std::size_t(cols_));
    return;
  }
  const std::uint8_t* m = mblk_.data() + r * cols_;
  for (std::int64_t k = 0; k < cols_; ++k) out[k] = static_cast<std::uint8_t>((unsigned(a[k]) * m[k] + 127) / 255);
}

namespace {
// One row of RGBA from its planes: alpha (times the mask, when there is
// one, divided by 255 and rounded), and colour 0 where alpha is 0. Sixteen
// pixels at a time: (x * 0x8081) >> 23 is x / 255 for every 16-bit x.
void interleave(const std::uint8_t* c0, const std::uint8_t* c1, const std::uint8_t* c2, const std::uint8_t* a,
                const std::uint8_t* m, std::int64_t n, std::uint8_t* out) {
  std::int64_t k = 0;
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(127), div = _mm_set1_epi16(short(0x8081));
  auto ld = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto st = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  for (; k + 16 <= n; k += 16) {
    __m128i al = ld(a + k);
    if (m) {
      __m128i mv = ld(m + k);
      __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(al, zero), _mm_unpacklo_epi8(mv, zero));
      __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(al, zero), _mm_unpackhi_epi8(mv, zero));
      lo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(lo, round), div), 7);
      hi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(hi, round), div), 7);
      al = _mm_packus_epi16(lo, hi);
    }
    const __m128i clear = _mm_cmpeq_epi8(al, zero);
    const __m128i r = _mm_andnot_si128(clear, ld(c0 + k)), g = _mm_andnot_si128(clear, ld(c1 + k)),
                  b = _mm_andnot_si128(clear, ld(c2 + k));
    const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
    const __m128i ba_lo = _mm_unpacklo_epi8(b, al), ba_hi = _mm_unpackhi_epi8(b, al);
    std::uint8_t* o = out + k * 4;
    st(o, _mm_unpacklo_epi16(rg_lo, ba_lo));
    st(o + 16, _mm_unpackhi_epi16(rg_lo, ba_lo));
    st(o + 32, _mm_unpacklo_epi16(rg_hi, ba_hi));
    st(o + 48, _mm_unpackhi_epi16(rg_hi, ba_hi));
  }
  for (; k < n; ++k) {
    unsigned av = m ? (unsigned(a[k]) * m[k] + 127) / 255 : a[k];
    std::uint32_t v = std::uint32_t(c0[k]) | std::uint32_t(c1[k]) << 8 | std::uint32_t(c2[k]) << 16 | av << 24;
    v = av ? v : 0;
    std::memcpy(out + k * 4, &v, 4);
  }
}

}  // namespace

// At scale 1: the source pixels, with colour 0 where alpha is 0 (what the
// weighted sums come to when each target pixel has one source pixel). Rows
// are made side by side; raw and PackBits rows are decoded where they are
// needed, ZIP rows come from the block.
Res<void> LayerDecoder::identity_rows(std::int64_t n, std::uint8_t* dst) const {
  const Layer& l = *l_;
  const std::size_t lw = std::size_t(std::int64_t(l.right) - l.left);
  const std::int64_t grain = std::max<std::int64_t>(1, (std::int64_t(1) << 16) / cols_);
  std::atomic<bool> failed{false};
  auto body = [&](const tbb::blocked_range<std::int64_t>& range) {
    std::vector<std::uint8_t> arow, mrow, mvals, crow[3];
    for (std::int64_t r = range.begin(); r < range.end() && !failed.load(std::memory_order_relaxed); ++r) {
      std::uint32_t sy = std::uint32_t(ysrc_ + r);
      const std::uint8_t* a = ablk_.data() + (seq_[0] ? r * cols_ : 0);
      if (alpha_c_ && !seq_[0]) {
        arow.resize(lw);
        if (!alpha_r_.row_at(sy, arow.data())) return failed.store(true);
        a = arow.data() + xa_;
      }
      const std::uint8_t* m = nullptr;
      if (use_mask_) {
        if (seq_[1]) {
          m = mblk_.data() + r * cols_;
        } else {
          std::int64_t my = std::int64_t(sy) + l.top - l.mask_top;
          mvals.resize(std::size_t(cols_));
          if (my >= 0 && my < mh_) {
            mrow.resize(std::size_t(mw_));
            if (!mask_r_.row_at(std::uint32_t(my), mrow.data())) return failed.store(true);
            mask_values(mrow.data(), mvals.data());
          } else {
            mask_values(nullptr, mvals.data());
          }
          m = mvals.data();
        }
      }
      const std::uint8_t* plane[3];
      for (int c = 0; c < nplanes_; ++c) {
        if (!has_colour_[c]) {
          plane[c] = zeros_.data();
        } else if (seq_[2 + c]) {
          plane[c] = cblk_[c].data() + r * cols_;
        } else {
          crow[c].resize(lw);
          if (!colour_r_[c].row_at(sy, crow[c].data())) return failed.store(true);
          plane[c] = crow[c].data() + xa_;
        }
      }
      const std::uint8_t* c0 = plane[0];
      const std::uint8_t* c1 = psd_->is_gray ? plane[0] : plane[1];
      const std::uint8_t* c2 = psd_->is_gray ? plane[0] : plane[2];
      interleave(c0, c1, c2, a, m, cols_, dst + r * cols_ * 4);
    }
  };
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, n, grain), body);
  if (failed) return corrupt();
  return {};
}

void LayerDecoder::accumulate(std::int64_t r) {
  std::uint8_t* ar = arow_.data();
  combine_alpha(r, ar);
  const std::int64_t vw = w;
  // A wholly transparent row adds only to the counts.
  if (std::all_of(ar, ar + cols_, [](std::uint8_t a) { return a == 0; })) {
    for (std::int64_t k = 0; k < vw; ++k) cnt_[k] += std::uint64_t(segs_[k + 1] - segs_[k]);
    return;
  }
  if (one_to_one_) {
    for (std::int64_t k = 0; k < vw; ++k) {
      asum_[k] += ar[k];
      cnt_[k] += 1;
    }
  } else {
    for (std::int64_t k = 0; k < vw; ++k) {
      std::uint32_t a = 0;
      for (std::int64_t sx = segs_[k]; sx < segs_[k + 1]; ++sx) a += ar[sx];
      asum_[k] += a;
      cnt_[k] += std::uint64_t(segs_[k + 1] - segs_[k]);
    }
  }
  for (int c = 0; c < nplanes_; ++c) {
    if (!has_colour_[c]) continue;
    const std::uint8_t* v = cblk_[c].data() + r * cols_;
    std::uint64_t* cs = csum_[c].data();
    if (one_to_one_) {
      for (std::int64_t k = 0; k < vw; ++k) cs[k] += std::uint32_t(v[k]) * ar[k];
    } else if (narrow_) {
      for (std::int64_t k = 0; k < vw; ++k) {
        std::uint32_t sum = 0;
        for (std::int64_t sx = segs_[k]; sx < segs_[k + 1]; ++sx) sum += std::uint32_t(v[sx]) * ar[sx];
        cs[k] += sum;
      }
    } else {
      for (std::int64_t k = 0; k < vw; ++k) {
        std::uint64_t sum = 0;
        for (std::int64_t sx = segs_[k]; sx < segs_[k + 1]; ++sx) sum += std::uint64_t(v[sx]) * ar[sx];
        cs[k] += sum;
      }
    }
  }
}

// Once every plane has run out of data the remaining rows hold no colour
// and one alpha value per column (shaped only by the mask's default), so
// they are added per target row instead of per source row: the work then
// follows the data and the output, never just the size a record declares.
void LayerDecoder::enter_uniform() {
  const Layer& l = *l_;
  const std::int64_t vw = w;
  // Alpha of a source column: 255 without a transparency channel, else 0;
  // then the mask (0 inside its rectangle once its data ran out).
  unsigned base = alpha_c_ ? 0 : 255;
  in_sum_.assign(std::size_t(vw), 0);
  out_sum_.assign(std::size_t(vw), 0);
  for (std::int64_t k = 0; k < vw && base; ++k)
    for (std::int64_t sx = segs_[k]; sx < segs_[k + 1]; ++sx) {
      std::int64_t mx = sx + xa_ + moff_;
      unsigned m_in = use_mask_ ? ((mx >= 0 && mx < mw_) ? 0u : l.mask_default) : 255u;
      unsigned m_out = use_mask_ ? l.mask_default : 255u;
      in_sum_[k] += (base * m_in + 127) / 255;
      out_sum_[k] += (base * m_out + 127) / 255;
    }
  // Rows whose mask row lies inside the mask rectangle: [in_a_, in_b_).
  in_a_ = use_mask_ ? std::int64_t(l.mask_top) - l.top : std::numeric_limits<std::int64_t>::min();
  in_b_ = use_mask_ ? in_a_ + mh_ : std::numeric_limits<std::int64_t>::max();
  uniform_ = true;
}

// Adds the source rows that share the current target row.
void LayerDecoder::uniform_run() {
  std::uint32_t t = dy_[ysrc_];
  std::int64_t end = std::upper_bound(dy_.begin() + ysrc_, dy_.begin() + yb_, t) - dy_.begin();
  std::int64_t n = end - ysrc_;
  std::int64_t nin = std::max<std::int64_t>(0, std::min(end, in_b_) - std::max(ysrc_, in_a_));
  for (std::int64_t k = 0; k < std::int64_t(w); ++k) {
    asum_[k] += in_sum_[k] * std::uint64_t(nin) + out_sum_[k] * std::uint64_t(n - nin);
    cnt_[k] += std::uint64_t(segs_[k + 1] - segs_[k]) * std::uint64_t(n);
  }
  ysrc_ = end;
}

void LayerDecoder::emit(std::uint8_t* out) {
  const bool gray = psd_->is_gray;
  for (std::int64_t t = 0; t < std::int64_t(w); ++t) {
    std::uint8_t* p = out + t * 4;
    std::uint64_t a = asum_[t];
    for (int c = 0; c < 3; ++c) p[c] = a ? std::uint8_t(csum_[gray ? 0 : c][t] / a) : 0;
    p[3] = cnt_[t] ? std::uint8_t(a / cnt_[t]) : 0;
  }
  std::fill(asum_.begin(), asum_.end(), 0);
  std::fill(cnt_.begin(), cnt_.end(), 0);
  for (int c = 0; c < nplanes_; ++c) std::fill(csum_[c].begin(), csum_[c].end(), 0);
}

void LayerDecoder::release() {
  for (auto* v : {&ablk_, &mblk_, &cblk_[0], &cblk_[1], &cblk_[2], &zeros_, &arow_}) std::vector<std::uint8_t>().swap(*v);
  for (auto* v : {&asum_, &cnt_, &csum_[0], &csum_[1], &csum_[2], &in_sum_, &out_sum_})
    std::vector<std::uint64_t>().swap(*v);
  std::vector<std::uint32_t>().swap(dy_);
  std::vector<std::int64_t>().swap(segs_);
}

Res<void> LayerDecoder::rows(std::int64_t n, std::uint8_t* dst) {
  const std::int64_t end = std::min<std::int64_t>(h, emitted_ + n);
  const std::size_t row_bytes = std::size_t(w) * 4;
  if (identity_) {
    bool in_order = std::find(std::begin(seq_), std::end(seq_), true) != std::end(seq_);
    while (emitted_ < end) {
      std::int64_t m = in_order ? std::min(blk_cap_, end - emitted_) : end - emitted_;
      if (in_order) {
        auto r = read_block(m);
        if (!r) return r;
      } else if (!started_) {
        started_ = true;
        try {
          if (!alpha_c_) ablk_.assign(std::size_t(cols_), 255);
          zeros_.assign(std::size_t(cols_), 0);
        } catch (const std::bad_alloc&) {
          return corrupt();
        }
      }
      auto ir = identity_rows(m, dst);
      if (!ir) return ir;
      dst += std::size_t(m) * row_bytes;
      emitted_ += m;
      ysrc_ += m;
    }
    if (emitted_ == h) release();
    return {};
  }
  if (asum_.empty()) {
    try {
      asum_.assign(w, 0);
      cnt_.assign(w, 0);
      for (int c = 0; c < nplanes_; ++c) csum_[c].assign(w, 0);
      arow_.assign(std::size_t(cols_), 0);
    } catch (const std::bad_alloc&) {
      return corrupt();
    }
  }
  while (emitted_ < end) {
    // Target rows that no source row reaches stay transparent.
    if (final_ || emitted_ < cur_ - ua_) {
      std::memset(dst, 0, row_bytes);
    } else if (ysrc_ >= yb_) {
      emit(dst);
      final_ = true;
    } else if (std::int64_t(dy_[ysrc_]) != cur_) {
      emit(dst);
      cur_ = dy_[ysrc_];
    } else {
      if (uniform_) {
        uniform_run();
      } else if (blk_at_ < blk_n_) {
        accumulate(blk_at_++);
        ++ysrc_;
      } else if (all_exhausted()) {
        enter_uniform();
      } else {
        auto r = read_block(std::min(blk_cap_, yb_ - ysrc_));
        if (!r) return r;
      }
      continue;
    }
    dst += row_bytes;
    ++emitted_;
  }
  if (emitted_ == h) release();
  return {};
}

Res<std::optional<Img>> decode_layer(const Psd& psd, std::size_t index, double scale,
                                     std::vector<std::uint8_t>* reuse) {
  LayerDecoder d;
  auto o = d.open(psd, index, scale);
  if (!o) return std::unexpected(o.error());
  if (!*o) return std::optional<Img>();
  Img img;
  img.w = d.w;
  img.h = d.h;
  img.x = d.x;
  img.y = d.y;
  try {
    const std::size_t n = std::size_t(d.w) * d.h * 4;
    if (reuse && reuse->capacity() >= n) {
      // Every byte of the result is written below, so a buffer given back
      // is not cleared first: only the part it grows by is.
      img.pixels = std::move(*reuse);
      img.pixels.resize(n);
    } else {
      base::zeroed(img.pixels, n);
    }
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  auto r = d.rows(d.h, img.pixels.data());
  if (!r) return std::unexpected(r.error());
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

Res<void> check_pass(const Psd& psd, double scale) {
  (void)scale;  // rows are counted in the document's own coordinates
  const std::uint64_t limit = psd.budget.limit();
  std::uint64_t work = 0;
  for (const Leaf& leaf : visible_leaves(psd)) {
    const Layer& l = psd.layers[leaf.index];
    std::int64_t lw = std::int64_t(l.right) - l.left, lh = std::int64_t(l.bottom) - l.top;
    if (lw < 1 || lh < 1 || lw * lh > kMaxPixels || lw > kMaxSide || lh > kMaxSide) continue;
    if (l.right <= 0 || l.bottom <= 0 || l.left >= std::int64_t(psd.width) || l.top >= std::int64_t(psd.height))
      continue;
    // Every source row above the canvas's bottom edge reaches the result,
    // and a ZIP plane streams only in order.
    const std::uint64_t rows = std::uint64_t(std::min<std::int64_t>(lh, std::int64_t(psd.height) - l.top));
    for (std::int16_t id : {std::int16_t(-1), std::int16_t(0), std::int16_t(1), std::int16_t(2)}) {
      if (id > 0 && psd.is_gray) break;
      const ChannelInfo* c = l.channel(id);
      if (!c || c->length < 4) continue;
      auto data = psd.channel_data(*c);
      int comp = (data[0] << 8) | data[1];
      if (comp != 2 && comp != 3) continue;
      const std::uint64_t stored = std::uint64_t(c->length) - 2;
      const std::uint64_t held = std::min(std::uint64_t(lw) * rows, stored * kDeflateMaxRatio);
      work += kZipRowCost * held;
      if (work > limit) return corrupt();
    }
  }
  return {};
}

Res<std::optional<Img>> LeafStream::decode(std::size_t index, bool keep_base) {
  if (!fits_) return std::unexpected(fits_.error());
  if (!reserved_) {
    // The first result's buffer is made large enough for the largest
    // layer of the pass, so that recycling it serves every later layer:
    // layers often grow one after the other, and each fresh buffer would
    // cost its pages handed out and cleared once more. Pages are only
    // taken as results fill them.
    reserved_ = true;
    const double cw = std::ceil(double(psd_.width) * scale_), ch = std::ceil(double(psd_.height) * scale_);
    double largest = 0;
    for (const Leaf& leaf : visible_leaves(psd_)) {
      const Layer& l = psd_.layers[leaf.index];
      const double w = std::min(double(std::int64_t(l.right) - l.left) * scale_ + 2, cw);
      const double h = std::min(double(std::int64_t(l.bottom) - l.top) * scale_ + 2, ch);
      if (w > 0 && h > 0) largest = std::max(largest, w * h * 4);
    }
    const std::size_t want = std::size_t(std::min(largest, double(kMaxAlloc)));
    if (spare_.capacity() < want) {
      try {
        std::vector<std::uint8_t> fresh;
        fresh.reserve(want);
        spare_ = std::move(fresh);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  auto d = decode_layer(psd_, index, scale_, &spare_);
  if (!d) return d;
  return place(index, keep_base, std::move(*d), &spare_);
}

std::optional<Img> LeafStream::place(std::size_t index, bool keep_base, std::optional<Img> decoded,
                                     std::vector<std::uint8_t>* dropped) {
  // A result that shows nothing gives its buffer back, when asked to.
  auto drop = [&](std::optional<Img>& img) {
    if (dropped && img && img->pixels.capacity() > dropped->capacity()) *dropped = std::move(img->pixels);
    img.reset();
  };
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
          drop(img);
          break;
        }
        // Outside the base every alpha becomes 0; inside, alpha times the
        // base's alpha.
        const BaseAlpha& base = *base_;
        const std::int64_t bx0 = std::int64_t(base.x) - img->x, by0 = std::int64_t(base.y) - img->y;
        const std::int64_t xa = std::clamp<std::int64_t>(bx0, 0, img->w),
                           xb = std::clamp<std::int64_t>(bx0 + base.w, 0, img->w);
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, img->h, 64), [&](const auto& range) {
          for (std::uint32_t y = range.begin(); y < range.end(); ++y) {
            std::uint8_t* row = img->pixels.data() + std::size_t(y) * img->w * 4;
            const std::int64_t by = std::int64_t(y) - by0;
            const bool inside = by >= 0 && by < std::int64_t(base.h) && xb > xa;
            const std::int64_t a0 = inside ? xa : img->w, a1 = inside ? xb : img->w;
            for (std::int64_t x = 0; x < a0; ++x) row[x * 4 + 3] = 0;
            if (inside) {
              const std::uint8_t* c = base.alpha.data() + std::size_t(by) * base.w + std::size_t(a0 - bx0);
              for (std::int64_t x = a0; x < a1; ++x) {
                std::uint8_t& a = row[x * 4 + 3];
                a = static_cast<std::uint8_t>((unsigned(c[x - a0]) * a + 127) / 255);
              }
            }
            for (std::int64_t x = a1; x < std::int64_t(img->w); ++x) row[x * 4 + 3] = 0;
          }
        });
        break;
      }
    }
  } else {
    has_base_ = true;
    base_index_ = index;
    if (keep_base && img) {
      // The layers clipped to this one need only its alpha.
      BaseAlpha b;
      b.x = img->x, b.y = img->y, b.w = img->w, b.h = img->h;
      // Every value is written below: the last base's buffer serves again.
      if (base_) alpha_spare_ = std::move(base_->alpha);
      b.alpha = std::move(alpha_spare_);
      b.alpha.resize(std::size_t(img->w) * img->h);
      const std::uint8_t* px = img->pixels.data();
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, b.alpha.size(), 1 << 16), [&](const auto& range) {
        for (std::size_t k = range.begin(); k < range.end(); ++k) b.alpha[k] = px[k * 4 + 3];
      });
      base_ = std::move(b);
    } else {
      if (base_) alpha_spare_ = std::move(base_->alpha);
      base_.reset();
    }
  }
  if (img) {
    bool any = false;
    for (std::size_t i = 3; i < img->pixels.size(); i += 4)
      if (img->pixels[i]) {
        any = true;
        break;
      }
    if (!any) drop(img);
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

// byte / 255 as a float, the same value the division gives, looked up.
struct UnitTable {
  float v[256];
  UnitTable() {
    for (int i = 0; i < 256; ++i) v[i] = float(i) / 255.0f;
  }
};
const UnitTable kUnit;

// One run of n source pixels over n canvas pixels; the mode is a template
// argument so that the per-pixel work carries no switch.
template <BlendMode M>
void paint_run_as(std::uint8_t* c, const std::uint8_t* s, std::size_t n, float opacity) {
  const float* unit = kUnit.v;
  for (std::size_t j = 0; j < n; ++j, c += 4, s += 4) {
    float as = unit[s[3]] * opacity;
    if (as <= 0) continue;
    float ab = unit[c[3]];
    float ao = (1 - as) * ab + as;
    float den = std::max(ao, 0.000001f);
    for (int k = 0; k < 3; ++k) {
      float cs = unit[s[k]], cb = unit[c[k]];
      float b = blend1(M, cb, cs);
      float v = (cb * ab * (1 - as) + (b * ab + (1 - ab) * cs) * as) / den;
      c[k] = to_byte(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    }
    c[3] = to_byte(ao * 255.0f);
  }
}

void paint_run(std::uint8_t* c, const std::uint8_t* s, std::size_t n, BlendMode m, float opacity) {
  switch (m) {
    case BlendMode::Normal:
    case BlendMode::Color:
    case BlendMode::Saturation: return paint_run_as<BlendMode::Normal>(c, s, n, opacity);
    case BlendMode::Multiply: return paint_run_as<BlendMode::Multiply>(c, s, n, opacity);
    case BlendMode::Screen: return paint_run_as<BlendMode::Screen>(c, s, n, opacity);
    case BlendMode::Darken: return paint_run_as<BlendMode::Darken>(c, s, n, opacity);
    case BlendMode::Lighten: return paint_run_as<BlendMode::Lighten>(c, s, n, opacity);
    case BlendMode::Overlay: return paint_run_as<BlendMode::Overlay>(c, s, n, opacity);
    case BlendMode::SoftLight: return paint_run_as<BlendMode::SoftLight>(c, s, n, opacity);
    case BlendMode::HardLight: return paint_run_as<BlendMode::HardLight>(c, s, n, opacity);
  }
}
}  // namespace

void paint(std::vector<std::uint8_t>& canvas, std::uint32_t W, std::uint32_t H, const Img& img, BlendMode blend,
           float opacity) {
  if (canvas.size() < std::size_t(W) * H * 4) return;
  std::int64_t j0 = std::max<std::int64_t>(0, -std::int64_t(img.x));
  std::int64_t j1 = std::min<std::int64_t>(img.w, std::int64_t(W) - img.x);
  if (j1 <= j0) return;
  for (std::uint32_t i = 0; i < img.h; ++i) {
    std::int64_t cy = std::int64_t(img.y) + i;
    if (cy < 0 || cy >= H) continue;
    paint_run(canvas.data() + (std::size_t(cy) * W + std::size_t(img.x + j0)) * 4,
              img.pixels.data() + (std::size_t(i) * img.w + std::size_t(j0)) * 4, std::size_t(j1 - j0), blend,
              opacity);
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
  // Every row read has its length entry (packed) or at least one byte
  // (raw) in the file: a height the file cannot hold is refused before
  // the row tables below are sized by it and the rows are walked. Without
  // a channel there is no picture.
  if (nch == 0 || std::uint64_t(nch) * H > (d.size() - pos) / (comp == 1 ? entry : 1)) return std::nullopt;
  // Where each row of each channel read starts, and its length: rows are
  // then read in any order, so target rows are made side by side.
  std::vector<std::uint64_t> at, len;
  try {
    at.resize(std::size_t(nch) * H);
    len.resize(std::size_t(nch) * H);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (comp == 1) {
    std::uint64_t tsize = std::uint64_t(psd.channels) * H * entry;
    if (tsize > d.size() - pos) return std::nullopt;
    std::uint64_t p = pos + tsize;
    std::uint64_t bytes = 0;
    for (std::uint64_t i = 0; i < std::uint64_t(nch) * H; ++i) {
      std::uint64_t e = pos + i * entry;
      std::uint64_t n = entry == 4 ? (std::uint64_t(d[e]) << 24 | std::uint64_t(d[e + 1]) << 16 |
                                      std::uint64_t(d[e + 2]) << 8 | d[e + 3])
                                   : (std::uint64_t(d[e]) << 8 | d[e + 1]);
      // A row that does not fit in the file makes the image unreadable.
      if (n > d.size() - p) return std::nullopt;
      at[i] = p;
      len[i] = n;
      p += n;
      bytes += n;
    }
    // PackBits turns two bytes into at most 128 pixels: rows that claim
    // more than their bytes can hold are damaged, and reading them would
    // cost time in proportion to the claim instead of the data.
    if ((bytes + 2) * 64 < W * H * nch) return std::nullopt;
  } else {
    if (W * H * nch > d.size() - pos) return std::nullopt;
    for (std::uint64_t i = 0; i < std::uint64_t(nch) * H; ++i) at[i] = pos + i * W, len[i] = W;
  }
  // Which output components take each channel read.
  int targets[4][3];
  int nt[4] = {0, 0, 0, 0};
  for (std::uint32_t c = 0; c < nch; ++c) {
    if (psd.is_gray) {
      if (c == 0) targets[c][nt[c]++] = 0, targets[c][nt[c]++] = 1, targets[c][nt[c]++] = 2;
      if (c == 1 && has_alpha) targets[c][nt[c]++] = 3;
    } else {
      if (c < 3) targets[c][nt[c]++] = int(c);
      if (c == 3 && has_alpha) targets[c][nt[c]++] = 3;
    }
  }
  std::vector<std::uint32_t> tx(W);
  for (std::uint64_t x = 0; x < W; ++x) tx[x] = std::uint32_t(std::min(x * tw / W, tw - 1));
  // Source rows [first[t], first[t + 1]) reduce into target row t.
  std::vector<std::uint64_t> first(th + 1, H);
  for (std::uint64_t y = H; y-- > 0;) first[std::min(y * th / H, th - 1)] = y;
  for (std::uint64_t t = th; t-- > 0;) first[t] = std::min(first[t], first[t + 1]);
  Picture out;
  out.w = std::uint32_t(tw);
  out.h = std::uint32_t(th);
  out.pixels.resize(tw * th * 4);
  tbb::parallel_for(std::uint64_t(0), th, [&](std::uint64_t t) {
    std::vector<std::uint32_t> sum(tw * 4, 0), count(tw, 0);
    std::vector<std::uint8_t> row;
    row.reserve(W);
    for (std::uint32_t c = 0; c < nch; ++c)
      for (std::uint64_t y = first[t]; y < first[t + 1]; ++y) {
        std::size_t i = std::size_t(c) * H + y;
        const std::uint8_t* src = d.data() + at[i];
        if (comp == 1) {
          row.clear();
          packbits(std::span<const std::uint8_t>(src, len[i]), row, W);
          src = row.data();
        }
        for (int k2 = 0; k2 < nt[c]; ++k2) {
          std::uint32_t* s = sum.data() + targets[c][k2];
          for (std::uint64_t x = 0; x < W; ++x) s[std::size_t(tx[x]) * 4] += src[x];
        }
        if (c == 0)
          for (std::uint64_t x = 0; x < W; ++x) count[tx[x]] += 1;
      }
    std::uint8_t* o = out.pixels.data() + t * tw * 4;
    for (std::uint64_t x = 0; x < tw; ++x) {
      std::uint32_t n = std::max<std::uint32_t>(count[x], 1);
      for (int c = 0; c < 3; ++c) o[x * 4 + c] = std::uint8_t(sum[x * 4 + c] / n);
      o[x * 4 + 3] = has_alpha ? std::uint8_t(sum[x * 4 + 3] / n) : 255;
    }
  });
  bool uniform = true;
  for (std::size_t i = 4; i < out.pixels.size() && uniform; i += 4)
    uniform = std::memcmp(out.pixels.data(), out.pixels.data() + i, 4) == 0;
  if (uniform) return std::nullopt;
  return out;
}

// The canvas is drawn from the layers in bands of rows: every layer gives
// the rows of the band it meets (the layers side by side), the clipped ones
// are cut by their base's rows, then the band's canvas rows are painted
// side by side, each in layer order. Only the part of each layer that meets
// the canvas is ever decoded, and no layer is held whole, so a full-size
// composite needs the canvas and one band of every layer.
Res<Picture> composite_layers(const Psd& psd, double k, std::uint64_t band_bytes) {
  Picture out;
  out.w = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(double(psd.width) * k)));
  out.h = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(double(psd.height) * k)));
  if (std::uint64_t(out.w) * out.h * 4 > kMaxAlloc) return corrupt();
  if (auto fits = check_pass(psd, k); !fits) return std::unexpected(fits.error());
  psd.budget.restart();
  auto leaves = visible_leaves(psd);
  const std::size_t n = leaves.size();
  std::unique_ptr<LayerDecoder[]> dec(new LayerDecoder[n]);
  std::vector<char> shows(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    auto o = dec[i].open(psd, leaves[i].index, k);
    if (!o) return std::unexpected(o.error());
    shows[i] = *o;
  }
  // Clipping, settled in list order the way a LeafStream settles it: whether
  // a layer shows is known before decoding, so the base each clipped layer
  // uses (or that it shows nothing) is too. A layer that shows nothing is
  // still decoded, for its errors.
  std::vector<std::ptrdiff_t> base(n, -1);
  std::vector<char> dropped(n, 0);
  {
    bool cached = false;
    std::size_t cache_index = 0;
    std::ptrdiff_t cache_leaf = -1;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t idx = leaves[i].index;
      const Layer& l = psd.layers[idx];
      if (l.clipping) {
        if (!shows[i]) continue;
        for (std::size_t j = idx; j-- > 0;) {
          const Layer& b = psd.layers[j];
          if (b.section != 0) break;
          if (b.clipping) continue;
          if (cached && cache_index == j && cache_leaf >= 0)
            base[i] = cache_leaf;
          else
            dropped[i] = 1;
          break;
        }
      } else {
        bool keep = i + 1 < n && psd.layers[leaves[i + 1].index].clipping;
        cached = true;
        cache_index = idx;
        cache_leaf = keep && shows[i] ? std::ptrdiff_t(i) : -1;
      }
    }
  }
  std::uint64_t row_bytes = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (shows[i]) row_bytes += std::uint64_t(dec[i].w) * 4;
  const std::int64_t H = out.h, W = out.w;
  const std::uint64_t fit = band_bytes / std::max<std::uint64_t>(row_bytes, 1);
  const std::int64_t band = std::clamp<std::int64_t>(std::int64_t(std::min<std::uint64_t>(fit, std::uint64_t(H))), 1, H);
  try {
    base::zeroed(out.pixels, std::size_t(W) * H * 4);
  } catch (const std::bad_alloc&) {
    return corrupt();
  }
  std::vector<std::vector<std::uint8_t>> buf(n);
  std::vector<std::int64_t> top(n, 0), rows(n, 0);
  std::vector<Res<void>> res(n);
  for (std::int64_t y0 = 0; y0 < H; y0 += band) {
    std::int64_t y1 = std::min(H, y0 + band);
    tbb::parallel_for(std::size_t(0), n, [&](std::size_t i) {
      rows[i] = 0;
      if (!shows[i]) return;
      const LayerDecoder& d = dec[i];
      std::int64_t a = std::max<std::int64_t>(y0, d.y), b = std::min<std::int64_t>(y1, std::int64_t(d.y) + d.h);
      if (b <= a) return;
      try {
        buf[i].resize(std::size_t(b - a) * d.w * 4);
      } catch (const std::bad_alloc&) {
        res[i] = corrupt();
        return;
      }
      res[i] = dec[i].rows(b - a, buf[i].data());
      top[i] = a;
      rows[i] = b - a;
    });
    for (auto& r : res)
      if (!r) return std::unexpected(r.error());
    tbb::parallel_for(std::size_t(0), n, [&](std::size_t i) {
      if (base[i] < 0 || !rows[i]) return;
      const LayerDecoder &d = dec[i], &bd = dec[base[i]];
      std::size_t b = std::size_t(base[i]);
      for (std::int64_t r = 0; r < rows[i]; ++r) {
        std::int64_t cy = top[i] + r;
        std::uint8_t* px = buf[i].data() + std::size_t(r) * d.w * 4;
        bool in_rows = rows[b] && cy >= top[b] && cy < top[b] + rows[b];
        const std::uint8_t* brow = in_rows ? buf[b].data() + std::size_t(cy - top[b]) * bd.w * 4 : nullptr;
        for (std::uint32_t x = 0; x < d.w; ++x) {
          std::int64_t bx = std::int64_t(d.x) + x - bd.x;
          unsigned c = (brow && bx >= 0 && bx < std::int64_t(bd.w)) ? brow[std::size_t(bx) * 4 + 3] : 0;
          std::uint8_t& a = px[std::size_t(x) * 4 + 3];
          a = static_cast<std::uint8_t>((c * a + 127) / 255);
        }
      }
    });
    tbb::parallel_for(y0, y1, [&](std::int64_t cy) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!rows[i] || dropped[i] || cy < top[i] || cy >= top[i] + rows[i]) continue;
        const LayerDecoder& d = dec[i];
        paint_run(out.pixels.data() + (std::size_t(cy) * W + std::size_t(d.x)) * 4,
                  buf[i].data() + std::size_t(cy - top[i]) * d.w * 4, d.w, leaves[i].blend, leaves[i].opacity);
      }
    });
    for (std::size_t i = 0; i < n; ++i)
      if (shows[i] && std::int64_t(dec[i].y) + dec[i].h <= y1) std::vector<std::uint8_t>().swap(buf[i]);
  }
  return out;
}

Res<Picture> preview(const Psd& psd, std::uint32_t max_side) {
  double k = std::min(double(max_side) / double(std::max(psd.width, psd.height)), 1.0);
  if (auto m = merged_preview(psd, k)) return std::move(*m);
  return composite_layers(psd, k);
}

}  // namespace psd
