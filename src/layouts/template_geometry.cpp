/*
 * Turns decoded rasters into photo-frame boxes and answers the pixel questions that place art and
 * text. The main path starts with alpha_of or union_alpha, which make an alpha mask; slot_boxes
 * then thresholds it, tries one rotated rectangle through moments and fold_angle, and otherwise
 * cleans it with open_plane and may split it with components. The functions share no state, and of
 * the public ones only open_plane changes its argument. Buffers are indexed straight from w and h,
 * so a raster must hold w * h * 4 bytes and a mask w * h.
 */
#include "layouts/template_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace layouts {

namespace {

constexpr double kPi = std::numbers::pi;

// The box of a pixel rectangle of the mask, shifted to the canvas, in
// fractions, cut to the canvas.
// Sizes are taken in pixels before dividing, so a frame of exactly 4 % is
// 0.04 and not a hair more.
NBox rect_box(double px0, double py0, double px1, double py1, double Ws, double Hs) {
  // The far edge is clamped from the near edge upwards, so a rectangle wholly off the canvas gets
  // size 0 and never a negative one: px0 = -50 and px1 = -10 both become 0. Ws and Hs must be
  // above zero, as they divide.
  NBox b;
  double x0 = std::clamp(px0, 0.0, Ws), y0 = std::clamp(py0, 0.0, Hs);
  double x1 = std::clamp(px1, x0, Ws), y1 = std::clamp(py1, y0, Hs);
  b.x = x0 / Ws;
  b.y = y0 / Hs;
  b.w = (x1 - x0) / Ws;
  b.h = (y1 - y0) / Hs;
  return b;
}

NBox mask_rect_box(const AlphaMask& m, double Ws, double Hs) {
  // The origin is made a double before the size is added. In integers, int32 plus uint32 is
  // unsigned, so an origin of -10 plus a width of 5 would wrap to a huge number.
  return rect_box(m.ox, m.oy, double(m.ox) + m.w, double(m.oy) + m.h, Ws, Hs);
}

// Erosion (all set, window inside the line) or dilation (any set, window cut
// at the ends) of every row.
void rows_pass(std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t h, int r, bool erode) {
  // pre[x] is the sum of the row before x, so any window costs one subtraction whatever r is, and
  // the row can be overwritten in place because later pixels read pre, not row. With r = 1 and the
  // row 0 1 1 1 0, erosion keeps only the middle pixel, where pre[4] - pre[1] = 3 = full. The
  // plane must hold only 0 and 1, or the comparison with full fails.
  std::vector<std::uint32_t> pre(w + 1);
  const std::uint32_t full = 2u * std::uint32_t(r) + 1u;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = p.data() + std::size_t(y) * w;
    pre[0] = 0;
    for (std::uint32_t x = 0; x < w; ++x) pre[x + 1] = pre[x] + row[x];
    for (std::uint32_t x = 0; x < w; ++x) {
      if (erode) {
        bool inside = x >= std::uint32_t(r) && std::uint64_t(x) + r < w;
        row[x] = inside && pre[x + r + 1] - pre[x - r] == full ? 1 : 0;
      } else {
        // Near an end the window is shortened instead of rejected, so dilation can grow a shape
        // back up to the border.
        std::uint32_t lo = x >= std::uint32_t(r) ? x - r : 0;
        std::uint32_t hi = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(x) + r + 1, w));
        row[x] = pre[hi] - pre[lo] > 0 ? 1 : 0;
      }
    }
  }
}

