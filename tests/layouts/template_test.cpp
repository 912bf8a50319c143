// The layout builder end to end: synthetic templates, one per rule family,
// converted into layout files whose values are checked against the
// fixtures' own geometry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>

#include "layouts/layout_file.hpp"
#include "layouts/template.hpp"
#include "psd/psd.hpp"
#include "support/child.hpp"
#include "support/env.hpp"
#include "template_fixture.hpp"

namespace layouts {
namespace {

using namespace fixture;
using nlohmann::json;

// Every commit records itself in the data folder while it runs: the tests
// keep those records in a folder of their own (a child process started by a
// test keeps the one it was given).
class DataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("VELMAR_TEST_DATA_DIR")) dir_.emplace();
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::optional<testsupport::TestDataDir> dir_;
};
[[maybe_unused]] ::testing::Environment* const kDataFolder = ::testing::AddGlobalTestEnvironment(new DataFolder);

struct Built {
  TempDir tmp;
  fs::path dir() const { return tmp.path() / "out"; }
  fs::path psd() const { return tmp.path() / "t.psd"; }
  json doc;
  std::expected<std::uint64_t, std::string> result;

  Built(std::uint32_t W, std::uint32_t H, const Layers& layers, const std::string& id = "lay") {
    write_psd(psd(), W, H, layers);
    result = build_layout(psd().string(), dir().string(), id);
    if (result) doc = read_json(dir() / (id + ".json"));
  }
  fs::path file(const std::string& name) const { return dir() / name; }
};

void expect_box(const json& j, double x, double y, double w, double h, double tol = 1e-5) {
  EXPECT_NEAR(j["x"].get<double>(), x, tol);
  EXPECT_NEAR(j["y"].get<double>(), y, tol);
  EXPECT_NEAR(j["w"].get<double>(), w, tol);
  EXPECT_NEAR(j["h"].get<double>(), h, tol);
}

