// Items fetched from the loopback vendor server: integrity checks, one
// fetch per item at a time, stale catalogues mended by one sync, kho_ensure
// against a live server, the store fonts and the hub links.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace khotest;
using testsupport::Fault;
using namespace std::chrono_literals;

struct Fetch : ::testing::Test {
  Store s;
  testsupport::VendorServer& v = *s.server;
  FixtureItem one = item("c", "1", "o1", {{"c/1.json", R"({"full":1})"}, {"c/1.bg.jpg", "bg"}});

  void SetUp() override {
    v.publish("layout", "v1", {one});
    ASSERT_TRUE(kho::kho_sync("layout"));
  }
};

TEST_F(Fetch, ReadRelDownloadsOnceThenServesFromTheCaches) {
  auto r = kho::read_rel("layout", "c/1.json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(text_of(*r), R"({"full":1})");
  EXPECT_EQ(text_of(*kho::read_rel("layout", "c/1.bg.jpg")), "bg");
  EXPECT_EQ(v.count("item", "o1"), 1u);
  EXPECT_EQ(testsupport::read_text(s.root / "layout" / "i" / "o1.vri"), one.package());
  // A fresh memory cache reads the disk cache, not the server.
  kho::ram_remove({"o1"});
  EXPECT_TRUE(kho::read_rel("layout", "c/1.json"));
  EXPECT_EQ(v.count("item", "o1"), 1u);
  EXPECT_EQ(kho::read_rel("layout", "c/none.json").error(), "NOT_FOUND");
}

TEST_F(Fetch, IntegrityChecks) {
  // The package identity header is checked before the body is looked at.
  v.set_item("o1", "not even a bundle", std::string("ph-other"));
  EXPECT_EQ(kho::download("layout", *kho::load("layout")->item("c/1")).error(), "KHO_STALE");
  // A listed file whose digest differs: stale, and nothing is cached.
  auto changed = one;
  changed.files[0].second = R"({"full":2})";
  v.set_item("o1", changed.package(), one.ph);
  auto k = *kho::load("layout")->item("c/1");
  k.size = 0;  // so that the length does not tell first
  EXPECT_EQ(kho::download("layout", k).error(), "KHO_STALE");
  EXPECT_FALSE(fs::exists(s.root / "layout" / "i" / "o1.vri"));
  // A package with a record leaving its item: bad.
  v.set_item("o1", testsupport::bundle({{"../../escape", "x"}}));
  EXPECT_EQ(kho::download("layout", k).error(), "KHO_BAD");
  EXPECT_FALSE(fs::exists(s.root / "escape"));
}

TEST_F(Fetch, OneFetchPerItemAtATime) {
  v.delay("item", 200ms);
  std::vector<std::future<std::expected<kho::Bytes, std::string>>> readers;
  for (int i = 0; i < 6; ++i)
    readers.push_back(std::async(std::launch::async, [] { return kho::read_rel("layout", "c/1.json"); }));
  for (auto& r : readers) EXPECT_TRUE(r.get());
  EXPECT_EQ(v.count("item", "o1"), 1u);
  EXPECT_EQ(v.max_in_flight("item", "o1"), 1u);
}

TEST_F(Fetch, AStaleItemCausesOneSyncAndOneMoreAttempt) {
  // The server has moved on: the package no longer matches our catalogue.
  auto next = one;
  next.files[0].second = R"({"full":3})";
  next.ph = "ph-2";
  v.set_item("o1", next.package(), next.ph);
  v.clear_counts();
  auto stale = kho::read_rel("layout", "c/1.json");
  EXPECT_EQ(stale.error(), "KHO_STALE");  // the catalogue still lists the old one
  EXPECT_EQ(v.count("catalog"), 1u);
  EXPECT_EQ(v.count("item"), 2u);
  v.publish("layout", "v2", {next});
  v.clear_counts();
  auto fresh = kho::read_rel("layout", "c/1.json");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(text_of(*fresh), R"({"full":3})");
  EXPECT_EQ(v.count("catalog"), 1u);
  EXPECT_EQ(v.count("item"), 2u);
}

TEST_F(Fetch, ReadPathCarriesTheServersCode) {
  v.script("item", {Fault::reason(403, "KHO_QUOTA")});
  auto r = kho::read_path(s.idx_text("layout", "c/1.bg.jpg"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "KHO_QUOTA");
  EXPECT_EQ(layouts::read_layout_bg_path(s.idx_text("layout", "c/1.bg.jpg")).value_or(std::nullopt).value_or(""),
            "data:image/jpeg;base64,Ymc=");
}

struct Records {
  std::mutex mu;
  std::vector<std::string> got;
  Records() {
    runtime::set_channel_transport([this](std::uint64_t, std::string json) {
      std::lock_guard lk(mu);
      got.push_back(json);
    });
  }
  ~Records() { runtime::set_channel_transport(nullptr); }
};

TEST(Ensure, AgainstALiveServer) {
  Store s;
  auto& v = *s.server;
  Records rec;
  std::vector<FixtureItem> items;
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    items.push_back(item("c", std::to_string(i), "o" + std::to_string(i), {{"c/" + std::to_string(i) + ".json", "{}"}}));
    ids.push_back("c/" + std::to_string(i));
  }
  // The item with no files at all is downloaded like any other.
  items.push_back(item("c", "empty", "oe", {}));
  ids.push_back("c/empty");
  v.publish("layout", "v1", items);
  ASSERT_TRUE(kho::kho_sync("layout"));
  v.delay("item", 50ms);
  // Two calls at once asking for the same items: one download each.
  auto a = std::async(std::launch::async, [&] { return kho::kho_ensure("layout", ids, runtime::Channel(1)); });
  auto b = std::async(std::launch::async, [&] { return kho::kho_ensure("layout", ids, runtime::Channel(2)); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(ra->empty());
  EXPECT_TRUE(rb->empty());
  for (const auto& it : items) {
    EXPECT_EQ(v.count("item", it.obj), 1u) << it.obj;
    EXPECT_TRUE(fs::exists(s.root / "layout" / "i" / (it.obj + ".vri")));
    EXPECT_FALSE(kho::ram_get(it.obj)) << "prefetching leaves the memory cache alone";
  }
}

TEST(Ensure, StaleItemGoneFromTheNewCatalogue) {
  Store s;
  auto& v = *s.server;
  Records rec;
  auto one = item("c", "1", "o1", {{"c/1.json", "{}"}});
  v.publish("layout", "v1", {one});
  ASSERT_TRUE(kho::kho_sync("layout"));
  v.set_item("o1", one.package(), std::string("ph-new"));
  v.set_catalog("layout", testsupport::catalog_json("layout", "v2", {}));
  v.clear_counts();
  auto r = kho::kho_ensure("layout", {"c/1"}, runtime::Channel(3));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].error, "KHO_STALE");
  EXPECT_EQ(v.count("catalog"), 1u);
  EXPECT_EQ(v.count("item"), 1u);
}

TEST(StoreFonts, StaleThenGone) {
  Store s;
  auto& v = *s.server;
  auto f = item("", "Alpha.ttf", "f1", {{"Alpha.ttf", "font"}});
  v.publish("font", "v1", {f}, {{"names", {{"Alpha", {{"file", "Alpha.ttf"}, {"status", "ok"}}}}}});
  ASSERT_TRUE(kho::kho_sync("font"));
  EXPECT_EQ(kho::kho_font_catalog()["names"]["Alpha"]["file"], "Alpha.ttf");
  EXPECT_EQ(*kho::kho_font_data("Alpha.ttf"), "data:font/ttf;base64,Zm9udA==");
  std::filesystem::remove(s.root / "font" / "i" / "f1.vri");
  v.set_item("f1", f.package(), std::string("ph-new"));
  v.set_catalog("font", testsupport::catalog_json("font", "v2", {}));
  EXPECT_EQ(kho::kho_font_data("Alpha.ttf").error(), "NOT_FOUND");
  EXPECT_EQ(kho::load("font")->catalog().version, "v2");
}

TEST(Hub, DocumentOrNull) {
  Store s;
  auto& v = *s.server;
  EXPECT_EQ(kho::hub_links(), nullptr);  // none published: 404
  v.set_hub(R"({"version":1,"tabs":{"news":{"title":"X"}}})");
  EXPECT_EQ(kho::hub_links()["tabs"]["news"]["title"], "X");
  v.set_hub(R"({"version":2})");
  EXPECT_EQ(kho::hub_links()["version"], 2);  // the page decides what a version means
  v.set_hub("not json");
  EXPECT_EQ(kho::hub_links(), nullptr);
  v.set_hub("{\"pad\":\"" + std::string(70000, 'x') + "\"}");
  EXPECT_EQ(kho::hub_links(), nullptr);
  v.set_hub("{}");
  v.script("hub", {Fault::answer(500, "{}")});
  EXPECT_EQ(kho::hub_links(), nullptr);
  for (const auto& r : v.requests()) EXPECT_EQ(r.headers.count("Authorization"), 0u);
  Store offline(false);
  EXPECT_EQ(kho::hub_links(), nullptr);
}

}  // namespace