// The same along columns, with running counts per column so the plane is
// read row by row.
void cols_pass(std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t h, int r, bool erode) {
  // Results go to a second plane because the row that leaves the window must be subtracted with
  // its original values, and by then its result has already been written.
  std::vector<std::uint8_t> out(p.size());
  std::vector<std::uint32_t> cnt(w, 0);
  const std::uint32_t full = 2u * std::uint32_t(r) + 1u;
  auto add_row = [&](std::int64_t y, int sign) {
    // Rows outside the plane count as empty, so callers can slide the window past both ends
    // without checks of their own.
    if (y < 0 || y >= std::int64_t(h)) return;
    const std::uint8_t* row = p.data() + std::size_t(y) * w;
    // Subtraction adds the unsigned negative, which wraps by definition and brings the count back
    // to the exact value, since a row is only removed after it was added.
    for (std::uint32_t x = 0; x < w; ++x) cnt[x] += sign > 0 ? row[x] : -std::uint32_t(row[x]);
  };
  // Fills the window of row 0, which is rows 0 to r. From here on cnt[x] holds the set pixels of
  // column x in rows y - r to y + r.
  for (std::int64_t y = 0; y <= r && y < std::int64_t(h); ++y) add_row(y, 1);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* o = out.data() + std::size_t(y) * w;
    bool inside = y >= std::uint32_t(r) && std::uint64_t(y) + r < h;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (erode)
        o[x] = inside && cnt[x] == full ? 1 : 0;
      else
        o[x] = cnt[x] > 0 ? 1 : 0;
    }
    // Moves the window on to row y + 1: row y + r + 1 enters and row y - r leaves. This must
    // follow the output loop, which still needs the window of row y.
    add_row(std::int64_t(y) + r + 1, 1);
    add_row(std::int64_t(y) - r, -1);
  }
  p.swap(out);
}

}  // namespace

// Scales the canvas down to a longer side of 6000 at most and derives the opening radius from the
// original size, then scales it too. A 12000 x 8000 canvas gives s = 0.5, Ws = 6000, Hs = 4000;
// the radius base 18 is capped at 12 and halved to 6. Ws and Hs may be fractional and are what
// boxes are divided by, while cw and ch are rounded up to whole pixels. An empty canvas keeps
// scale 1 and a 1 x 1 working size.
WorkScale working_scale(std::uint32_t W, std::uint32_t H) {
  WorkScale ws;
  ws.W = W;
  ws.H = H;
  double longer = std::max(ws.W, ws.H);
  ws.s = longer > 0 ? std::min(6000.0 / longer, 1.0) : 1.0;
  ws.Ws = ws.W * ws.s;
  ws.Hs = ws.H * ws.s;
  ws.cw = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(ws.Ws)));
  ws.ch = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(ws.Hs)));
  double base = std::clamp(std::round(longer * 0.0015), 2.0, 12.0);
  ws.radius = std::max(1, int(std::round(base * ws.s)));
  return ws;
}

double round_to(double v, int n) {
  double f = std::pow(10.0, n);
  return std::round(v * f) / f;
}

// A rectangle looks the same after a quarter turn, so only the tilt from the nearest axis is kept:
// 80 becomes -10, and 45 becomes -45. fmod keeps the sign of its input, hence the added 90: for
// -50 it gives -5, then 85, then 40.
double fold_angle(double theta) {
  double a = std::fmod(theta + 45.0, 90.0);
  if (a < 0) a += 90.0;
  return a - 45.0;
}

// Takes two passes, because the central sums need the finished centroid. Coordinates are pixel
// indexes, not pixel centres, and the second-order sums are not divided by n; slot_boxes only uses
// their ratio, where the factor cancels.
Moments moments(const std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h) {
  Moments m;
  double sx = 0, sy = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = plane.data() + std::size_t(y) * w;
    std::uint64_t rn = 0;
    double rsx = 0;
    for (std::uint32_t x = 0; x < w; ++x)
      if (row[x]) {
        ++rn;
        rsx += x;
      }
    m.n += rn;
    sx += rsx;
    sy += double(rn) * y;
  }
  // An empty plane returns all zeros and avoids dividing by zero.
  if (m.n == 0) return m;
  m.cx = sx / double(m.n);
  m.cy = sy / double(m.n);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = plane.data() + std::size_t(y) * w;
    double dy = y - m.cy;
    for (std::uint32_t x = 0; x < w; ++x)
      if (row[x]) {
        double dx = x - m.cx;
        m.sxx += dx * dx;
        m.syy += dy * dy;
        m.sxy += dx * dy;
      }
  }
  return m;
}

void open_plane(std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h, int r) {
  if (w == 0 || h == 0) return;
  // A square window splits into a row pass and a column pass, but both erosions must come before
  // the dilations. Parts narrower than 2r + 1 pixels vanish in the erosion and leave nothing to
  // grow back, while larger parts return to about their old extent.
  rows_pass(plane, w, h, r, true);
  cols_pass(plane, w, h, r, true);
  rows_pass(plane, w, h, r, false);
  cols_pass(plane, w, h, r, false);
}