TEST(BuildLayout, PlainSlotsOnly) {
  TempDir pre;
  Layers layers = group("image", {rect("a", 100, 100, 300, 200), rect("b", 500, 400, 200, 300)});
  Built b0(1000, 800, layers);
  // Leftovers of an earlier build with art are removed.
  for (const char* n : {"lay.fg.png", "lay.text-fg.png", "lay.text-bg.png"}) std::ofstream(b0.file(n)) << "old";
  Built& b = b0;
  auto again = build_layout(b.psd().string(), b.dir().string(), "lay");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 2u);
  json d = read_json(b.file("lay.json"));
  EXPECT_EQ(d["canvas"], (json{{"w", 1000}, {"h", 800}, {"ratioWH", 1.25}}));
  ASSERT_EQ(d["photoSlots"].size(), 2u);
  expect_box(d["photoSlots"][0], 0.1, 0.125, 0.3, 0.25);
  EXPECT_DOUBLE_EQ(d["photoSlots"][0]["ratioWH"].get<double>(), 1.5);
  expect_box(d["photoSlots"][1], 0.5, 0.5, 0.2, 0.375);
  EXPECT_NEAR(d["photoSlots"][1]["ratioWH"].get<double>(), 0.6667, 1e-12);
  for (const auto& s : d["photoSlots"]) {
    EXPECT_FALSE(s.contains("mask"));
    EXPECT_FALSE(s.contains("rotDeg"));
  }
  EXPECT_EQ(d["elements"], json::array());
  EXPECT_EQ(d["texts"], json::array());
  EXPECT_EQ(d["zOrder"], (json{"s0", "s1"}));
  EXPECT_EQ(d["fg"], false);
  EXPECT_EQ(d["textFg"], false);
  EXPECT_EQ(d["textBg"], false);
  EXPECT_EQ(d["bgHasText"], false);
  EXPECT_EQ(d["source"], b.psd().string());
  EXPECT_TRUE(std::regex_match(d["added"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d)")));
  EXPECT_EQ(files_in(b.dir()), (std::vector<std::string>{"lay.bg.jpg", "lay.json", "lay.thumb.jpg"}));
  Pic bg = read_pic(b.file("lay.bg.jpg"));
  EXPECT_EQ(bg.w, 1000);
  EXPECT_EQ(bg.h, 800);
  EXPECT_GE(bg.at(150, 150)[0], 250);  // frames are not drawn
  Pic thumb = read_pic(b.file("lay.thumb.jpg"));
  EXPECT_EQ(thumb.w, 640);
  EXPECT_EQ(thumb.h, 512);
  // Keys of every object are in byte order.
  std::string text = read_text(b.file("lay.json"));
  EXPECT_LT(text.find("\"added\""), text.find("\"bgHasText\""));
  EXPECT_LT(text.find("\"textBg\""), text.find("\"zOrder\""));
  EXPECT_NE(text.find("\n  \"canvas\""), std::string::npos);  // two-space indentation
}

TEST(BuildLayout, RotatedSlot) {
  struct Case {
    double deg, rot;
  };
  for (Case c : {Case{10, 10}, Case{-10, -10}, Case{1.5, 0}}) {
    Built b(1000, 1000, group("image", {turned_rect("frame", 300, 300, 400, 240, 160, c.deg)}));
    ASSERT_TRUE(b.result) << b.result.error();
    const json& s = b.doc["photoSlots"][0];
    if (c.rot == 0) {
      // Upright: the bounding box, with the turned shape as its mask.
      EXPECT_FALSE(s.contains("rotDeg"));
      EXPECT_NEAR(s["w"].get<double>() * 1000, 240 * std::cos(0.026) + 160 * std::sin(0.026), 3);
      EXPECT_TRUE(s.contains("mask"));
      continue;
    }
    EXPECT_FALSE(s.contains("mask")) << c.deg;
    EXPECT_NEAR(s["rotDeg"].get<double>(), c.rot, 0.1) << c.deg;
    EXPECT_NEAR(s["w"].get<double>() * 1000, 240, 3);
    EXPECT_NEAR(s["h"].get<double>() * 1000, 160, 3);
    EXPECT_NEAR((s["x"].get<double>() + s["w"].get<double>() / 2) * 1000, 500, 1.5);
    EXPECT_NEAR(s["ratioWH"].get<double>(), s["w"].get<double>() / s["h"].get<double>(), 1e-3);
  }
}

TEST(BuildLayout, MaskedSlotsAndTheFillTest) {
  struct Case {
    const char* name;
    std::function<bool(double, double)> inside;
    bool masked;
  };
  const std::vector<Case> cases = {
      {"circle", [](double x, double y) { return std::hypot(x - 150, y - 150) <= 150; }, true},
      // 300 x 300 with a 30 x 45 notch: 98.5 % minus a little.
      {"notch 98.4", [](double x, double y) { return !(x > 270 && y < 46); }, true},
      {"notch 99", [](double x, double y) { return !(x > 270 && y < 30); }, false},
  };
  for (const Case& c : cases) {
    Built b(1000, 1000, group("image", {shape("frame", 200, 100, 300, 300, c.inside)}));
    ASSERT_TRUE(b.result) << b.result.error();
    const json& s = b.doc["photoSlots"][0];
    expect_box(s, 0.2, 0.1, 0.3, 0.3);
    ASSERT_EQ(s.contains("mask"), c.masked) << c.name;
    if (!c.masked) continue;
    std::string name = s["mask"];
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(lay__s0\.[0-9a-f]{16}\.mask\.png)"))) << name;
    Pic m = read_pic(b.file(name));
    EXPECT_EQ(m.w, 300);
    EXPECT_EQ(m.h, 300);
    ASSERT_EQ(m.bands, 4);
    EXPECT_EQ(m.at(150, 150), (std::vector<double>{255, 255, 255, 255}));
    EXPECT_EQ(m.at(299, 0)[3], 0);
  }
}

TEST(BuildLayout, SplitFramesAndDuplicates) {
  auto three = [](double x, double y) {
    return (x < 200 && y < 200) || (x >= 300 && y < 200) || (x < 200 && y >= 300);
  };
  Built b(1000, 1000,
          cat({group("image", {shape("frames", 100, 100, 500, 500, three)}),
               group("image", {rect("again", 100, 100, 200, 200)})}));
  ASSERT_TRUE(b.result) << b.result.error();
  const json& s = b.doc["photoSlots"];
  ASSERT_EQ(s.size(), 3u);  // the stacked copy of the first frame is a duplicate
  expect_box(s[0], 0.1, 0.1, 0.2, 0.2);
  expect_box(s[1], 0.4, 0.1, 0.2, 0.2);
  expect_box(s[2], 0.1, 0.4, 0.2, 0.2);
  // A frame 4 % of the canvas wide is dropped and its layer becomes art.
  Built thin(1000, 1000, cat({group("image", {rect("thin", 100, 100, 40, 500, 10, 10, 10)}),
                              group("image", {rect("ok", 500, 100, 300, 300)})}));
  ASSERT_TRUE(thin.result) << thin.result.error();
  ASSERT_EQ(thin.doc["photoSlots"].size(), 1u);
  expect_box(thin.doc["photoSlots"][0], 0.5, 0.1, 0.3, 0.3);
  EXPECT_LT(read_pic(thin.file("lay.bg.jpg")).at(120, 300)[0], 40);  // drawn into the background
}

TEST(BuildLayout, TextEntriesBandsAndImages) {
  TextOpts engine_only;
  engine_only.bbox = std::array<double, 4>{0, 0, 200, 50};
  engine_only.tx = 100;
  engine_only.ty = 850;
  Layers layers = cat({
      {text("low note", 700, 20, 200, 40)},  // under the photos, touching none
      group("image", {rect("frame", 100, 100, 400, 400)}),
      group("text", {text("title", 120, 600, 300, 60), clipped(rect("gold", 100, 580, 400, 100, 200, 160, 0)),
                     text("no pixels", 100, 850, 0, 0, engine_only), text("no box", 10, 10, 0, 0)}),
  });
  Built b(1000, 1000, layers);
  ASSERT_TRUE(b.result) << b.result.error();
  const json& t = b.doc["texts"];
  ASSERT_EQ(t.size(), 3u);  // "no box" has neither bounds nor an engine box
  // Ordered by the text layer: the low note first.
  expect_box(t[0], 0.7, 0.02, 0.2, 0.04);
  EXPECT_EQ(t[0]["band"], "bg");
  EXPECT_EQ(t[0]["content"], "Hello");
  EXPECT_NEAR(t[0]["fontSizeFrac"].get<double>(), 0.04, 1e-12);
  EXPECT_EQ(t[0]["color"], "#ff0000");
  EXPECT_EQ(t[0]["align"], "center");
  expect_box(t[1], 0.12, 0.6, 0.3, 0.06);
  EXPECT_EQ(t[1]["band"], "fg");
  // The clipped gold layer belongs to the title: image = title bounds + 2 px.
  expect_box(t[1]["img"], 0.118, 0.598, 0.304, 0.064);
  Pic ti = read_pic(b.file("lay.t1.png"));
  EXPECT_EQ(ti.w, 304);
  EXPECT_EQ(ti.h, 64);
  EXPECT_EQ(ti.at(50, 30), (std::vector<double>{200, 160, 0, 255}));
  EXPECT_EQ(ti.at(0, 0)[3], 0);
  // No pixels: the engine box, no image.
  expect_box(t[2], 0.1, 0.85, 0.2, 0.05);
  EXPECT_FALSE(t[2].contains("img"));
  EXPECT_FALSE(fs::exists(b.file("lay.t2.png")));
  EXPECT_TRUE(fs::exists(b.file("lay.t0.png")));
  EXPECT_EQ(b.doc["textFg"], true);
  EXPECT_EQ(b.doc["textBg"], true);
  Pic fgb = read_pic(b.file("lay.text-fg.png"));
  EXPECT_EQ(fgb.w, 1000);
  EXPECT_EQ(fgb.at(300, 630)[3], 255);
  EXPECT_EQ(fgb.at(800, 40)[3], 0);  // the low note is in the other band
  EXPECT_EQ(read_pic(b.file("lay.text-bg.png")).at(800, 40)[3], 255);
  EXPECT_EQ(b.doc["zOrder"], (json{"t0", "s0", "t1", "t2"}));
}

TEST(BuildLayout, TextBandsAreReducedTo3000) {
  Built b(8000, 4000, cat({group("image", {rect("frame", 100, 100, 2000, 2000)}),
                           group("text", {text("title", 4000, 1000, 2000, 500)})}));
  ASSERT_TRUE(b.result) << b.result.error();
  Pic p = read_pic(b.file("lay.text-fg.png"));
  EXPECT_EQ(p.w, 3000);
  EXPECT_EQ(p.h, 1500);
  Pic bg = read_pic(b.file("lay.bg.jpg"));
  EXPECT_EQ(bg.w, 6000);
  EXPECT_EQ(bg.h, 3000);
}

TEST(BuildLayout, SandwichAndJoin) {
  Layers layers = cat({
      group("image", {rect("photo a", 100, 100, 300, 300)}),
      {rect("flower", 300, 300, 200, 200, 200, 0, 0)},  // over photo a, under photo b
      group("image", {rect("photo b", 600, 100, 300, 300)}),
      {rect("border top", 0, 0, 1000, 20, 0, 0, 200), rect("border left", 0, 20, 20, 980, 0, 0, 200)},
  });
  Built b(1000, 1000, layers);
  ASSERT_TRUE(b.result) << b.result.error();
  const json& e = b.doc["elements"];
  ASSERT_EQ(e.size(), 2u);
  expect_box(e[0], 0.3, 0.3, 0.2, 0.2);
  EXPECT_EQ(e[0]["band"], "bg");
  EXPECT_DOUBLE_EQ(e[0]["ratioWH"].get<double>(), 1.0);
  // The two border pieces join one element drawn above the photos.
  expect_box(e[1], 0, 0, 1, 1);
  EXPECT_FALSE(e[1].contains("band"));
  for (const auto& el : e) {
    std::string src = el["src"];
    EXPECT_TRUE(fs::exists(b.file(src))) << src;
  }
  Pic e1 = read_pic(b.file(e[1]["src"]));
  EXPECT_EQ(e1.w, 1000);
  EXPECT_EQ(e1.at(500, 500)[3], 0);
  EXPECT_EQ(e1.at(10, 500)[3], 255);
  EXPECT_EQ(b.doc["zOrder"], (json{"s0", "e0", "s1", "e1"}));
}

TEST(BuildLayout, BakeRules) {
  Layers layers = cat({
      group("deco", {rect("mat", 80, 80, 340, 340, 10, 120, 10)}),  // backs photo a, below it
      group("image", {rect("photo a", 100, 100, 300, 300)}),
      group("image", {rect("photo b", 600, 600, 300, 300)}),
      group("Trang trí", {rect("block", 0, 500, 548, 548 - 48, 0, 0, 255),  // opaque, 30 % of the canvas
                          rect("dot", 900, 50, 4, 4, 255, 0, 0),            // 0.4 % wide: always baked
                          shape("flower", 700, 100, 200, 200,
                                [](double x, double y) { return std::hypot(x - 100, y - 100) < 100; }, 250, 0, 250)}),
  });
  Built b(1000, 1000, layers);
  ASSERT_TRUE(b.result) << b.result.error();
  // Only the shaped flower stays separate.
  const json& e = b.doc["elements"];
  ASSERT_EQ(e.size(), 1u);
  expect_box(e[0], 0.7, 0.1, 0.2, 0.2);
  EXPECT_FALSE(e[0].contains("band"));
  EXPECT_EQ(b.doc["fg"], true);
  Pic fg = read_pic(b.file("lay.fg.png"));
  EXPECT_EQ(fg.at(200, 700), (std::vector<double>{0, 0, 255, 255}));
  EXPECT_EQ(fg.at(901, 51)[0], 255);
  EXPECT_EQ(fg.at(800, 200)[3], 0);
  Pic bg = read_pic(b.file("lay.bg.jpg"));
  auto mat = bg.at(90, 90);
  EXPECT_NEAR(mat[1], 120, 8);
  EXPECT_NEAR(mat[0], 10, 8);
}

TEST(BuildLayout, NamedElementBetweenPhotosStaysSeparate) {
  Layers layers = cat({
      group("image", {rect("photo a", 100, 100, 400, 400)}),
      group("element", {rect("mat over a", 50, 50, 500, 500, 0, 100, 0)}),  // would back photo a
      group("image", {rect("photo b", 600, 600, 300, 300)}),
      group("element", {rect("empty", 10, 10, 50, 50, 0, 0, 0, 0)}),  // no pixels: no element
  });
  Built b(1000, 1000, layers);
  ASSERT_TRUE(b.result) << b.result.error();
  ASSERT_EQ(b.doc["elements"].size(), 1u);
  EXPECT_EQ(b.doc["elements"][0]["band"], "bg");
  EXPECT_EQ(b.doc["fg"], false);
}

TEST(BuildLayout, ForeAndBackgroundArtAndAutomaticElements) {
  auto soft = [](double x, double y) { return std::hypot(x - 50, y - 50) < 50; };
  Layers layers = cat({
      {rect("paper", 0, 0, 1000, 1000, 240, 230, 200)},  // full canvas: background
      {shape("soft glow", 600, 600, 100, 100, soft, 255, 255, 0, 100)},  // mostly faint: an element
      group("image", {rect("photo", 100, 100, 300, 300)}),
      {rect("frame line", 90, 90, 320, 5, 0, 0, 0)},  // above the photo: a separate element
  });
  Built b(1000, 1000, layers);
  ASSERT_TRUE(b.result) << b.result.error();
  const json& e = b.doc["elements"];
  ASSERT_EQ(e.size(), 2u);
  expect_box(e[0], 0.6, 0.6, 0.1, 0.1);
  EXPECT_EQ(e[0]["band"], "bg");
  expect_box(e[1], 0.09, 0.09, 0.32, 0.005);
  EXPECT_FALSE(e[1].contains("band"));
  Pic bg = read_pic(b.file("lay.bg.jpg"));
  auto px = bg.at(50, 950);
  EXPECT_NEAR(px[0], 240, 4);
  EXPECT_NEAR(px[2], 200, 4);
  EXPECT_NEAR(bg.at(650, 650)[2], 200, 4);  // the element is not baked
  EXPECT_EQ(b.doc["zOrder"], (json{"e0", "s0", "e1"}));
}

TEST(BuildLayout, PlaceholdersWhenNoImageGroup) {
  Layers layers = {rect("Background", 0, 0, 1000, 1000, 200, 200, 200), rect("white", 50, 50, 200, 200, 255, 255, 255),
                   rect("Rectangle 1", 600, 200, 300, 400, 90, 90, 90)};
  Built b(1000, 1000, layers);
  ASSERT_TRUE(b.result) << b.result.error();
  ASSERT_EQ(b.doc["photoSlots"].size(), 1u);
  expect_box(b.doc["photoSlots"][0], 0.6, 0.2, 0.3, 0.4);
  // The placeholder filters do not apply inside an image group.
  Built white(1000, 1000, group("image", {rect("white", 0, 0, 1000, 1000, 255, 255, 255)}));
  ASSERT_TRUE(white.result) << white.result.error();
  expect_box(white.doc["photoSlots"][0], 0, 0, 1, 1);
  // A white fill is no placeholder: it stays art.
  Built none(1000, 1000, {rect("white", 50, 50, 200, 200, 255, 255, 255)});
  ASSERT_FALSE(none.result);
  EXPECT_EQ(none.result.error(), kNoSlots);
  EXPECT_FALSE(fs::exists(none.dir()));
}

TEST(BuildLayout, ReadAndIdFailures) {
  TempDir t;
  auto missing = build_layout((t.path() / "nope.psd").string(), (t.path() / "out").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Không đọc được PSD: No such file or directory");
  std::ofstream(t.path() / "zero.psd", std::ios::binary) << std::string("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\0\0\0\0\0\0\x08\0\3", 26);
  auto zero = build_layout((t.path() / "zero.psd").string(), (t.path() / "out").string(), "x");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), psd::kCorrupt);
  write_psd(t.path() / "ok.psd", 100, 100, group("image", {rect("a", 10, 10, 50, 50)}));
  for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                         std::string("..\\x"), std::string("a\0b", 3), std::string("tab\there"), std::string(201, 'x')}) {
    auto r = build_layout((t.path() / "ok.psd").string(), (t.path() / "out").string(), id);
    ASSERT_FALSE(r) << id;
    EXPECT_TRUE(r.error().starts_with("Mã layout không hợp lệ")) << r.error();
  }
  EXPECT_FALSE(fs::exists(t.path() / "out"));
  EXPECT_TRUE(build_layout((t.path() / "ok.psd").string(), (t.path() / "out").string(), std::string(200, 'x')));
  EXPECT_TRUE(build_layout((t.path() / "ok.psd").string(), (t.path() / "out").string(), "Mẫu 01 (bản sao)"));
}

