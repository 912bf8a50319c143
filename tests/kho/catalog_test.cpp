/*
 * Checks how catalogue text is read, refused and written back, and how a read catalogue answers
 * lookups. The parsing tests work on JSON strings alone: text goes through read_catalog, and
 * write_catalog's output shows what was kept, dropped or filled in. The lookup test builds a
 * Loaded from a parsed catalogue. The last test puts catalogues into a Store and asks kho_local
 * whether each kind is ready.
 */
#include "kho/catalog.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace khotest;

// `items` is the inside of the array, with its own commas between objects. `more` lands right
// after the closing bracket, so it must begin with a comma.
std::string with_items(const std::string& items, const std::string& more = "") {
  return R"({"kind":"layout","version":"v1","items":[)" + items + "]" + more + "}";
}

TEST(Catalog, WrittenInTheFixedOrderWithKeptKeys) {
  auto c = kho::read_catalog(
      R"({"zeta":{"b":1,"a":2},"items":[{"obj":"o","sha256":"s","ph":"p","id":"7","cat":"c","featured":3,"files":[{"sha256":"f","path":"c/7.json","x":1}],"junk":1},)"
      R"({"id":"8","obj":"o8","ph":"p","sha256":"s"}],"version":"v2","kind":"layout","alpha":[1],"cats":["c"]})");
  ASSERT_TRUE(c) << c.error();
  auto text = kho::write_catalog(*c);
  ASSERT_TRUE(text);
  // Missing fields come out as null, 0 or empty, except `featured`, which is left out when absent,
  // as in item 8. Unknown top-level keys go last in name order, alpha before zeta, while the
  // inside of a kept value keeps its order, b before a. Unknown keys inside an item or a file,
  // here junk and x, are dropped.
  EXPECT_EQ(*text,
            R"({"format":0,"kind":"layout","version":"v2","cats":["c"],"index":null,"items":[)"
            R"({"cat":"c","id":"7","name":null,"added":null,"featured":3,"obj":"o","thumb":null,"ph":"p","size":0,"sha256":"s","files":[{"path":"c/7.json","size":0,"sha256":"f"}]},)"
            R"({"cat":"","id":"8","name":null,"added":null,"obj":"o8","thumb":null,"ph":"p","size":0,"sha256":"s","files":[]}],)"
            R"("alpha":[1],"zeta":{"b":1,"a":2}})");
  // What was written reads back the same.
  auto again = kho::read_catalog(*text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*kho::write_catalog(*again), *text);
}

struct BadCase {
  const char* what;
  std::string text;
};
class Unreadable : public ::testing::TestWithParam<BadCase> {};
// A single bad item or file record makes the whole catalogue unreadable. The rank 4294967296 is
// 2^32, one more than a u32 can hold.
TEST_P(Unreadable, Catalog) { EXPECT_FALSE(kho::read_catalog(GetParam().text)) << GetParam().what; }
INSTANTIATE_TEST_SUITE_P(
    Cases, Unreadable,
    ::testing::Values(BadCase{"no items", R"({"kind":"layout","version":"v1"})"},
                      BadCase{"no version", R"({"kind":"layout","items":[]})"},
                      BadCase{"key given twice", R"({"kind":"layout","kind":"typo","version":"v1","items":[]})"},
                      BadCase{"item key given twice", with_items(R"({"id":"1","id":"2","obj":"o","ph":"p","sha256":"s"})")},
                      BadCase{"item without id", with_items(R"({"obj":"o","ph":"p","sha256":"s"})")},
                      BadCase{"file without digest", with_items(R"({"id":"1","obj":"o","ph":"p","sha256":"s","files":[{"path":"a"}]})")},
                      BadCase{"negative size", with_items(R"({"id":"1","obj":"o","ph":"p","sha256":"s","size":-1})")},
                      BadCase{"featured beyond u32", with_items(R"({"id":"1","obj":"o","ph":"p","sha256":"s","featured":4294967296})")},
                      BadCase{"file key given twice", with_items(R"({"id":"1","obj":"o","ph":"p","sha256":"s","files":[{"path":"a","path":"b","sha256":"f"}]})")},
                      BadCase{"index key given twice", with_items("", R"(,"index":{"sha256":"a","sha256":"b"})")},
                      BadCase{"not JSON", "{"}, BadCase{"not an object", "[]"}));