std::vector<Component> components(const std::vector<std::uint8_t>& plane, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t cell) {
  std::vector<Component> out;
  if (w == 0 || h == 0 || cell == 0) return out;
  // Rounds up so a partial cell at the right or bottom edge is still sampled: w = 10 with cell = 4
  // gives 3 columns, read at x = 0, 4 and 8. Each cell is judged by its top-left pixel alone.
  std::uint32_t gw = (w + cell - 1) / cell, gh = (h + cell - 1) / cell;
  std::vector<std::uint8_t> g(std::size_t(gw) * gh);
  for (std::uint32_t gy = 0; gy < gh; ++gy)
    for (std::uint32_t gx = 0; gx < gw; ++gx)
      g[std::size_t(gy) * gw + gx] = plane[std::size_t(gy) * cell * w + std::size_t(gx) * cell];
  std::vector<std::uint8_t> seen(g.size(), 0);
  std::deque<std::size_t> q;
  for (std::size_t start = 0; start < g.size(); ++start) {
    if (!g[start] || seen[start]) continue;
    std::uint32_t minx = gw, miny = gh, maxx = 0, maxy = 0;
    std::uint64_t count = 0;
    // Cells are marked when queued, not when taken out, so none can enter the queue twice and be
    // counted twice.
    seen[start] = 1;
    q.push_back(start);
    while (!q.empty()) {
      std::size_t i = q.front();
      q.pop_front();
      std::uint32_t cx = std::uint32_t(i % gw), cy = std::uint32_t(i / gw);
      ++count;
      minx = std::min(minx, cx);
      maxx = std::max(maxx, cx);
      miny = std::min(miny, cy);
      maxy = std::max(maxy, cy);
      auto visit = [&](std::size_t j) {
        if (g[j] && !seen[j]) {
          seen[j] = 1;
          q.push_back(j);
        }
      };
      // The column checks stop a step left or right from running into the neighbouring row of the
      // flat grid.
      if (cx > 0) visit(i - 1);
      if (cx + 1 < gw) visit(i + 1);
      if (cy > 0) visit(i - gw);
      if (cy + 1 < gh) visit(i + gw);
    }
    Component c;
    c.x0 = minx * cell;
    c.y0 = miny * cell;
    // The last cell may reach past the plane, so the end is cut: column 2 with cell 4 would end at
    // 12 in a plane 10 wide and becomes 10. The area below still counts whole cells.
    c.x1 = std::min<std::uint64_t>(std::uint64_t(maxx + 1) * cell, w);
    c.y1 = std::min<std::uint64_t>(std::uint64_t(maxy + 1) * cell, h);
    c.area = count * std::uint64_t(cell) * cell;
    out.push_back(c);
  }
  return out;
}