TEST(BuildLayout, NonFiniteTextGeometryNeverReachesTheFile) {
  TextOpts bad;
  bad.bbox = std::array<double, 4>{0, 0, 100, 20};
  bad.xx = std::nan("");
  bad.xy = std::nan("");
  Built b(1000, 1000, cat({group("image", {rect("a", 100, 100, 300, 300)}), {text("broken", 500, 500, 0, 0, bad)}}));
  ASSERT_TRUE(b.result) << b.result.error();
  EXPECT_EQ(b.doc["texts"], json::array());
  EXPECT_TRUE(all_finite(b.doc));
}

// Files of the layout (everything but temporary files), each with a digest
// of its bytes.
std::map<std::string, std::size_t> snapshot(const fs::path& dir) {
  std::map<std::string, std::size_t> out;
  for (const auto& n : files_in(dir))
    if (classify("lay", n) != FileKind::Tmp) out[n] = std::hash<std::string>()(read_text(dir / n));
  return out;
}

// Templates of 500 x 500 px that differ in every image between versions.
Layers version(int elements, int texts, bool fg) {
  Layers kids;
  for (int i = 0; i < elements; ++i)
    kids.push_back(shape("el", 25 + i * 75, 350, 50, 50,
                         [](double x, double y) { return std::hypot(x - 25, y - 25) < 25; }, std::uint8_t(40 * i), 0, 0));
  Layers ts;
  for (int i = 0; i < texts; ++i) ts.push_back(text("t", 50 + i * 5, 300 + 30 * i, 100 + 5 * elements, 20));
  // A note under the photos that touches none: the text background band.
  Layers out = cat({{text("note", 300, 10 + texts, 150, 15)},
                    group("image", {rect("photo", 50 + elements, 50, 150, 150)}), group("deco", kids),
                    group("text", ts)});
  if (fg) out.push_back(named(psdw::solid_layer("x", 0, 0, 2, 2, 9, 9, 9), "tiny"));
  return out;
}

