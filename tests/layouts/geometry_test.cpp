// Slot geometry on plain alpha masks: boxes, rotation, masks, splitting,
// opening and the pixel tests of art placement.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "layouts/template_geometry.hpp"

namespace layouts {
namespace {

// A mask of w x h at (ox, oy) whose pixel (x, y) is set by `inside`.
AlphaMask make_mask(std::uint32_t w, std::uint32_t h, std::int32_t ox, std::int32_t oy,
                    const std::function<bool(double, double)>& inside) {
  AlphaMask m;
  m.w = w;
  m.h = h;
  m.ox = ox;
  m.oy = oy;
  m.a.resize(std::size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) m.a[std::size_t(y) * w + x] = inside(x + 0.5, y + 0.5) ? 255 : 0;
  return m;
}

// A rw x rh rectangle turned clockwise (y down) by `deg` around the centre
// of a square mask.
AlphaMask rotated_rect(double rw, double rh, double deg, std::uint32_t side) {
  double a = deg * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a), mid = side / 2.0;
  return make_mask(side, side, 0, 0, [=](double x, double y) {
    double dx = x - mid, dy = y - mid;
    double u = dx * c + dy * s, v = -dx * s + dy * c;
    return std::abs(u) <= rw / 2 && std::abs(v) <= rh / 2;
  });
}

TEST(WorkingScale, LongerSideCappedAndRadiusScaled) {
  struct Case {
    std::uint32_t W, H, cw, ch;
    int r;
  };
  for (Case c : {Case{3000, 2000, 3000, 2000, 5}, Case{8000, 4000, 6000, 3000, 9}, Case{12000, 8000, 6000, 4000, 6},
                 Case{500, 300, 500, 300, 2}, Case{1, 1, 1, 1, 2}}) {
    WorkScale ws = working_scale(c.W, c.H);
    EXPECT_EQ(ws.cw, c.cw) << c.W;
    EXPECT_EQ(ws.ch, c.ch) << c.W;
    EXPECT_EQ(ws.radius, c.r) << c.W;
  }
}

TEST(FoldAngle, IntoHalfOpenRange) {
  struct Case {
    double in, out;
  };
  for (Case c : {Case{0, 0}, Case{10, 10}, Case{-10, -10}, Case{45, -45}, Case{-45, -45}, Case{80, -10},
                 Case{-80, 10}, Case{90, 0}, Case{44.9, 44.9}})
    EXPECT_NEAR(fold_angle(c.in), c.out, 1e-9) << c.in;
}

TEST(RoundTo, HalfAwayFromZero) {
  EXPECT_DOUBLE_EQ(round_to(0.123455, 5), 0.12346);
  EXPECT_DOUBLE_EQ(round_to(-2.5, 0), -3);
  EXPECT_DOUBLE_EQ(round_to(1.23456789, 4), 1.2346);
}

TEST(SlotBoxes, PlainRectangleFillingItsRaster) {
  AlphaMask m = make_mask(300, 200, 100, 50, [](double, double) { return true; });
  auto boxes = slot_boxes(m, 5, true, 1000, 500);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(boxes[0].x, 0.1);
  EXPECT_DOUBLE_EQ(boxes[0].y, 0.1);
  EXPECT_DOUBLE_EQ(boxes[0].w, 0.3);
  EXPECT_DOUBLE_EQ(boxes[0].h, 0.4);
  EXPECT_EQ(boxes[0].rot, 0);
  EXPECT_FALSE(boxes[0].mask);
}

TEST(SlotBoxes, RotatedRectangles) {
  struct Case {
    double deg, rot, w, h;  // expected rotation and size in px
  };
  // The raster's own angle of a rectangle turned by 10 degrees is 9.97.
  for (Case c : {Case{10, 9.97, 240, 160}, Case{-10, -9.97, 240, 160}, Case{45, -45, 160, 240}, Case{1.5, 0, 0, 0}}) {
    AlphaMask m = rotated_rect(240, 160, c.deg, 400);
    auto boxes = slot_boxes(m, 5, true, 400, 400);
    ASSERT_EQ(boxes.size(), 1u) << c.deg;
    const NBox& b = boxes[0];
    if (c.rot == 0) {
      // Nearly upright: the bounding box of the opened shape.
      EXPECT_EQ(b.rot, 0) << c.deg;
      EXPECT_NEAR(b.w * 400, 240 * std::cos(0.026) + 160 * std::sin(0.026), 4);
      continue;
    }
    EXPECT_DOUBLE_EQ(b.rot, c.rot) << c.deg;
    EXPECT_NEAR(b.w * 400, c.w, 3) << c.deg;
    EXPECT_NEAR(b.h * 400, c.h, 3) << c.deg;
    EXPECT_NEAR((b.x + b.w / 2) * 400, 200, 1.5) << c.deg;
    EXPECT_NEAR((b.y + b.h / 2) * 400, 200, 1.5) << c.deg;
    EXPECT_FALSE(b.mask);
  }
}

TEST(SlotBoxes, CircleGetsAMaskOfItsShape) {
  AlphaMask m = make_mask(200, 200, 0, 0, [](double x, double y) { return std::hypot(x - 100, y - 100) <= 100; });
  auto boxes = slot_boxes(m, 5, true, 400, 400);
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_TRUE(boxes[0].mask);
  const Raster& r = *boxes[0].mask;
  EXPECT_EQ(r.w, 200u);
  EXPECT_EQ(r.h, 200u);
  double share = alpha_share(r, 128);
  EXPECT_NEAR(share, std::numbers::pi / 4, 0.01);
  EXPECT_EQ(r.pixels[0], 255);  // white colour
  EXPECT_EQ(r.pixels[3], 0);    // corner outside the circle
}

TEST(SlotBoxes, FillJustBelowThresholdGetsAMask) {
  // A rectangle with a notch: 98 % filled, so not a plain rectangle.
  AlphaMask m = make_mask(100, 100, 0, 0, [](double x, double y) { return !(x > 80 && y < 10); });
  auto boxes = slot_boxes(m, 2, false, 1000, 1000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].mask);
  // 99 % filled: a rectangle.
  AlphaMask m2 = make_mask(100, 100, 0, 0, [](double x, double y) { return !(x > 90 && y < 10); });
  auto b2 = slot_boxes(m2, 2, false, 1000, 1000);
  ASSERT_EQ(b2.size(), 1u);
  EXPECT_FALSE(b2[0].mask);
}

