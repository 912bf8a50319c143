// Store virtual paths, reads through the preview packs, the index folder
// and the legacy folders, and the vrkho answers, all without a server.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "layouts/library.hpp"

namespace {

using namespace khotest;
using testsupport::read_text;

// A path is split into a kind and a path relative to that kind's idx folder: root +
// "/typo/idx/a\\b.png" gives {"typo", "a/b.png"}, with the backslash turned into a slash. The
// folder itself, a name ending in a slash and a name holding ".." give nothing; the ".." is
// refused and not resolved to a path that would be valid.
TEST(VirtualOf, Paths) {
  Store s(false);
  struct Case {
    std::string path;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const std::string r = s.root.string();
  for (const Case& c : std::vector<Case>{
           {r + "/layout/idx/c/a.json", std::pair<std::string, std::string>{"layout", "c/a.json"}},
           {r + "/design/idx/ảnh 1/x.jpg", std::pair<std::string, std::string>{"design", "ảnh 1/x.jpg"}},
           {r + "/typo/idx/a\\b.png", std::pair<std::string, std::string>{"typo", "a/b.png"}},
           {r + "/font/idx/a.ttf", std::nullopt},
           {r + "/layout/idx/a/../b.json", std::nullopt},
           {r + "/layout/idx", std::nullopt},
           {r + "/layout/idx/", std::nullopt},
           {r + "/layout/idxx/a.json", std::nullopt},
           {r + "/layout/idx/a/", std::nullopt},
           {"/elsewhere/layout/idx/a.json", std::nullopt}}) {
    EXPECT_EQ(kho::virtual_of(c.path), c.want) << c.path;
  }
}

TEST(VirtualOf, NothingBeforeTheStoreStarts) {
  kho::reset_for_tests("/nowhere", nullptr);
  // A store with a state answers by its root; none answers nothing.
  EXPECT_TRUE(kho::virtual_of("/nowhere/layout/idx/a.json"));
  // Building a Store puts its own root in place of "/nowhere", so the path that was answered above
  // is now outside the store.
  Store s(false);
  EXPECT_FALSE(kho::virtual_of("/nowhere/layout/idx/a.json"));
}

// An offline store with two packs and a catalogue of two items. The packs and the items differ on
// purpose, so a test can tell by the content which of them answered.
struct Packs : ::testing::Test {
  Store s{false};
  void SetUp() override {
    nlohmann::ordered_json previews;
    previews["c"] = s.pack("layout", "aaaaaaaaaaaaaaaaaaaaaaaa",
                           {{"c/1.json", R"({"stub":true,"canvas":{"ratioWH":1.5}})"},
                            {"c/1.thumb.png", "thumb"},
                            {"c/2.json", R"({"canvas":{"w":1,"h":1},"added":"2024-05-01"})"},
                            {"c/2.thumb.png", "t2"},
                            {"c/2.preview.jpg", "p2"},
                            {"c/manifest.json", "{}"},
                            {"c/INDEX.json", "{}"},
                            {"c/3.JSON", "{}"},
                            {"c/9.json", "{}"}});
    // Files without a folder belong to the group "_": "top.json" has no first segment to name a
    // group, so it is looked up here.
    previews["_"] = s.pack("layout", "bbbbbbbbbbbbbbbbbbbbbbbb", {{"top.json", "{}"}});
    // The item's c/1.json has other bytes than the stub in the pack, and c/1.bg.jpg is in no pack.
    // Getting either from the item needs a download or a legacy copy.
    auto one = item("c", "1", "o1", {{"c/1.json", R"({"canvas":{"w":3,"h":2},"full":true})"}, {"c/1.bg.jpg", "bg"}});
    auto two = item("c", "2", "o2", {{"c/2.json", "{}"}});
    s.local_catalog("layout", {one, two}, {{"previews2", previews}});
  }
};

TEST_F(Packs, GetAnswersFromTheGroupOfTheFirstSegment) {
  ASSERT_TRUE(kho::pv::active("layout"));
  EXPECT_EQ(text_of(**kho::pv::get("layout", "c/1.thumb.png")), "thumb");
  EXPECT_EQ(text_of(**kho::pv::get("layout", "top.json")), "{}");
  // A miss inside an open group and a kind without packs both give an empty answer.
  EXPECT_FALSE(kho::pv::get("layout", "c/none.png"));
  EXPECT_FALSE(kho::pv::get("typo", "c/1.thumb.png"));
  EXPECT_TRUE(kho::pv::all_open("layout"));
  EXPECT_EQ(kho::pv::groups("layout").size(), 2u);
}

TEST_F(Packs, ReadPathAnswersIndexCopiesReadFullTheItemFile) {
  const std::string p = s.idx_text("layout", "c/1.json");
  // The index copy, a stub, is what a plain read answers.
  auto plain = kho::read_path(p);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(kho::is_stub_json(text_of(*plain)));
  // A thumbnail that is nowhere is not found, and no download is tried.
  auto missing = kho::read_path(s.idx_text("layout", "c/none.png"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found);
  // The full file needs the item: offline that is the store's code.
  auto full = kho::read_full(p);
  // The result has two layers: the outer one is set because the path belongs to the store, and the
  // inner one carries the failure of the read.
  ASSERT_TRUE(full);
  ASSERT_FALSE(*full);
  EXPECT_EQ(full->error(), "OFFLINE");
  EXPECT_EQ(layouts::read_layout_json_full(p).error(), "Đọc layout lỗi: OFFLINE");
  // With the item in the legacy folder it is answered without a request.
  testsupport::TempDir legacy;
  // These bytes must equal the ones SetUp gives the item, because a legacy copy is accepted by the
  // size and digest in the catalogue.
  s.file(legacy.path() / "c" / "1.json", R"({"canvas":{"w":3,"h":2},"full":true})");
  ASSERT_TRUE(kho::kho_set_legacy("layout", legacy.str()));
  auto text = layouts::read_layout_json_full(p);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("full"), std::string::npos);
  // One changed byte and the legacy copy is ignored.
  s.file(legacy.path() / "c" / "1.json", R"({"canvas":{"w":3,"h":2},"full":True})");
  // "True" is as long as "true", so the size still matches and the digest alone gives the change
  // away. The read then falls back to the download, which fails offline.
  EXPECT_EQ(layouts::read_layout_json_full(p).error(), "Đọc layout lỗi: OFFLINE");
}

// The catalogue lists c/1.bg.jpg, so the failure is the store's code and not "not found", unlike a
// name that is listed nowhere. virtual_has says yes for it although the bytes cannot be had
// offline.
TEST_F(Packs, ReadPathOfAnItemFileNotInTheIndexCarriesTheCode) {
  auto r = kho::read_path(s.idx_text("layout", "c/1.bg.jpg"));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().not_found);
  EXPECT_EQ(r.error().text, "OFFLINE");
  EXPECT_TRUE(kho::virtual_has(s.idx_text("layout", "c/1.bg.jpg")));
  EXPECT_FALSE(kho::virtual_has(s.idx_text("layout", "c/none.bg.jpg")));
}

TEST_F(Packs, LayoutRowsFromThePacks) {
  auto rows = kho::kho_scan_layouts();
  ASSERT_TRUE(rows) << rows.error();
  // c/9 is in the packs but not in the catalogue; manifest, INDEX and
  // .JSON names are no layouts; "_" is no category.
  ASSERT_EQ(rows->size(), 2u);
  // The dated row c/2 comes before c/1, which has no date, although the catalogue lists c/1 first.
  const auto& two = (*rows)[0];
  EXPECT_EQ(two.id, "c/2");
  EXPECT_EQ(two.added, "2024-05-01");
  EXPECT_EQ(two.thumb_path, s.idx_text("layout", "c/2.thumb.png"));
  // Neither the pack nor the item of c/2 has a background, so the field stays empty and no path is
  // made up for it.
  EXPECT_EQ(two.bg_path, std::nullopt);
  const auto& one = (*rows)[1];
  EXPECT_EQ(one.id, "c/1");
  EXPECT_EQ(one.json_path, s.idx_text("layout", "c/1.json"));
  EXPECT_EQ(one.bg_path, s.idx_text("layout", "c/1.bg.jpg"));  // listed, on no disk
  EXPECT_EQ(one.fg_path, std::nullopt);
  // The ratio comes from "ratioWH" in the stub; the item's full file cannot be read here.
  EXPECT_EQ(one.ratio_wh, 1.5);
}

TEST_F(Packs, VrkhoServesThePacksAndNothingElse) {
  // With no index folder on disk, the thumbnail below can come from the pack alone.
  EXPECT_FALSE(fs::exists(s.idx("layout")));
  auto thumb = kho::serve(s.idx_text("layout", "c/1.thumb.png"));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(std::string(thumb->first.begin(), thumb->first.end()), "thumb");
  EXPECT_EQ(thumb->second, "image/png");
  // A photo outside the store is not served, although it is readable.
  testsupport::TempDir other;
  s.file(other.path() / "photo.jpg", "jpeg");
  EXPECT_FALSE(kho::serve(other.file("photo.jpg")));
  // Resolved, this path and the next would name the thumbnail served above. They are refused for
  // their ".." segments, wherever those lead.
  EXPECT_FALSE(kho::serve(s.idx_text("layout", "c/../c/1.thumb.png")));
  EXPECT_FALSE(kho::serve(s.root.string() + "/../" + s.root.filename().string() + "/layout/idx/c/1.thumb.png"));
  // The length is given because the text holds a zero byte: 13 characters of name, the zero and
  // the "x" make 15. Without it the string would end at the zero and name the real thumbnail.
  EXPECT_FALSE(kho::serve(s.idx_text("layout", std::string("c/1.thumb.png\0x", 15))));
  EXPECT_FALSE(kho::serve(s.idx_text("layout", "c/1.bg.jpg")));  // an item file is never downloaded here
}

TEST(Vrkho, DiskIndexPathsDecodedAndTyped) {
  Store s(false);
  const std::string rel = "Cưới 2024/ảnh đẹp #1.JPG";
  s.file(s.idx("design") / rel, "jpeg bytes");
  std::string encoded;
  // Encodes byte by byte, slashes included, so "ả" becomes %E1%BA%A3 and "#" becomes %23. The
  // unsigned type keeps bytes above 127 positive, which std::isalnum and the shift by 4 both need.
  for (unsigned char c : s.idx_text("design", rel)) {
    static const char* hex = "0123456789ABCDEF";
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') encoded += char(c);
    else encoded += std::string("%") + hex[c >> 4] + hex[c & 15];
  }
  const std::string path = kho::percent_decode(encoded);
  EXPECT_EQ(path, s.idx_text("design", rel));
  auto r = kho::serve(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, "image/jpeg");
  // "font" is no kind with virtual paths, so there is nothing to serve.
  EXPECT_FALSE(kho::serve(s.idx_text("font", "a.ttf")));
}

TEST(Vrkho, PercentDecoding) {
  EXPECT_EQ(kho::percent_decode("%2f%2F"), "//");
  // An escape with a bad or missing hex digit stays as it was written, and the rest of the text is
  // kept.
  EXPECT_EQ(kho::percent_decode("a%G1b"), "a%G1b");
  EXPECT_EQ(kho::percent_decode("ab%4"), "ab%4");
  EXPECT_EQ(kho::percent_decode("ab%"), "ab%");
  // "%25" becomes "%" and the "41" after it is plain text; a second pass would turn the result
  // into "A".
  EXPECT_EQ(kho::percent_decode("%2541"), "%41");  // one pass only
  EXPECT_EQ(kho::percent_decode("a+b"), "a+b");
  // A lone FF byte is not valid UTF-8 and comes out as the replacement character U+FFFD.
  EXPECT_EQ(kho::percent_decode("%FF"), "\xEF\xBF\xBD");
}

// The extension is matched without regard to case and taken from the last segment, so "dir.png/a"
// has none. Unlisted extensions get the general binary type.
TEST(Vrkho, MimeTypes) {
  for (auto [path, mime] : std::vector<std::pair<const char*, const char*>>{
           {"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"}, {"a.webp", "image/webp"},
           {"a.SVG", "image/svg+xml"}, {"a.json", "application/json"}, {"a.gif", "application/octet-stream"},
           {"dir.png/a", "application/octet-stream"}, {"a", "application/octet-stream"}})
    EXPECT_EQ(kho::mime_of(path), mime) << path;
}

TEST(Legacy, SetAndClear) {
  Store s(false);
  testsupport::TempDir legacy;
  s.file(legacy.path() / "a" / "x.png", "png");
  // The size 3 and the digest both belong to the text "png"; the copies changed below each break
  // one part of the entry.
  kho::KFile entry{"a/x.png", 3, testsupport::sha256_hex("png")};
  EXPECT_EQ(kho::kho_set_legacy("fonts", legacy.str()).error(), "BAD_REQUEST");
  EXPECT_FALSE(kho::legacy_file("element", entry));
  ASSERT_TRUE(kho::kho_set_legacy("element", legacy.str()));
  EXPECT_TRUE(kho::legacy_file("element", entry));
  kho::KFile upper = entry;
  for (auto& c : upper.sha256) c = char(std::toupper(c));
  EXPECT_FALSE(kho::legacy_file("element", upper));  // digests compare as text
  kho::KFile longer = entry;
  // The digest is still right here, so a wrong size is enough to refuse the file.
  longer.size = 4;
  EXPECT_FALSE(kho::legacy_file("element", longer));
  kho::KFile escaping = entry;
  escaping.path = "../x.png";
  EXPECT_FALSE(kho::legacy_file("element", escaping));
  // The call succeeds but drops the folder set before, as the next lookup shows.
  ASSERT_TRUE(kho::kho_set_legacy("element", legacy.file("a/x.png")));  // a file: removed
  EXPECT_FALSE(kho::legacy_file("element", entry));
  // Set again so that the call with nullopt has a folder to clear.
  ASSERT_TRUE(kho::kho_set_legacy("element", legacy.str()));
  ASSERT_TRUE(kho::kho_set_legacy("element", std::nullopt));
  EXPECT_FALSE(kho::legacy_file("element", entry));
}

}  // namespace
