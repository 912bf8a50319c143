// Item packages opened and cached without a server: verification, the
// disk cache, the memory cache and its limits, stub index files.
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace khotest;

// Builds the item through catalogue text and read_catalog, so its obj, size and digests are what
// the parser yields, not values set by hand. The result is used unchecked, so f must be an item
// the parser accepts.
kho::KItem kitem(const FixtureItem& f) {
  auto c = kho::read_catalog(testsupport::catalog_json("layout", "v1", {f}).dump());
  return c->items.at(0);
}

TEST(OpenBlob, UnlistedFilesOpenListedFilesAreChecked) {
  Store s(false);
  FixtureItem f = item("c", "1", "o1", {{"c/1.json", "{}"}});
  kho::KItem k = kitem(f);
  auto ok = kho::open_blob("layout", k, span_of(testsupport::bundle({{"c/1.json", "{}"}, {"c/extra.png", "png"}})));
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->size(), 2u);
  // The listed file is two bytes, this one three, so it no longer matches its entry. That is
  // KHO_STALE, while an absolute name or bytes that are no bundle are KHO_BAD.
  EXPECT_EQ(kho::open_blob("layout", k, span_of(testsupport::bundle({{"c/1.json", "{ }"}}))).error(), "KHO_STALE");
  EXPECT_EQ(kho::open_blob("layout", k, span_of(testsupport::bundle({{"/etc/x", "x"}}))).error(), "KHO_BAD");
  EXPECT_EQ(kho::open_blob("layout", k, span_of("not a bundle")).error(), "KHO_BAD");
  // A listed file that is absent is no error here: the entry names c/1.json, yet a bundle without
  // records opens as an empty map.
  auto empty = kho::open_blob("layout", k, span_of(testsupport::bundle({})));
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)->empty());
}

TEST(DiskCache, DamagedPackagesAreDeletedAndMissed) {
  Store s(false);
  FixtureItem f = item("c", "1", "o1", {{"c/1.json", "{}"}});
  kho::KItem k = kitem(f);
  const fs::path file = *kho::cache_paths("layout", k.obj);
  EXPECT_EQ(file, s.root / "layout" / "i" / "o1.vri");
  EXPECT_FALSE(kho::has_cache("layout", k));

  s.file(file, f.package());
  EXPECT_TRUE(kho::has_cache("layout", k));
  EXPECT_TRUE(kho::open_cached("layout", k));

  // Truncated, with a size to compare: deleted before it is parsed.
  s.file(file, f.package().substr(0, 10));
  EXPECT_FALSE(kho::has_cache("layout", k));
  EXPECT_FALSE(kho::open_cached("layout", k));
  EXPECT_FALSE(fs::exists(file));

  // Without a size the truncated file is parsed, fails, and is deleted.
  k.size = 0;
  // The file has to be written again, as the damaged copy above is already deleted.
  s.file(file, f.package().substr(0, 10));
  // With size 0 there is no length to compare, so has_cache still says yes to the damaged file. A
  // caller must therefore expect open_cached to fail even after a yes.
  EXPECT_TRUE(kho::has_cache("layout", k));
  EXPECT_FALSE(kho::open_cached("layout", k));
  EXPECT_FALSE(fs::exists(file));
}

kho::Files files_of_size(std::size_t n) {
  auto m = std::make_shared<kho::FileMap>();
  (*m)["f"] = std::make_shared<const kho::Bytes>(n, 0);
  return m;
}

TEST(MemoryCache, EntriesAndBytesAreBounded) {
  Store s(false);
  // Puts o0 to o64, 65 entries of one byte, so only the limit on the number of entries can evict
  // here.
  for (int i = 0; i < 65; ++i) kho::ram_put("o" + std::to_string(i), files_of_size(1));
  EXPECT_FALSE(kho::ram_get("o0"));  // the 65th evicted the oldest
  ASSERT_TRUE(kho::ram_get("o1"));   // and a look-up makes an entry the newest
  // After the look-up of o1 the oldest entry is o2, so this put drops o2.
  kho::ram_put("n", files_of_size(1));
  EXPECT_TRUE(kho::ram_get("o1"));
  EXPECT_FALSE(kho::ram_get("o2"));

  // Each further Store runs reset_for_tests with its own folder, and s is no longer the store in
  // use.
  Store t(false);
  auto big = files_of_size(300000000);
  kho::ram_put("big", big);
  EXPECT_TRUE(kho::ram_get("big"));  // alone it stays
  kho::ram_put("small", files_of_size(1));
  EXPECT_FALSE(kho::ram_get("big"));
  EXPECT_TRUE(kho::ram_get("small"));
  EXPECT_EQ(big->at("f")->size(), 300000000u);  // still valid for its holder

  Store u(false);
  kho::ram_put("a", files_of_size(150000000));
  // Counted twice, the two puts would come to 300000000 bytes, a total that gave way to one more
  // byte above, and b would push a out.
  kho::ram_put("a", files_of_size(150000000));  // replaces, does not count twice
  kho::ram_put("b", files_of_size(10));
  EXPECT_TRUE(kho::ram_get("a"));
  EXPECT_TRUE(kho::ram_get("b"));
}

struct StubCase {
  const char* text;
  bool stub;
};
class Stub : public ::testing::TestWithParam<StubCase> {};
TEST_P(Stub, Text) { EXPECT_EQ(kho::is_stub_json(GetParam().text), GetParam().stub) << GetParam().text; }
// Only a top-level true or a non-zero integer marks a stub. The float 1.0, a string, an array
// around the object and cut-off JSON do not, nor does 18446744073709551615, which is past the
// signed 64-bit range.
INSTANTIATE_TEST_SUITE_P(
    Texts, Stub,
    ::testing::Values(StubCase{R"({"stub":true})", true}, StubCase{R"({"stub":2})", true},
                      StubCase{R"({"stub":-1,"a":[]})", true}, StubCase{R"({"stub":false})", false},
                      StubCase{R"({"stub":0})", false}, StubCase{R"({"stub":1.0})", false},
                      StubCase{R"({"stub":"yes"})", false}, StubCase{R"([{"stub":true}])", false},
                      StubCase{R"({"a":"stub is true"})", false}, StubCase{R"({"stub":true)", false},
                      StubCase{R"({"s":1})", false}, StubCase{R"({"stub":18446744073709551615})", false}));

TEST(Locks, OneMutexPerObj) {
  Store s(false);
  // All three handles are held together, so equal addresses mean one shared mutex and y cannot
  // reuse the address of x.
  auto a = kho::lock_for("x"), b = kho::lock_for("x"), c = kho::lock_for("y");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_NE(a->get(), c->get());
}

}  // namespace
