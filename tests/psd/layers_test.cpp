/*
 * Checks how layered PSD documents become pixels: building the group tree, choosing visible
 * leaves, decoding and masking layers, clipping them to a base, and compositing. Tree tests hand
 * build_tree plain layer records, while decoding tests describe a document with the writer,
 * serialise it, parse the bytes back and compare the pixels with numbers worked out beforehand. A
 * decode has three outcomes, an error, success with nothing to draw, or success with an image, and
 * the tests keep them apart. LeafStream carries state between calls, so clipped layers depend on
 * their base having been decoded earlier with the keep flag set.
 */
#include <gtest/gtest.h>

#include <random>

#include "psd/layers.hpp"
#include "support/psd_writer.hpp"

using psdw::Bytes;
using psdw::Comp;

namespace {

// Serialises the described document and parses it back, so a test sees what a reader of the file
// would see. It uses EXPECT because gtest's ASSERT macros need a function returning void. After a
// failed parse the caller therefore carries on with an empty Psd.
psd::Psd parse_doc(const psdw::Doc& d) {
  auto r = psd::parse(psdw::write(d));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : psd::Psd{};
}

// Sets the canvas size and leaves everything else at the writer's defaults. Tests then change the
// version, mode or channels where they need to.
psdw::Doc canvas(std::uint32_t w, std::uint32_t h) {
  psdw::Doc d;
  d.width = w;
  d.height = h;
  return d;
}

// Builds a layer record by hand, without a file. The 1 x 1 rectangle matters: visible_leaves drops
// a leaf with an empty rectangle, so tests that want that case set right back to 0.
psd::Layer rec(std::uint32_t section, std::string name = "", bool hidden = false) {
  psd::Layer l;
  l.section = section;
  l.name = std::move(name);
  l.hidden = hidden;
  l.right = 1;
  l.bottom = 1;
  return l;
}

// A compact picture of a node list: leaves by index, groups as g<index>[...].
std::string shape(const psd::Nodes& nodes) {
  // The number printed for a group is the index of the record that closes it, not of the marker
  // that opens it. Markers do not show up at all, so {3, 0, 2} prints as g2[1].
  std::string s;
  for (const auto& n : nodes) {
    if (!s.empty()) s += ",";
    s += n.is_group ? "g" + std::to_string(n.index) + "[" + shape(n.children) + "]" : std::to_string(n.index);
  }
  return s;
}

// Copies one RGBA pixel out of an image. The coordinates are relative to the image's own corner,
// not to the canvas, and they are not checked, so x must be below w and y below h. Widening y
// first keeps the offset from being computed in 32 bits.
std::array<std::uint8_t, 4> px(const psd::Img& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = img.pixels.data() + (std::size_t(y) * img.w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// ---------------------------------------------------------------- tree

TEST(Tree, Shapes) {
  // Section values drive the tree: 3 opens a group, 1 or 2 closes the innermost open one, and 0 is
  // a leaf. Records run bottom to top, so a group's children come before the record that names it.
  // A closing record with nothing open still yields an empty group, and the children of a marker
  // that is never closed move up to the parent level.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> sections;
    std::string shape;
  } cases[] = {
      {"marker a b G c", {3, 0, 0, 1, 0}, "g3[1,2],4"},
      {"record with no open group", {0, 2, 0}, "0,g1[],2"},
      {"marker never closed", {0, 3, 0, 0}, "0,2,3"},
      {"nested", {3, 3, 0, 1, 0, 2}, "g5[g3[2],4]"},
      {"closed group", {3, 0, 2}, "g2[1]"},
  };
  for (const auto& c : cases) {
    std::vector<psd::Layer> layers;
    for (auto s : c.sections) layers.push_back(rec(s));
    EXPECT_EQ(shape(psd::build_tree(layers)), c.shape) << c.name;
  }
}

// Nests six levels deeper than the limit. Opening markers beyond the sixty-fourth must still be
// matched with their closing records, or every outer group would take its name from the wrong
// record.
TEST(Tree, DeepNestingIsFlattenedAtTheSixtyFourthLevel) {
  std::vector<psd::Layer> layers;
  for (int i = 0; i < 70; ++i) layers.push_back(rec(3));
  layers.push_back(rec(0, "leaf"));
  // Closing records come innermost first. G0 to G5 pair with the six surplus markers, which leaves
  // G6, record 77, to close the sixty-fourth level.
  for (int i = 0; i < 70; ++i) layers.push_back(rec(1, "G" + std::to_string(i)));
  auto tree = psd::build_tree(layers);
  // Walk down: 64 groups deep, the leaf sits in the innermost one.
  const psd::Nodes* level = &tree;
  int depth = 0;
  // The descent stops at the first level that is not exactly one group, so a stray sibling
  // anywhere would show up as a depth below 64.
  while (level->size() == 1 && level->front().is_group) {
    ++depth;
    level = &level->front().children;
  }
  EXPECT_EQ(depth, 64);
  ASSERT_EQ(level->size(), 1u);
  // Records 0 to 69 are the markers, which puts the leaf at index 70.
  EXPECT_EQ(level->front().index, 70u);
  // The six innermost group records neither close nor name a group: the
  // innermost group is named by the seventh record.
  const psd::Node* g = &tree.front();
  while (g->children.size() == 1 && g->children.front().is_group) g = &g->children.front();
  EXPECT_EQ(layers[g->index].name, "G6");
}

// One flat list covers each reason for keeping or dropping a leaf. The numbers beside the records
// are their indices, and the expectations below refer to them, so inserting a record in the middle
// shifts all that follow.
TEST(Tree, VisibleLeavesGroupsAndOpacity) {
  std::vector<psd::Layer> layers;
  layers.push_back(rec(3));                 // 0
  layers.push_back(rec(0, "a"));            // 1
  layers.push_back(rec(0, "b"));            // 2
  layers.push_back(rec(1, "G"));            // 3
  layers.push_back(rec(0, "c"));            // 4
  layers.push_back(rec(3));                 // 5
  layers.push_back(rec(0, "hidden child"));  // 6
  layers.push_back(rec(1, "H", true));      // 7 hidden group
  layers.push_back(rec(3));                 // 8
  layers.push_back(rec(0, "half"));         // 9
  layers.push_back(rec(1, "Half"));         // 10
  // The opacity is put on the group record, not on the leaf. Leaf 9 has full opacity itself and
  // must come out at 128/255 through its parent.
  layers[10].opacity = 128;
  auto fill = rec(0, "fill");               // 11
  fill.fill_opacity = 128;
  layers.push_back(fill);
  auto adj = rec(0, "adj");                 // 12
  adj.is_adjustment = true;
  layers.push_back(adj);
  auto empty = rec(0, "empty");             // 13
  empty.right = 0;
  layers.push_back(empty);
  auto text = rec(0, "text");               // 14
  // The rectangle is as empty as that of record 13, but the text data keeps this leaf in the list.
  text.right = 0;
  text.text = psdtext::TextData{};
  layers.push_back(text);
  auto mul = rec(0, "mul");                 // 15
  mul.blend_key = "mul ";
  layers.push_back(mul);
  auto diff = rec(0, "diff");               // 16
  diff.blend_key = "diff";
  layers.push_back(diff);
  auto hid = rec(0, "hid", true);           // 17
  layers.push_back(hid);

  std::vector<std::string> groups;
  std::vector<psd::Leaf> out;
  // The walk starts at the root with an empty group path and an opacity of 1, which is what a leaf
  // outside any group, such as record 4, ends up with.
  psd::visible_leaves(psd::build_tree(layers), layers, groups, out, 1.0f);
  std::vector<std::size_t> idx;
  for (const auto& l : out) idx.push_back(l.index);
  // Missing are 6, whose group is hidden, 12, an adjustment, 13, with an empty rectangle, and 17,
  // hidden itself. Markers and group records are not leaves and never appear.
  EXPECT_EQ(idx, (std::vector<std::size_t>{1, 2, 4, 9, 11, 14, 15, 16}));
  EXPECT_EQ(out[0].groups, std::vector<std::string>{"G"});
  EXPECT_TRUE(out[2].groups.empty());
  EXPECT_NEAR(out[3].opacity, 128.0f / 255.0f, 1e-6);
  EXPECT_NEAR(out[4].opacity, 128.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(out[0].opacity, 1.0f);
  EXPECT_EQ(out[6].blend, psd::BlendMode::Multiply);
  // The key "diff" has no mode of its own here, so the leaf is kept and falls back to Normal.
  EXPECT_EQ(out[7].blend, psd::BlendMode::Normal);
}

// Keys are compared exactly, with their case and trailing space: "mul " is Multiply but "MUL " is
// not. Keys without a mode of their own fall back to Normal, and Normal has no name, so blend_name
// gives null for it.
TEST(Tree, BlendKeys) {
  struct {
    const char* key;
    psd::BlendMode mode;
    const char* name;
  } cases[] = {
      {"norm", psd::BlendMode::Normal, nullptr},       {"mul ", psd::BlendMode::Multiply, "multiply"},
      {"scrn", psd::BlendMode::Screen, "screen"},      {"colr", psd::BlendMode::Color, "color"},
      {"dark", psd::BlendMode::Darken, "darken"},      {"lite", psd::BlendMode::Lighten, "lighten"},
      {"over", psd::BlendMode::Overlay, "overlay"},    {"sLit", psd::BlendMode::SoftLight, "soft-light"},
      {"hLit", psd::BlendMode::HardLight, "hard-light"}, {"sat ", psd::BlendMode::Saturation, "saturation"},
      {"pass", psd::BlendMode::Normal, nullptr},       {"diss", psd::BlendMode::Normal, nullptr},
      {"diff", psd::BlendMode::Normal, nullptr},       {"hue ", psd::BlendMode::Normal, nullptr},
      {"lum ", psd::BlendMode::Normal, nullptr},       {"MUL ", psd::BlendMode::Normal, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(psd::blend_of(c.key), c.mode) << c.key;
    const char* n = psd::blend_name(c.mode);
    // Null is turned into an empty string on both sides, since building a std::string from a null
    // pointer is undefined.
    EXPECT_EQ(n ? std::string(n) : "", c.name ? std::string(c.name) : "") << c.key;
  }
}

// ---------------------------------------------------------------- decoding

class Compressions : public testing::TestWithParam<std::pair<Comp, bool>> {};

// Runs the same 5 x 4 layer through each compression. The layer lies wholly inside the canvas and
// has no mask, so the output must equal the input apart from the one transparent pixel.
TEST_P(Compressions, DecodeGivesTheLayerPixels) {
  auto [comp, psb] = GetParam();
  auto d = canvas(8, 6);
  // The header version and the psb flag given to pixel_layer have to agree, because the large
  // document format stores PackBits row lengths in four bytes instead of two.
  d.version = psb ? 2 : 1;
  Bytes rgba(5 * 4 * 4);
  for (std::size_t i = 0; i < 20; ++i) {
    rgba[i * 4] = std::uint8_t(i * 10);
    rgba[i * 4 + 1] = std::uint8_t(200 - i);
    rgba[i * 4 + 2] = 7;
    // Pixel 3 has alpha 0 but a colour of 30, 197, 7 beneath it. That makes it visible whether the
    // decoder clears the colour of transparent pixels.
    rgba[i * 4 + 3] = i == 3 ? 0 : 255;
  }
  d.layers.push_back(psdw::pixel_layer("p", 2, 1, 5, 4, rgba, comp, psb));
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 1.0);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  const auto& img = **r;
  EXPECT_EQ(img.x, 2);
  EXPECT_EQ(img.y, 1);
  EXPECT_EQ(img.w, 5u);
  EXPECT_EQ(img.h, 4u);
  Bytes expect = rgba;
  expect[12] = expect[13] = expect[14] = 0;  // fully transparent: colour 0
  EXPECT_EQ(img.pixels, expect);
}

// At scale 1 the result is the source pixels themselves: through a mask
// (of another compression) that covers part of the layer, cut to the
// canvas at both sides and at the bottom, and with colour 0 where the alpha
// comes out 0.
TEST_P(Compressions, ScaleOneGivesTheSourcePixelsThroughMaskAndCut) {
  auto [comp, psb] = GetParam();
  // The layer spans columns -5 to 31 on a canvas of 30, so it is cut on the left and on the right.
  // It starts at row 3 and would reach row 25, so 17 of its 23 rows remain above the bottom edge
  // at 20.
  const std::uint32_t W = 30, H = 20, w = 37, h = 23;
  const std::int32_t left = -5, top = 3;
  auto d = canvas(W, H);
  d.version = psb ? 2 : 1;
  // mt19937 with a fixed seed gives the same sequence on every platform, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  Bytes rgba(std::size_t(w) * h * 4);
  // About a quarter of the bytes are forced to zero, so that fully transparent pixels with colour
  // beneath them turn up often enough to be tested.
  for (auto& b : rgba) b = std::uint8_t(rng() % 4 == 0 ? 0 : rng());
  auto l = psdw::pixel_layer("p", left, top, w, h, rgba, comp, psb);
  // The mask covers columns 4 to 23 and starts at row 6, leaving a border inside the layer where
  // the default of 200 applies. Its 30 rows run past the end of both the layer and the canvas.
  const std::int32_t ml = 4, mt = 6, mw = 20, mh = 30;
  Bytes mask(std::size_t(mw) * mh);
  for (auto& b : mask) b = std::uint8_t(rng());
  // The mask gets a different compression from the colour planes, so a decoder that took one
  // channel's method for all of them would fail here.
  Comp mask_comp = comp == Comp::Raw ? Comp::Zip : comp == Comp::Rle ? Comp::ZipPred : Comp::Rle;
  psdw::add_mask(l, ml, mt, ml + mw, mt + mh, mask, 200, false, mask_comp, psb);
  d.layers.push_back(l);
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 1.0);
  ASSERT_TRUE(r && *r) << (r ? "nothing" : r.error());
  const auto& img = **r;
  ASSERT_EQ(img.x, 0);
  ASSERT_EQ(img.y, top);
  ASSERT_EQ(img.w, W);
  ASSERT_EQ(img.h, H - std::uint32_t(top));
  for (std::uint32_t y = 0; y < img.h; ++y)
    for (std::uint32_t x = 0; x < img.w; ++x) {
      std::int32_t cx = std::int32_t(x), cy = std::int32_t(y) + top;     // canvas
      // Subtracting the layer's corner turns a canvas position into a source position: canvas
      // column 0 is source column 5, because the layer starts at -5.
      std::size_t sx = std::size_t(cx - left), sy = std::size_t(cy - top);  // layer
      const std::uint8_t* s = rgba.data() + (sy * w + sx) * 4;
      std::int32_t mx = cx - ml, my = cy - mt;
      unsigned m = (mx >= 0 && mx < mw && my >= 0 && my < mh) ? mask[std::size_t(my) * mw + mx] : 200;
      // Scales the alpha by the mask and rounds to the nearest integer. With alpha 100 and mask
      // 200 this is (20000 + 127) / 255 = 78. A tiny product can round to 0, and then the colour
      // must be cleared as well.
      std::uint8_t a = std::uint8_t((s[3] * m + 127) / 255);
      std::array<std::uint8_t, 4> want = a ? std::array<std::uint8_t, 4>{s[0], s[1], s[2], a}
                                           : std::array<std::uint8_t, 4>{0, 0, 0, 0};
      ASSERT_EQ(px(img, x, y), want) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, Compressions,
                         testing::Values(std::pair{Comp::Raw, false}, std::pair{Comp::Rle, false},
                                         std::pair{Comp::Zip, false}, std::pair{Comp::ZipPred, false},
                                         std::pair{Comp::Rle, true}, std::pair{Comp::ZipPred, true}));

// Covers two cases of missing planes. Without a transparency channel each pixel is opaque, and in
// a greyscale document the single plane is repeated into red, green and blue.
TEST(Decode, NoTransparencyChannelIsOpaqueAndGreyUsesOnePlane) {
  auto d = canvas(4, 4);
  auto l = psdw::solid_layer("s", 0, 0, 2, 2, 10, 20, 30);
  l.channels.erase(l.channels.begin());  // drop -1
  d.layers.push_back(l);
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 1.0);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(px(**r, 1, 1), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));

  auto g = canvas(4, 4);
  g.mode = 1;
  g.channels = 1;
  // Green and blue are 0 in the input while the result is expected to be 90, 90, 90, which shows
  // that the grey value is copied and not read from separate planes.
  g.layers.push_back(psdw::pixel_layer("g", 0, 0, 2, 1, Bytes{90, 0, 0, 255, 40, 0, 0, 128}, Comp::Rle, false, true));
  auto pg = parse_doc(g);
  r = psd::decode_layer(pg, 0, 1.0);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(px(**r, 0, 0), (std::array<std::uint8_t, 4>{90, 90, 90, 255}));
  EXPECT_EQ(px(**r, 1, 0), (std::array<std::uint8_t, 4>{40, 40, 40, 128}));
}

// Checks how a mask changes alpha, and the difference between the two ways of decoding. When a
// mask hides everything, decode_layer still returns an image with alpha 0, while LeafStream
// reports that there is nothing to draw.
TEST(Decode, Masks) {
  struct Case {
    const char* name;
    std::uint8_t mask_value;
    std::uint8_t default_color;
    bool disabled;
    bool smaller;  // mask covers only the left column
    std::array<std::uint8_t, 2> alphas;  // of pixels (0,0) and (1,0)
    bool nothing;
  } cases[] = {
      {"all zero hides", 0, 0, false, false, {0, 0}, true},
      {"half", 128, 0, false, false, {128, 128}, false},
      {"disabled ignored", 0, 0, true, false, {255, 255}, false},
      {"smaller default 0", 255, 0, false, true, {255, 0}, false},
      {"smaller default 255", 0, 255, false, true, {0, 255}, false},
  };
  for (const auto& c : cases) {
    auto d = canvas(4, 4);
    auto l = psdw::solid_layer("m", 1, 1, 2, 2, 50, 60, 70);
    // The layer covers columns 1 and 2. The smaller mask ends at column 2, which is exclusive, so
    // it holds one column of two bytes and the second pixel takes the default colour as its mask
    // value.
    if (c.smaller)
      psdw::add_mask(l, 1, 1, 2, 3, Bytes(2, c.mask_value), c.default_color, c.disabled);
    else
      psdw::add_mask(l, 1, 1, 3, 3, Bytes(4, c.mask_value), c.default_color, c.disabled, Comp::Rle);
    d.layers.push_back(l);
    auto p = parse_doc(d);
    auto r = psd::decode_layer(p, 0, 1.0);
    ASSERT_TRUE(r && *r) << c.name;
    EXPECT_EQ(px(**r, 0, 0)[3], c.alphas[0]) << c.name;
    EXPECT_EQ(px(**r, 1, 0)[3], c.alphas[1]) << c.name;
    psd::LeafStream ls(p, 1.0);
    auto s = ls.decode(0, false);
    ASSERT_TRUE(s);
    // Success is checked first, so an empty result here means nothing to draw and not a failed
    // decode.
    EXPECT_EQ(!s->has_value(), c.nothing) << c.name;
  }
}

// Rows with alpha 0 need no colour output, but their encoded bytes still have to be consumed in
// each plane. If they were not, the rows after them would be read from the wrong place. Each row
// carries its own values, so a shift by one row is noticed.
TEST(Decode, TransparentRowsKeepTheFollowingRowsInStep) {
  for (Comp comp : {Comp::Raw, Comp::Rle, Comp::ZipPred}) {
    auto d = canvas(3, 3);
    Bytes rgba = psdw::rgba_fill(3, 3, 0, 0, 0, 0);
    for (int x = 0; x < 3; ++x) {
      rgba[(0 * 3 + x) * 4 + 0] = 99;  // colour under a transparent row
      rgba[(1 * 3 + x) * 4 + 0] = std::uint8_t(10 + x);
      rgba[(1 * 3 + x) * 4 + 3] = 255;
      rgba[(2 * 3 + x) * 4 + 1] = std::uint8_t(20 + x);
      rgba[(2 * 3 + x) * 4 + 3] = 128;
    }
    d.layers.push_back(psdw::pixel_layer("t", 0, 0, 3, 3, rgba, comp));
    auto p = parse_doc(d);
    auto r = psd::decode_layer(p, 0, 1.0);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(px(**r, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // Red is 10 + 2 for column 2 of the middle row. In the last row, green is 20 + 1 for column 1.
    EXPECT_EQ(px(**r, 2, 1), (std::array<std::uint8_t, 4>{12, 0, 0, 255}));
    EXPECT_EQ(px(**r, 1, 2), (std::array<std::uint8_t, 4>{0, 21, 0, 128}));
  }
}

TEST(Decode, HalfScaleAveragesByAlpha) {
  auto d = canvas(4, 1);
  // 3 x 1 at left 1: source pixels 1 and 2 share target pixel 1.
  Bytes rgba = {10, 0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 85};
  d.layers.push_back(psdw::pixel_layer("s", 1, 0, 3, 1, rgba));
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 0.5);
  ASSERT_TRUE(r && *r);
  const auto& img = **r;
  EXPECT_EQ(img.x, 0);
  EXPECT_EQ(img.w, 2u);
  EXPECT_EQ(img.h, 1u);
  // Target pixel 0 covers canvas columns 0 and 1, but the layer begins at column 1. The uncovered
  // column does not dilute the result: alpha stays 255 instead of dropping to half.
  EXPECT_EQ(px(img, 0, 0), (std::array<std::uint8_t, 4>{10, 0, 0, 255}));
  // (100 * 255 + 200 * 85) / (255 + 85) = 125; alpha (255 + 85) / 2 = 170.
  EXPECT_EQ(px(img, 1, 0), (std::array<std::uint8_t, 4>{125, 0, 0, 170}));
}

// Layers reaching over the canvas edge are trimmed, and the reported position and size describe
// what is left. A layer wholly outside succeeds with no image.
TEST(Decode, CutToTheCanvas) {
  auto d = canvas(20, 10);
  Bytes rgba(30 * 2 * 4);
  for (std::size_t i = 0; i < 60; ++i) {
    // Red holds the running pixel number, so a value tells which source pixel landed where. Canvas
    // column 0 shows source column 10, and one row further down that is 30 + 10 = 40.
    rgba[i * 4] = std::uint8_t(i);
    rgba[i * 4 + 3] = 255;
  }
  d.layers.push_back(psdw::pixel_layer("left", -10, 3, 30, 2, rgba, Comp::Rle));
  d.layers.push_back(psdw::solid_layer("outside", 25, 0, 5, 5, 1, 1, 1));
  d.layers.push_back(psdw::solid_layer("bottom", 2, 8, 3, 5, 9, 9, 9, 255, Comp::Zip));
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 1.0);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((**r).x, 0);
  EXPECT_EQ((**r).y, 3);
  EXPECT_EQ((**r).w, 20u);
  EXPECT_EQ(px(**r, 0, 0)[0], 10);  // source column 10
  EXPECT_EQ(px(**r, 0, 1)[0], 40);
  r = psd::decode_layer(p, 1, 1.0);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  r = psd::decode_layer(p, 2, 1.0);
  ASSERT_TRUE(r && *r);
  // The layer starts at row 8 and is 5 tall, so rows 8 and 9 fit on a canvas of 10.
  EXPECT_EQ((**r).h, 2u);
  // The same as cutting the whole decoded layer.
  psd::Img whole{Bytes(3 * 5 * 4, 9), 3, 5, 2, 8};
  auto cut = psd::crop_to_canvas(whole, 20, 10, 1.0);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->h, 2u);
  EXPECT_EQ(cut->y, 8);
}