TEST(SlotBoxes, ThreeFramesInOneLayerSplitOnlyWhenAsked) {
  // Three frames: two on the top row, one below; row order of their cells.
  auto inside = [](double x, double y) {
    return (x >= 20 && x < 180 && y >= 20 && y < 180) || (x >= 220 && x < 380 && y >= 20 && y < 180) ||
           (x >= 20 && x < 180 && y >= 220 && y < 380);
  };
  AlphaMask m = make_mask(400, 400, 0, 0, inside);
  auto split = slot_boxes(m, 2, true, 400, 400);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_NEAR(split[0].x, 0.05, 1e-9);
  EXPECT_NEAR(split[0].y, 0.05, 1e-9);
  EXPECT_NEAR(split[1].x, 0.55, 1e-9);
  EXPECT_NEAR(split[2].y, 0.55, 1e-9);
  for (const NBox& b : split) {
    EXPECT_NEAR(b.w, 0.4, 1e-9);
    EXPECT_FALSE(b.mask);
  }
  auto whole = slot_boxes(m, 2, false, 400, 400);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_NEAR(whole[0].x, 0.05, 1e-9);
  EXPECT_NEAR(whole[0].w, 0.9, 1e-9);
  EXPECT_TRUE(whole[0].mask);  // an L of three frames is not a rectangle
}

TEST(SlotBoxes, ThinLineVanishesAndFallsBackToTheRaster) {
  AlphaMask m = make_mask(200, 100, 10, 20, [](double, double y) { return y >= 50 && y < 53; });
  auto boxes = slot_boxes(m, 5, true, 1000, 1000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(boxes[0].x, 0.01);
  EXPECT_DOUBLE_EQ(boxes[0].y, 0.02);
  EXPECT_DOUBLE_EQ(boxes[0].w, 0.2);
  EXPECT_DOUBLE_EQ(boxes[0].h, 0.1);
  EXPECT_FALSE(boxes[0].mask);
}

TEST(SlotBoxes, EmptyMaskGivesItsRectangleCutToTheCanvas) {
  AlphaMask m = make_mask(100, 100, -50, 950, [](double, double) { return false; });
  auto boxes = slot_boxes(m, 5, true, 1000, 1000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].x, 0);
  EXPECT_DOUBLE_EQ(boxes[0].w, 0.05);
  EXPECT_DOUBLE_EQ(boxes[0].y, 0.95);
  EXPECT_NEAR(boxes[0].h, 0.05, 1e-12);
}