// Returns at least one box on every path. A tilted, well-filled rectangle gives one box with a
// rotation; anything else gives upright boxes, with a mask where the shape does not fill its box.
std::vector<NBox> slot_boxes(const AlphaMask& m, int r, bool split, double Ws, double Hs) {
  const std::uint32_t mw = m.w, mh = m.h;
  std::vector<std::uint8_t> B(m.a.size());
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < m.a.size(); ++i) {
    B[i] = m.a[i] >= 129 ? 1 : 0;
    n += B[i];
  }
  // With no pixel at 129 or more there is no shape to measure, so the whole mask rectangle is the
  // frame.
  if (n == 0) return {mask_rect_box(m, Ws, Hs)};

  if (n >= 50) {
    Moments mo = moments(B, mw, mh);
    // Direction of the principal axis from the second moments, in degrees. Tilts of 2 degrees or
    // less are treated as upright and go on to the opening below.
    double theta = 0.5 * std::atan2(2.0 * mo.sxy, mo.sxx - mo.syy) * 180.0 / kPi;
    double a = fold_angle(theta);
    if (std::abs(a) > 2) {
      double ar = a * kPi / 180.0, ca = std::cos(ar), sa = std::sin(ar);
      double umin = std::numeric_limits<double>::infinity(), umax = -umin, vmin = umin, vmax = -umin;
      for (std::uint32_t y = 0; y < mh; ++y) {
        const std::uint8_t* row = B.data() + std::size_t(y) * mw;
        double dy = y - mo.cy;
        for (std::uint32_t x = 0; x < mw; ++x)
          if (row[x]) {
            double dx = x - mo.cx;
            // Projects each set pixel on the tilted axes to find the extent along each. The fill
            // test then compares the pixel count with that tilted rectangle: a true rectangle
            // fills nearly all of it, while an ellipse fills about 0.785 and is turned down.
            double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
            umin = std::min(umin, u);
            umax = std::max(umax, u);
            vmin = std::min(vmin, v);
            vmax = std::max(vmax, v);
          }
      }
      double eu = umax - umin, ev = vmax - vmin;
      if (eu >= 2 && ev >= 2 && double(n) / (eu * ev) >= 0.985) {
        NBox b;
        // The box is stored unrotated around the centroid, with rot to be applied about its
        // centre. Unlike rect_box, it is not cut to the canvas.
        b.x = (mo.cx + m.ox - eu / 2) / Ws;
        b.y = (mo.cy + m.oy - ev / 2) / Hs;
        b.w = eu / Ws;
        b.h = ev / Hs;
        b.rot = round_to(a, 2);
        return {b};
      }
    }
  }

  // The opening works on a copy and removes thin lines and specks, so they neither widen the
  // bounds nor join separate frames.
  std::vector<std::uint8_t> O = B;
  open_plane(O, mw, mh, r);
  std::uint32_t minx = mw, miny = mh, maxx = 0, maxy = 0;
  bool any = false;
  for (std::uint32_t y = 0; y < mh; ++y) {
    const std::uint8_t* row = O.data() + std::size_t(y) * mw;
    for (std::uint32_t x = 0; x < mw; ++x)
      if (row[x]) {
        any = true;
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
      }
  }
  if (!any) return {mask_rect_box(m, Ws, Hs)};

  std::vector<NBox> boxes;
  if (split) {
    // Keeps the sampling grid to at most 400 cells a side: a longer side of 1000 gives cell 3 and
    // 334 cells.
    std::uint32_t cell = std::max<std::uint32_t>(1, (std::max(mw, mh) + 399) / 400);
    std::vector<NBox> parts;
    int retained = 0;
    for (const Component& c : components(O, mw, mh, cell)) {
      // Pieces below 2 % of the canvas area, or not above 4 % of its width and height, are not
      // frames. Unless two or more survive, one box around all opened pixels is used instead.
      if (double(c.area) < 0.02 * Ws * Hs) continue;
      ++retained;
      NBox b = rect_box(double(c.x0) + m.ox, double(c.y0) + m.oy, double(c.x1) + m.ox, double(c.y1) + m.oy, Ws, Hs);
      if (b.w <= 0.04 || b.h <= 0.04) continue;
      parts.push_back(b);
    }
    if (retained >= 2 && parts.size() >= 2) boxes = std::move(parts);
  }
  if (boxes.empty())
    boxes.push_back(rect_box(double(minx) + m.ox, double(miny) + m.oy, double(maxx) + 1 + m.ox,
                             double(maxy) + 1 + m.oy, Ws, Hs));

  // Turns each box back into mask pixels and counts how solid it is. Below 98.5 % the original
  // alpha is attached as a white raster, taken from the mask and not the opened plane, so soft
  // edges and fine detail survive. Boxes under 2 pixels a side stay without a mask.
  for (NBox& b : boxes) {
    auto cut = [](double v, std::uint32_t hi) { return std::clamp<double>(v, 0.0, double(hi)); };
    std::int64_t x0 = std::int64_t(cut(std::round(b.x * Ws) - m.ox, mw));
    std::int64_t x1 = std::int64_t(cut(std::round((b.x + b.w) * Ws) - m.ox, mw));
    std::int64_t y0 = std::int64_t(cut(std::round(b.y * Hs) - m.oy, mh));
    std::int64_t y1 = std::int64_t(cut(std::round((b.y + b.h) * Hs) - m.oy, mh));
    if (x1 - x0 < 2 || y1 - y0 < 2) continue;
    Raster r2;
    r2.w = std::uint32_t(x1 - x0);
    r2.h = std::uint32_t(y1 - y0);
    r2.x = std::int32_t(x0 + m.ox);
    r2.y = std::int32_t(y0 + m.oy);
    r2.pixels.resize(std::size_t(r2.w) * r2.h * 4);
    std::uint64_t solid = 0;
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) {
        std::uint8_t a = m.a[std::size_t(y) * mw + std::size_t(x)];
        if (a > 128) ++solid;
        std::uint8_t* p = &r2.pixels[(std::size_t(y - y0) * r2.w + std::size_t(x - x0)) * 4];
        p[0] = p[1] = p[2] = 255;
        p[3] = a;
      }
    if (double(solid) < 0.985 * double(r2.w) * r2.h) b.mask = std::move(r2);
  }
  return boxes;
}

