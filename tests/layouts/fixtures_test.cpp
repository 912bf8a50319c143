// The layout files kept under tests/fixtures/layouts/ for the readers of
// the web UI: made by the builder (set VELMAR_WRITE_LAYOUT_FIXTURES to a
// folder to make them again) and checked to be whole.
#include <gtest/gtest.h>

#include <cstdlib>

#include "layouts/template.hpp"
#include "template_fixture.hpp"

namespace layouts {
namespace {

using namespace fixture;
using nlohmann::json;

// Two upright frames of equal size and no other layers: the smallest case, with nothing for masks,
// elements or texts.
Layers plain() {
  return group("image", {rect("left", 150, 150, 1050, 1500), rect("right", 1800, 150, 1050, 1500)});
}

Layers rich() {
  // Shape tests work in the layer's own pixels, so the centre is 300, 300 wherever the 600 pixel
  // layer is placed.
  auto circle = [](double x, double y) { return std::hypot(x - 300, y - 300) < 300; };
  // The second condition cuts diagonal gaps, keeping 28 of every 40 pixels along x + y, so the
  // disc has holes in its alpha.
  auto petal = [](double x, double y) { return std::hypot(x - 100, y - 100) < 100 && std::fmod(x + y, 40) < 28; };
  TextOpts turned;
  turned.content = "Turned";
  // The four values form a plain rotation by 0.2 radians, about 11.5 degrees, without scaling or
  // skew.
  turned.xx = std::cos(0.2);
  turned.xy = std::sin(0.2);
  turned.yx = -std::sin(0.2);
  turned.yy = std::cos(0.2);
  TextOpts title;
  title.content = "Title";
  title.size = 120;
  // The order matters: the mat comes before the photos and reaches 20 pixels past "photo 1" on
  // each side, and texts occur both before and after the image group.
  return cat({
      {rect("paper", 0, 0, 3000, 1800, 245, 238, 225)},
      group("deco", {rect("mat", 130, 130, 940, 1140, 255, 255, 255)}),
      {text("caption below", 1300, 1550, 500, 60)},
      group("image", {rect("photo 1", 150, 150, 900, 1100), shape("circle", 1300, 200, 600, 600, circle),
                      turned_rect("turned", 2050, 250, 800, 560, 380, 8)}),
      group("Trang trí", {shape("petal", 1150, 1050, 200, 200, petal, 220, 80, 120),
                          rect("dot", 2900, 60, 8, 8, 200, 30, 30)}),
      group("text", {text("Title", 1300, 900, 1400, 200, title), text("Turned", 2100, 1200, 600, 120, turned)}),
      {rect("frame line", 0, 0, 3000, 24, 90, 70, 40), rect("frame line b", 0, 1776, 3000, 24, 90, 70, 40)},
  });
}

// Both tests use these ids, and the writer pairs them with documents by position, so a new id
// needs a document there and its files in the kept folder.
const char* kNames[] = {"plain-two-slots", "rich"};

TEST(LayoutFixtures, WriteWhenAsked) {
  const char* out = std::getenv("VELMAR_WRITE_LAYOUT_FIXTURES");
  if (!out) GTEST_SKIP() << "VELMAR_WRITE_LAYOUT_FIXTURES not set";
  TempDir t;
  std::pair<const char*, Layers> docs[] = {{kNames[0], plain()}, {kNames[1], rich()}};
  for (auto& [name, layers] : docs) {
    fs::path psd = t.path() / (std::string(name) + ".psd");
    // The PSD is only a means and goes to the temporary folder; the asked-for folder is passed to
    // the builder alone.
    write_psd(psd, 3000, 1800, layers);
    auto r = build_layout(psd.string(), out, name);
    ASSERT_TRUE(r) << r.error();
  }
}

TEST(LayoutFixtures, KeptFilesAreWhole) {
  const char* src = std::getenv("VELMAR_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "VELMAR_SOURCE_DIR not set";
  fs::path dir = fs::path(src) / "tests" / "fixtures" / "layouts";
  for (const char* id : kNames) {
    // Names the layout in each failure message, since the checks below read the same for both.
    SCOPED_TRACE(id);
    std::string stem(id);
    json d = read_json(dir / (stem + ".json"));
    EXPECT_GT(d["canvas"]["w"].get<int>(), 0);
    EXPECT_TRUE(fs::exists(dir / (stem + ".bg.jpg")));
    EXPECT_TRUE(fs::exists(dir / (stem + ".thumb.jpg")));
    for (const auto& s : d["photoSlots"]) {
      if (s.contains("mask")) {
        EXPECT_TRUE(fs::exists(dir / s["mask"].get<std::string>()));
      }
    }
    for (const auto& e : d["elements"]) EXPECT_TRUE(fs::exists(dir / e["src"].get<std::string>()));
    // Compared as equals, so it fails both ways: an image named but absent, and a file left over
    // from an earlier build that the JSON no longer mentions.
    for (std::size_t n = 0; n < d["texts"].size(); ++n)
      EXPECT_EQ(d["texts"][n].contains("img"), fs::exists(dir / (stem + ".t" + std::to_string(n) + ".png")));
    EXPECT_EQ(d["fg"].get<bool>(), fs::exists(dir / (stem + ".fg.png")));
    EXPECT_EQ(d["textFg"].get<bool>(), fs::exists(dir / (stem + ".text-fg.png")));
    EXPECT_EQ(d["textBg"].get<bool>(), fs::exists(dir / (stem + ".text-bg.png")));
  }
}

}  // namespace
}  // namespace layouts