TEST(BuildLayout, RebuildLeavesOnlyTheNewImages) {
  TempDir t;
  fs::path psd = t.path() / "t.psd", out = t.path() / "out";
  write_psd(psd, 500, 500, version(5, 3, true));
  ASSERT_TRUE(build_layout(psd.string(), out.string(), "lay"));
  std::ofstream(out / "lay__e0.png.bak") << "backup";
  std::ofstream(out / "lay__tmp0123456789abcdef.bg.jpg") << "left by a crash";
  // A layout of its own whose id only begins like a temporary name.
  std::ofstream(out / "lay__tmpzzz.json") << "{}";
  std::ofstream(out / "lay__e7.png") << "an older naming";
  std::ofstream(out / "other__e0.png") << "another layout";
  // A mask being written when its build was killed.
  const std::string mask_left = ".lay__s0.0123456789abcdef.mask.png.velmar." + std::to_string(testsupport::dead_pid()) + "-4.tmp";
  std::ofstream(out / mask_left) << "half a mask";
  testsupport::make_old(out / mask_left);
  write_psd(psd, 500, 500, version(3, 1, false));
  auto r = build_layout(psd.string(), out.string(), "lay");
  ASSERT_TRUE(r) << r.error();
  json d = read_json(out / "lay.json");
  ASSERT_EQ(d["elements"].size(), 3u);
  std::vector<std::string> expect = {"lay.bg.jpg", "lay.json", "lay.t0.png", "lay.t1.png", "lay.text-bg.png",
                                     "lay.text-fg.png", "lay.thumb.jpg", "lay__e0.png.bak",
                                     "lay__tmpzzz.json", "other__e0.png"};
  for (const auto& e : d["elements"]) expect.push_back(e["src"]);
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(files_in(out), expect);
  EXPECT_EQ(d["fg"], false);
}

