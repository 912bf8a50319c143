// The element library: folders and categories, ratios from headers, dates
// and the final order, and the image reader.
#include "elements/elements.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "preview/vips.hpp"

#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace elements {
namespace {

using testsupport::TempDir;

// The default text "x" is no image header, so a file made without contents gets the fallback ratio
// 1.
void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  testsupport::write_text(p, text);
}

// Writes a real PNG of w by h, for rows whose ratio must come from a true header. A failed write
// ends this helper, while the calling test goes on.
void put_png(const fs::path& p, int w, int h) {
  fs::create_directories(p.parent_path());
  auto px = testsupport::make_pixels(w, h, 4, [](int, int, std::uint8_t* o) { o[0] = o[1] = o[2] = o[3] = 200; });
  ASSERT_TRUE(testsupport::write_png(p.string(), px));
}

// The 26-byte Photoshop header with a size, or a short stub.
std::string psd_header(std::uint32_t w, std::uint32_t h) {
  // Parts with a zero byte need an explicit length, since a plain literal would end at its first
  // NUL. They add up to 4 + 2 + 6 + 2 + 4 + 4 + 4 = 26 bytes.
  std::string s = "8BPS";
  s += std::string("\x00\x01", 2) + std::string(6, '\0') + std::string("\x00\x03", 2);
  // Appends the value big-endian, highest byte first: 3000 is 0x0BB8 and becomes 00 00 0B B8.
  auto be = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xff));
  };
  // The format stores the height before the width; swapped, 3000 x 2000 would be read as the ratio
  // 0.67 instead of 1.5.
  be(h);
  be(w);
  s += std::string("\x00\x08\x00\x03", 4);
  return s;
}

// PSD previews go to the test data folder.
using Env = testsupport::TestDataDir;

// The pointer goes into rows and holds while that vector is unchanged. A missing path gives null,
// and the tests dereference directly, so paths must be spelled just as the scan reports them.
const ElementItem* find(const std::vector<ElementItem>& rows, const std::string& path) {
  for (const auto& r : rows)
    if (r.path == path) return &r;
  return nullptr;
}

// pic.jpg, .png, Deeper/d.png and .hidden/h.png must yield no row: an extension outside the set,
// no name before the extension, a second folder level and a dot folder.
TEST(ElementScan, FoldersCategoriesRatiosAndOrder) {
  Env env;
  TempDir t;
  fs::path root = t.path() / "element";
  put_png(root / "star.png", 40, 20);
  put_png(root / "a.PNG", 10, 10);
  put(root / "a.gif", "not a gif");
  put(root / "pic.jpg");
  put(root / "logo.SVG", "<svg/>");
  put(root / "big.psd", psd_header(3000, 2000));
  put(root / "tiny.psd", "8BPS012345");
  put(root / ".png");
  put_png(root / "Flowers" / "b.png", 30, 60);
  put(root / "Flowers" / "c.png");
  // Keys are file names without extension, and the dates put c before b. The star entry lies in
  // another folder than star.png and its date is a number, so star.png stays undated.
  put(root / "Flowers" / "elements.json", R"({"b":{"added":"2024-05-01"},"c":{"added":"2024-06-01"},"star":{"added":5}})");
  put(root / "Flowers" / "Deeper" / "d.png");
  put(root / ".hidden" / "h.png");

  auto rows = scan_element_folder(root.string(), std::string("me/"));
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> ids;
  for (const auto& r : *rows) ids.push_back(r.id);
  // Dated rows come first, newest on top, then the undated ones. The id is prefix, category and
  // name without extension, so a.PNG and a.gif share me/element/a and have to be told apart by
  // path.
  EXPECT_EQ(ids, (std::vector<std::string>{"me/Flowers/c", "me/Flowers/b", "me/element/a", "me/element/a",
                                           "me/element/big", "me/element/logo", "me/element/star", "me/element/tiny"}));
  EXPECT_EQ(find(*rows, (root / "star.png").string())->ratio_wh, 2.0);
  EXPECT_EQ(find(*rows, (root / "Flowers/b.png").string())->ratio_wh, 0.5);
  EXPECT_EQ(find(*rows, (root / "Flowers/b.png").string())->added, "2024-05-01");
  EXPECT_EQ(find(*rows, (root / "Flowers/b.png").string())->category, "Flowers");
  EXPECT_EQ(find(*rows, (root / "a.gif").string())->ratio_wh, 1.0);  // unreadable header
  EXPECT_EQ(find(*rows, (root / "logo.SVG").string())->ratio_wh, 1.0);
  const auto* big = find(*rows, (root / "big.psd").string());
  EXPECT_TRUE(big->is_psd);
  EXPECT_EQ(big->ratio_wh, 1.5);
  EXPECT_FALSE(big->thumb_path);  // only a header: no preview can be made
  EXPECT_EQ(find(*rows, (root / "tiny.psd").string())->ratio_wh, 1.0);
  EXPECT_FALSE(find(*rows, (root / "star.png").string())->added);
  // The JSON leaves out an unset added key but writes an unset thumbPath as null. The text is
  // compared whole, so the key order counts too.
  EXPECT_EQ(nlohmann::ordered_json(*find(*rows, (root / "star.png").string())).dump(),
            R"({"id":"me/element/star","category":"element","name":"star","ratioWH":2.0,"path":")" +
                (root / "star.png").string() + R"(","isPsd":false,"thumbPath":null})");
}