AlphaMask alpha_of(const Raster& r) {
  AlphaMask m;
  m.w = r.w;
  m.h = r.h;
  m.ox = r.x;
  m.oy = r.y;
  m.a.resize(std::size_t(r.w) * r.h);
  for (std::size_t i = 0; i < m.a.size(); ++i) m.a[i] = r.pixels[i * 4 + 3];
  return m;
}

// Finds the common rectangle first, then merges. Rasters at x = -10 with width 30 and x = 15 with
// width 20 span -10 to 35, so the mask is 45 wide and the second starts at column 25. Gaps between
// rasters stay 0, and the pointers must not be null.
std::optional<AlphaMask> union_alpha(const std::vector<const Raster*>& rasters) {
  if (rasters.empty()) return std::nullopt;
  std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
  std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;
  for (const Raster* r : rasters) {
    x0 = std::min<std::int64_t>(x0, r->x);
    y0 = std::min<std::int64_t>(y0, r->y);
    x1 = std::max<std::int64_t>(x1, std::int64_t(r->x) + r->w);
    y1 = std::max<std::int64_t>(y1, std::int64_t(r->y) + r->h);
  }
  if (rasters.size() == 1) return alpha_of(*rasters[0]);
  AlphaMask m;
  m.ox = std::int32_t(x0);
  m.oy = std::int32_t(y0);
  m.w = std::uint32_t(x1 - x0);
  m.h = std::uint32_t(y1 - y0);
  m.a.assign(std::size_t(m.w) * m.h, 0);
  for (const Raster* r : rasters)
    for (std::uint32_t y = 0; y < r->h; ++y) {
      std::uint8_t* dst = m.a.data() + std::size_t(r->y - y0 + y) * m.w + std::size_t(r->x - x0);
      const std::uint8_t* src = r->pixels.data() + std::size_t(y) * r->w * 4;
      for (std::uint32_t x = 0; x < r->w; ++x) dst[x] = std::max(dst[x], src[x * 4 + 3]);
    }
  return m;
}

double overlap_area(const FBox& a, const FBox& b) {
  double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  // Both sides must be positive: for boxes apart on both axes, two negative sides would multiply
  // to a false positive area. Boxes that only touch give 0.
  return w > 0 && h > 0 ? w * h : 0.0;
}

// Compares the upright boxes only; rotation and mask play no part. Two boxes of area 0.2 sharing
// 0.1 give 0.1 / 0.3, about 0.33, and two empty boxes give 0.
double overlap_ratio(const NBox& a, const NBox& b) {
  double ov = overlap_area({a.x, a.y, a.w, a.h}, {b.x, b.y, b.w, b.h});
  double uni = a.w * a.h + b.w * b.h - ov;
  return uni > 0 ? ov / uni : 0.0;
}

PixelStats pixel_stats(const Raster& r) {
  PixelStats st;
  std::uint64_t n = 0;
  double bright = 0;
  std::size_t total = std::size_t(r.w) * r.h;
  for (std::size_t i = 0; i < total; ++i) {
    const std::uint8_t* p = &r.pixels[i * 4];
    if (p[3] > 16) {
      ++n;
      bright += (double(p[0]) + p[1] + p[2]) / 3.0;
    }
  }
  st.coverage = total ? double(n) / double(total) : 0.0;
  st.mean_brightness = n ? bright / double(n) : 0.0;
  return st;
}