// The first layout: a masked slot, two elements, three texts, no
// foreground, built once into golden/out. The second template (v2.psd):
// other images everywhere, one element, four texts and a foreground.
struct TwoVersions {
  TempDir golden;
  fs::path out() const { return golden.path() / "out"; }
  fs::path v2() const { return golden.path() / "v2.psd"; }
  TwoVersions() {
    Layers v1 = version(2, 2, false);
    v1.insert(v1.begin() + 3, shape("ring", 250, 50, 100, 100,
                                    [](double x, double y) { return std::hypot(x - 50, y - 50) < 50; }));
    write_psd(golden.path() / "v1.psd", 500, 500, v1);
    EXPECT_TRUE(build_layout((golden.path() / "v1.psd").string(), out().string(), "lay"));
    Layers second = version(1, 3, true);
    second.insert(second.begin() + 3, shape("ring", 260, 50, 100, 100,
                                            [](double x, double y) { return std::hypot(x - 50, y - 50) < 45; }));
    write_psd(v2(), 500, 500, second);
  }
};

TEST(BuildLayout, FailureAtAnyStepLeavesThePreviousLayoutWhole) {
  const std::vector<std::string> steps = {
      "mkdir",          "tmp-text",          "tmp-element",       "mask",
      "element",        "bg",                "fg",                "text-fg",
      "text-bg",        "thumb",             "json",              "journal",
      "backup:lay.t0.png", "backup:lay.bg.jpg", "backup:lay.thumb.jpg", "commit:lay.t0.png",
      "commit:lay.t3.png", "commit:lay.bg.jpg", "commit:lay.fg.png", "commit:lay.text-fg.png",
      "commit:lay.text-bg.png", "commit:lay.thumb.jpg", "commit:lay.json"};
  TwoVersions two;
  TempDir& golden = two.golden;
  const auto before = snapshot(golden.path() / "out");
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    TempDir t;
    fs::path psd = golden.path() / "v2.psd", out = t.path() / "out";
    fs::copy(golden.path() / "out", out);
    bool hit = false;
    FaultHook hook = [&](std::string_view s) -> std::optional<std::string> {
      if (s != step) return std::nullopt;
      hit = true;
      return "No space left on device";
    };
    auto r = build_layout(psd.string(), out.string(), "lay", hook);
    ASSERT_TRUE(hit);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No space left on device"), std::string::npos) << r.error();
    EXPECT_EQ(snapshot(out), before);
    // Every image the old layout names is there.
    json d = read_json(out / "lay.json");
    for (const auto& s : d["photoSlots"]) {
      if (s.contains("mask")) {
        EXPECT_TRUE(fs::exists(out / s["mask"].get<std::string>()));
      }
    }
    for (const auto& e : d["elements"]) EXPECT_TRUE(fs::exists(out / e["src"].get<std::string>()));
    // The next build succeeds and leaves nothing of the failed one.
    auto ok = build_layout(psd.string(), out.string(), "lay");
    ASSERT_TRUE(ok) << ok.error();
    for (const auto& n : files_in(out)) EXPECT_NE(classify("lay", n), FileKind::Tmp) << n;
    json d2 = read_json(out / "lay.json");
    EXPECT_EQ(d2["elements"].size(), 1u);
    EXPECT_EQ(d2["texts"].size(), 4u);
    EXPECT_EQ(d2["fg"], true);
  }
}