// What the format accepts reads: the duplicate rule is for the four records
// only, and a null rank is no rank.
struct GoodCase {
  const char* what;
  std::string text;
  std::string written;  // a part the written catalogue holds
};
class Readable : public ::testing::TestWithParam<GoodCase> {};
TEST_P(Readable, Catalog) {
  auto c = kho::read_catalog(GetParam().text);
  ASSERT_TRUE(c) << GetParam().what << ": " << c.error();
  auto text = kho::write_catalog(*c);
  ASSERT_TRUE(text);
  // Only a fragment is searched for, since the full text also holds the defaults. In kept values
  // the last duplicate wins: k given as 1 and then 2 is written as 2. For the null rank, the
  // fragment has `added` directly followed by `obj`, which proves that no `featured` was written
  // between them.
  EXPECT_NE(text->find(GetParam().written), std::string::npos) << GetParam().what << ": " << *text;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Readable,
    ::testing::Values(
        GoodCase{"a key twice inside a kept value", with_items("", R"(,"names":{"Arial":{"file":"a","file":"b"}})"),
                 R"("names":{"Arial":{"file":"b"}})"},
        GoodCase{"a key twice deep in a kept list", with_items("", R"(,"lookup":[{"x":{"k":1,"k":2}}])"), R"("lookup":[{"x":{"k":2}}])"},
        GoodCase{"a key twice in a preview entry", with_items("", R"(,"previews2":{"a":{"obj":"o","obj":"p"}})"),
                 R"("previews2":{"a":{"obj":"p"}})"},
        GoodCase{"featured null", with_items(R"({"id":"1","obj":"o","ph":"p","sha256":"s","featured":null})"),
                 R"("added":null,"obj":"o")"}));

TEST(Catalog, ItemsWhoseObjCouldLeaveTheCacheFolderAreLeftOut) {
  std::string items;
  // `obj` becomes a file name in the cache, so separators, parent steps, drive prefixes and empty
  // names are refused. The backslashes are escaped for C++ and again for JSON, so the parsed name
  // is a\b. The last name shows that a dot by itself is allowed.
  for (const char* obj : {"../x", "/abs", "a/b", "a\\\\b", "..", "", "C:x", "ok.1"})
    items += std::string(items.empty() ? "" : ",") + R"({"id":"i","obj":")" + obj + R"(","ph":"p","sha256":"s"})";
  auto c = kho::read_catalog(with_items(items));
  ASSERT_TRUE(c) << c.error();
  // Seven of the eight items go, yet the read succeeds: an unsuitable `obj` costs its item, not
  // the catalogue.
  ASSERT_EQ(c->items.size(), 1u);
  EXPECT_EQ(c->items[0].obj, "ok.1");
}

// An item's key is cat/id, or the bare id when it has no cat. The first and third items share c/7
// and the file c/7.json, so both lookups must give the third, while the second stays apart under
// 7.
TEST(Loaded, KeysAndOwnersLaterItemWins) {
  auto c = kho::read_catalog(with_items(
      R"({"cat":"c","id":"7","obj":"a","ph":"p","sha256":"s","files":[{"path":"c/7.json","sha256":"x"}]},)"
      R"({"id":"7","obj":"b","ph":"p","sha256":"s"},)"
      R"({"cat":"c","id":"7","obj":"c","ph":"p","sha256":"s","files":[{"path":"c/7.json","sha256":"y"}]})"));
  ASSERT_TRUE(c);
  auto l = kho::Loaded::make(*c);
  ASSERT_TRUE(l->item("c/7"));
  EXPECT_EQ(l->item("c/7")->obj, "c");
  EXPECT_EQ(l->item("7")->obj, "b");
  EXPECT_EQ(l->owner("c/7.json")->obj, "c");
  EXPECT_FALSE(l->item("x"));
}

TEST(CheckKind, ExactTextsOnly) {
  for (const char* k : {"layout", "typo", "element", "font", "design"}) EXPECT_TRUE(kho::check_kind(k)) << k;
  for (const char* k : {"Layout", "fonts", "", "layout "}) EXPECT_EQ(kho::check_kind(k).error(), "BAD_REQUEST") << k;
}

TEST(KhoLocal, ReadyByKind) {
  Store s(false);
  // An unknown kind is an error, but a known kind without a catalogue is a normal answer: not
  // ready, with a count of 0.
  EXPECT_EQ(kho::kho_local("Layout").error(), "BAD_REQUEST");
  auto none = kho::kho_local("layout");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->ready);
  EXPECT_EQ(none->count, 0u);
  // An unreadable catalogue is no catalogue.
  s.file(s.root / "layout" / "catalog.json", R"({"kind":"layout","version":"v1"})");
  // The file does name version v1, but it lacks items, so nothing from it may show through.
  EXPECT_EQ(kho::kho_local("layout")->version, "");

  Store t(false);
  t.local_catalog("layout", {item("c", "1", "o1", {})});
  t.local_catalog("font", {item("", "A.ttf", "f1", {})});
  auto layout = kho::kho_local("layout");
  // A layout catalogue alone gives the version and count but not readiness, which also needs the
  // index folder. A font catalogue is enough by itself.
  EXPECT_FALSE(layout->ready);
  EXPECT_EQ(layout->version, "v1");
  EXPECT_EQ(layout->count, 1u);
  EXPECT_TRUE(kho::kho_local("font")->ready);
  // The folder is left empty: its existence is what turns the answer to ready, not its contents.
  fs::create_directories(t.idx("layout"));
  EXPECT_TRUE(kho::kho_local("layout")->ready);
}

}  // namespace
