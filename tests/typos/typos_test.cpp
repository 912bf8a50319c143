// The typography preset library: entries of one folder, the library scan
// with its order, and the one-folder reader with inline images.
#include "typos/typos.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/dispatch_call.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace typos {
namespace {

using testsupport::TempDir;
using ojson = nlohmann::ordered_json;

void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  testsupport::write_text(p, text);
}

const TypoItem* find(const std::vector<TypoItem>& rows, const std::string& id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<TypoItem> items_of(const fs::path& dir, const std::string& json) {
  std::vector<TypoItem> out;
  typo_items("C", dir, json, is_file, is_file, out);
  return out;
}

TEST(TypoEntries, WhichEntriesAreListed) {
  TempDir t;
  for (const char* n : {"a.preview.png", "j.preview.jpg", "7.preview.png", "n.preview.png", "s.preview.png",
                        "x.preview.png"})
    put(t.path() / n);
  put(t.path().parent_path() / "outside.preview.png");
  auto rows = items_of(t.path(), R"([
    {"id":"a"}, {"id":""}, {"id":7}, {"id":"j"}, {"id":"none"}, "text", {"id":"../outside"},
    {"id":"sub/x"}, {"id":".."}, {"id":"s","stub":1}, {"id":"n","stub":false,"ratioWH":"1.5"}
  ])");
  fs::remove(t.path().parent_path() / "outside.preview.png");
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  // Ids that would name files outside the folder are not preset ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"C/a", "C/j", "C/s", "C/n"}));
  EXPECT_EQ(rows[1].preview_path, (t.path() / "j.preview.jpg").string());
  EXPECT_TRUE(rows[2].stub);
  EXPECT_FALSE(rows[3].stub);
  EXPECT_EQ(rows[3].ratio_wh, 1.0);
  EXPECT_TRUE(items_of(t.path(), R"({"id":"a"})").empty());
  EXPECT_TRUE(items_of(t.path(), "not json").empty());
}

TEST(TypoEntries, FlagsImagesPartsAndSource) {
  TempDir t;
  fs::path psd = t.path() / "src.psd";
  put(psd);
  for (const char* n : {"p.preview.png", "p.base.png", "p.e1.png", "p.t0.png", "p.text.png", "q.preview.png"})
    put(t.path() / n);
  auto rows = items_of(t.path(), R"([
    {"id":"p","ratioWH":2,"deco":true,"textBaked":true,"parts":true,"base":true,
     "elements":[{"z":1,"a":2},{}],"texts":[{"content":"Hi","font":"X"}],"slots":[1],
     "added":"2025-01-01","source":")" + psd.string() + R"(","stub":18446744073709551615},
    {"id":"q","deco":1,"parts":"true","source":"/gone.psd","texts":{"k":1}}
  ])");
  ASSERT_EQ(rows.size(), 2u);
  const auto& p = rows[0];
  EXPECT_EQ(p.ratio_wh, 2.0);
  EXPECT_FALSE(p.deco_path);  // deco true, but no ".deco.png"
  EXPECT_EQ(p.text_path, (t.path() / "p.text.png").string());
  EXPECT_EQ(p.part_paths, (std::map<std::string, std::string>{{"base", (t.path() / "p.base.png").string()},
                                                              {"e1", (t.path() / "p.e1.png").string()},
                                                              {"t0", (t.path() / "p.t0.png").string()}}));
  EXPECT_EQ(p.source_path, psd.string());
  EXPECT_FALSE(p.stub);  // above the largest signed 64-bit integer
  ojson j = p;
  EXPECT_EQ(j["elements"].dump(), R"([{"z":1,"a":2},{}])");  // stored key order kept
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "category", "rawId", "ratioWH", "texts", "previewPath", "decoPath",
                                            "textPath", "added", "parts", "base", "elements", "slots", "partPaths",
                                            "sourcePath"}));
  const auto& q = rows[1];
  EXPECT_FALSE(q.parts);  // only boolean true counts
  EXPECT_TRUE(q.part_paths.empty());
  EXPECT_FALSE(q.source_path);
  EXPECT_EQ(ojson(q)["partPaths"].dump(), "{}");
  EXPECT_EQ(ojson(q)["texts"].dump(), R"({"k":1})");
}

TEST(TypoEntries, PartKeysSortAsBytes) {
  TempDir t;
  put(t.path() / "p.preview.png");
  for (int i = 0; i < 11; ++i) put(t.path() / ("p.e" + std::to_string(i) + ".png"));
  auto rows = items_of(t.path(), R"([{"id":"p","parts":true,"elements":[0,1,2,3,4,5,6,7,8,9,10]}])");
  ASSERT_EQ(rows.size(), 1u);
  ojson parts = ojson(rows[0])["partPaths"];
  std::string keys;
  for (auto it = parts.begin(); it != parts.end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys, "e0,e1,e10,e2,e3,e4,e5,e6,e7,e8,e9,");
}

TEST(TypoScan, RootAndSubFoldersInLibraryOrder) {
  TempDir t;
  fs::path root = t.path() / "Typo";
  put(root / "typos.json", R"([{"id":"item10"},{"id":"item9"}])");
  put(root / "Cuoi" / "typos.json", R"([{"id":"new","added":"2025-06-01"}])");
  put(root / "Cuoi" / "deeper" / "typos.json", R"([{"id":"deep"}])");
  put(root / "Broken" / "typos.json", "[{");
  for (const char* n : {"item10.preview.png", "item9.preview.png", "Cuoi/new.preview.png", "Cuoi/deeper/deep.preview.png"})
    put(root / n);
  auto rows = scan_typo_library(root.string());
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> ids;
  for (const auto& r : *rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"Cuoi/new", "Typo/item9", "Typo/item10"}));
  EXPECT_EQ(find(*rows, "Cuoi/new")->category, "Cuoi");
  EXPECT_EQ(scan_typo_library((t.path() / "none").string()).error(), "Không phải thư mục: " + (t.path() / "none").string());
}

TEST(TypoFolder, InlineImagesAndErrors) {
  TempDir t;
  put(t.path() / "typos.json", R"([{"id":"a","deco":true,"ratioWH":1.25},{"id":"j"},{"id":"b","deco":true}])");
  put(t.path() / "a.preview.png", "PNG");
  put(t.path() / "a.deco.png", "DEC");
  put(t.path() / "j.preview.jpg", "JPG");
  put(t.path() / "b.preview.png", "PNG");
  auto rows = load_typo_folder(t.path().string());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);  // no JPEG fallback here
  EXPECT_EQ(ojson((*rows)[0]).dump(),
            R"({"id":"a","ratioWH":1.25,"texts":[],"preview":"data:image/png;base64,UE5H","deco":"data:image/png;base64,REVD"})");
  EXPECT_FALSE((*rows)[1].deco);
  EXPECT_EQ(load_typo_folder((t.path() / "none").string()).error(),
            "Không thấy typos.json trong thư mục: No such file or directory");
  put(t.path() / "obj" / "typos.json", "{}");
  EXPECT_FALSE(load_typo_folder((t.path() / "obj").string()));
}

TEST(TypoDeco, NullWhenUnreadable) {
  TempDir t;
  put(t.path() / "a.deco.png", "DEC");
  auto r = testsupport::call_command("read_typo_deco", {{"path", (t.path() / "a.deco.png").string()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "data:image/png;base64,REVD");
  r = testsupport::call_command("read_typo_deco", {{"path", (t.path() / "none.png").string()}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
}

}  // namespace
}  // namespace typos