TEST(Decode, PartialCanvasScaleKeepsBorderPixels) {
  // Canvas 3 wide at scale 0.5: the scaled canvas is 2 wide, and the source
  // column just outside the canvas still feeds the last target column.
  auto d = canvas(3, 1);
  Bytes rgba = {0, 0, 0, 255, 0, 0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 255};
  d.layers.push_back(psdw::pixel_layer("wide", 0, 0, 4, 1, rgba));
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 0.5);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((**r).w, 2u);
  // Source columns 2 and 3 give (100 + 200) / 2 = 150. Cutting at the canvas edge before scaling
  // would leave 100.
  EXPECT_EQ(px(**r, 1, 0)[0], 150);
}

// A rectangle that is too large counts as nothing to draw, not as an error. Both layers keep the
// channel data of a single pixel, so the outcome has to come from the declared rectangle. The
// first is too long on one side, the second has acceptable sides but too large an area.
TEST(Decode, TooLargeOrEmptyGiveNothing) {
  auto d = canvas(4, 4);
  auto huge = psdw::solid_layer("h", 0, 0, 1, 1, 0, 0, 0);
  huge.right = 300001;
  d.layers.push_back(huge);
  auto area = psdw::solid_layer("a", 0, 0, 1, 1, 0, 0, 0);
  area.right = 40000;
  area.bottom = 40000;  // 1.6e9 pixels
  d.layers.push_back(area);
  auto p = parse_doc(d);
  for (std::size_t i = 0; i < 2; ++i) {
    auto r = psd::decode_layer(p, i, 1.0);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
}

TEST(Decode, DamagedChannelGivesTheCorruptText) {
  auto d = canvas(4, 4);
  auto l = psdw::solid_layer("z", 0, 0, 2, 2, 0, 0, 0);
  // The first two bytes are the compression code, here 2 for ZIP, and the rest is handed to the
  // inflater. One broken plane makes the whole layer fail, even though the others are intact.
  l.channels[2].data = {0, 2, 1, 2, 3};  // not zlib
  d.layers.push_back(l);
  auto p = parse_doc(d);
  auto r = psd::decode_layer(p, 0, 1.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), psd::kCorrupt);
}