TEST(Opening, RemovesSpecksAndKeepsLargeShapes) {
  std::vector<std::uint8_t> p(50 * 50, 0);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) p[y * 50 + x] = 1;
  p[45 * 50 + 45] = 1;
  auto q = p;
  open_plane(q, 50, 50, 3);
  p[45 * 50 + 45] = 0;
  EXPECT_EQ(q, p);
  // A full plane grows back to its edges; a strip narrower than the
  // square vanishes even where it touches the border.
  std::vector<std::uint8_t> full(20 * 20, 1);
  open_plane(full, 20, 20, 2);
  EXPECT_EQ(full, std::vector<std::uint8_t>(20 * 20, 1));
  std::vector<std::uint8_t> strip(20 * 20, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 4; ++x) strip[y * 20 + x] = 1;
  open_plane(strip, 20, 20, 2);
  EXPECT_EQ(strip, std::vector<std::uint8_t>(20 * 20, 0));
}

TEST(Components, FourConnectedCells) {
  std::vector<std::uint8_t> p(10 * 10, 0);
  p[0] = p[1] = 1;           // one component
  p[11 + 10] = 1;            // diagonal from nothing set: separate
  p[5 * 10 + 5] = p[6 * 10 + 5] = 1;
  auto cs = components(p, 10, 10, 1);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].x1, 2u);
  EXPECT_EQ(cs[0].area, 2u);
  EXPECT_EQ(cs[2].y0, 5u);
  EXPECT_EQ(cs[2].y1, 7u);
}

TEST(Overlap, RatioOfIdenticalAndDisjointBoxes) {
  NBox a{0.1, 0.1, 0.2, 0.2, 0, {}}, b = a, c{0.5, 0.5, 0.1, 0.1, 0, {}};
  EXPECT_DOUBLE_EQ(overlap_ratio(a, b), 1.0);
  EXPECT_EQ(overlap_ratio(a, c), 0.0);
  NBox d{0.2, 0.1, 0.2, 0.2, 0, {}};
  EXPECT_NEAR(overlap_ratio(a, d), 0.02 / 0.06, 1e-12);
}

TEST(Placeholder, BoxAcceptance) {
  struct Case {
    NBox b;
    bool placed, ok;
  };
  for (const Case& c : {Case{{0.1, 0.1, 0.3, 0.3, 0, {}}, false, true},
                        Case{{0, 0, 1, 1, 0, {}}, false, false},   // the whole canvas
                        Case{{0, 0, 1, 1, 0, {}}, true, true},     // unless placed
                        Case{{0.1, 0.1, 0.05, 0.3, 0, {}}, false, false},  // narrower than 0.06
                        Case{{0.1, 0.1, 0.8, 0.1, 0, {}}, false, false},   // aspect 8
                        Case{{0.1, 0.1, 0.04, 0.5, 0, {}}, true, false}})  // 4 % or narrower
    EXPECT_EQ(placeholder_box_ok(c.b, c.placed, 1000, 1000), c.ok) << c.b.w << "x" << c.b.h;
}

Raster solid(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y, std::uint8_t a) {
  Raster r;
  r.w = w;
  r.h = h;
  r.x = x;
  r.y = y;
  r.pixels.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
    r.pixels[i] = 10;
    r.pixels[i + 1] = 20;
    r.pixels[i + 2] = 30;
    r.pixels[i + 3] = a;
  }
  return r;
}

TEST(PixelTests, StatsTrimAndShares) {
  Raster r = solid(10, 10, 5, 5, 0);
  for (int y = 2; y < 4; ++y)
    for (int x = 3; x < 6; ++x) r.pixels[(y * 10 + x) * 4 + 3] = 200;
  auto st = pixel_stats(r);
  EXPECT_DOUBLE_EQ(st.coverage, 0.06);
  EXPECT_DOUBLE_EQ(st.mean_brightness, 20);
  auto t = trim_alpha(r, 8);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->x, 8);
  EXPECT_EQ(t->y, 7);
  EXPECT_EQ(t->w, 3u);
  EXPECT_EQ(t->h, 2u);
  EXPECT_FALSE(trim_alpha(r, 200));
}

