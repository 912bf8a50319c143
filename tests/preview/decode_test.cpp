// Decoding photos upright and fitting them into a box.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "preview/pixels.hpp"
#include "netpath/netpath.hpp"
#include "preview/preview.hpp"
#include "support/images.hpp"

namespace {

using testsupport::ExifSpec;
using testsupport::OrientationType;
using testsupport::Pixels;
using testsupport::TempDir;

// Checks that previews come out upright, in 8-bit RGB and at the size the box asks for, across
// orientation tags, pixel layouts and file formats. Tests write generated pictures into a
// temporary folder, decode them through decode_image or fit them straight from the file with
// file_jpeg_data_uri, then decode the returned data URI to read sizes and colours. Reducing a
// picture to four named corner colours lets lossy JPEG output be compared exactly. Later tests
// call the lower steps directly, and the last one changes the process-wide decode budget and puts
// it back at the end.
enum class Q { R, G, B, W };

// The colour nearest to a sampled pixel.
Q classify(const std::uint8_t* p) {
  int r = p[0], g = p[1], b = p[2];
  // White has to be tested first: its three channels are nearly equal, so JPEG noise would
  // otherwise make it pass for whichever channel happened to be highest.
  if (r > 150 && g > 150 && b > 150) return Q::W;
  if (r > g && r > b) return Q::R;
  if (g > r && g > b) return Q::G;
  // Blue also takes the ties, since both tests above are strict: a mid grey of 100, 100, 100 ends
  // up here.
  return Q::B;
}

// The defaulted comparison lets one EXPECT_EQ check all four corners at once.
struct Corners {
  Q tl, tr, bl, br;
  bool operator==(const Corners&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Corners& c) {
  // The letters are indexed by the enum's value, so their order has to follow the declaration of
  // Q. A red, green, blue, white picture prints as RGBW in a failure message.
  const char* n = "RGBW";
  return os << n[int(c.tl)] << n[int(c.tr)] << n[int(c.bl)] << n[int(c.br)];
}

Corners corners(const Pixels& p) {
  // Samples at a quarter and three quarters of each side, the middle of each quadrant. For 400 x
  // 200 that is x 100 and 300, y 50 and 150, far from the borders where resizing and JPEG
  // compression mix neighbouring colours.
  int x1 = p.width / 4, x2 = p.width * 3 / 4, y1 = p.height / 4, y2 = p.height * 3 / 4;
  return {classify(p.at(x1, y1)), classify(p.at(x2, y1)), classify(p.at(x1, y2)), classify(p.at(x2, y2))};
}

Pixels image_pixels(const preview::Image& img) {
  // The box is the picture's own longer side, so encoding doesn't rescale it: 400 x 200 goes into
  // a box of 400 and stays 400 x 200.
  auto uri = preview::encode_jpeg_data_uri(img, std::max(img.width(), img.height()), 95);
  EXPECT_TRUE(uri) << uri.error();
  auto px = testsupport::decode_data_uri(*uri);
  EXPECT_TRUE(px);
  return *px;
}

struct OrientCase {
  std::uint16_t orientation;
  Corners upright;  // stored: red, green / blue, white
};

class Orientation : public ::testing::TestWithParam<OrientCase> {};

// A 400 x 200 photo stored with each orientation comes back upright through
// the full decoder, through a fitted preview that shrinks on load and
// through one that enlarges.
TEST_P(Orientation, Upright) {
  const auto& c = GetParam();
  TempDir dir;
  std::string path = dir.file("o.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(path, testsupport::quadrants(400, 200), 95, testsupport::orientation_exif(c.orientation)));
  // Orientations 5 to 8 exchange the axes, so width and height trade places. The out-of-range
  // values 0 and 9 must leave the picture as stored.
  const bool swap = c.orientation >= 5 && c.orientation <= 8;

  auto img = preview::decode_image(path);
  ASSERT_TRUE(img) << img.error();
  // The decoded image already reports its upright size, so callers need not look at the
  // orientation themselves.
  EXPECT_EQ(img->width(), swap ? 200 : 400);
  EXPECT_EQ(img->height(), swap ? 400 : 200);
  EXPECT_EQ(corners(image_pixels(*img)), c.upright);

  // From a longer side of 400, a box of 100 shrinks and a box of 1000 enlarges.
  for (std::uint32_t box : {100u, 1000u}) {
    auto uri = preview::file_jpeg_data_uri(path, box, 95);
    ASSERT_TRUE(uri) << uri.error();
    auto px = testsupport::decode_data_uri(*uri);
    ASSERT_TRUE(px);
    // The stored sides are 2 to 1, so the shorter one is exactly half the box: with swapped axes a
    // box of 100 gives 50 x 100, otherwise 100 x 50.
    EXPECT_EQ(px->width, int(swap ? box / 2 : box)) << box;
    EXPECT_EQ(px->height, int(swap ? box : box / 2)) << box;
    EXPECT_EQ(corners(*px), c.upright) << "box " << box;
  }
}

// Each row lists top left, top right, bottom left, bottom right after turning. Orientation 6 turns
// a quarter clockwise: the stored left column, read from the bottom, becomes the top row (blue,
// red) and the right column becomes the bottom row (white, green). Values 0 and 9 expect the same
// corners as 1.
INSTANTIATE_TEST_SUITE_P(AllEight, Orientation,
                         ::testing::Values(OrientCase{1, {Q::R, Q::G, Q::B, Q::W}}, OrientCase{2, {Q::G, Q::R, Q::W, Q::B}},
                                           OrientCase{3, {Q::W, Q::B, Q::G, Q::R}}, OrientCase{4, {Q::B, Q::W, Q::R, Q::G}},
                                           OrientCase{5, {Q::R, Q::B, Q::G, Q::W}}, OrientCase{6, {Q::B, Q::R, Q::W, Q::G}},
                                           OrientCase{7, {Q::W, Q::G, Q::B, Q::R}}, OrientCase{8, {Q::G, Q::W, Q::R, Q::B}},
                                           OrientCase{0, {Q::R, Q::G, Q::B, Q::W}}, OrientCase{9, {Q::R, Q::G, Q::B, Q::W}}));

// The orientation value counts whether it is stored as a short, a long or
// a byte.
TEST(OrientationValue, StorageTypes) {
  TempDir dir;
  for (auto type : {OrientationType::Short, OrientationType::Long, OrientationType::Byte}) {
    // The type goes into the name, so each storage form gets its own file.
    std::string path = dir.file("t" + std::to_string(int(type)) + ".jpg");
    auto spec = testsupport::orientation_exif(6, type);
    ASSERT_TRUE(testsupport::write_jpeg(path, testsupport::quadrants(120, 60), 90, spec));
    auto img = preview::decode_image(path);
    ASSERT_TRUE(img) << img.error();
    // Orientation 6 turns 120 x 60 into 60 x 120. A storage type that was ignored would leave the
    // width at 120, so the size alone tells.
    EXPECT_EQ(img->width(), 60) << int(type);
    EXPECT_EQ(img->height(), 120) << int(type);
  }
}

// The source size and the box, followed by the expected width and height.
struct BoxCase {
  std::uint32_t w, h, box, ew, eh;
};

// The instantiated suite is named Given/BoxRule, so the plain TEST below can use the bare suite
// name without a fixture clash.
class BoxRule : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxRule, Sizes) {
  const auto& c = GetParam();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(preview::box_size(c.w, c.h, c.box), (preview::Size{c.ew, c.eh}));
}

// The longer side becomes the box, even when that enlarges, and the other side is rounded to the
// nearest pixel: 800 x 320 / 1200 is 213.3 and gives 213, while 800 x 1600 / 1200 is 1066.7 and
// gives 1067. A side never drops to zero: 1 x 320 / 5000 is 0.064, yet 1 is expected.
INSTANTIATE_TEST_SUITE_P(Given, BoxRule,
                         ::testing::Values(BoxCase{1200, 800, 320, 320, 213}, BoxCase{1200, 800, 1600, 1600, 1067},
                                           BoxCase{800, 600, 1600, 1600, 1200}, BoxCase{1000, 750, 1600, 1600, 1200},
                                           BoxCase{1, 5000, 320, 1, 320}, BoxCase{5000, 1, 320, 320, 1},
                                           BoxCase{6000, 4000, 320, 320, 213}, BoxCase{1, 1, 64, 64, 64},
                                           BoxCase{3000, 3000, 1600, 1600, 1600}));

// Real files through both roads give the sizes of the box rule and a
// baseline three-component JPEG.
TEST(BoxRule, EncodedSizes) {
  TempDir dir;
  struct F {
    std::string name;
    int w, h;
    std::uint32_t box;
    int ew, eh;
  };
  // The last row is one pixel past 8 x 300 and 8 x 200, so shrinking by eighths leaves a remainder
  // on both sides. The result must still be 300 x 200, since 1601 x 300 / 2401 is 200.04.
  const F files[] = {{"a.jpg", 1200, 800, 320, 320, 213}, {"b.jpg", 1200, 800, 1600, 1600, 1067},
                     {"strip.png", 1, 5000, 320, 1, 320}, {"c.png", 1000, 750, 1600, 1600, 1200},
                     {"d.jpg", 2401, 1601, 300, 300, 200}};
  for (const auto& f : files) {
    std::string path = dir.file(f.name);
    auto px = testsupport::photo_like(f.w, f.h, 7);
    // The written format has to match the extension, because the extension is what picks the
    // decoder.
    ASSERT_TRUE(f.name.ends_with(".png") ? testsupport::write_png(path, px) : testsupport::write_jpeg(path, px));
    // One road fits straight from the file, the other decodes the whole picture first and fits it
    // while encoding. Both must agree on the size to the pixel.
    auto fast = preview::file_jpeg_data_uri(path, f.box, 72);
    ASSERT_TRUE(fast) << fast.error();
    auto img = preview::decode_image(path);
    ASSERT_TRUE(img) << img.error();
    auto slow = preview::encode_jpeg_data_uri(*img, f.box, 72);
    ASSERT_TRUE(slow) << slow.error();
    // Pointers are listed because an initializer list of the strings themselves would copy both
    // texts.
    for (const auto* uri : {&*fast, &*slow}) {
      ASSERT_TRUE(uri->starts_with("data:image/jpeg;base64,"));
      auto info = testsupport::jpeg_info(*uri);
      ASSERT_TRUE(info) << f.name;
      EXPECT_EQ(info->width, f.ew) << f.name;
      EXPECT_EQ(info->height, f.eh) << f.name;
      EXPECT_EQ(info->components, 3) << f.name;
      EXPECT_TRUE(info->baseline) << f.name;
    }
  }
}

// Grey, 16-bit and transparent PNGs all become 8-bit RGB; transparent
// pixels keep the colour stored under them.
TEST(Layouts, GreySixteenBitAndAlpha) {
  TempDir dir;
  // The channel count of px sets the PNG layout: 1 grey, 2 grey with alpha, 3 RGB, 4 RGB with
  // alpha. The last three fields are the 8-bit colour expected after decoding.
  struct L {
    std::string name;
    Pixels px;
    bool sixteen;
    std::uint8_t r, g, b;
  };
  std::vector<L> cases;
  cases.push_back({"grey.png", testsupport::make_pixels(64, 48, 1, [](int, int, std::uint8_t* p) { p[0] = 90; }), false, 90, 90, 90});
  // The samples are given in 8 bits and written as 16, so decoding has to scale them back to the
  // same 200.
  cases.push_back({"grey16.png", testsupport::make_pixels(64, 48, 1, [](int, int, std::uint8_t* p) { p[0] = 200; }), true, 200, 200, 200});
  cases.push_back({"rgb16.png", testsupport::make_pixels(64, 48, 3, [](int, int, std::uint8_t* p) { p[0] = 30, p[1] = 140, p[2] = 220; }), true, 30, 140, 220});
  // Alpha is 0 everywhere. Blending over a black or white background would yield that background,
  // so only dropping the alpha channel gives 200, 50, 60.
  cases.push_back({"alpha.png", testsupport::make_pixels(64, 48, 4, [](int, int, std::uint8_t* p) { p[0] = 200, p[1] = 50, p[2] = 60, p[3] = 0; }), false, 200, 50, 60});
  cases.push_back({"greyalpha.png", testsupport::make_pixels(64, 48, 2, [](int, int, std::uint8_t* p) { p[0] = 170, p[1] = 0; }), false, 170, 170, 170});
  for (const auto& c : cases) {
    std::string path = dir.file(c.name);
    ASSERT_TRUE(testsupport::write_png(path, c.px, c.sixteen));
    auto img = preview::decode_image(path);
    ASSERT_TRUE(img) << img.error();
    // The box is twice the longer side, so both roads enlarge 64 x 48 to 128 x 96.
    auto slow = preview::encode_jpeg_data_uri(*img, 128, 95);
    auto fast = preview::file_jpeg_data_uri(path, 128, 95);
    for (const auto& uri : {slow, fast}) {
      ASSERT_TRUE(uri) << uri.error();
      auto info = testsupport::jpeg_info(*uri);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->components, 3) << c.name;
      EXPECT_EQ(info->width, 128) << c.name;
      EXPECT_EQ(info->height, 96) << c.name;
      auto px = testsupport::decode_data_uri(*uri);
      ASSERT_TRUE(px);
      // The centre of the 128 x 96 result. The picture is one flat colour, so a single pixel is
      // enough.
      const std::uint8_t* p = px->at(64, 48);
      // JPEG is lossy even on flat colour, so each channel may be off by up to 4.
      EXPECT_NEAR(p[0], c.r, 4) << c.name;
      EXPECT_NEAR(p[1], c.g, 4) << c.name;
      EXPECT_NEAR(p[2], c.b, 4) << c.name;
    }
  }
}

// The extension picks the decoder; the content is not sniffed.
TEST(Decoder, ExtensionChoosesCodec) {
  TempDir dir;
  auto px = testsupport::photo_like(40, 30, 1);
  std::string png_as_jpg = dir.file("x.jpg");
  ASSERT_TRUE(testsupport::write_png(png_as_jpg, px));
  auto r = preview::decode_image(png_as_jpg);
  ASSERT_FALSE(r);
  // The file holds a valid PNG, so this message shows that the JPEG decoder was chosen by name and
  // no other was tried afterwards.
  EXPECT_NE(r.error().find("Not a JPEG file"), std::string::npos) << r.error();
  auto f = preview::get_display_image(png_as_jpg);
  ASSERT_FALSE(f);
  EXPECT_NE(f.error().find("Not a JPEG file"), std::string::npos) << f.error();

  // Only the last extension counts: a .heic in the middle of the name must not send the file to
  // the HEIC decoder.
  std::string jpg_double = dir.file("IMG_0001.heic.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(jpg_double, px));
  EXPECT_TRUE(preview::decode_image(jpg_double));

  // The content is a valid JPEG, but an unknown extension is still refused, and the error names
  // it.
  std::string unknown = dir.file("x.xyz");
  ASSERT_TRUE(testsupport::write_jpeg(unknown, px));
  auto u = preview::decode_image(unknown);
  ASSERT_FALSE(u);
  EXPECT_NE(u.error().find("xyz"), std::string::npos) << u.error();
  EXPECT_FALSE(preview::decode_image(dir.file("noext")));

  auto missing = preview::decode_image(dir.file("missing.jpg"));
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());

  std::string tif = dir.file("scan.tif");
  ASSERT_TRUE(testsupport::write_tiff(tif, px));
  // The TIFF is 40 x 30, so a box of 80 also covers enlarging on this format.
  auto t = preview::file_jpeg_data_uri(tif, 80, 80);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(testsupport::jpeg_info(*t)->width, 80);
}

// A truncated JPEG is an error, not a half-grey picture.
TEST(Decoder, TruncatedJpegFails) {
  TempDir dir;
  std::string path = dir.file("cut.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(path, testsupport::photo_like(800, 600, 3)));
  auto bytes = testsupport::read_bytes(path);
  // The start of the file stays intact and still looks like a JPEG, so the fault shows up only
  // while the pixels are being read.
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(testsupport::write_bytes(path, bytes));
  EXPECT_FALSE(preview::decode_image(path));
  // The direct road says so itself: libvips misses some cut files when many
  // decode at once.
  auto thumb = preview::file_jpeg_data_uri(path, 320, 72);
  ASSERT_FALSE(thumb);
  // This is libjpeg's own text for a warning, after which it would normally fill in the rest and
  // carry on. The test requires it to end the decode as an error.
  EXPECT_EQ(thumb.error(), "Premature end of JPEG file");
}

TEST(Decoder, NetworkPathRefusedUnread) {
  const std::string path = "//files.remote/share/a.jpg";
  auto r = preview::decode_image(path);
  ASSERT_FALSE(r);
  // Comparing with netpath::refusal keeps the wording in one place. The display road below must
  // give the same text.
  EXPECT_EQ(r.error(), netpath::refusal("//files.remote/share/a.jpg"));
  auto d = preview::get_display_image(path);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), r.error());
}