bool placeholder_box_ok(const NBox& b, bool placed, double Ws, double Hs) {
  // Comes first for every layer and also keeps the aspect division away from a zero height. A
  // placed layer needs to pass only this test.
  if (!(b.w > 0.04 && b.h > 0.04)) return false;
  if (placed) return true;
  if (b.x <= 0.05 && b.y <= 0.05 && b.w >= 0.95 && b.h >= 0.95) return false;
  if (b.w * b.h < 0.008 || std::min(b.w, b.h) < 0.06) return false;
  // Measured in pixels, since equal fractions are not square on a wide canvas: a 0.2 x 0.2 box is
  // 3.0 on 6000 x 2000 and passes, but 4.0 on 6000 x 1500 and fails.
  double aspect = (b.w * Ws) / (b.h * Hs);
  return aspect >= 0.28 && aspect <= 3.5;
}

// The threshold only sets the bounds. Fainter pixels inside them are copied unchanged, and the
// origin moves by the trimmed margin so the picture stays in place on the canvas.
std::optional<Raster> trim_alpha(const Raster& r, std::uint8_t threshold) {
  std::uint32_t minx = r.w, miny = r.h, maxx = 0, maxy = 0;
  bool any = false;
  for (std::uint32_t y = 0; y < r.h; ++y)
    for (std::uint32_t x = 0; x < r.w; ++x)
      if (r.pixels[(std::size_t(y) * r.w + x) * 4 + 3] > threshold) {
        any = true;
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
      }
  if (!any) return std::nullopt;
  Raster t;
  t.w = maxx - minx + 1;
  t.h = maxy - miny + 1;
  t.x = r.x + std::int32_t(minx);
  t.y = r.y + std::int32_t(miny);
  t.pixels.resize(std::size_t(t.w) * t.h * 4);
  for (std::uint32_t y = 0; y < t.h; ++y)
    std::copy_n(&r.pixels[(std::size_t(miny + y) * r.w + minx) * 4], std::size_t(t.w) * 4,
                &t.pixels[std::size_t(y) * t.w * 4]);
  return t;
}

double alpha_share(const Raster& r, std::uint8_t threshold) {
  std::size_t total = std::size_t(r.w) * r.h;
  if (!total) return 0;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < total; ++i) n += r.pixels[i * 4 + 3] > threshold;
  return double(n) / double(total);
}

// Values are not cut to the canvas, so they can be negative or reach past 1 for a raster that
// sticks out.
FBox frac_box(const Raster& r, double Ws, double Hs) { return {r.x / Ws, r.y / Hs, r.w / Ws, r.h / Hs}; }

// The slot may stick out by 0.01 on each side, but the element must have over 5 % more area, so an
// image the size of the photo itself does not count as its backing. At least 70 % of the pixels
// under the slot must then have alpha 200 or more.
bool backs_photo(const FBox& E, const Raster& img, const FBox& B) {
  const double tol = 0.01;
  if (B.x < E.x - tol || B.y < E.y - tol || B.x + B.w > E.x + E.w + tol || B.y + B.h > E.y + E.h + tol) return false;
  if (!(E.w * E.h > 1.05 * B.w * B.h)) return false;
  if (E.w <= 0 || E.h <= 0) return false;
  // Maps a part of the element to image columns or rows, rounded outwards. The clamp matters
  // because the tolerance allows a slot to start slightly before the image or end after it, which
  // would read outside the pixels.
  auto span = [](double a, double b, std::uint32_t n) {
    double lo = std::clamp(std::floor(a * n), 0.0, double(n));
    double hi = std::clamp(std::ceil(b * n), 0.0, double(n));
    return std::pair<std::uint32_t, std::uint32_t>(std::uint32_t(lo), std::uint32_t(hi));
  };
  auto [c0, c1] = span((B.x - E.x) / E.w, (B.x + B.w - E.x) / E.w, img.w);
  auto [r0, r1] = span((B.y - E.y) / E.h, (B.y + B.h - E.y) / E.h, img.h);
  if (c1 < c0 + 2 || r1 < r0 + 2) return false;
  std::uint64_t n = 0, tot = 0;
  for (std::uint32_t y = r0; y < r1; ++y)
    for (std::uint32_t x = c0; x < c1; ++x) {
      ++tot;
      n += img.pixels[(std::size_t(y) * img.w + x) * 4 + 3] > 199;
    }
  return double(n) >= 0.7 * double(tot);
}