// ---------------------------------------------------------------- kill -9 at every step

// What a reader of the layout sees: the layout file (without its time
// stamp) and every image it names or finds by name, each by its bytes, so
// that two builds of one template compare equal whatever their tags. Also
// the names of those files.
struct ReaderView {
  std::map<std::string, std::string> parts;
  std::set<std::string> files;
  bool operator==(const ReaderView& o) const { return parts == o.parts; }
};

ReaderView reader_view(const fs::path& dir) {
  ReaderView v;
  auto take = [&](const std::string& part, const std::string& name) {
    v.files.insert(name);
    v.parts[part] = fs::exists(dir / name) ? read_text(dir / name) : "(missing " + name + ")";
  };
  json d;
  try {
    d = read_json(dir / "lay.json");
  } catch (const std::exception&) {
    v.parts["json"] = "(unreadable)";
    return v;
  }
  v.files.insert("lay.json");
  d.erase("added");
  for (std::size_t n = 0; n < d["photoSlots"].size(); ++n)
    if (d["photoSlots"][n].contains("mask")) {
      take("mask" + std::to_string(n), d["photoSlots"][n]["mask"]);
      d["photoSlots"][n]["mask"] = "*";
    }
  for (std::size_t n = 0; n < d["elements"].size(); ++n) {
    take("element" + std::to_string(n), d["elements"][n]["src"]);
    d["elements"][n]["src"] = "*";
  }
  for (std::size_t n = 0; n < d["texts"].size(); ++n)
    if (d["texts"][n].contains("img")) take("t" + std::to_string(n), "lay.t" + std::to_string(n) + ".png");
  take("bg", "lay.bg.jpg");
  take("thumb", "lay.thumb.jpg");
  if (d["fg"] == true) take("fg", "lay.fg.png");
  if (d["textFg"] == true) take("text-fg", "lay.text-fg.png");
  if (d["textBg"] == true) take("text-bg", "lay.text-bg.png");
  v.parts["json"] = d.dump();
  return v;
}