// The aspect comes from each format's own header, whatever variant wrote it.
TEST(ElementScan, RatiosFromPngGifAndWebpHeaders) {
  Env env;
  TempDir t;
  // libvips must be initialised before the first image operation below.
  ASSERT_TRUE(preview::ensure_vips());
  auto img = vips::VImage::black(90, 30, vips::VImage::option()->set("bands", 3));
  auto rgba = img.bandjoin_const({255});
  img.webpsave(t.file("lossy.webp").c_str());
  img.webpsave(t.file("lossless.webp").c_str(), vips::VImage::option()->set("lossless", true));
  rgba.webpsave(t.file("alpha.webp").c_str());
  rgba.pngsave(t.file("alpha.png").c_str());
  bool gif = true;
  try {
    img.gifsave(t.file("g.gif").c_str());
  } catch (const vips::VError&) {
    gif = false;  // libvips built without a GIF writer
  }
  put(t.path() / "fake.png", "GIF89a\x10\x00\x10\x00");
  // libvips writes the extended form; the simple lossy and lossless forms
  // are written here by hand, 300 x 100 each.
  auto riff = [](std::string fourcc, std::string data) {
    // Padding to 16 bytes keeps the data in step with the chunk length field, which is fixed at
    // 0x10.
    data.resize(16, '\0');
    return "RIFF" + std::string("\x20\x00\x00\x00", 4) + "WEBP" + fourcc + std::string("\x10\x00\x00\x00", 4) + data;
  };
  // After a 3-byte frame tag and the start code 9d 01 2a come the sizes, little-endian: 2c 01 is
  // 0x012C = 300 and 64 00 is 100.
  put(t.path() / "vp8.webp", riff("VP8 ", std::string("\x00\x00\x00\x9d\x01\x2a\x2c\x01\x64\x00", 10)));
  // After the signature byte 2f, the little-endian word 0x0018C12B packs both sizes less one in 14
  // bits each: the low 14 bits are 299 and the next 14 are 99, so 300 x 100.
  put(t.path() / "vp8l.webp", riff("VP8L", std::string("\x2f\x2b\xc1\x18\x00", 5)));
  auto rows = scan_element_folder(t.path().string(), std::nullopt);
  ASSERT_TRUE(rows) << rows.error();
  for (const char* n : {"lossy.webp", "lossless.webp", "alpha.webp", "alpha.png", "vp8.webp", "vp8l.webp"})
    EXPECT_DOUBLE_EQ(find(*rows, t.file(n))->ratio_wh, 3.0) << n;
  if (gif) {
    EXPECT_DOUBLE_EQ(find(*rows, t.file("g.gif"))->ratio_wh, 3.0);
  }
  EXPECT_EQ(find(*rows, t.file("fake.png"))->ratio_wh, 1.0);  // read as the extension says
}

