/*
 * Checks how PSD documents become cache keys, pictures, thumbnails and folders of layer PNGs with
 * a layers.json. Typically a test builds a document in memory with psdw, stores it through
 * save_doc in a TempDir, runs the psd call and reads the result back with load or read_text. The
 * key joins the path and the modification time, so several tests overwrite a document with junk
 * and put its old time back: a call that still succeeds must have used its stored result. Later
 * tests cover refusals by declared size and documents mapped from their files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <openssl/sha.h>
#include <vips/vips.h>

#include "base/file.hpp"
#include "lib/dispatch.hpp"
#include "psd/extract.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/psd_writer.hpp"
#include "update/update.hpp"

using psdw::Bytes;
using psdw::Comp;
namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

// Replaces whatever the file held. The stream closes on return, so the bytes are in the file
// before a caller sets its time or opens it.
void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Has to run after the last write to the file, since a write moves the modification time that the
// cache key is built from. A failed ASSERT leaves only this helper, not the test that called it.
void set_mtime(const fs::path& p, std::time_t sec, long nsec) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value, to the nanosecond.
  struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// Reads a PNG or JPEG back as RGBA (or RGB) bytes with libvips.
struct Decoded {
  // All three stay 0 when the picture cannot be opened, so a test that compares sizes fails on an
  // unreadable file too.
  int w = 0, h = 0, bands = 0;
  Bytes pixels;
};
Decoded load(const fs::path& p) {
  if (VIPS_INIT("test")) return {};
  Decoded d;
  // The nullptr ends the list of optional name and value pairs that libvips reads.
  VipsImage* im = vips_image_new_from_file(p.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!im) return d;
  d.w = vips_image_get_width(im);
  d.h = vips_image_get_height(im);
  d.bands = vips_image_get_bands(im);
  size_t n = 0;
  // Hands over a newly allocated buffer that the caller owns; it is copied into pixels and then
  // released with g_free, apart from the image's own reference.
  void* mem = vips_image_write_to_memory(im, &n);
  d.pixels.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + n);
  g_free(mem);
  g_object_unref(im);
  return d;
}

// Returns the full path, because the cache key and the expected output folder are computed from
// that same string.
fs::path save_doc(const fs::path& dir, const std::string& name, const psdw::Doc& d) {
  fs::path p = dir / name;
  write_bytes(p, psdw::write(d));
  return p;
}

// Pascal names are Latin-1: Vietnamese names travel in a "luni" block.
psdw::Layer named(psdw::Layer l, const std::string& utf8) {
  l.name = "ascii";
  l.blocks.push_back(psdw::luni_utf8(utf8));
  return l;
}

using testsupport::read_text;

}  // namespace

// ---------------------------------------------------------------- cache key

TEST(CacheKey, Stems) {
  // A key is the cleaned stem, a dash, 16 hex digits, a dash and the time. Only the last extension
  // goes, so "x.y.psd" gives "x_y", while ".psd" is all stem and gives "_psd". Letters, numbers,
  // dashes and underscores stay; the space, dot and brackets tried here each become one
  // underscore, so "a-b_c(1)" gives "a-b_c_1_".
  struct Case {
    std::string path;
    std::string prefix;
  } cases[] = {
      {"/a/b/My Template.psd", "My_Template-"},
      {"/a/b/Mẫu 01.psb", "Mẫu_01-"},
      {"/a/b/x.y.psd", "x_y-"},
      {"/a/b/.psd", "_psd-"},
      {"/a/b/a-b_c(1).psd", "a-b_c_1_-"},
      {"/a/b/٣٤½.psd", "٣٤½-"},  // other digits and numbers count as numeric
      {"/a/b/" + std::string(50, 'a') + ".psd", std::string(40, 'a') + "-"},
  };
  for (const auto& c : cases) {
    std::string k = psd::cache_key(c.path);
    EXPECT_EQ(k.substr(0, c.prefix.size()), c.prefix) << c.path;
    EXPECT_EQ(k.substr(k.size() - 2), "-0") << "a missing file has time 0";
  }
  std::string viet;
  // This letter takes more than one byte in UTF-8, so a limit counted in bytes would cut the stem
  // short of 40 letters, or in the middle of one.
  for (int i = 0; i < 50; ++i) viet += "ệ";
  std::string k = psd::cache_key("/x/" + viet + ".psd");
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "ệ";
  EXPECT_EQ(k.substr(0, forty.size() + 1), forty + "-");
  // Indexes are in bytes: the first dash is at forty.size(), the hex digits fill the next 16
  // places, and the second dash is at forty.size() + 17.
  EXPECT_EQ(k[forty.size() + 17], '-');  // exactly 40 letters, then 16 hex digits
}

TEST(CacheKey, DigestOfThePathAndTimeOfTheFile) {
  TempDir t;
  fs::path a = t.path() / "doc.psd";
  write_bytes(a, Bytes{1, 2, 3});
  set_mtime(a, 1700000000, 123456789);
  std::string k = psd::cache_key(a.string());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  std::string s = a.string();
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
  // The digest is SHA-256 of the path string, not of the content, cut to its first 8 bytes. The
  // time is in whole milliseconds, rounded down: 1700000000 s and 123456789 ns give 1700000000123.
  EXPECT_EQ(k, "doc-" + update::hex(std::span<const std::uint8_t>(digest, 8)) + "-1700000000123");
  set_mtime(a, 1700000001, 0);
  std::string k2 = psd::cache_key(a.string());
  // "doc-", 16 hex digits and a dash make 21 characters. They depend on the path alone, so a new
  // time changes only what follows them.
  EXPECT_EQ(k2.substr(0, 21), k.substr(0, 21));
  EXPECT_EQ(k2.substr(21), "1700000001000");
  // Same content under another path: another key.
  fs::path b = t.path() / "sub" / "doc.psd";
  fs::create_directories(b.parent_path());
  fs::copy_file(a, b);
  // The copy gets the same time as the original, so that only the path can make the two keys
  // differ.
  set_mtime(b, 1700000001, 0);
  EXPECT_NE(psd::cache_key(b.string()), k2);
}

// ---------------------------------------------------------------- writers

TEST(Writers, JpegIsLaidOverWhite) {
  TempDir t;
  // JPEG has no alpha, so each channel is mixed with white as ((255 - alpha) * 255 + alpha *
  // colour) / 255. Alpha 128 over 200, 100, 0 gives 227, 177, 127, and alpha 0 gives pure white
  // whatever the colour.
  struct Case {
    std::uint8_t alpha;
    std::array<int, 3> expect;
  } cases[] = {{0, {255, 255, 255}}, {255, {200, 100, 0}}, {128, {(127 * 255 + 128 * 200) / 255, (127 * 255 + 128 * 100) / 255, (127 * 255) / 255}}};
  for (const auto& c : cases) {
    Bytes px = psdw::rgba_fill(8, 8, 200, 100, 0, c.alpha);
    fs::path p = t.path() / ("x" + std::to_string(c.alpha) + ".jpg");
    ASSERT_TRUE(psd::save_jpg(p, px, 8, 8));
    auto d = load(p);
    ASSERT_EQ(d.bands, 3);
    ASSERT_EQ(d.w, 8);
    // JPEG is lossy, so even a flat colour may come back slightly off; the test allows 2 levels.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.pixels[k], c.expect[k], 2) << int(c.alpha);
    // Baseline, not progressive.
    std::string bytes = read_text(p);
    // FF C0 and FF C2 are the start-of-frame markers of the two modes. Compressed image data puts
    // a zero after a literal FF byte, so neither pair turns up there by chance.
    EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);
    EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
  }
}

TEST(Writers, PngIsRgbaAndFailuresCarryTheText) {
  TempDir t;
  psd::Img img{psdw::rgba_fill(3, 2, 1, 2, 3, 4), 3, 2, 0, 0};
  fs::path p = t.path() / "a.png";
  ASSERT_TRUE(psd::save_png(p, img));
  auto d = load(p);
  EXPECT_EQ(d.w, 3);
  EXPECT_EQ(d.h, 2);
  EXPECT_EQ(d.bands, 4);
  // Equality to the byte shows that colour is kept as it is under a low alpha: 1, 2, 3 with alpha
  // 4 is neither premultiplied nor cleared.
  EXPECT_EQ(d.pixels, img.pixels);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 1);
  // The parent folder does not exist and the writers do not create it. The error is a fixed
  // Vietnamese prefix followed by the system's text.
  auto bad = psd::save_png(t.path() / "missing" / "a.png", img);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Ghi PNG lỗi: No such file or directory");
  auto badj = psd::save_jpg(t.path() / "missing" / "a.jpg", img.pixels, 3, 2);
  ASSERT_FALSE(badj);
  EXPECT_EQ(badj.error(), "Ghi JPG lỗi: No such file or directory");
}

// ---------------------------------------------------------------- thumbnails

TEST(Thumbs, MadeOnceAndReused) {
  TempDir t;
  psdw::Doc d;
  d.width = 960;
  d.height = 480;
  d.layers.push_back(psdw::solid_layer("half", 0, 0, 480, 480, 10, 20, 30, 255, Comp::Rle));
  fs::path doc = save_doc(t.path(), "Bìa album.psd", d);
  // Neither of the two folder levels exists yet, so thumb_for has to create the whole chain.
  fs::path folder = t.path() / "thumbs" / "deep";
  auto r = psd::thumb_for(doc.string(), folder);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (folder / (psd::cache_key(doc.string()) + ".png")).string());
  auto img = load(*r);
  // The longer side is brought down to 480: 960 x 480 is halved to 480 x 240.
  EXPECT_EQ(img.w, 480);
  EXPECT_EQ(img.h, 240);
  EXPECT_EQ(img.bands, 4);
  EXPECT_EQ(img.pixels[0], 10);
  EXPECT_EQ(img.pixels[3], 255);
  // Column 240 of the last row. The layer's 480 columns shrink to 240, numbered 0 to 239, so this
  // is the first pixel to its right and must be fully transparent.
  EXPECT_EQ(img.pixels[(240 + 239 * 480) * 4 + 3], 0);
  // A second call does not read the document: garble it, keep its time.
  struct stat st{};
  ::stat(doc.c_str(), &st);
  write_bytes(doc, Bytes{'j', 'u', 'n', 'k'});
  // Without the old time the key would change, the stored thumbnail would not be found, and the
  // junk would be read and refused.
  set_mtime(doc, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_EQ(psd::thumb_for(doc.string(), folder), r);
}

TEST(Thumbs, FailuresGiveNothing) {
  TempDir t;
  psdw::Doc d;
  d.depth = 16;
  fs::path doc = save_doc(t.path(), "deep.psd", d);
  // A 16-bit document and a missing file both fail before the thumbnail folder is made, as the
  // check that "th" does not exist confirms.
  EXPECT_FALSE(psd::thumb_for(doc.string(), t.path() / "th"));
  EXPECT_FALSE(psd::thumb_for((t.path() / "none.psd").string(), t.path() / "th"));
  EXPECT_FALSE(fs::exists(t.path() / "th"));
  psdw::Doc ok;
  ok.layers.push_back(psdw::solid_layer("p", 0, 0, 1, 1, 1, 1, 1));
  fs::path good = save_doc(t.path(), "ok.psd", ok);
  write_bytes(t.path() / "file", Bytes{1});
  // The document is good here; a regular file stands where a parent folder is needed, so the
  // folder cannot be created.
  EXPECT_FALSE(psd::thumb_for(good.string(), t.path() / "file" / "th"));
}

TEST(Thumbs, CacheFolder) {
  testsupport::TestDataDir t;
  EXPECT_EQ(psd::thumb_cache(), t.path() / "psd-thumbs");
}

// ---------------------------------------------------------------- extraction

namespace {
// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller gets an empty result, so it should assert the number of layers before indexing them.
psd::OutPsd must_extract(const fs::path& doc, const fs::path& out) {
  auto r = psd::extract_layers(doc.string(), out.string());
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : psd::OutPsd{};
}
}  // namespace

// Records run from the bottom up: the end marker comes first, then the group's content, then the
// group record that names it. Picture numbers skip group records but count layers without a
// picture, so the clear layer uses up 001 and the text layer, at index 4 behind the marker,
// becomes 003.
TEST(Extract, FractionsNamesAndFiles) {
  TempDir t;
  psdw::Doc d;
  d.width = 2000;
  d.height = 1000;
  d.layers.push_back(named(psdw::solid_layer("", 500, 250, 1000, 500, 1, 2, 3, 255, Comp::Rle), "Nền"));  // 000
  d.layers.push_back(psdw::solid_layer("clear", 0, 0, 10, 10, 1, 2, 3, 0, Comp::Rle));  // 1: no picture
  auto c = psdw::solid_layer("", -100, 0, 300, 100, 9, 9, 9, 255, Comp::Zip);          // 2 -> 002
  c.blend = "colr";
  c.opacity = 128;
  d.layers.push_back(c);
  d.layers.push_back(psdw::group_end_marker());
  auto txt = named(psdw::solid_layer("", 10, 10, 20, 10, 0, 0, 0, 255, Comp::ZipPred), "Tiêu đề");
  psdw::TextSpec ts;
  ts.text = "Tiêu đề";
  txt.blocks.push_back(psdw::tysh_block(ts));
  d.layers.push_back(txt);                                                                  // 4 -> 003
  d.layers.push_back(named(psdw::group_record(""), "Nhóm"));
  fs::path doc = save_doc(t.path(), "doc.psd", d);
  fs::path out = t.path() / "out" / ".layers";
  auto r = must_extract(doc, out);
  EXPECT_EQ(r.w, 2000u);
  EXPECT_EQ(r.h, 1000u);
  ASSERT_EQ(r.layers.size(), 3u);
  const auto& a = r.layers[0];
  EXPECT_EQ(a.name, "Nền");
  // Positions and sizes are fractions of the document: 500 / 2000 and 250 / 1000 are both 0.25.
  // ratioWH comes from pixels instead, 1000 / 500 = 2.
  EXPECT_DOUBLE_EQ(a.x, 0.25);
  EXPECT_DOUBLE_EQ(a.y, 0.25);
  EXPECT_DOUBLE_EQ(a.w, 0.5);
  EXPECT_DOUBLE_EQ(a.h, 0.5);
  EXPECT_DOUBLE_EQ(a.ratioWH, 2.0);
  EXPECT_DOUBLE_EQ(a.opacity, 1.0);
  EXPECT_FALSE(a.blend);
  EXPECT_FALSE(a.isText);
  fs::path folder = out / psd::cache_key(doc.string());
  EXPECT_EQ(a.png, (folder / "000.png").string());
  const auto& b = r.layers[1];
  // A layer without a name is called after its number counted from one, so picture 002 becomes
  // "Layer 3".
  EXPECT_EQ(b.name, "Layer 3");
  EXPECT_EQ(b.png, (folder / "002.png").string());
  EXPECT_DOUBLE_EQ(b.x, 0);
  // The layer spans columns -100 to 200; cut to the canvas it is 200 wide, and 200 / 2000 = 0.1.
  EXPECT_DOUBLE_EQ(b.w, 0.1);  // only the 200 visible columns
  // Opacity is rounded to three decimals: 128 / 255 = 0.50196 becomes 0.502.
  EXPECT_DOUBLE_EQ(b.opacity, 0.502);
  EXPECT_EQ(b.blend, "color");
  const auto& tx = r.layers[2];
  EXPECT_TRUE(tx.isText);
  EXPECT_EQ(tx.groups, std::vector<std::string>{"Nhóm"});
  EXPECT_EQ(tx.png, (folder / "003.png").string());
  EXPECT_FALSE(fs::exists(folder / "001.png"));
  auto png = load(a.png);
  EXPECT_EQ(png.w, 1000);
  EXPECT_EQ(png.h, 500);
  EXPECT_EQ(png.bands, 4);
  // layers.json: compact, keys in order.
  std::string json = read_text(folder / "layers.json");
  EXPECT_EQ(json.rfind("{\"w\":2000,\"h\":1000,\"layers\":[{\"name\":", 0), 0u) << json;
  // Whole-valued fractions keep their ".0", and a layer with normal blending writes null rather
  // than leaving the key out.
  EXPECT_NE(json.find("{\"name\":\"Nền\",\"groups\":[],\"x\":0.25,\"y\":0.25,\"w\":0.5,\"h\":0.5,\"ratioWH\":2.0,"
                      "\"opacity\":1.0,\"blend\":null,\"png\":"),
            std::string::npos)
      << json;
  // "Layer" has five letters, so the first blank in the text must be the one before the 3. The
  // first layer's png path comes earlier in the text, so the temporary folder's path must not
  // contain a blank either.
  EXPECT_EQ(json.find(' '), json.find("Layer 3") + 5);  // the only blank is inside the name
}

TEST(Extract, LargeDocumentsAreExtractedAtHalfScale) {
  TempDir t;
  psdw::Doc d;
  d.width = 12000;
  d.height = 8000;
  d.layers.push_back(psdw::solid_layer("left", 0, 0, 6000, 8000, 50, 60, 70, 255, Comp::Rle));
  fs::path doc = save_doc(t.path(), "big.psd", d);
  auto r = must_extract(doc, t.path() / "out");
  ASSERT_EQ(r.layers.size(), 1u);
  EXPECT_DOUBLE_EQ(r.layers[0].x, 0);
  EXPECT_DOUBLE_EQ(r.layers[0].y, 0);
  // Fractions do not depend on the extraction scale: 6000 of 12000 columns is 0.5, although the
  // PNG is only 3000 wide.
  EXPECT_DOUBLE_EQ(r.layers[0].w, 0.5);
  EXPECT_DOUBLE_EQ(r.layers[0].h, 1.0);
  EXPECT_DOUBLE_EQ(r.layers[0].ratioWH, 0.75);
  auto png = load(r.layers[0].png);
  EXPECT_EQ(png.w, 3000);
  EXPECT_EQ(png.h, 4000);
}

TEST(Extract, ReuseAndRedo) {
  TempDir t;
  psdw::Doc d;
  d.width = 10;
  d.height = 10;
  d.layers.push_back(psdw::solid_layer("a", 0, 0, 5, 5, 1, 1, 1));
  d.layers.push_back(psdw::solid_layer("b", 5, 5, 5, 5, 2, 2, 2));
  fs::path doc = save_doc(t.path(), "r.psd", d);
  auto first = must_extract(doc, t.path() / "o");
  struct stat st{};
  ::stat(doc.c_str(), &st);
  write_bytes(doc, Bytes{'n', 'o', 'p', 'e'});
  set_mtime(doc, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // The document is junk by now, so an equal answer can only come from the stored folder.
  auto second = must_extract(doc, t.path() / "o");
  EXPECT_EQ(psd::to_ordered_json(second), psd::to_ordered_json(first));
  // A missing picture makes the next call read the document again.
  fs::remove(first.layers[1].png);
  // Stored results count only while each listed picture exists. With one gone the call goes back
  // to the document, and the junk there produces the error that proves it.
  auto third = psd::extract_layers(doc.string(), (t.path() / "o").string());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), psd::kNotPsd);
}

TEST(Extract, LayersJsonReadBack) {
  // Unknown keys are ignored, whole numbers are accepted for fractions, and a missing blend reads
  // as none, the same as null.
  auto ok = nlohmann::json::parse(
      R"({"w":1,"h":2,"extra":1,"layers":[{"name":"n","groups":["g"],"x":0,"y":0.5,"w":1,"h":0.5,"ratioWH":2,"opacity":1,"png":"/p","isText":false}]})");
  auto p = psd::out_psd_from_json(ok);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->layers[0].blend);
  EXPECT_EQ(p->layers[0].groups, std::vector<std::string>{"g"});
  // Each of these keys is required: a layer without one fails the whole read instead of getting a
  // default.
  for (const char* key : {"name", "groups", "x", "ratioWH", "opacity", "png", "isText"}) {
    auto bad = ok;
    bad["layers"][0].erase(key);
    EXPECT_FALSE(psd::out_psd_from_json(bad)) << key;
  }
  auto wrong = ok;
  // Types are not converted: 1 is not taken for true, nor the string "1" for a number.
  wrong["layers"][0]["isText"] = 1;
  EXPECT_FALSE(psd::out_psd_from_json(wrong));
  wrong = ok;
  wrong["w"] = "1";
  EXPECT_FALSE(psd::out_psd_from_json(wrong));
}

TEST(Extract, Failures) {
  TempDir t;
  auto r = psd::extract_layers((t.path() / "none.psd").string(), (t.path() / "o").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không đọc được PSD: No such file or directory");

  psdw::Doc hidden;
  auto h = psdw::solid_layer("h", 0, 0, 1, 1, 1, 1, 1);
  // Marks the layer as hidden, which leaves the document with nothing to extract.
  h.flags = 2;
  hidden.layers.push_back(h);
  fs::path doc = save_doc(t.path(), "hidden.psd", hidden);
  r = psd::extract_layers(doc.string(), (t.path() / "o").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "PSD không có layer nào đang hiện có điểm ảnh");
  fs::path folder = t.path() / "o" / psd::cache_key(doc.string());
  // The output folder is made before it is known whether any layer gives a picture, so this
  // failure leaves it behind empty.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));

  psdw::Doc ok;
  ok.layers.push_back(psdw::solid_layer("p", 0, 0, 1, 1, 1, 1, 1));
  fs::path good = save_doc(t.path(), "ok.psd", ok);
  write_bytes(t.path() / "blocker", Bytes{1});
  r = psd::extract_layers(good.string(), (t.path() / "blocker").string());
  ASSERT_FALSE(r);
  // Only the prefix is compared, because the system's own text follows it.
  EXPECT_EQ(r.error().rfind("Không tạo được thư mục tách layer: ", 0), 0u) << r.error();

  psdw::Doc broken;
  auto b = psdw::solid_layer("b", 0, 0, 2, 2, 1, 1, 1);
  // Channel data starts with a two-byte compression code. 7 is not one that PSD defines, so
  // decoding fails although the file parses.
  b.channels[0].data = {0, 7};
  broken.width = broken.height = 2;
  broken.layers.push_back(b);
  fs::path bad = save_doc(t.path(), "broken.psd", broken);
  r = psd::extract_layers(bad.string(), (t.path() / "o").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), psd::kCorrupt);
  // layers.json must not exist after a failure, or a later call could take an incomplete folder
  // for a finished one.
  EXPECT_FALSE(fs::exists(t.path() / "o" / psd::cache_key(bad.string()) / "layers.json"));
}

// Later layers are decoded while earlier ones are encoded, yet the answer
// is the first failure in list order and the pictures before it are
// written: a picture that cannot be written (a folder stands where it goes)
// and a damaged layer, in both orders.
TEST(Extract, FirstFailureInListOrderWins) {
  // In the first case layer 1 cannot be written and layer 3 is damaged, so the write error wins;
  // the second swaps them and the damage wins. Layer 0 comes before both, so its picture must
  // exist either way.
  struct Case {
    int unwritable, damaged;
    std::string error;
  } cases[] = {{1, 3, "Ghi PNG lỗi: Is a directory"}, {3, 1, psd::kCorrupt}};
  for (const auto& c : cases) {
    TempDir t;
    psdw::Doc d;
    d.width = d.height = 8;
    for (int i = 0; i < 5; ++i) {
      auto l = psdw::solid_layer("l" + std::to_string(i), i, 0, 3, 3, 10, 20, 30, 255, Comp::Rle);
      if (i == c.damaged) l.channels[1].data = {0, 7};
      d.layers.push_back(l);
    }
    fs::path doc = save_doc(t.path(), "doc.psd", d);
    fs::path folder = t.path() / "o" / psd::cache_key(doc.string());
    // The folder is made before the extraction, which also shows that an existing output folder
    // without layers.json is accepted and worked in.
    fs::create_directories(folder / ("00" + std::to_string(c.unwritable) + ".png"));
    auto r = psd::extract_layers(doc.string(), (t.path() / "o").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(fs::is_regular_file(folder / "000.png"));
    EXPECT_FALSE(fs::exists(folder / "layers.json"));
  }
}

TEST(Extract, Command) {
  const lib::Command* cmd = nullptr;
  // The pointer is used after the loop, so the table has to outlive it.
  for (const auto& c : lib::command_table())
    if (c.name == "psd_extract_layers") cmd = &c;
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->runs, lib::Runs::Blocking);
  TempDir t;
  psdw::Doc d;
  d.layers.push_back(psdw::solid_layer("p", 0, 0, 1, 1, 1, 1, 1));
  fs::path doc = save_doc(t.path(), "c.psd", d);
  nlohmann::json args = {{"path", doc.string()}, {"outDir", (t.path() / "o").string()}};
  lib::Args a("psd_extract_layers", args);
  // bind reads the arguments and returns a callable; the second pair of brackets runs the
  // extraction.
  auto res = cmd->bind(a)();
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ((*res)["layers"][0]["name"], "p");
  EXPECT_EQ((*res)["w"], 1);
  nlohmann::json missing = {{"path", doc.string()}};
  lib::Args b("psd_extract_layers", missing);
  // A missing outDir throws already in bind, before any work starts, while failures of the work
  // itself come back as an error value.
  EXPECT_THROW(cmd->bind(b), lib::ArgError);
}

// ---------------------------------------------------------------- highly compressed planes

// Every path refuses the document by its sizes before it inflates a byte:
// the document's budget is untouched after each refusal.
TEST(HighlyCompressed, ZipZerosRefusedBeforeInflating) {
  TempDir t;
  fs::path doc = save_doc(t.path(), "zeros.psd", psdw::zip_zeros_document());
  auto bytes = base::read_file_bytes(doc, psd::kMaxFileBytes);
  ASSERT_TRUE(bytes);
  // Parsing accepts the document; the refusals below come from the size check of each pass. All
  // the passes share this one parsed document, so budget left in use by an earlier one would show
  // up in a later check.
  auto p = psd::parse(std::move(*bytes));
  ASSERT_TRUE(p);
  // The last scale, 0.016, brings 30000 pixels down to 480. A small output must not make the check
  // more lenient, since a plane has to be inflated before it can be shrunk.
  for (double scale : {1.0, 0.2, 480.0 / 30000}) {
    auto c = psd::check_pass(*p, scale);
    ASSERT_FALSE(c) << scale;
    EXPECT_EQ(c.error(), psd::kCorrupt);
  }
  for (std::uint32_t side : {480u, 640u, 30000u}) {
    auto pic = psd::preview(*p, side);
    ASSERT_FALSE(pic) << side;
    EXPECT_EQ(pic.error(), psd::kCorrupt);
    EXPECT_EQ(p->budget.used(), 0u) << side;
  }
  for (double scale : {1.0, 0.2, 480.0 / 30000}) {
    psd::LeafStream ls(*p, scale);
    auto r = ls.decode(0, false);
    ASSERT_FALSE(r) << scale;
    EXPECT_EQ(r.error(), psd::kCorrupt);
    EXPECT_EQ(p->budget.used(), 0u) << scale;
  }
  auto e = psd::extract_layers(doc.string(), (t.path() / "o").string());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), psd::kCorrupt);
  EXPECT_FALSE(psd::thumb_for(doc.string(), t.path() / "th"));
}

// The same check lets through a document whose ZIP planes hold what they
// declare within its budget, and one whose streams are too short to hold
// what a layer declares.
TEST(HighlyCompressed, PlanesWithinTheBudgetPass) {
  psdw::Doc d;
  d.width = 3000;
  d.height = 2000;
  // 3000 x 2000 of one colour: deflate keeps about a thousandth of it.
  d.layers.push_back(psdw::solid_layer("flat", 0, 0, 3000, 2000, 10, 20, 30, 255, Comp::Zip));
  // Reaches past the left and bottom edges: of its 2000 x 2000 pixels only 1500 x 1000 lie on the
  // canvas.
  d.layers.push_back(psdw::solid_layer("half", -500, 1000, 2000, 2000, 40, 50, 60, 128, Comp::ZipPred));
  psdw::Layer huge;
  // Declares 300000 x 3000, or 900 million pixels per channel, while each stream inflates to just
  // three bytes. The check has to weigh what a stream can really yield, not the declared size
  // alone.
  huge.right = 300000;
  huge.bottom = 3000;
  Bytes tiny = {0, 2};
  auto z = psdw::zlib(Bytes{1, 2, 3});
  tiny.insert(tiny.end(), z.begin(), z.end());
  for (std::int16_t id : {-1, 0, 1, 2}) huge.channels.push_back(psdw::Channel{id, tiny, {}});
  d.layers.push_back(std::move(huge));
  auto p = psd::parse(psdw::write(d));
  ASSERT_TRUE(p);
  for (double scale : {1.0, 0.5, 0.16}) EXPECT_TRUE(psd::check_pass(*p, scale)) << scale;
  auto pic = psd::preview(*p, 480);
  ASSERT_TRUE(pic) << pic.error();
  TempDir t;
  fs::path doc = save_doc(t.path(), "flat.psd", d);
  auto e = psd::extract_layers(doc.string(), (t.path() / "o").string());
  ASSERT_TRUE(e) << e.error();
  // The huge layer is among the three: a stream that ends early does not make its layer fail.
  EXPECT_EQ(e->layers.size(), 3u);
}

// ---------------------------------------------------------------- document bytes

// A document is mapped from its file with the same refusals and texts as
// reading it whole, and gives the file's bytes.
TEST(DocumentBytes, GiveTheFileOrTheRefusalsOfAWholeRead) {
  TempDir t;
  // Three pages of 4096 bytes and five bytes more, so the mapping ends inside a page and its exact
  // length is tested.
  Bytes content(3 * 4096 + 5);
  // i * 7 repeats every 256 bytes and would make all pages alike; adding the page number makes
  // them differ, so a misplaced page is noticed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 7 + i / 4096);
  write_bytes(t.path() / "doc.psd", content);
  write_bytes(t.path() / "empty.psd", {});
  fs::create_directory(t.path() / "folder");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((t.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* file;
    std::size_t limit;
    bool mapped;
  };
  const Case cases[] = {
      {"doc.psd", psd::kMaxFileBytes, true},   // mapped, not copied
      {"doc.psd", content.size(), true},       // exactly the limit
      {"doc.psd", content.size() - 1, false},  // too large
      {"empty.psd", psd::kMaxFileBytes, false},
      {"missing.psd", psd::kMaxFileBytes, false},
      {"folder", psd::kMaxFileBytes, false},
      {"fifo", psd::kMaxFileBytes, false},
  };
  for (const auto& c : cases) {
    const fs::path p = t.path() / c.file;
    // The whole read serves as the reference: both ways must agree on success, on the error text
    // and on the bytes, so the table needs no expected messages.
    auto whole = base::read_file_bytes(p, c.limit);
    auto got = psd::DocumentBytes::open(p.string(), c.limit);
    ASSERT_EQ(got.has_value(), whole.has_value()) << c.file << " " << c.limit;
    if (!got) {
      EXPECT_EQ(got.error(), whole.error()) << c.file;
      continue;
    }
    auto b = (*got)->bytes();
    EXPECT_EQ(Bytes(b.begin(), b.end()), *whole) << c.file;
    EXPECT_EQ((*got)->mapped(), c.mapped) << c.file;
    EXPECT_FALSE((*got)->damaged()) << c.file;
  }
}

// Another program cutting the file short while it is mapped does not stop
// this one: the pages past the cut read as zeros and the mapping says it is
// damaged, as does the document parsed from it; other mappings are not.
TEST(DocumentBytes, AFileCutShortWhileMappedReadsAsZerosAndIsDamaged) {
  TempDir t;
  psdw::Doc d;
  d.width = 300;
  d.height = 200;
  d.layers.push_back(psdw::solid_layer("a", 0, 0, 300, 200, 10, 20, 30, 255, Comp::Raw));
  fs::path doc = save_doc(t.path(), "doc.psd", d), other = save_doc(t.path(), "other.psd", d);
  auto a = psd::DocumentBytes::open(doc.string(), psd::kMaxFileBytes);
  auto b = psd::DocumentBytes::open(other.string(), psd::kMaxFileBytes);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->mapped());
  // The document shares the mapping with a instead of copying it, which is why both report the
  // damage later.
  auto p = psd::parse(*a);
  ASSERT_TRUE(p) << p.error();
  const std::size_t size = (*a)->bytes().size();
  ASSERT_GT(size, 3 * 4096u);
  const std::uint8_t first = (*a)->bytes()[0];
  // Cuts the file at exactly one page, so page 0 stays backed by the file and everything from
  // offset 4096 on is past its end.
  ASSERT_EQ(::truncate(doc.c_str(), 4096), 0);
  // Touching a mapped page past the end of its file normally raises SIGBUS. volatile makes the
  // compiler carry out each read, so the pages are really touched before damaged() is asked.
  const volatile std::uint8_t* bytes = (*a)->bytes().data();
  EXPECT_EQ(bytes[size - 1], 0);
  EXPECT_EQ(bytes[2 * 4096 + 17], 0);
  EXPECT_EQ(bytes[0], first);  // before the cut: the file's own bytes
  EXPECT_TRUE((*a)->damaged());
  EXPECT_TRUE(p->damaged());
  // The layer decodes from the zeros without stopping, and the document
  // says that what it gave is not the file's.
  EXPECT_TRUE(psd::decode_layer(*p, 0, 1.0));
  EXPECT_FALSE((*b)->damaged());
  auto bb = (*b)->bytes();
  EXPECT_EQ(Bytes(bb.begin(), bb.end()), *base::read_file_bytes(other, psd::kMaxFileBytes));
  // A mapping made later in the same place starts undamaged.
  a = {};
  *p = {};
  // Both holders of the first mapping, a and the parsed document, were reset just above. That
  // frees its addresses, so the new mapping may land on them and must not inherit the damage.
  auto again = psd::DocumentBytes::open(other.string(), psd::kMaxFileBytes);
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->damaged());
}