TEST(Heic, DecodedInProcess) {
  TempDir dir;
  // The upper-case extension also checks that the choice of decoder ignores case.
  std::string path = dir.file("IMG_0001.HEIC");
  // HEIC needs an HEVC encoder to write the fixture. Without one the whole test is skipped,
  // including the broken file further down.
  if (!testsupport::write_heic(path, testsupport::quadrants(320, 240)))
    GTEST_SKIP() << "libheif here has no HEVC encoder, so no HEIC fixture can be written";
  auto img = preview::decode_image(path);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->width(), 320);
  EXPECT_EQ(img->height(), 240);
  EXPECT_EQ(corners(image_pixels(*img)), (Corners{Q::R, Q::G, Q::B, Q::W}));
  auto uri = preview::get_display_image(path);
  ASSERT_TRUE(uri) << uri.error();
  // The display image enlarges small pictures too: 320 wide becomes 1600.
  EXPECT_EQ(testsupport::jpeg_info(*uri)->width, 1600);

  std::string bad = dir.file("broken.heic");
  // The name and the leading ftyp and heic letters lead to the HEIC decoder, but the file ends
  // after fifteen bytes. Both entry points must report this with the HEIC prefix.
  ASSERT_TRUE(testsupport::write_bytes(bad, {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 1, 2, 3}));
  auto b = preview::decode_image(bad);
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().starts_with("HEIC: ")) << b.error();
  auto bd = preview::get_display_image(bad);
  ASSERT_FALSE(bd);
  EXPECT_TRUE(bd.error().starts_with("HEIC: ")) << bd.error();
}

}  // namespace

