// Progressive JPEGs read at an eighth from their DC scans alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "preview/dcscan.hpp"
#include "preview/pixels.hpp"
#include "support/images.hpp"

namespace {

using preview::DcStatus;
using testsupport::Pixels;
using testsupport::TempDir;

struct LibjpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
[[noreturn]] void jump_out(j_common_ptr c) { std::longjmp(reinterpret_cast<LibjpegError*>(c->err)->jump, 1); }

// How the test writes a file with libjpeg: the scan scripts cameras and
// editors use, and the rarer ones the format allows.
enum class Script {
  Standard,     // libjpeg's own: DC at half precision, refined after the first AC scans
  DcCoarse,     // DC without its two lowest bits, never refined
  DcRefinedTwice,  // DC without two bits, refined interleaved, then one component at a time
};

struct Encoding {
  int components = 3;  // 1 grey, 3 YCbCr, 4 CMYK
  int h = 2, v = 2;    // the first component's sampling; the others 1 x 1
  unsigned restart = 0;  // units per restart interval
  Script script = Script::Standard;
  bool adobe = false;
  bool progressive = true;
  bool arithmetic = false;
};

std::vector<jpeg_scan_info> scans(Script s, int n) {
  std::vector<jpeg_scan_info> out;
  auto all = [&](int ss, int se, int ah, int al) {
    jpeg_scan_info i{};
    i.comps_in_scan = n;
    for (int k = 0; k < n; ++k) i.component_index[k] = k;
    i.Ss = ss, i.Se = se, i.Ah = ah, i.Al = al;
    out.push_back(i);
  };
  auto one = [&](int k, int ss, int se, int ah, int al) {
    jpeg_scan_info i{};
    i.comps_in_scan = 1;
    i.component_index[0] = k;
    i.Ss = ss, i.Se = se, i.Ah = ah, i.Al = al;
    out.push_back(i);
  };
  if (s == Script::DcCoarse) {
    all(0, 0, 0, 2);
    for (int k = 0; k < n; ++k) one(k, 1, 63, 0, 0);
  } else {
    all(0, 0, 0, 2);
    one(0, 1, 5, 0, 0);
    all(0, 0, 2, 1);
    for (int k = 0; k < n; ++k) one(k, 0, 0, 1, 0);
    one(0, 6, 63, 0, 0);
    for (int k = 1; k < n; ++k) one(k, 1, 63, 0, 0);
  }
  return out;
}

bool write_libjpeg(const std::string& path, const Pixels& px, const Encoding& e, int quality = 90,
                   const std::vector<std::uint8_t>* exif = nullptr) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  LibjpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_out;
  std::vector<jpeg_scan_info> script;
  std::vector<std::uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(px.width);
  c.image_height = JDIMENSION(px.height);
  c.input_components = e.components;
  c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = e.h;
  c.comp_info[0].v_samp_factor = e.v;
  for (int k = 1; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
  c.restart_interval = e.restart;
  c.optimize_coding = e.arithmetic ? FALSE : TRUE;
  c.arith_code = e.arithmetic ? TRUE : FALSE;
  if (e.adobe) c.write_Adobe_marker = TRUE;
  if (e.progressive) {
    if (e.script == Script::Standard) {
      jpeg_simple_progression(&c);
    } else {
      script = scans(e.script, c.num_components);
      c.scan_info = script.data();
      c.num_scans = int(script.size());
    }
  }
  jpeg_start_compress(&c, TRUE);
  if (exif) jpeg_write_marker(&c, JPEG_APP0 + 1, exif->data(), unsigned(exif->size()));
  row.resize(std::size_t(px.width) * e.components);
  while (c.next_scanline < c.image_height) {
    const std::uint8_t* src = px.at(0, int(c.next_scanline));
    for (int x = 0; x < px.width; ++x)
      for (int k = 0; k < e.components; ++k)
        row[std::size_t(x) * e.components + k] = src[x * px.bands + std::min(k, px.bands - 1)];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// The whole file decoded by libjpeg at an eighth, as RGB.
std::optional<Pixels> libjpeg_eighth(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  jpeg_decompress_struct c;
  LibjpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_out;
  Pixels out;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return std::nullopt;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.scale_num = 1;
  c.scale_denom = 8;
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  out.width = int(c.output_width);
  out.height = int(c.output_height);
  out.data.resize(std::size_t(out.width) * out.height * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = &out.data[std::size_t(c.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  return out;
}

struct Read {
  DcStatus header = DcStatus::Broken;
  DcStatus body = DcStatus::Broken;
  Pixels px;
};

Read dc_read(const std::string& path) {
  Read r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return r;
  preview::DcReader reader(fd);
  r.header = reader.header();
  if (r.header == DcStatus::Ok) {
    std::uint32_t w = 0, h = 0;
    r.body = reader.read_eighth(r.px.data, w, h);
    r.px.width = int(w);
    r.px.height = int(h);
  }
  ::close(fd);
  return r;
}

struct Diff {
  double mean = 0;
  int p99 = 0;  // the difference 99 % of the samples stay within
};

Diff summary(std::vector<int> d) {
  double sum = 0;
  for (int v : d) sum += v;
  std::sort(d.begin(), d.end());
  return {d.empty() ? 0 : sum / double(d.size()), d.empty() ? 0 : d[d.size() * 99 / 100]};
}

// The samples' differences.
Diff compare(const Pixels& a, const Pixels& b) {
  std::vector<int> d(a.data.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = std::abs(int(a.data[i]) - int(b.data[i]));
  return summary(std::move(d));
}

// The differences in brightness alone.
Diff compare_luma(const Pixels& a, const Pixels& b) {
  auto luma = [](const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000; };
  std::vector<int> d(a.data.size() / 3);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = std::abs(luma(&a.data[3 * i]) - luma(&b.data[3 * i]));
  return summary(std::move(d));
}

struct MatchCase {
  const char* name;
  int width, height;
  Encoding enc;
  bool by_libvips = false;  // written by libvips' own progressive writer instead
};

// Every file the reader takes comes out at an eighth as libjpeg decodes
// the whole file. Brightness is the same (it is each block's DC value), and
// so is colour wherever libjpeg too builds it from DC values alone. Colour
// at half resolution both ways is the exception: libjpeg rebuilds it from
// each block's first AC coefficients as well, which the DC values can only
// approach, so there it may differ at the test picture's hard colour edges.
TEST(DcReader, MatchesTheWholeDecodeAtAnEighth) {
  const MatchCase cases[] = {
      {"grey", 640, 480, {.components = 1, .h = 1, .v = 1}},
      {"4:2:0 odd size", 1001, 667, {}},
      {"4:1:1", 800, 600, {.h = 4, .v = 1}},
      {"4:4:4", 800, 600, {.h = 1, .v = 1}},
      {"4:2:2", 800, 600, {.h = 2, .v = 1}},
      {"4:4:0", 800, 600, {.h = 1, .v = 2}},
      {"4:2:0 restart every 7 units", 1200, 800, {.restart = 7}},
      {"4:2:0 restart every unit, DC refined twice", 640, 480, {.restart = 1, .script = Script::DcRefinedTwice}},
      {"4:4:4 DC never refined", 800, 600, {.h = 1, .v = 1, .script = Script::DcCoarse}},
      {"grey DC refined twice, odd size", 333, 221, {.components = 1, .h = 1, .v = 1, .script = Script::DcRefinedTwice}},
      {"grey sampled 2 x 2, restarts", 517, 389, {.components = 1, .h = 2, .v = 2, .restart = 3}},
      {"4:2:0 by libvips", 1001, 667, {}, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("p.jpg");
    const Pixels px = testsupport::photo_like(c.width, c.height, 7);
    ASSERT_TRUE(c.by_libvips ? testsupport::write_progressive_jpeg(path, px, 90) : write_libjpeg(path, px, c.enc));
    const Read r = dc_read(path);
    ASSERT_EQ(r.header, DcStatus::Ok);
    ASSERT_EQ(r.body, DcStatus::Ok);
    const auto want = libjpeg_eighth(path);
    ASSERT_TRUE(want);
    ASSERT_EQ(r.px.width, (c.width + 7) / 8);
    ASSERT_EQ(r.px.height, (c.height + 7) / 8);
    ASSERT_EQ(r.px.width, want->width);
    ASSERT_EQ(r.px.height, want->height);
    const Diff luma = compare_luma(r.px, *want);
    EXPECT_LT(luma.mean, 1.0) << "p99 " << luma.p99;
    EXPECT_LE(luma.p99, 3) << "mean " << luma.mean;
    const Diff d = compare(r.px, *want);
    const bool colour_from_ac = c.enc.components == 3 && c.enc.h == 2 && c.enc.v == 2;
    if (colour_from_ac) {
      EXPECT_LT(d.mean, 8.0) << "p99 " << d.p99;
    } else {
      EXPECT_LT(d.mean, 0.05) << "p99 " << d.p99;
      EXPECT_LE(d.p99, 1) << "mean " << d.mean;
    }
  }
}

struct RefuseCase {
  const char* name;
  Encoding enc;
  DcStatus header;
};

// Files the reader leaves to libjpeg, untouched.
TEST(DcReader, LeavesOtherFilesToLibjpeg) {
  const RefuseCase cases[] = {
      {"baseline", {.progressive = false}, DcStatus::NotForMe},
      {"Adobe marker", {.adobe = true}, DcStatus::NotForMe},
      {"CMYK", {.components = 4, .h = 1, .v = 1}, DcStatus::NotForMe},
      {"arithmetic coding", {.arithmetic = true}, DcStatus::NotForMe},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("r.jpg");
    ASSERT_TRUE(write_libjpeg(path, testsupport::photo_like(256, 160, 3), c.enc));
    EXPECT_EQ(dc_read(path).header, c.header);
    // The photo still comes through the other decoders.
    auto f = preview::load_fitted_pixels(path, 16);
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->rgb.width, 16u);
  }
}

struct CutCase {
  const char* name;
  double keep;  // the share of the file kept
  const char* failure;  // what the fitted road answers
};

// A file cut short is never half read: the reader finds its DC data
// ending early, and the photo fails with the codec's text.
TEST(DcReader, CutShortFails) {
  const CutCase cases[] = {
      {"in the first DC scan", 0.04, "Premature end of JPEG file"},
      {"in the AC scans before the refinement", 0.3, "Premature end of JPEG file"},
  };
  TempDir dir;
  const std::string whole = dir.file("whole.jpg");
  ASSERT_TRUE(write_libjpeg(whole, testsupport::photo_like(1600, 1200, 5), {}));
  const auto bytes = testsupport::read_bytes(whole);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("cut.jpg");
    auto cut = bytes;
    cut.resize(std::size_t(double(bytes.size()) * c.keep));
    ASSERT_TRUE(testsupport::write_bytes(path, cut));
    const Read r = dc_read(path);
    EXPECT_EQ(r.header, DcStatus::Ok);
    EXPECT_EQ(r.body, DcStatus::Broken);
    auto f = preview::load_fitted_pixels(path, 160);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), c.failure);
  }
}

// Damaged DC data sends the photo to libjpeg, which decides; nothing
// crashes whatever the bytes.
TEST(DcReader, DamagedDataIsLeftToLibjpeg) {
  TempDir dir;
  const std::string whole = dir.file("whole.jpg");
  ASSERT_TRUE(write_libjpeg(whole, testsupport::photo_like(640, 480, 9), {.restart = 4}));
  const auto bytes = testsupport::read_bytes(whole);
  for (std::size_t at = 200; at < bytes.size() / 3; at += bytes.size() / 40) {
    SCOPED_TRACE(at);
    auto bad = bytes;
    for (std::size_t k = at; k < at + 6 && k + 2 < bad.size(); ++k) bad[k] = std::uint8_t(bad[k] * 37 + 11);
    const std::string path = dir.file("bad.jpg");
    ASSERT_TRUE(testsupport::write_bytes(path, bad));
    (void)dc_read(path);
    auto f = preview::load_fitted_pixels(path, 40);
    if (f) {
      EXPECT_EQ(f->rgb.width, 40u);
    }
  }
}

struct OrientCase {
  std::uint16_t orientation;
  preview::Size fitted;
  // The colours at the fitted picture's quarter points: top left, top
  // right, bottom left, bottom right.
  const char* corners;
};

char colour(const std::uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  if (r > 150 && g > 150 && b > 150) return 'W';
  if (r > g && r > b) return 'R';
  if (g > r && g > b) return 'G';
  return 'B';
}

// A progressive photo read at an eighth is turned upright by its EXIF
// orientation, and holds about its eighth of memory while it is decoded,
// not the whole picture's coefficients.
TEST(DcReader, FittedPhotoUprightAndSmall) {
  const OrientCase cases[] = {
      {1, {320, 160}, "RGBW"},
      {3, {320, 160}, "WBGR"},
      {6, {160, 320}, "BRWG"},
      {8, {160, 320}, "GWRB"},
  };
  TempDir dir;
  const Pixels px = testsupport::quadrants(3200, 1600);  // red, green / blue, white
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = dir.file("o.jpg");
    const auto exif = testsupport::exif_block(testsupport::orientation_exif(c.orientation));
    ASSERT_TRUE(write_libjpeg(path, px, {}, 90, &exif));
    preview::reset_decode_bytes_peak();
    auto f = preview::load_fitted_pixels(path, 320, std::nullopt, 64);
    ASSERT_TRUE(f) << f.error();
    EXPECT_LT(preview::decode_bytes_peak(), std::uint64_t(3200) * 1600);
    ASSERT_EQ((preview::Size{f->rgb.width, f->rgb.height}), c.fitted);
    const auto& r = f->rgb;
    auto at = [&](std::uint32_t x, std::uint32_t y) { return colour(&r.data[(std::size_t(y) * r.width + x) * 3]); };
    const std::uint32_t x1 = r.width / 4, x2 = r.width * 3 / 4, y1 = r.height / 4, y2 = r.height * 3 / 4;
    const std::string got{at(x1, y1), at(x2, y1), at(x1, y2), at(x2, y2)};
    EXPECT_EQ(got, c.corners);
    EXPECT_EQ(f->width, c.fitted.width * 10);
  }
}

}  // namespace
