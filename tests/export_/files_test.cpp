// Export file batches, layer PNGs and user elements.
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "export_/export.hpp"
#include "helpers.hpp"
#include "imagedpi/imagedpi.hpp"

namespace {

using namespace exporttest;
using export_::ExportFile;

TEST(ExportFileJson, ObjectAndArrayForms) {
  auto a = nlohmann::json::parse(R"({"name":"a.jpg","b64":"QQ==","dpi":300})").get<ExportFile>();
  EXPECT_EQ(a.name, "a.jpg");
  EXPECT_EQ(a.b64, "QQ==");
  EXPECT_EQ(a.dpi, 300u);
  // Null and an absent key both mean no resolution.
  auto b = nlohmann::json::parse(R"({"name":"b.pdf","b64":"","dpi":null})").get<ExportFile>();
  EXPECT_FALSE(b.dpi);
  auto c = nlohmann::json::parse(R"({"name":"c","b64":""})").get<ExportFile>();
  EXPECT_FALSE(c.dpi);
  // The array form goes by position: name, data, dpi.
  auto d = nlohmann::json::parse(R"(["d.png","QQ==",72])").get<ExportFile>();
  EXPECT_EQ(d.name, "d.png");
  EXPECT_EQ(d.dpi, 72u);
}

TEST(ExportFileJson, Refused) {
  // Among the refusals are values that do not fit an unsigned 32-bit dpi: -1, 1.5 and 4294967296,
  // which is one above the maximum. The array form must have all three elements, though the object
  // form may leave dpi out.
  for (const char* text : {R"({"b64":""})", R"({"name":"a"})", R"({"name":1,"b64":""})", R"({"name":"a","b64":"","dpi":-1})",
                           R"({"name":"a","b64":"","dpi":4294967296})", R"({"name":"a","b64":"","dpi":1.5})",
                           R"(["a",""])", R"("a")"}) {
    EXPECT_THROW((void)nlohmann::json::parse(text).get<ExportFile>(), std::exception) << text;
  }
  // EXPECT_THROW checks just the type, so the message is checked apart. That something is thrown
  // for this input is already covered by the loop above.
  try {
    (void)nlohmann::json::parse(R"({"b64":""})").get<ExportFile>();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "missing field `name`");
  }
}