// Runs only inside the children of the next test: the rebuild, killed with
// SIGKILL at the hook's call number VELMAR_KILL_AT (the step's name is
// written to VELMAR_KILL_STEP first).
TEST(BuildLayoutKilledChild, Rebuild) {
  const char* at = std::getenv("VELMAR_KILL_AT");
  if (!at) GTEST_SKIP() << "runs only as a child of KilledAfterAnyStepTheReaderFindsOneWholeLayout";
  const int kill_at = std::atoi(at);
  int calls = 0;
  FaultHook hook = [&](std::string_view s) -> std::optional<std::string> {
    if (++calls == kill_at) {
      testsupport::write_text(std::getenv("VELMAR_KILL_STEP"), std::string(s));
      ::kill(::getpid(), SIGKILL);
    }
    return std::nullopt;
  };
  ASSERT_TRUE(build_layout(std::getenv("VELMAR_KILL_PSD"), std::getenv("VELMAR_KILL_DIR"), "lay", hook));
}

// Spawns this test binary for one killed rebuild; true when it was killed.
bool killed_rebuild(const fs::path& psd, const fs::path& out, int at, const fs::path& step_file) {
  const auto end = testsupport::run_test_in_child(
      "BuildLayoutKilledChild.Rebuild",
      {"VELMAR_KILL_AT=" + std::to_string(at),
       "VELMAR_KILL_PSD=" + psd.string(), "VELMAR_KILL_DIR=" + out.string(),
       "VELMAR_KILL_STEP=" + step_file.string()});
  EXPECT_NE(end, testsupport::ChildEnd::Failed) << "the rebuild failed";
  return end == testsupport::ChildEnd::Killed;
}