bool solid_block(const FBox& E, const Raster& img) {
  if (E.w * E.h < 0.2) return false;
  return alpha_share(img, 249) >= 0.9;
}

// x and w are fractions of the canvas width. A box from column 100 to 160 gives bands of 20: 100
// to 120 and 140 to 160. Both bands are equally wide, so the two sums can be compared directly.
std::pair<double, double> ink_pair(const Raster& img, double x, double w, double Ws) {
  std::int64_t a = std::int64_t(std::floor(x * Ws));
  std::int64_t b = std::int64_t(std::ceil((x + w) * Ws));
  std::int64_t band = std::max<std::int64_t>(1, (b - a) / 3);
  auto sum = [&](std::int64_t c0, std::int64_t c1) {
    double s = 0;
    // Changes canvas columns to raster columns and cuts them to the raster, so a band outside it
    // sums to 0.
    std::int64_t lo = std::max<std::int64_t>(c0 - img.x, 0), hi = std::min<std::int64_t>(c1 - img.x, img.w);
    for (std::uint32_t y = 0; y < img.h; ++y)
      for (std::int64_t cx = lo; cx < hi; ++cx) s += img.pixels[(std::size_t(y) * img.w + std::size_t(cx)) * 4 + 3];
    return s;
  };
  return {sum(a, a + band), sum(b - band, b)};
}

// Measures the visible pixels, those with alpha above 40, along axes turned by phi radians around
// the raster's centre.
std::optional<RotBox> rot_box(const Raster& img, double phi) {
  double c = std::cos(phi), s = std::sin(phi);
  double hw = img.w / 2.0, hh = img.h / 2.0;
  double amin = std::numeric_limits<double>::infinity(), amax = -amin, bmin = amin, bmax = -amin;
  bool any = false;
  for (std::uint32_t y = 0; y < img.h; ++y)
    for (std::uint32_t x = 0; x < img.w; ++x) {
      if (img.pixels[(std::size_t(y) * img.w + x) * 4 + 3] <= 40) continue;
      any = true;
      double dx = x + 0.5 - hw, dy = y + 0.5 - hh;
      double along = dx * c + dy * s, across = -dx * s + dy * c;
      amin = std::min(amin, along);
      amax = std::max(amax, along);
      bmin = std::min(bmin, across);
      bmax = std::max(bmax, across);
    }
  if (!any) return std::nullopt;
  double mu = (amin + amax) / 2, mv = (bmin + bmax) / 2;
  RotBox rb;
  // Extents run between pixel centres, so one pixel is added back: ten columns at phi = 0 span
  // -4.5 to 4.5, which is 9, and the width is 10.
  rb.w = amax - amin + 1;
  rb.h = bmax - bmin + 1;
  // The middle of the extents is in turned axes, so it is rotated back before the raster's centre
  // and origin are added. It differs from the raster's centre when the ink lies off-centre.
  rb.cx = img.x + hw + (c * mu - s * mv);
  rb.cy = img.y + hh + (s * mu + c * mv);
  return rb;
}