TEST(WriteExport, WritesDecodedBytesAndStampsOnlyWhenAsked) {
  TempDir t;
  const std::string dir = t / "out/run";
  // A JPEG-looking file: start marker and end marker.
  const std::string jpeg("\xFF\xD8\xFF\xD9", 4);
  // Blanks around the base64 are ignored and, with no dpi, the bytes land unchanged; the JPEG with
  // 300 is stamped; the PDF has no dpi and stays as it is.
  auto r = export_::write_export(dir, {ExportFile{"raw.jpg", "  \t" + b64(jpeg) + "\n", std::nullopt},
                                       ExportFile{"print.jpg", b64(jpeg), 300}, ExportFile{"album.pdf", b64("%PDF"), {}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, dir);
  EXPECT_EQ(read_text(fs::path(dir) / "raw.jpg"), jpeg);
  const Bytes stamped = imagedpi::stamp_dpi(bytes(jpeg), 300);
  EXPECT_EQ(read_text(fs::path(dir) / "print.jpg"), std::string(stamped.begin(), stamped.end()));
  EXPECT_EQ(read_text(fs::path(dir) / "album.pdf"), "%PDF");
}

TEST(WriteExport, StopsAtTheFirstBadFileAndKeepsEarlierOnes) {
  TempDir t;
  // The "!" in B's data is outside the base64 alphabet. The files are written in order and nothing
  // is rolled back: A stays and C is not reached.
  auto r = export_::write_export(t.str(), {ExportFile{"A.jpg", b64("a"), {}}, ExportFile{"B.jpg", "QU!D", {}},
                                           ExportFile{"C.jpg", b64("c"), {}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("B.jpg: ")) << r.error();
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{"A.jpg"});
}

TEST(WriteExport, RefusedNameEndsTheBatch) {
  TempDir t;
  auto r = export_::write_export(t.str(), {ExportFile{"  ", b64("a"), {}}, ExportFile{"C.jpg", b64("c"), {}}});
  ASSERT_FALSE(r);
  // The refused name, two blanks, is repeated untrimmed, which makes three blanks after the colon.
  EXPECT_EQ(r.error(), "Tên file không hợp lệ:   ");
  EXPECT_TRUE(names_in(t.path()).empty());
}

TEST(WriteExport, EmptyListOnlyCreatesTheFolderAndAnswersItUnchanged) {
  TempDir t;
  const std::string dir = t / "x/./y/";
  auto r = export_::write_export(dir, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, dir);
  EXPECT_TRUE(fs::is_directory(t.path() / "x/y"));
  EXPECT_TRUE(names_in(t.path() / "x/y").empty());
}

// A print file is carried away on removable media right after the export:
// its final name must be on the disk, not only the bytes under the
// temporary name.
TEST(WriteExport, TheFolderIsSyncedAfterTheFinalRename) {
  TempDir t;
  std::vector<std::pair<std::string, bool>> syncs;  // name, folder; and whether it existed then
  std::vector<bool> present;
  // The watcher holds references to the locals above, so it is removed right after the write,
  // before an assertion can leave the test.
  base::watch_syncs([&](const fs::path& p, bool folder) {
    syncs.push_back({p.filename().string(), folder});
    present.push_back(fs::exists(p));
  });
  auto r = export_::write_export(t.str(), {ExportFile{"To_01.jpg", b64("a"), {}}, ExportFile{"To_01.jpg", b64("b"), {}}});
  base::watch_syncs({});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(syncs.size(), 4u);
  // Each file syncs twice: its data under the .part name, then its folder entry under the final
  // name. So 0 and 2 are data syncs, 1 and 3 are folder syncs, and the repeated name ends as To_01
  // (2).jpg.
  for (std::size_t i : {0u, 2u}) EXPECT_TRUE(syncs[i].first.ends_with(".part") && !syncs[i].second) << syncs[i].first;
  EXPECT_EQ(syncs[1], (std::pair<std::string, bool>{"To_01.jpg", true}));
  EXPECT_EQ(syncs[3], (std::pair<std::string, bool>{"To_01 (2).jpg", true}));
  // The final name existed when the folder was synced, so the rename came first.
  EXPECT_TRUE(present[1] && present[3]);
}

// Temporary files of a killed export are swept by the next write into that
// folder; those of an export still running stay.
TEST(WriteExport, LeftoversOfAKilledExportAreSwept) {
  TempDir t;
  const std::string dead = std::to_string(testsupport::dead_pid());
  write_text(t.path() / (".velmar." + dead + "-0.part"), "half a page");
  // Process 1 is running on a Unix system, which makes this the file of a live export.
  write_text(t.path() / ".velmar.1-0.part", "a page of a running export");
  // Both files are made old, so age cannot be what spares the second one.
  for (const auto& n : names_in(t.path())) testsupport::make_old(t.path() / n);
  ASSERT_TRUE(export_::write_export(t.str(), {ExportFile{"A.jpg", b64("a"), {}}}));
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{".velmar.1-0.part", "A.jpg"}));
}

TEST(WriteExport, FolderThatCannotBeCreated) {
  TempDir t;
  write_text(t.path() / "f", "");
  auto r = export_::write_export(t / "f/sub", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Tạo thư mục lỗi: ")) << r.error();
  // The explicit length keeps the NUL in the path; it must be refused, not cut to /tmp/x.
  auto nul = export_::write_export(std::string("/tmp/x\0y", 8), {});
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().starts_with("Tạo thư mục lỗi: ")) << nul.error();
}

// ------------------------------------------------------------ layer PNGs and user elements

struct TargetRow {
  const char* dir;  // relative to the test folder
  const char* name;
  bool layer;  // write_layer_png, else write_user_element
  bool ok;
};

class PngTargets : public ::testing::TestWithParam<TargetRow> {};

TEST_P(PngTargets, FolderAndNameRule) {
  TempDir t;
  const auto& row = GetParam();
  // Layers exists beforehand, so its row is refused for the name and not for a missing folder.
  fs::create_directories(t.path() / "proj/Layers");
  const std::string dir = t / row.dir;
  auto r = row.layer ? export_::write_layer_png(dir, row.name, b64(png_bytes()))
                     : export_::write_user_element(dir, row.name, b64(png_bytes()));
  if (row.ok) {
    ASSERT_TRUE(r) << row.dir << " " << row.name << ": " << r.error();
    EXPECT_EQ(read_text(*r), png_bytes());
  } else {
    ASSERT_FALSE(r) << row.dir << " " << row.name;
    EXPECT_EQ(r.error(), "Đường dẫn ảnh không hợp lệ");
  }
}

// The last folder must be Lop for layers or element for user elements, in any letter case. A
// trailing slash or /. does not count: proj/Lop/. passes, while proj/Lop/.. means proj and fails.
// The file name must end in .png, again in any case, with a name before it; ..png fails, and so
// does a name with either kind of slash.
INSTANTIATE_TEST_SUITE_P(
    Table, PngTargets,
    ::testing::Values(TargetRow{"proj/Lop", "a.png", true, true}, TargetRow{"proj/lop", "a.PNG", true, true},
                      TargetRow{"proj/LOP/", "a.Png", true, true}, TargetRow{"new/deep/Lop", "a.png", true, true},
                      TargetRow{"proj/Lop/.", "a.png", true, true}, TargetRow{"proj/Layers", "a.png", true, false},
                      TargetRow{"proj/Lop/..", "a.png", true, false}, TargetRow{"proj/Lop", "a.png.jpg", true, false},
                      TargetRow{"proj/Lop", "..png", true, false}, TargetRow{"proj/Lop", "", true, false},
                      TargetRow{"proj/Lop", "png", true, false}, TargetRow{"proj/Lop", "a/b.png", true, false},
                      TargetRow{"proj/Lop", "a\\b.png", true, false}, TargetRow{"proj/element", "a.png", true, false},
                      TargetRow{"lib/Element", "e.png", false, true}, TargetRow{"lib/element", "e.png", false, true},
                      TargetRow{"lib/elements", "e.png", false, false}, TargetRow{"lib/Lop", "e.png", false, false}));

TEST(PngWriters, NulBytesAreRefused) {
  TempDir t;
  // Read as C strings, these would be cut to "a" and to a path ending in /x; they have to be
  // refused whole instead.
  EXPECT_EQ(export_::write_layer_png(t / "Lop", std::string("a\0.png", 6), b64(png_bytes())).error(),
            "Đường dẫn ảnh không hợp lệ");
  EXPECT_EQ(export_::write_layer_png(t.str() + std::string("/x\0/Lop", 7), "a.png", b64(png_bytes())).error(),
            "Đường dẫn ảnh không hợp lệ");
  EXPECT_TRUE(names_in(t.path()).empty());
}

TEST(PngWriters, TakenNamesGetLowerCaseNumberedVariants) {
  TempDir t;
  const fs::path lop = t.path() / "Lop";
  fs::create_directories(lop);
  write_text(lop / "gop-lop.png", "old");
  write_text(lop / "X.PNG", "old");
  EXPECT_EQ(export_::write_layer_png(lop.string(), "gop-lop.png", b64(png_bytes())).value(), (lop / "gop-lop (2).png").string());
  // The taken X.PNG leads to X (2).png: the stem keeps its case, the extension is written in lower
  // case.
  EXPECT_EQ(export_::write_layer_png(lop.string(), "X.PNG", b64(png_bytes())).value(), (lop / "X (2).png").string());
  EXPECT_EQ(read_text(lop / "gop-lop.png"), "old");
  EXPECT_EQ(read_text(lop / "X.PNG"), "old");
}

TEST(PngWriters, NumberingEndsAt999) {
  TempDir t;
  const fs::path lop = t.path() / "Lop";
  fs::create_directories(lop);
  write_text(lop / "gop-lop.png", "");
  // The plain name and the numbers 2 to 999 are all taken, so no variant is left. The folder must
  // stay as it was, without a temporary file.
  for (int j = 2; j <= 999; ++j) write_text(lop / ("gop-lop (" + std::to_string(j) + ").png"), "");
  const auto before = names_in(lop);
  auto r = export_::write_layer_png(lop.string(), "gop-lop.png", b64(png_bytes()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "gop-lop.png: trùng tên quá nhiều");
  EXPECT_EQ(names_in(lop), before);
}

TEST(PngWriters, NonPngDataIsRefusedBeforeAnythingIsCreated) {
  TempDir t;
  auto r = export_::write_layer_png(t / "new/Lop", "a.png", b64(std::string("\xFF\xD8\xFF\xE0", 4)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không phải ảnh PNG");
  EXPECT_EQ(export_::write_layer_png(t / "new/Lop", "a.png", b64("\x89PN")).error(), "Không phải ảnh PNG");
  EXPECT_FALSE(fs::exists(t.path() / "new"));
  // Undecodable base64 is a different error, led by the file name.
  auto bad = export_::write_layer_png(t / "new/Lop", "a.png", "!!!!");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("a.png: ")) << bad.error();
}

TEST(PngWriters, NoResolutionIsStamped) {
  TempDir t;
  // The tail is a 25-byte IHDR chunk for a 1 x 1 image: length 4, type 4, data 13, checksum field
  // 4. With it in place a stamp would have somewhere to go, so equal bytes show that none was
  // added.
  const std::string png = png_bytes(std::string("\0\0\0\x0dIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\0\0\0\0", 25));
  auto r = export_::write_user_element(t / "element", "e.png", " " + b64(png) + "\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_text(*r), png);
}

}  // namespace