// A header that says width 0 (or height 0) gives no aspect: the ratio 1.
TEST(ElementScan, AHeaderWithoutAWidthHasTheRatioOne) {
  Env env;
  TempDir t;
  auto png = [](std::uint32_t w, std::uint32_t h) {
    std::string s = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\x00\x00\x00\x0dIHDR", 8);
    for (std::uint32_t v : {w, h})
      for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xff));
    return s + std::string(8, '\0');
  };
  put(t.path() / "no-width.png", png(0, 40));
  put(t.path() / "no-height.png", png(40, 0));
  put(t.path() / "no-width.gif", std::string("GIF89a\x00\x00\x10\x00", 10));
  // Signature, version, reserved, channels, then height 40 and width 0.
  std::string psd = "8BPS" + std::string("\x00\x01", 2) + std::string(6, '\0') + std::string("\x00\x03", 2);
  psd += std::string("\x00\x00\x00\x28", 4) + std::string(4, '\0') + std::string("\x00\x08\x00\x03", 4);
  put(t.path() / "no-width.psd", psd);
  auto rows = scan_element_folder(t.path().string(), std::nullopt);
  ASSERT_TRUE(rows) << rows.error();
  // Plain division would give 0 for 0 x 40 and infinity for 40 x 0; neither may reach a row.
  for (const char* n : {"no-width.png", "no-height.png", "no-width.gif", "no-width.psd"})
    EXPECT_EQ(find(*rows, t.file(n))->ratio_wh, 1.0) << n;
}

TEST(ElementScan, RootsAndCategories) {
  Env env;
  TempDir t;
  put(t.path() / "f.png");
  EXPECT_EQ(scan_element_folder((t.path() / "f.png").string(), std::nullopt).error(),
            "Không phải thư mục: " + (t.path() / "f.png").string());
  auto rows = scan_element_folder(t.path().string(), std::nullopt);
  ASSERT_TRUE(rows);
  // A file directly in the root takes the root folder's own name as category, and without a prefix
  // the id starts there.
  EXPECT_EQ((*rows)[0].id, t.path().filename().string() + "/f");
}

TEST(ElementScan, OrderHelpers) {
  std::vector<ElementItem> rows(4);
  rows[0].id = "x";
  rows[1].id = "y";
  rows[1].added = "2024-01-01";
  rows[2].id = "z";
  rows[3].id = "w";
  rows[3].added = "2025-01-01";
  newest_first(rows);
  // The sort must be stable: the undated x and z keep their order behind the dated rows.
  EXPECT_EQ(rows[0].id + rows[1].id + rows[2].id + rows[3].id, "wyxz");
  EXPECT_TRUE(is_image("a.WebP"));
  EXPECT_FALSE(is_image("a.jpeg"));
  EXPECT_FALSE(is_image("png"));
}

TEST(ElementImage, MediaTypesAndRefusals) {
  TempDir t;
  put(t.path() / "x.SVG", "<svg/>");
  put(t.path() / "l.psd", "8BPS");
  put(t.path() / "w.webp", "W");
  put(t.path() / "noext", "N");
  EXPECT_TRUE(read_element_image((t.path() / "x.SVG").string())->starts_with("data:image/svg+xml;base64,"));
  // The bytes are encoded as they stand: 8BPS becomes OEJQUw==. A .psd and a file with no
  // extension both get the PNG type.
  EXPECT_EQ(read_element_image((t.path() / "l.psd").string()), "data:image/png;base64,OEJQUw==");
  EXPECT_TRUE(read_element_image((t.path() / "w.webp").string())->starts_with("data:image/webp;base64,"));
  EXPECT_TRUE(read_element_image((t.path() / "noext").string())->starts_with("data:image/png;base64,"));
  EXPECT_EQ(read_element_image((t.path() / "none.png").string()).error(), "No such file or directory");
  EXPECT_EQ(read_element_image("//files.remote/share/a.png").error(),
            "Không mở đường dẫn mạng ngoài mạng nội bộ: //files.remote/share/a.png");
  auto r = testsupport::call_command("read_element_image", {{"path", (t.path() / "w.webp").string()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "data:image/webp;base64,Vw==");
}

}  // namespace
}  // namespace elements