namespace {

// The direct JPEG road keeps flat colours exact and follows the box rule
// in both directions.
TEST(Pixels, ResizeKeepsFlatColourAndSizes) {
  preview::RgbPixels flat{7, 5000, std::vector<std::uint8_t>(7 * 5000 * 3)};
  for (std::size_t i = 0; i < flat.data.size(); i += 3) flat.data[i] = 200, flat.data[i + 1] = 188, flat.data[i + 2] = 3;
  // The sizes cover shrinking both sides, shrinking hard to a few pixels, widening while
  // shortening (7 to 64, 5000 to 64), and enlarging both sides.
  for (auto size : {preview::Size{1, 320}, preview::Size{3, 2}, preview::Size{64, 64}, preview::Size{14, 9000}}) {
    auto out = preview::resize_pixels(flat, size);
    ASSERT_EQ(out.width, size.width);
    ASSERT_EQ(out.height, size.height);
    // Rows are packed without padding, three bytes to a pixel.
    ASSERT_EQ(out.data.size(), std::size_t(size.width) * size.height * 3);
    for (std::size_t i = 0; i < out.data.size(); i += 3) {
      // Equality is exact: filter weights that did not add up to one, or a sum rounded down, would
      // turn 200 into 199 and fail here.
      ASSERT_EQ(out.data[i], 200);
      ASSERT_EQ(out.data[i + 1], 188);
      ASSERT_EQ(out.data[i + 2], 3);
    }
  }
}

TEST(Pixels, GreyJpegBecomesRgb) {
  TempDir dir;
  std::string path = dir.file("grey.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(path, testsupport::make_pixels(640, 480, 1, [](int, int, std::uint8_t* p) { p[0] = 120; })));
  auto direct = preview::try_jpeg_direct(path, 320);
  ASSERT_TRUE(direct);
  // The pixels in rgb are already fitted to the box, while the outer width is that of the stored
  // picture.
  EXPECT_EQ(direct->rgb.width, 320u);
  EXPECT_EQ(direct->width, 640u);
  auto uri = preview::file_jpeg_data_uri(path, 320, 72);
  ASSERT_TRUE(uri);
  auto info = testsupport::jpeg_info(*uri);
  EXPECT_EQ(info->components, 3);
  EXPECT_TRUE(info->baseline);
  auto px = testsupport::decode_data_uri(*uri);
  EXPECT_NEAR(px->at(100, 100)[0], 120, 3);
  EXPECT_NEAR(px->at(100, 100)[2], 120, 3);
  // Growing pictures and other formats are not for the direct road.
  EXPECT_FALSE(preview::try_jpeg_direct(path, 1600));
  EXPECT_FALSE(preview::try_jpeg_direct(dir.file("missing.jpg"), 320));
}


// The grey sample is fitted from the decoded picture itself, upright, on
// the direct road (baseline and progressive JPEG) and on the libvips road.
TEST(Pixels, SampleComesUprightFromTheDecodedPicture) {
  TempDir dir;
  const Pixels px = testsupport::quadrants(3200, 1600);  // red, green / blue, white
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    bool (*write)(const std::string&, const Pixels&);
  };
  const Case cases[] = {
      {"base.jpg", [](const std::string& p, const Pixels& x) { return testsupport::write_jpeg(p, x, 90, testsupport::orientation_exif(6)); }},
      {"prog.jpg", [](const std::string& p, const Pixels& x) { return testsupport::write_progressive_jpeg(p, x, 90); }},
      {"flat.png", [](const std::string& p, const Pixels& x) { return testsupport::write_png(p, x, false, testsupport::orientation_exif(6)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    ASSERT_TRUE(c.write(path, px));
    auto f = preview::load_fitted_pixels(path, 320, std::nullopt, 64);
    ASSERT_TRUE(f) << f.error();
    // Only the progressive file is written without an orientation, so it alone keeps its stored
    // direction.
    const bool turned = std::string(c.name) != "prog.jpg";
    // Turned, 3200 x 1600 becomes 1600 x 3200, which fits a sample box of 64 as 32 x 64.
    const preview::Size want = turned ? preview::Size{32, 64} : preview::Size{64, 32};
    ASSERT_EQ((preview::Size{f->sample.width, f->sample.height}), want);
    // Wraps the sample's bytes as a three-channel picture so that corners() can read it.
    Pixels sample{int(want.width), int(want.height), 3, f->sample.data};
    // Turned a quarter clockwise, blue comes to the top left.
    EXPECT_EQ(corners(sample), turned ? (Corners{Q::B, Q::R, Q::W, Q::G}) : (Corners{Q::R, Q::G, Q::B, Q::W}));
  }
}

// A progressive photo at an eighth is read only up to its first scans (its
// DC values: colour comes at half the resolution the whole file gives, finer
// than the thumbnail still) and looks as it does decoded whole; cut short it
// is not taken.
TEST(Pixels, ProgressiveJpegAtAnEighth) {
  TempDir dir;
  std::string base = dir.file("base.jpg"), prog = dir.file("prog.jpg");
  const Pixels px = testsupport::photo_like(4000, 3000, 4);
  // Both with 4:2:0 colour, as quality 85 writes it.
  ASSERT_TRUE(testsupport::write_jpeg(base, px, 85));
  ASSERT_TRUE(testsupport::write_progressive_jpeg(prog, px, 85));
  // 4000 x 3000 at an eighth is 500 x 375, still larger than the final 320 x 240, so this box
  // permits the reduced read.
  auto a = preview::try_jpeg_direct(base, 320);
  auto b = preview::try_jpeg_direct(prog, 320);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->rgb.data.size(), b->rgb.data.size());
  double diff = 0;
  for (std::size_t i = 0; i < a->rgb.data.size(); ++i) diff += std::abs(int(a->rgb.data[i]) - int(b->rgb.data[i]));
  // The limit is a mean over all channel values, on a scale of 0 to 255. Single pixels at colour
  // edges may differ by more.
  EXPECT_LT(diff / a->rgb.data.size(), 5.0);  // sharp colour edges every 60 to 100 pixels
  auto bytes = testsupport::read_bytes(prog);
  // A reader that stops after the early scans could miss a cut near the end, so both calls below
  // must still notice it.
  bytes.resize(bytes.size() * 2 / 3);
  ASSERT_TRUE(testsupport::write_bytes(prog, bytes));
  EXPECT_FALSE(preview::try_jpeg_direct(prog, 320));
  EXPECT_FALSE(preview::file_jpeg_data_uri(prog, 320, 72));
}

TEST(DecodeBudget, FollowsInstalledMemory) {
  // Read as MiB, the argument here is 24 GiB and the result 192 MiB, a 128th of it. The same share
  // of 4 GiB would be 32 MiB, but 64 MiB is expected as the floor, also for 0. For 1 TiB it would
  // be 8 GiB, and 1 GiB is expected as the ceiling.
  EXPECT_EQ(preview::decode_budget_for(24 * 1024), 192ull << 20);
  EXPECT_EQ(preview::decode_budget_for(4 * 1024), 64ull << 20);
  EXPECT_EQ(preview::decode_budget_for(0), 64ull << 20);
  EXPECT_EQ(preview::decode_budget_for(1024 * 1024), 1ull << 30);
}

// Decodes on many threads together hold no more than the budget; one that
// alone is larger still runs, by itself.
TEST(DecodeBudget, BoundsDecodesTogether) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir.file("p" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(testsupport::write_progressive_jpeg(paths.back(), testsupport::photo_like(2400, 1600, i), 90));
  }
  // The budget is shared by the whole process, so it is remembered here and set back on the last
  // line for later tests.
  const std::uint64_t before = preview::decode_budget();
  preview::reset_decode_bytes_peak();
  ASSERT_TRUE(preview::load_fitted_pixels(paths[0], 320, std::nullopt, 64));
  // What one decode holds when it runs alone. Both budgets below are set relative to it, so the
  // test depends on no fixed byte count.
  const std::uint64_t one = preview::decode_bytes_peak();
  // Two and a half times one decode leaves room for two at once but not three. Half of one fits
  // none, so each has to run by itself.
  for (std::uint64_t budget : {one * 5 / 2, one / 2}) {
    preview::set_decode_budget(budget);
    preview::reset_decode_bytes_peak();
    std::vector<std::thread> ts;
    std::atomic<int> ok{0};
    // Sixteen threads share four files, so each file is decoded four times.
    for (int k = 0; k < 16; ++k)
      ts.emplace_back([&, k] { ok += bool(preview::load_fitted_pixels(paths[k % 4], 320, std::nullopt, 64)); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(ok.load(), 16);
    // With the half budget the bound is one decode, which fails as soon as two overlap.
    EXPECT_LE(preview::decode_bytes_peak(), std::max(budget, one)) << budget;
    EXPECT_GE(preview::decode_bytes_peak(), one);
  }
  // Every decode must have given back its share, or later ones would wait for room that never
  // comes.
  EXPECT_EQ(preview::decode_bytes_held(), 0u);
  preview::set_decode_budget(before);
}
}  // namespace