// ---------------------------------------------------------------- clipping

namespace {
// Decodes the visible leaves in order the way every caller does.
std::vector<std::optional<psd::Img>> stream_all(const psd::Psd& p) {
  auto leaves = psd::visible_leaves(p);
  psd::LeafStream ls(p, 1.0);
  // Results are stored by record index, not by order of decoding. Records that are not visible
  // leaves, such as markers, keep an empty slot, and tests can look a layer up by its place in the
  // document.
  std::vector<std::optional<psd::Img>> out(p.layers.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    // The stream is told to keep its base when the next visible leaf is clipped. The flag has to
    // be worked out before decoding, because the stream cannot see which layer comes next.
    bool keep = i + 1 < leaves.size() && p.layers[leaves[i + 1].index].clipping;
    auto r = ls.decode(leaves[i].index, keep);
    EXPECT_TRUE(r);
    if (r) out[leaves[i].index] = std::move(*r);
  }
  return out;
}
}  // namespace

// Two clipped layers share one base, whose alpha runs 255, 128, 0, 0. Each clipped layer has its
// own alpha multiplied by that of the base, at the same canvas position.
TEST(Clipping, ChainsAndBases) {
  auto d = canvas(4, 1);
  Bytes base = {0, 0, 0, 255, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0};
  d.layers.push_back(psdw::pixel_layer("base", 0, 0, 4, 1, base));  // 0
  auto c1 = psdw::solid_layer("c1", 0, 0, 4, 1, 9, 9, 9);              // 1
  c1.clipping = 1;
  auto c2 = psdw::solid_layer("c2", 1, 0, 3, 1, 8, 8, 8, 200);         // 2
  c2.clipping = 1;
  d.layers.push_back(c1);
  d.layers.push_back(c2);
  auto p = parse_doc(d);
  auto imgs = stream_all(p);
  ASSERT_TRUE(imgs[1]);
  EXPECT_EQ(px(*imgs[1], 0, 0)[3], 255);
  EXPECT_EQ(px(*imgs[1], 1, 0)[3], 128);
  EXPECT_EQ(px(*imgs[1], 2, 0)[3], 0);
  ASSERT_TRUE(imgs[2]);
  EXPECT_EQ(imgs[2]->x, 1);
  // The layer starts at canvas column 1, so its first pixel meets the base's 128 and not its 255.
  // The result is (25600 + 127) / 255 = 100.
  EXPECT_EQ(px(*imgs[2], 0, 0)[3], (128 * 200 + 127) / 255);
}