// The rebuild is killed before each of its steps in turn (every file it
// creates, moves or removes). Then start-up recovers: the reader finds the
// whole old layout or, once the layout file was replaced, the whole new
// one. The next build then succeeds and leaves only the new layout's files.
TEST(BuildLayout, KilledAfterAnyStepTheReaderFindsOneWholeLayout) {
  testsupport::TestDataDir data;  // start-up finds killed commits through it
  TwoVersions two;
  const ReaderView old_view = reader_view(two.out());
  ReaderView new_view;
  {
    TempDir t;
    fs::copy(two.out(), t.path() / "out");
    ASSERT_TRUE(build_layout(two.v2().string(), (t.path() / "out").string(), "lay"));
    new_view = reader_view(t.path() / "out");
  }
  ASSERT_FALSE(old_view == new_view);
  int kills = 0;
  bool committed = false;
  for (int at = 1;; ++at) {
    TempDir t;
    const fs::path out = t.path() / "out";
    fs::copy(two.out(), out);
    if (!killed_rebuild(two.v2(), out, at, t.path() / "step")) break;
    ++kills;
    const std::string step = read_text(t.path() / "step");
    SCOPED_TRACE("killed before step " + std::to_string(at) + " " + step);
    if (step == "finish") committed = true;
    recover_pending_layouts();
    const ReaderView seen = reader_view(out);
    EXPECT_TRUE(seen == (committed ? new_view : old_view)) << (committed ? "not the new layout" : "not the old layout");
    EXPECT_FALSE(fs::exists(out / journal_name("lay")));
    // Start-up also takes what the killed build wrote before its journal.
    EXPECT_EQ(files_in(out), std::vector<std::string>(seen.files.begin(), seen.files.end()))
        << "files of the killed build are left after start-up";

    auto next = build_layout(two.v2().string(), out.string(), "lay");
    ASSERT_TRUE(next) << next.error();
    const ReaderView rebuilt = reader_view(out);
    EXPECT_TRUE(rebuilt == new_view);
    std::vector<std::string> want(rebuilt.files.begin(), rebuilt.files.end());
    EXPECT_EQ(files_in(out), want) << "files of the killed build are left";
  }
  EXPECT_TRUE(committed) << "no kill after the commit point";
  EXPECT_GT(kills, 20);
  EXPECT_TRUE(fs::is_empty(data.path() / "layout-commits"));
}

// A commit still running in another instance of the application is left to
// it; one whose process has ended is undone.
TEST(BuildLayout, StartUpLeavesTheCommitsOfARunningInstance) {
  testsupport::TestDataDir data;
  TempDir t;
  const fs::path out = t.path() / "out";
  fs::create_directories(out);
  testsupport::write_text(out / "lay.json", "{}");
  testsupport::write_text(out / "lay__tmp0123456789abcdef.json", "{\"new\":1}");
  testsupport::write_text(out / journal_name("lay"),
                          R"({"id":"lay","tag":"0123456789abcdef","json_tmp":"lay__tmp0123456789abcdef.json",)"
                          R"("entries":[],"keep":[],"drop":[]})");
  fs::create_directories(data.path() / "layout-commits");
  auto pointer = [&](long pid) {
    testsupport::write_text(data.path() / "layout-commits" / "0123456789abcdef.json",
                            json{{"dir", out.string()}, {"id", "lay"}, {"pid", pid}}.dump());
  };
  pointer(1);
  recover_pending_layouts();
  EXPECT_TRUE(fs::exists(out / journal_name("lay")));
  pointer(testsupport::dead_pid());
  recover_pending_layouts();
  EXPECT_EQ(files_in(out), std::vector<std::string>{"lay.json"});
  EXPECT_EQ(testsupport::read_text(out / "lay.json"), "{}");
  EXPECT_TRUE(fs::is_empty(data.path() / "layout-commits"));
}

}  // namespace
}  // namespace layouts

#include <future>

#include "lib/dispatch.hpp"
#include "support/dispatch_call.hpp"

namespace layouts {
namespace {

lib::Result call(const std::string& name, const nlohmann::json& args) { return testsupport::call_command(name, args); }

TEST(ImportPsdLayoutCommand, AnswersTheSlotCountOrTheError) {
  TempDir t;
  write_psd(t.path() / "t.psd", 400, 300, fixture::group("image", {fixture::rect("a", 10, 10, 100, 100)}));
  auto r = call("import_psd_layout", {{"psd", (t.path() / "t.psd").string()}, {"outDir", (t.path() / "o").string()},
                                      {"id", "one"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 1);
  EXPECT_TRUE(fs::exists(t.path() / "o" / "one.json"));
  auto bad = call("import_psd_layout", {{"psd", (t.path() / "t.psd").string()}, {"outDir", (t.path() / "o").string()},
                                        {"id", "../escape"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Mã layout không hợp lệ")) << bad.error();
  auto missing = call("import_psd_layout", {{"psd", "x"}, {"outDir", "y"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `id` for command `import_psd_layout`: missing field `id`");
}

}  // namespace
}  // namespace layouts
