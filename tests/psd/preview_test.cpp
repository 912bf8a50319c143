/*
 * Builds documents with psdw, parses them and checks the previews made from them pixel by pixel.
 * parse_doc turns a description into a parsed document, with_merged and blocky supply a flattened
 * image, and px reads back one RGBA pixel. Several tests hold both a merged image and a layer of a
 * different colour, so the pixels reveal which source was used. The band test instead compares two
 * ways of compositing the same layers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "psd/layers.hpp"
#include "support/psd_writer.hpp"

using psdw::Bytes;
using psdw::Comp;

namespace {

// ASSERT macros need a void function, so a failed parse is recorded with EXPECT and the caller
// runs on with an empty Psd.
psd::Psd parse_doc(const psdw::Doc& d) {
  auto r = psd::parse(psdw::write(d));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : psd::Psd{};
}

// Planes that change every 16 columns and rows, so PackBits keeps them small.
std::vector<Bytes> blocky(std::uint32_t w, std::uint32_t h, int channels) {
  std::vector<Bytes> planes(channels, Bytes(std::size_t(w) * h));
  // Values wrap modulo 256 on wide images. Pixel (40, 20) of channel 1 gets 2 * 2 + 1 * 3 = 7. Up
  // to 16 x 16 the planes are all zero, so an 8 x 8 merged image is plain black.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        planes[c][std::size_t(y) * w + x] = std::uint8_t((x / 16) * (c + 1) + (y / 16) * 3);
  return planes;
}

psdw::Doc with_merged(std::uint32_t w, std::uint32_t h, Comp comp = Comp::Rle) {
  psdw::Doc d;
  d.width = w;
  d.height = h;
  d.merged = psdw::Merged{comp, blocky(w, h, 3), std::nullopt};
  return d;
}

// Pixels lie row by row, four bytes each. Nothing checks the bounds: x must be below p.w and y
// below p.h.
std::array<std::uint8_t, 4> px(const psd::Picture& p, std::uint32_t x, std::uint32_t y) {
  const auto* q = p.pixels.data() + (std::size_t(y) * p.w + x) * 4;
  return {q[0], q[1], q[2], q[3]};
}

}  // namespace

// The longer side is brought down to 480, and a smaller document is not enlarged. For 2480 x 3508
// the scale is 480 / 3508 and the width comes to 339.3: the merged path gives 339, the layer path
// rounds up to 340.
TEST(Preview, SizesFromTheMergedImageAndFromLayers) {
  struct Case {
    std::uint32_t w, h;
    bool merged;
    std::uint32_t pw, ph;
  } cases[] = {
      {4000, 2000, true, 480, 240},
      {300, 200, true, 300, 200},
      {2480, 3508, true, 339, 480},
      {2480, 3508, false, 340, 480},
  };
  for (const auto& c : cases) {
    auto d = c.merged ? with_merged(c.w, c.h) : psdw::Doc{};
    d.width = c.w;
    d.height = c.h;
    // The layer is there in the merged cases too, but covers just the top left corner, so the
    // alpha of the far corner shows which source was used.
    d.layers.push_back(psdw::solid_layer("red", 0, 0, 4, 4, 255, 0, 0, 255, Comp::Rle));
    auto p = parse_doc(d);
    auto r = psd::preview(p, 480);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->w, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(r->h, c.ph) << c.w << "x" << c.h;
    if (c.merged) {
      EXPECT_EQ(px(*r, r->w - 1, r->h - 1)[3], 255);  // merged images are opaque here
    } else {
      EXPECT_EQ(px(*r, r->w - 1, r->h - 1)[3], 0);  // only the small red layer is drawn
      EXPECT_EQ(px(*r, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    }
  }
}

// At scale 0.5 a target pixel averages a 2 x 2 block and drops the fraction: green of target 0 is
// (1 + 1 + 2 + 2) / 4 = 1.5, stored as 1. Raw and RLE must agree.
TEST(Preview, MergedAveragesHandComputed) {
  psdw::Doc d;
  d.width = 4;
  d.height = 2;
  Bytes r = {0, 10, 20, 30, 40, 50, 60, 70};
  Bytes g = {1, 1, 1, 1, 2, 2, 2, 5};
  Bytes b = {100, 100, 100, 100, 0, 0, 0, 0};
  for (Comp comp : {Comp::Raw, Comp::Rle}) {
    d.merged = psdw::Merged{comp, {r, g, b}, std::nullopt};
    auto p = parse_doc(d);
    auto m = psd::merged_preview(p, 0.5);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->w, 2u);
    ASSERT_EQ(m->h, 1u);
    // Target 0 takes columns 0, 1 of both rows: (0+10+40+50)/4 = 25.
    EXPECT_EQ(px(*m, 0, 0), (std::array<std::uint8_t, 4>{25, 1, 50, 255}));
    // Target 1: (20+30+60+70)/4 = 45, (1+1+2+5)/4 = 2.
    EXPECT_EQ(px(*m, 1, 0), (std::array<std::uint8_t, 4>{45, 2, 50, 255}));
  }
}

// When the merged image is absent or unusable, the red 2 x 2 layer must supply the preview.
// Drawing the merged image instead would make the far corner opaque, which the check at (7, 7)
// catches.
TEST(Preview, UntrustedMergedImagesFallBackToLayers) {
  struct Case {
    const char* name;
    std::function<void(psdw::Doc&)> merged;
  } cases[] = {
      {"all white",
       [](psdw::Doc& d) {
         d.merged = psdw::Merged{Comp::Rle, {Bytes(64, 255), Bytes(64, 255), Bytes(64, 255), Bytes(64, 255)},
                                 std::nullopt};
         d.channels = 4;
         d.negative_count = true;
       }},
      {"zip", [](psdw::Doc& d) { d.merged = psdw::Merged{Comp::Zip, blocky(8, 8, 3), std::nullopt}; }},
      {"missing", [](psdw::Doc& d) { d.merged.reset(); }},
      {"table cut", [](psdw::Doc& d) { d.merged = psdw::Merged{Comp::Rle, {}, Bytes{0, 1, 0, 4}}; }},
      {"rows claim more than their bytes",
       [](psdw::Doc& d) {
         Bytes sec = {0, 1};
         sec.resize(2 + 3 * 8 * 2, 0);  // every row count 0: nothing but padding
         d.merged = psdw::Merged{Comp::Rle, {}, sec};
       }},
      {"rows cut",
       [](psdw::Doc& d) {
         // Two bytes of compression code 0 and three planes of 64 bytes make 194 bytes; dropping
         // 10 leaves the last plane with 54.
         Bytes all;
         all.push_back(0);
         all.push_back(0);
         auto planes = blocky(8, 8, 3);
         for (auto& p : planes) all.insert(all.end(), p.begin(), p.end());
         all.resize(all.size() - 10);
         d.merged = psdw::Merged{Comp::Raw, {}, all};
       }},
  };
  for (const auto& c : cases) {
    psdw::Doc d;
    d.width = 8;
    d.height = 8;
    d.layers.push_back(psdw::solid_layer("red", 0, 0, 2, 2, 255, 0, 0, 255, Comp::ZipPred));
    c.merged(d);
    auto p = parse_doc(d);
    auto r = psd::preview(p, 480);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(px(*r, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << c.name;
    EXPECT_EQ(px(*r, 7, 7)[3], 0) << c.name;
  }
}

TEST(Preview, OnePixelAlwaysComesFromLayers) {
  psdw::Doc d;
  d.merged = psdw::Merged{Comp::Raw, {Bytes{9}, Bytes{9}, Bytes{9}}, std::nullopt};
  d.layers.push_back(psdw::solid_layer("blue", 0, 0, 1, 1, 0, 0, 255));
  auto r = psd::preview(parse_doc(d), 480);
  ASSERT_TRUE(r);
  EXPECT_EQ(px(*r, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

// The second channel counts as alpha only when the layer count is negative; otherwise the picture
// is opaque. The layer's grey of 1 differs from the merged 10, so a result of 10 shows that the
// merged image was used.
TEST(Preview, GreyscaleMergedAlpha) {
  for (bool alpha : {true, false}) {
    psdw::Doc d;
    d.width = 2;
    d.height = 1;
    d.mode = 1;
    d.channels = 2;
    d.negative_count = alpha;
    d.layers.push_back(psdw::pixel_layer("g", 0, 0, 1, 1, Bytes{1, 1, 1, 255}, Comp::Raw, false, true));
    d.merged = psdw::Merged{Comp::Rle, {Bytes{10, 200}, Bytes{128, 64}}, std::nullopt};
    auto p = parse_doc(d);
    EXPECT_EQ(p.merged_alpha, alpha);
    auto r = psd::preview(p, 480);
    ASSERT_TRUE(r);
    EXPECT_EQ(px(*r, 0, 0), (std::array<std::uint8_t, 4>{10, 10, 10, std::uint8_t(alpha ? 128 : 255)}));
    EXPECT_EQ(px(*r, 1, 0), (std::array<std::uint8_t, 4>{200, 200, 200, std::uint8_t(alpha ? 64 : 255)}));
  }
}

// Layers are listed bottom to top, so white must come first. Each column then tests one rule over
// it: multiply gives 128 * 255 / 255 = 128, opacity 128 gives 127, and the hidden layer leaves
// white.
TEST(Preview, LayersCompositedWithBlendAndOpacity) {
  psdw::Doc d;
  d.width = 3;
  d.height = 1;
  d.layers.push_back(psdw::solid_layer("white", 0, 0, 3, 1, 255, 255, 255));
  auto grey = psdw::solid_layer("grey", 0, 0, 1, 1, 128, 128, 128);
  grey.blend = "mul ";
  d.layers.push_back(grey);
  auto black = psdw::solid_layer("black", 1, 0, 1, 1, 0, 0, 0);
  black.opacity = 128;  // 128/255 of black over white: 255 * (1 - 0.50196) = 127.0
  d.layers.push_back(black);
  auto hidden = psdw::solid_layer("hidden", 2, 0, 1, 1, 0, 0, 0);
  hidden.flags = 2;
  d.layers.push_back(hidden);
  auto r = psd::preview(parse_doc(d), 480);
  ASSERT_TRUE(r);
  EXPECT_EQ(px(*r, 0, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(px(*r, 1, 0), (std::array<std::uint8_t, 4>{127, 127, 127, 255}));
  EXPECT_EQ(px(*r, 2, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

// Drawn in bands of rows (down to one row per band) the composite is the
// one that painting every decoded leaf in order gives: with clipping chains,
// a clipped layer whose base is hidden, one right above a group record,
// masks, layers over every border, blend modes and all compressions.
TEST(Preview, BandsMatchPaintingLayerByLayer) {
  const std::uint32_t W = 64, H = 48;
  psdw::Doc d;
  d.width = W;
  d.height = H;
  // The fixed seed repeats the same layers on each run. An added or reordered rng() call would
  // change the layers after it.
  std::mt19937 rng(11);
  const Comp comps[] = {Comp::Raw, Comp::Rle, Comp::Zip, Comp::ZipPred};
  const char* blends[] = {"norm", "mul ", "scrn", "over", "sLit", "hLit", "dark", "lite"};
  for (int i = 0; i < 12; ++i) {
    // The end marker comes before layers 4 to 7 and the group record after them, because the file
    // lists layers bottom to top. That puts these four inside G.
    if (i == 4) d.layers.push_back(psdw::group_end_marker());
    std::uint32_t w = 10 + rng() % 60, h = 8 + rng() % 40;
    std::int32_t left = std::int32_t(rng() % 80) - 20, top = std::int32_t(rng() % 60) - 15;
    Bytes rgba(std::size_t(w) * h * 4);
    for (auto& b : rgba) b = std::uint8_t(rng());
    auto l = psdw::pixel_layer("l", left, top, w, h, rgba, comps[i % 4]);
    l.blend = blends[i % 8];
    l.opacity = std::uint8_t(120 + i * 11);
    if (i % 3 == 1 || i == 8) l.clipping = 1;
    if (i == 6) l.flags = 2;  // hidden: the layer clipped to it shows nothing
    // The mask spans 17 columns and 28 rows, which must match the 17 * 28 bytes passed; 60 is its
    // default value outside that rectangle.
    if (i % 4 == 2) psdw::add_mask(l, left + 3, top + 2, left + 20, top + 30, Bytes(17 * 28, 150), 60, false, Comp::Rle);
    d.layers.push_back(l);
    if (i == 7) d.layers.push_back(psdw::group_record("G", false, false, 180));
  }
  auto p = parse_doc(d);
  auto leaves = psd::visible_leaves(p);
  for (double k : {1.0, 0.37}) {
    psd::LeafStream ls(p, k);
    std::uint32_t cw = std::uint32_t(std::ceil(W * k)), ch = std::uint32_t(std::ceil(H * k));
    std::vector<std::uint8_t> want(std::size_t(cw) * ch * 4, 0);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      // A leaf is kept when the next visible one is clipped, since that one needs its base. The
      // stream therefore has to see the leaves in order.
      bool keep = i + 1 < leaves.size() && p.layers[leaves[i + 1].index].clipping;
      auto img = ls.decode(leaves[i].index, keep);
      ASSERT_TRUE(img) << img.error();
      // A successful decode can still hold no image; that is not an error and nothing is painted.
      if (*img) psd::paint(want, cw, ch, **img, leaves[i].blend, leaves[i].opacity);
    }
    // One byte is less than a single row, while 1 << 30 exceeds the 64 * 48 * 4 = 12288 bytes of
    // the full-size picture, so the extremes are one row per band and one band for everything.
    for (std::uint64_t band : {std::uint64_t(1), std::uint64_t(4096), std::uint64_t(1) << 30}) {
      auto got = psd::composite_layers(p, k, band);
      ASSERT_TRUE(got) << got.error();
      ASSERT_EQ(got->w, cw);
      ASSERT_EQ(got->h, ch);
      EXPECT_EQ(got->pixels, want) << "scale " << k << ", band bytes " << band;
    }
  }
}

TEST(Preview, NoVisibleLayersGiveATransparentPicture) {
  psdw::Doc d;
  d.width = 5;
  d.height = 2;
  auto r = psd::preview(parse_doc(d), 480);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->w, 5u);
  EXPECT_EQ(r->pixels, Bytes(5 * 2 * 4, 0));
}

TEST(Preview, LayerDecodingErrorIsPassedUp) {
  psdw::Doc d;
  d.width = 4;
  d.height = 4;
  auto l = psdw::solid_layer("bad", 0, 0, 2, 2, 0, 0, 0);
  // Channel data opens with a two-byte compression code, and 9 is not a known one. Parsing does
  // not decode channels, so the error first appears in the preview.
  l.channels[1].data = {0, 9};
  d.layers.push_back(l);
  auto r = psd::preview(parse_doc(d), 480);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), psd::kCorrupt);
}