TEST(PixelTests, BacksPhotoAndSolidBlock) {
  // An opaque mat of 0.5 x 0.5 around a slot of 0.3 x 0.3.
  Raster mat = solid(500, 500, 250, 250, 255);
  FBox E{0.25, 0.25, 0.5, 0.5}, B{0.35, 0.35, 0.3, 0.3};
  EXPECT_TRUE(backs_photo(E, mat, B));
  EXPECT_FALSE(backs_photo(E, mat, FBox{0.1, 0.35, 0.3, 0.3}));  // slot sticks out
  EXPECT_FALSE(backs_photo(E, mat, FBox{0.255, 0.255, 0.49, 0.49}));  // not 1.05 times larger
  Raster hollow = mat;
  for (int y = 100; y < 400; ++y)
    for (int x = 100; x < 400; ++x) hollow.pixels[(y * 500 + x) * 4 + 3] = 0;
  EXPECT_FALSE(backs_photo(E, hollow, B));  // a frame line, not a mat
  EXPECT_TRUE(solid_block(E, mat));
  EXPECT_FALSE(solid_block(FBox{0, 0, 0.4, 0.4}, mat));  // area 0.16 < 0.2
  EXPECT_FALSE(solid_block(E, hollow));
}

TEST(PixelTests, InkPairOfThirds) {
  Raster r = solid(30, 10, 100, 0, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) r.pixels[(y * 30 + x) * 4 + 3] = 100;
  auto [l, rr] = ink_pair(r, 0.1, 0.03, 1000);  // columns 100 to 130
  EXPECT_EQ(l, 100.0 * 100);
  EXPECT_EQ(rr, 0);
}

TEST(PixelTests, RotBoxOfATurnedBar) {
  // A 100 x 10 bar turned by 30 degrees, drawn into its bounding raster.
  double phi = 30 * std::numbers::pi / 180;
  AlphaMask m = rotated_rect(100, 10, 30, 120);
  Raster r;
  r.w = r.h = 120;
  r.x = 40;
  r.y = 60;
  r.pixels.resize(120 * 120 * 4);
  for (std::size_t i = 0; i < m.a.size(); ++i) r.pixels[i * 4 + 3] = m.a[i];
  auto rb = rot_box(r, phi);
  ASSERT_TRUE(rb);
  EXPECT_NEAR(rb->w, 100, 2);
  EXPECT_NEAR(rb->h, 10, 2);
  EXPECT_NEAR(rb->cx, 100, 1);
  EXPECT_NEAR(rb->cy, 120, 1);
  EXPECT_FALSE(rot_box(solid(4, 4, 0, 0, 40), phi));
}

TEST(PixelTests, GrownCopyIsCutToTheCanvas) {
  Raster r = solid(10, 10, 0, 5, 255);
  Raster g = grown_copy(r, 2, 11, 100);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 3);
  EXPECT_EQ(g.w, 11u);
  EXPECT_EQ(g.h, 14u);
  EXPECT_EQ(g.pixels[(2 * 11 + 0) * 4 + 3], 255);
  EXPECT_EQ(g.pixels[(1 * 11 + 0) * 4 + 3], 0);
}

TEST(PixelTests, ReduceBoxAveragesByAlpha) {
  // 4 x 2: left half opaque red, right half transparent; reduce to max 2.
  std::vector<std::uint8_t> px(4 * 2 * 4, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      px[(y * 4 + x) * 4] = 200;
      px[(y * 4 + x) * 4 + 3] = 255;
    }
  px[(0 * 4 + 2) * 4 + 3] = 255;  // one black opaque pixel on the right
  Raster r = reduce_box(px, 4, 2, 2);
  ASSERT_EQ(r.w, 2u);
  ASSERT_EQ(r.h, 1u);
  EXPECT_EQ(r.pixels[0], 200);
  EXPECT_EQ(r.pixels[3], 255);
  EXPECT_EQ(r.pixels[4], 0);
  EXPECT_EQ(r.pixels[7], 64);  // a quarter of the right block covered
  Raster same = reduce_box(px, 4, 2, 3000);
  EXPECT_EQ(same.pixels, px);
}

TEST(UnionAlpha, MaximumOverTheUnionRectangle) {
  Raster a = solid(2, 2, 0, 0, 100), b = solid(2, 2, 1, 1, 200);
  auto m = union_alpha({&a, &b});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->w, 3u);
  EXPECT_EQ(m->h, 3u);
  EXPECT_EQ(m->a[0], 100);
  EXPECT_EQ(m->a[4], 200);
  EXPECT_EQ(m->a[2], 0);
  EXPECT_FALSE(union_alpha({}));
}

}  // namespace
}  // namespace layouts