// Sets out what counts as a base. Directly above a group record or marker, or at the bottom of the
// document, a clipped layer has no base and is drawn whole. Above a hidden layer or an adjustment
// it yields nothing. The layer inside the group has alpha 0, so using it as the base by mistake
// would give 0 instead of 255.
TEST(Clipping, BaseCases) {
  struct Case {
    const char* name;
    std::function<void(psdw::Doc&)> build;
    bool clipped_visible;  // whether the clipped layer yields a picture
    std::uint8_t alpha;    // its alpha at (0,0) when it does
  } cases[] = {
      {"above a group record",
       [](psdw::Doc& d) {
         d.layers.push_back(psdw::group_end_marker());
         d.layers.push_back(psdw::solid_layer("in", 0, 0, 2, 1, 0, 0, 0, 0));
         d.layers.push_back(psdw::group_record("G"));
       },
       true, 255},
      {"above a group marker",
       [](psdw::Doc& d) { d.layers.push_back(psdw::group_end_marker()); },
       true, 255},
      {"hidden base",
       [](psdw::Doc& d) {
         auto b = psdw::solid_layer("b", 0, 0, 2, 1, 0, 0, 0);
         // The flag value 2 marks the layer as hidden.
         b.flags = 2;
         d.layers.push_back(b);
       },
       false, 0},
      {"adjustment base",
       [](psdw::Doc& d) {
         auto b = psdw::solid_layer("b", 0, 0, 2, 1, 0, 0, 0);
         b.blocks.push_back(psdw::key_only("curv"));
         d.layers.push_back(b);
       },
       false, 0},
      {"no record below", [](psdw::Doc&) {}, true, 255},
      {"half transparent base",
       [](psdw::Doc& d) { d.layers.push_back(psdw::solid_layer("b", 0, 0, 2, 1, 0, 0, 0, 100)); },
       true, 100},
  };
  for (const auto& c : cases) {
    auto d = canvas(2, 1);
    c.build(d);
    auto cl = psdw::solid_layer("clipped", 0, 0, 2, 1, 5, 5, 5);
    cl.clipping = 1;
    d.layers.push_back(cl);
    auto p = parse_doc(d);
    auto imgs = stream_all(p);
    // The clipped layer is added last, so its result is in the last slot.
    auto& img = imgs.back();
    EXPECT_EQ(img.has_value(), c.clipped_visible) << c.name;
    if (img && c.clipped_visible) {
      EXPECT_EQ(px(*img, 0, 0)[3], c.alpha) << c.name;
    }
  }
}

