// Names, id checks and the cleaning of earlier builds.
#include <gtest/gtest.h>

#include <fstream>

#include "layouts/layout_file.hpp"
#include "template_fixture.hpp"

namespace layouts {
namespace {

TEST(LayoutFile, ClassifiesTheFilesOfOneId) {
  struct Case {
    const char* name;
    FileKind kind;
  };
  // A build tag has 16 hex digits, and the table depends on that length:
  // "lay__tmp0123456789abcdef.json.tmp" is temporary, while "lay__tmpcafe.thumb.jpg" is not, as
  // "cafe" is too short to be a tag. The part between number and extension must be a tag as well,
  // so "lay__e0.old.png" is left alone.
  const std::string tag = "0123456789abcdef";
  // A layout whose id only begins with "lay__tmp" is a layout of its own.
  for (Case c : {Case{"lay__tmp.commit", FileKind::Tmp}, Case{"lay__tmpe3.png", FileKind::Tmp},
                 Case{"lay__tmp0123456789abcdef.old.lay.json", FileKind::Tmp},
                 Case{"lay__tmp0123456789abcdef.json.tmp", FileKind::Tmp}, Case{"lay__tmp", FileKind::Other},
                 Case{"lay__tmpX.json", FileKind::Other}, Case{"lay__tmpX__e0.png", FileKind::Other},
                 Case{"lay__tmpcafe.thumb.jpg", FileKind::Other},
                 Case{"lay__e0.png", FileKind::Numbered}, Case{"lay__e12.0123456789abcdef.png", FileKind::Numbered},
                 Case{"lay__s3.mask.png", FileKind::Numbered},
                 Case{"lay__s3.0123456789abcdef.mask.png", FileKind::Numbered},
                 Case{"lay.t4.png", FileKind::TextImage}, Case{"lay__e0.png.bak", FileKind::Other},
                 Case{"lay__e0.old.png", FileKind::Other}, Case{"lay__e.png", FileKind::Other},
                 Case{"lay.thumb.jpg", FileKind::Other}, Case{"lay.json", FileKind::Other},
                 Case{"lay.t.png", FileKind::Other}, Case{"layout__e0.png", FileKind::Other},
                 Case{"other__e0.png", FileKind::Other}, Case{"lay", FileKind::Other}})
    EXPECT_EQ(classify("lay", c.name), c.kind) << c.name;
  LayoutNames n{"lay", tag};
  // Ties the names a build makes to the names the cleaning recognises; if one side changed its
  // pattern alone, old files would stay behind.
  EXPECT_EQ(classify("lay", n.element(3)), FileKind::Numbered);
  EXPECT_EQ(classify("lay", n.mask(0)), FileKind::Numbered);
  EXPECT_EQ(classify("lay", n.text_image(2)), FileKind::TextImage);
  EXPECT_EQ(classify("lay", n.tmp_element(1)), FileKind::Tmp);
  EXPECT_EQ(classify("lay", n.tmp(".json")), FileKind::Tmp);
}

TEST(LayoutFile, CleaningInTwoCalls) {
  fixture::TempDir t;
  for (const char* n : {"lay__tmpe0.png", "lay__e0.png", "lay.t1.png", "lay__s0.mask.png", "lay.thumb.jpg",
                        "lay__e0.png.bak", "lay.json"})
    std::ofstream(t.path() / n) << "x";
  // With true, only the temporary file goes and the finished files of the earlier build stay
  // usable.
  clean_built_files(t.path(), "lay", true);
  EXPECT_EQ(fixture::files_in(t.path()), (std::vector<std::string>{"lay.json", "lay.t1.png", "lay.thumb.jpg",
                                                                  "lay__e0.png", "lay__e0.png.bak",
                                                                  "lay__s0.mask.png"}));
  // With false, the numbered files and text images go too. The JSON, the thumbnail and the .bak
  // file, which is no built name, remain.
  clean_built_files(t.path(), "lay", false);
  EXPECT_EQ(fixture::files_in(t.path()), (std::vector<std::string>{"lay.json", "lay.thumb.jpg", "lay__e0.png.bak"}));
  clean_built_files(t.path() / "missing", "lay", false);  // an unreadable folder removes nothing
}

TEST(LayoutFile, IdChecks) {
  // Spaces, accents and inner dots are fine, and 200 characters is the longest length accepted;
  // 201 is refused below.
  for (std::string id : {std::string("a"), std::string("Mẫu 01"), std::string(200, 'x'), std::string("x.y")})
    EXPECT_TRUE(check_id(id)) << id;
  // The length is given for the id with a zero byte; without it the string would be just "a",
  // which is valid.
  for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("/"),
                         std::string("a\\b"), std::string("a\0b", 3), std::string("a\nb"), std::string(201, 'x')})
    EXPECT_FALSE(check_id(id)) << id;
}

TEST(LayoutFile, BuildTagsDiffer) {
  std::string a = new_build_tag(), b = new_build_tag();
  // The length matches the 16 digit tags that the file name patterns expect.
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

TEST(LayoutFile, AllFinite) {
  // The inner list becomes an array, not an object, because its items are not name and value
  // pairs; the push_back below relies on that.
  nlohmann::json ok = {{"a", 1.5}, {"b", {1, 2.0, "x", nullptr}}};
  EXPECT_TRUE(all_finite(ok));
  nlohmann::json bad = ok;
  // The infinity sits one level down, so a check of top-level values alone would miss it. JSON has
  // no way to write such a number.
  bad["b"].push_back(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(all_finite(bad));
}

}  // namespace
}  // namespace layouts