Raster grown_copy(const Raster& img, int margin, std::uint32_t cw, std::uint32_t ch) {
  std::int64_t x0 = std::max<std::int64_t>(std::int64_t(img.x) - margin, 0);
  std::int64_t y0 = std::max<std::int64_t>(std::int64_t(img.y) - margin, 0);
  std::int64_t x1 = std::min<std::int64_t>(std::int64_t(img.x) + img.w + margin, cw);
  std::int64_t y1 = std::min<std::int64_t>(std::int64_t(img.y) + img.h + margin, ch);
  Raster out;
  out.x = std::int32_t(x0);
  out.y = std::int32_t(y0);
  // A raster wholly outside the canvas would give a zero or negative size; it becomes an empty
  // raster at least 1 pixel a side, and the range checks below skip its pixels.
  out.w = std::uint32_t(std::max<std::int64_t>(x1 - x0, 1));
  out.h = std::uint32_t(std::max<std::int64_t>(y1 - y0, 1));
  out.pixels.assign(std::size_t(out.w) * out.h * 4, 0);
  for (std::uint32_t y = 0; y < img.h; ++y) {
    std::int64_t ty = std::int64_t(img.y) + y - y0;
    if (ty < 0 || ty >= std::int64_t(out.h)) continue;
    for (std::uint32_t x = 0; x < img.w; ++x) {
      std::int64_t tx = std::int64_t(img.x) + x - x0;
      if (tx < 0 || tx >= std::int64_t(out.w)) continue;
      const std::uint8_t* s = &img.pixels[(std::size_t(y) * img.w + x) * 4];
      // Fully transparent pixels are left as zeros, so any colour stored under them is dropped.
      if (s[3] == 0) continue;
      std::copy_n(s, 4, &out.pixels[(std::size_t(ty) * out.w + std::size_t(tx)) * 4]);
    }
  }
  return out;
}

Raster reduce_box(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, std::uint32_t max_side) {
  double f = std::min(double(max_side) / std::max<double>({double(w), double(h), 1.0}), 1.0);
  Raster out;
  out.w = std::max<std::uint32_t>(1, std::uint32_t(w * f));
  out.h = std::max<std::uint32_t>(1, std::uint32_t(h * f));
  if (out.w == w && out.h == h) {
    out.pixels = rgba;
    return out;
  }
  out.pixels.assign(std::size_t(out.w) * out.h * 4, 0);
  std::vector<std::uint32_t> cx0(out.w), cx1(out.w);
  for (std::uint32_t t = 0; t < out.w; ++t) {
    // Neighbouring targets share their borders, so no source column is skipped or used twice: 10
    // columns to 4 give 0-2, 2-5, 5-7 and 7-10, ends exclusive.
    cx0[t] = std::uint32_t(std::uint64_t(t) * w / out.w);
    cx1[t] = std::max(cx0[t] + 1, std::uint32_t(std::uint64_t(t + 1) * w / out.w));
  }
  // Sums need 64 bits: a channel adds up to 65025 per pixel, which would overflow 32 bits after
  // about 66,000 pixels in one block.
  std::vector<std::uint64_t> acc(std::size_t(out.w) * 4);
  std::vector<std::uint32_t> cnt(out.w);
  for (std::uint32_t ty = 0; ty < out.h; ++ty) {
    std::uint32_t y0 = std::uint32_t(std::uint64_t(ty) * h / out.h);
    std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(ty + 1) * h / out.h));
    std::fill(acc.begin(), acc.end(), 0);
    std::fill(cnt.begin(), cnt.end(), 0);
    for (std::uint32_t y = y0; y < y1 && y < h; ++y) {
      const std::uint8_t* row = rgba.data() + std::size_t(y) * w * 4;
      for (std::uint32_t t = 0; t < out.w; ++t)
        for (std::uint32_t x = cx0[t]; x < cx1[t] && x < w; ++x) {
          const std::uint8_t* p = row + std::size_t(x) * 4;
          acc[t * 4 + 0] += std::uint64_t(p[0]) * p[3];
          acc[t * 4 + 1] += std::uint64_t(p[1]) * p[3];
          acc[t * 4 + 2] += std::uint64_t(p[2]) * p[3];
          acc[t * 4 + 3] += p[3];
          ++cnt[t];
        }
    }
    for (std::uint32_t t = 0; t < out.w; ++t) {
      std::uint8_t* o = &out.pixels[(std::size_t(ty) * out.w + t) * 4];
      std::uint64_t as = acc[t * 4 + 3];
      // Dividing by the alpha sum keeps hidden colours out of the result. An opaque red pixel
      // beside a transparent one stays full red with alpha (255 + 1) / 2 = 128. Added halves round
      // to nearest, and a block with no alpha stays black and transparent.
      if (as) {
        for (int c = 0; c < 3; ++c) o[c] = std::uint8_t((acc[t * 4 + c] + as / 2) / as);
      }
      o[3] = cnt[t] ? std::uint8_t((as + cnt[t] / 2) / cnt[t]) : 0;
    }
  }
  return out;
}

}  // namespace layouts