// The base is decoded with the keep flag off, so the stream has no base when the clipped layer
// arrives. The result is then nothing, not the layer drawn without clipping.
TEST(Clipping, BaseNotKeptGivesNothing) {
  auto d = canvas(2, 1);
  d.layers.push_back(psdw::solid_layer("b", 0, 0, 2, 1, 0, 0, 0));
  auto cl = psdw::solid_layer("c", 0, 0, 2, 1, 5, 5, 5);
  cl.clipping = 1;
  d.layers.push_back(cl);
  auto p = parse_doc(d);
  psd::LeafStream ls(p, 1.0);
  ASSERT_TRUE(ls.decode(0, false));
  auto r = ls.decode(1, false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

// ---------------------------------------------------------------- paint

struct PaintCase {
  const char* name;
  psd::BlendMode mode;
  // Both are RGBA with colour not multiplied by alpha, and so is the expected result below.
  std::array<std::uint8_t, 4> src, dst;
  float opacity;
  std::array<std::uint8_t, 4> out;
};

class Paint : public testing::TestWithParam<PaintCase> {};

// Paints one pixel over another. For partial_over_partial, the destination still counts for 128 x
// 127 / 255 = 63.75, so alpha is 128 + 63.75, rounded to 192. Red is (200 x 128 + 100 x 63.75) /
// 191.75, rounded to 167.
TEST_P(Paint, HandComputedPixel) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> canvas(c.dst.begin(), c.dst.end());
  psd::Img img{Bytes(c.src.begin(), c.src.end()), 1, 1, 0, 0};
  // The canvas is changed in place. Where source alpha or opacity is 0 it must keep its bytes
  // exactly, which the two skipped cases check with a destination of 9, 8, 7, 6.
  psd::paint(canvas, 1, 1, img, c.mode, c.opacity);
  EXPECT_EQ((std::array<std::uint8_t, 4>{canvas[0], canvas[1], canvas[2], canvas[3]}), c.out);
}

using M = psd::BlendMode;
// Values worked out by hand from the blend formulas (Cs = src / 255,
// Cb = dst / 255) and rounded half away from zero.
INSTANTIATE_TEST_SUITE_P(
    Composite, Paint,
    testing::Values(
        PaintCase{"normal", M::Normal, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {200, 60, 220, 255}},
        PaintCase{"multiply", M::Multiply, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {78, 42, 35, 255}},
        PaintCase{"screen", M::Screen, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {222, 198, 225, 255}},
        PaintCase{"darken", M::Darken, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {100, 60, 40, 255}},
        PaintCase{"lighten", M::Lighten, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {200, 180, 220, 255}},
        PaintCase{"overlay", M::Overlay, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {157, 140, 69, 255}},
        PaintCase{"soft_light", M::SoftLight, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {134, 152, 84, 255}},
        PaintCase{"hard_light", M::HardLight, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {188, 85, 196, 255}},
        PaintCase{"color_is_normal", M::Color, {200, 60, 220, 255}, {100, 180, 40, 255}, 1, {200, 60, 220, 255}},
        PaintCase{"saturation_is_normal", M::Saturation, {200, 60, 220, 255}, {100, 180, 40, 255}, 1,
                  {200, 60, 220, 255}},
        PaintCase{"half_alpha_over_transparent", M::Normal, {100, 200, 0, 128}, {0, 0, 0, 0}, 1, {100, 200, 0, 128}},
        PaintCase{"half_alpha_over_white", M::Normal, {100, 200, 0, 128}, {255, 255, 255, 255}, 1,
                  {177, 227, 127, 255}},
        PaintCase{"grey_multiply_white", M::Multiply, {128, 128, 128, 255}, {255, 255, 255, 255}, 1,
                  {128, 128, 128, 255}},
        PaintCase{"black_screen_keeps", M::Screen, {0, 0, 0, 255}, {13, 140, 251, 255}, 1, {13, 140, 251, 255}},
        PaintCase{"partial_over_partial", M::Normal, {200, 0, 0, 128}, {100, 0, 0, 128}, 1, {167, 0, 0, 192}},
        PaintCase{"multiply_partial", M::Multiply, {200, 0, 0, 128}, {100, 0, 0, 128}, 1, {126, 0, 0, 192}},
        PaintCase{"multiply_quarter_opacity", M::Multiply, {200, 0, 0, 255}, {100, 0, 0, 255}, 0.25f,
                  {95, 0, 0, 255}},
        PaintCase{"opacity_on_transparent", M::Normal, {30, 0, 0, 255}, {0, 0, 0, 0}, 0.6f, {30, 0, 0, 153}},
        // 0.5 x 255 = 127.5: halves go away from zero, not down.
        PaintCase{"rounding_half_up", M::Normal, {0, 0, 0, 255}, {255, 255, 255, 255}, 0.5f, {128, 128, 128, 255}},
        PaintCase{"transparent_source_skipped", M::Multiply, {0, 0, 0, 0}, {9, 8, 7, 6}, 1, {9, 8, 7, 6}},
        PaintCase{"zero_opacity_skipped", M::Normal, {0, 0, 0, 255}, {9, 8, 7, 6}, 0, {9, 8, 7, 6}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Composite, PaintsOnlyTheOverlap) {
  std::vector<std::uint8_t> canvas(2 * 2 * 4, 0);
  // The image covers columns -2 to 0 and rows 1 to 3, so its top right pixel is the one that meets
  // the 2 x 2 canvas.
  psd::Img img{Bytes(3 * 3 * 4, 255), 3, 3, -2, 1};
  psd::paint(canvas, 2, 2, img, M::Normal, 1);
  // Only canvas (0,1) is covered.
  EXPECT_EQ(canvas[(1 * 2 + 0) * 4 + 3], 255);
  EXPECT_EQ(canvas[(1 * 2 + 1) * 4 + 3], 0);
  EXPECT_EQ(canvas[3], 0);
}

// ---------------------------------------------------------------- hostile layers

namespace {
// A ZIP-with-prediction channel whose stream ends after one short row.
psdw::Channel short_zip(std::int16_t id) {
  psdw::Channel c;
  c.id = id;
  c.data = {0, 3};
  // The zlib stream itself is complete and well formed. It just inflates to three bytes, far less
  // than one row of the layers that use it.
  auto z = psdw::zlib(Bytes{1, 2, 3});
  c.data.insert(c.data.end(), z.begin(), z.end());
  return c;
}
}  // namespace

struct HostileLayerCase {
  const char* name;
  // A function instead of a finished layer, so that large channel data is built when its own test
  // runs and not when the tests are registered.
  std::function<psdw::Layer()> layer;
  const char* error;  // nullptr: decodes
  bool picture;       // whether the leaf stream yields a picture
  // The defaults describe a tiny canvas, so most of a huge layer lies outside it.
  std::uint32_t canvas_w = 16, canvas_h = 9;
  double scale = 1.0;
};

class HostileLayers : public testing::TestWithParam<HostileLayerCase> {};

// Declared sizes far beyond the data must cost neither memory nor time in
// proportion to the declaration (found by fuzzing: a 65542-row layer above
// the canvas with a few bytes of ZIP data took minutes).
TEST_P(HostileLayers, DecodeFollowsTheData) {
  auto d = canvas(GetParam().canvas_w, GetParam().canvas_h);
  d.layers.push_back(GetParam().layer());
  auto p = parse_doc(d);
  psd::LeafStream ls(p, GetParam().scale);
  // A decode that fails and one that finds nothing to draw are different results: the first
  // carries the error text, the second is a success without a picture.
  auto r = ls.decode(0, false);
  if (GetParam().error) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), GetParam().error);
  } else {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->has_value(), GetParam().picture);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, HostileLayers,
    testing::Values(
        HostileLayerCase{"tall_layer_short_zip_bad_channel",
                         [] {
                           psdw::Layer l;
                           // The layer is 65542 rows of 8968 pixels, of which the last 8 rows
                           // touch the canvas.
                           l.top = -65534, l.left = -3, l.bottom = 8, l.right = 8965;
                           // The last channel's compression code is 0x2F03, which is none of the
                           // four known methods. The layer must fail even though the channels
                           // before it can be decoded.
                           l.channels = {short_zip(-1), short_zip(0), short_zip(1), psdw::Channel{2, {0x2F, 3, 0}, {}}};
                           return l;
                         },
                         psd::kCorrupt, false},
        HostileLayerCase{"tall_layer_short_zip",
                         [] {
                           psdw::Layer l;
                           l.top = -65534, l.left = -3, l.bottom = 8, l.right = 8965;
                           // With all four codes valid, data that stops early is not an error. The
                           // missing alpha reads as 0, so nothing is left to draw.
                           l.channels = {short_zip(-1), short_zip(0), short_zip(1), short_zip(2)};
                           return l;
                         },
                         nullptr, false},
        HostileLayerCase{"huge_layer_without_channels",
                         [] {
                           psdw::Layer l;
                           l.top = -10000, l.left = -10000, l.bottom = 20000, l.right = 20000;
                           return l;  // no transparency channel: opaque black
                         },
                         nullptr, true},
        HostileLayerCase{"huge_layer_empty_rle",
                         [] {
                           psdw::Layer l;
                           l.top = 0, l.left = 0, l.bottom = 29000, l.right = 29000;
                           // Two bytes of compression code are followed by a two-byte length for
                           // each of the 29000 rows, all of them zero. The table is complete, so
                           // this decodes, and every pixel is transparent.
                           psdw::Channel c{-1, Bytes(2 + 2 * 29000, 0), {}};
                           c.data[1] = 1;  // PackBits, every row empty
                           l.channels = {c};
                           return l;
                         },
                         nullptr, false},
        HostileLayerCase{"mask_wider_than_any_document",
                         [] {
                           auto l = psdw::solid_layer("m", 0, 0, 2, 2, 1, 1, 1);
                           psdw::add_mask(l, 0, 0, 2, 2, Bytes(4, 255));
                           // The mask's data stays that of a 2 x 2 square while its right edge
                           // moves to 400000. This is reported as corrupt, unlike an oversized
                           // layer rectangle, which gives nothing.
                           l.mask->right = 400000;
                           return l;
                         },
                         psd::kCorrupt, false},
        HostileLayerCase{"mask_without_data_outside_default",
                         [] {
                           auto l = psdw::solid_layer("m", 0, 0, 4, 4, 1, 1, 1);
                           l.channels.erase(l.channels.begin());  // opaque
                           for (auto& c : l.channels) c.data = {0, 0};  // colour planes out of data
                           // Inside its 2 x 2 rectangle the mask has no data and hides the layer.
                           // Outside, the default of 255 leaves the opaque pixels visible, so
                           // there is still a picture.
                           psdw::add_mask(l, 0, 0, 2, 2, Bytes{}, 255);
                           l.channels.back().data = {0, 0};
                           return l;
                         },
                         nullptr, true},
        // 3.5 MB holding a 30000 x 30000 layer whose four ZIP planes are
        // all zeros: decoding what it declares would take many seconds, so
        // the document's decoding budget (sized by the file) refuses it
        // after a fraction of one. Drawn at the 480-pixel preview's scale.
        HostileLayerCase{"zip_zeros_far_beyond_the_file",
                         [] {
                           psdw::Layer l;
                           l.top = 0, l.left = 0, l.bottom = 30000, l.right = 30000;
                           // The code for plain ZIP goes in front of the compressed zeros, and the
                           // same bytes then serve for all four planes.
                           Bytes zeros = {0, 2};
                           auto z = psdw::zlib_zeros(30000ull * 30000);
                           zeros.insert(zeros.end(), z.begin(), z.end());
                           for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back(psdw::Channel{id, zeros, {}});
                           return l;
                         },
                         psd::kCorrupt, false, 30000, 30000, 480.0 / 30000}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(HostileLayers, UniformRowsMatchRowByRowDecoding) {
  // A mask whose data runs out inside its rectangle, over an opaque layer
  // whose colour data also runs out: decoded in bulk, the pixels must be the
  // ones the row-by-row rule gives.
  auto d = canvas(6, 6);
  psdw::Layer l;
  l.left = 0, l.top = 0, l.right = 6, l.bottom = 6;
  // The mask spans columns 2 to 4 and rows 1 to 3. Of its nine values the first is present, the
  // other eight count as 0, and everything outside is 200.
  psdw::add_mask(l, 2, 1, 5, 4, Bytes{}, 200);
  l.channels.back().data = {0, 0, 7};  // raw, one byte only: (0,0) of the mask is 7
  d.layers.push_back(l);
  auto p = parse_doc(d);
  for (double scale : {1.0, 0.5}) {
    auto r = psd::decode_layer(p, 0, scale);
    ASSERT_TRUE(r && *r);
    if (scale == 1.0) {
      EXPECT_EQ(px(**r, 2, 1)[3], 7);    // the one mask byte present
      EXPECT_EQ(px(**r, 3, 1)[3], 0);    // inside the mask, past its data
      EXPECT_EQ(px(**r, 2, 3)[3], 0);
      EXPECT_EQ(px(**r, 0, 0)[3], 200);  // outside: the default
      EXPECT_EQ(px(**r, 5, 5)[3], 200);
      // The layer has no colour channels, so its colour is black while the alpha still comes from
      // the mask.
      EXPECT_EQ(px(**r, 5, 5)[0], 0);
    } else {
      // Target (1,0) covers source (2..3, 0..1): 200, 200, 7, 0 -> 101.
      EXPECT_EQ(px(**r, 1, 0)[3], (200 + 200 + 7 + 0) / 4);
      // Target (2,2) covers source (4..5, 4..5): all outside -> 200.
      EXPECT_EQ(px(**r, 2, 2)[3], 200);
    }
  }
}

// A buffer handed back for reuse holds a later result exactly as fresh
// memory would: whatever it held before, at every scale and through a leaf
// stream's recycling.
TEST(Decode, ReusedBuffersGiveTheSamePixels) {
  // The first layer loses its left edge to the canvas, and the second loses its top rows and
  // carries a mask. Stale bytes would have the best chance of showing where parts are cut, masked
  // or transparent.
  auto d = canvas(40, 30);
  Bytes rgba(std::size_t(37) * 26 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t((i * 37) ^ (i >> 5));
  d.layers.push_back(psdw::pixel_layer("a", -3, 2, 37, 26, rgba, Comp::Rle));
  auto m = psdw::solid_layer("b", 5, -4, 30, 30, 9, 8, 7, 200, Comp::Zip);
  psdw::add_mask(m, 6, 0, 26, 20, Bytes(20 * 20, 90), 255, false, Comp::Rle);
  d.layers.push_back(m);
  auto p = parse_doc(d);
  for (double scale : {1.0, 0.6}) {
    for (std::size_t k = 0; k < 2; ++k) {
      auto fresh = psd::decode_layer(p, k, scale);
      ASSERT_TRUE(fresh && *fresh);
      // 64 KiB is well above the 34 x 26 x 4 = 3536 bytes of the largest result here, so the
      // buffer is always big enough to be taken over. The 0xAB filling makes any byte the decoder
      // fails to write stand out.
      Bytes used(std::size_t(64) << 10, 0xAB);
      auto reused = psd::decode_layer(p, k, scale, &used);
      ASSERT_TRUE(reused && *reused);
      EXPECT_EQ((*reused)->pixels, (*fresh)->pixels) << k << " @" << scale;
      EXPECT_TRUE(used.empty());  // its memory went into the result
      // Too small a buffer is left to the caller as it was.
      Bytes small(8, 0xEF);
      auto beside = psd::decode_layer(p, k, scale, &small);
      ASSERT_TRUE(beside && *beside);
      EXPECT_EQ((*beside)->pixels, (*fresh)->pixels);
      EXPECT_EQ(small, Bytes(8, 0xEF));
    }
    // Two streams walk the same layers, and one of them gets its buffers back. The layers must be
    // decoded in the same order in both, since the second decode is the one that can use the
    // recycled memory.
    psd::LeafStream plain(p, scale), recycling(p, scale);
    for (std::size_t k = 0; k < 2; ++k) {
      auto a = plain.decode(k, false);
      auto b = recycling.decode(k, false);
      ASSERT_TRUE(a && b && *a && *b);
      EXPECT_EQ((*b)->pixels, (*a)->pixels) << k << " @" << scale;
      // The image is taken out after the comparison, because the move leaves the result without
      // its pixels. Overwriting them with 0xCD and growing the buffer to its full capacity hands
      // back memory whose size and content match no valid result.
      psd::Img spent = std::move(**b);
      std::fill(spent.pixels.begin(), spent.pixels.end(), 0xCD);
      spent.pixels.resize(spent.pixels.capacity());
      recycling.recycle(std::move(spent));
    }
  }
}
