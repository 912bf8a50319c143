// kho_ensure's grouping and progress, and the store fonts, on what needs no
// server: cached packages, legacy folders and the offline answer.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/dispatch_call.hpp"

namespace {

using namespace khotest;

// Records sent on channels, by channel id.
struct Records {
  std::mutex mu;
  std::map<std::uint64_t, std::vector<nlohmann::json>> by_channel;
  Records() {
    runtime::set_channel_transport([this](std::uint64_t id, std::string json) {
      std::lock_guard lk(mu);
      by_channel[id].push_back(nlohmann::json::parse(json));
    });
  }
  ~Records() { runtime::set_channel_transport(nullptr); }
  std::vector<std::string> of(std::uint64_t id) {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& r : by_channel[id]) out.push_back(std::to_string(r["done"].get<int>()) + "/" + std::to_string(r["total"].get<int>()));
    return out;
  }
};

using V = std::vector<std::string>;

TEST(Ensure, WorkListAndProgress) {
  Store s(false);
  Records rec;
  EXPECT_EQ(kho::kho_ensure("Layout", {"c/1"}, runtime::Channel(1)).error(), "BAD_REQUEST");
  EXPECT_TRUE(rec.of(1).empty());
  auto none = kho::kho_ensure("layout", {}, runtime::Channel(2));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(rec.of(2), V{"0/0"});

  // One known key twice and one unknown: one item; cached, so no request.
  auto one = item("c", "1", "o1", {{"c/1.json", "{}"}});
  s.local_catalog("layout", {one});
  s.file(s.root / "layout" / "i" / "o1.vri", one.package());
  auto r = kho::kho_ensure("layout", {"c/1", "c/1", "c/404"}, runtime::Channel(3));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(rec.of(3), (V{"0/1", "1/1"}));
}

TEST(Ensure, OfflineStopsAfterTheFirstGroup) {
  Store s(false);
  Records rec;
  std::vector<FixtureItem> items;
  std::vector<std::string> ids;
  for (int i = 1; i <= 9; ++i) {
    items.push_back(item("c", std::to_string(i), "o" + std::to_string(i), {{"c/" + std::to_string(i) + ".json", "{}"}}));
    ids.push_back("c/" + std::to_string(i));
  }
  s.local_catalog("layout", items);
  s.file(s.root / "layout" / "i" / "o1.vri", items[0].package());  // the first is cached
  // The third is in the legacy folder with the catalogue's digest.
  testsupport::TempDir legacy;
  s.file(legacy.path() / "c" / "3.json", "{}");
  ASSERT_TRUE(kho::kho_set_legacy("layout", legacy.str()));
  auto r = kho::kho_ensure("layout", ids, runtime::Channel(7));
  ASSERT_TRUE(r);
  V failed;
  for (const auto& f : *r) failed.push_back(f.id + " " + f.error);
  EXPECT_EQ(failed, (V{"c/2 OFFLINE", "c/4 OFFLINE", "c/5 OFFLINE", "c/6 OFFLINE", "c/7 OFFLINE", "c/8 OFFLINE",
                       "c/9 OFFLINE"}));
  EXPECT_EQ(rec.of(7), (V{"0/9", "1/9", "2/9", "3/9", "4/9", "8/9", "9/9"}));
  EXPECT_FALSE(fs::exists(s.root / "layout" / "i" / "o3.vri"));  // nothing copied from the legacy folder
}

TEST(Ensure, ThroughTheCommandTable) {
  Store s(false);
  Records rec;
  auto r = testsupport::call_command("kho_ensure", {{"kind", "typo"}, {"ids", {"a/b"}}, {"onEvent", {{"__channel", 9}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), "[]");
  EXPECT_EQ(rec.of(9), V{"0/0"});
}

TEST(Fonts, CatalogueAndDataFromTheCache) {
  Store s(false);
  EXPECT_EQ(kho::kho_font_catalog(), nullptr);
  EXPECT_EQ(kho::kho_font_data("A.ttf").error(), "KHO_EMPTY");
  auto a = item("", "Alpha.OTF", "f1", {{"Alpha.OTF", "otf bytes"}});
  auto b = item("sans", "Beta.ttf", "f2", {{"other-name.ttf", "ttf bytes"}});
  auto empty = item("", "Empty.ttf", "f3", {});
  s.local_catalog("font", {a, b, empty}, {{"lookup", {{"alpha", "Alpha.OTF"}}}});
  for (const auto* f : {&a, &b, &empty}) s.file(s.root / "font" / "i" / (f->obj + ".vri"), f->package());
  auto cat = kho::kho_font_catalog();
  EXPECT_EQ(cat.dump(), R"({"version":"v1","names":null,"lookup":{"alpha":"Alpha.OTF"},)"
                        R"("files":[{"id":"Alpha.OTF"},{"id":"Beta.ttf"},{"id":"Empty.ttf"}]})");
  EXPECT_EQ(*kho::kho_font_data("Alpha.OTF"), "data:font/otf;base64,b3RmIGJ5dGVz");
  // Stored under another name than its key: the one file is answered.
  EXPECT_EQ(*kho::kho_font_data("sans/Beta.ttf"), "data:font/ttf;base64,dHRmIGJ5dGVz");
  EXPECT_EQ(kho::kho_font_data("Empty.ttf").error(), "NOT_FOUND");
  EXPECT_EQ(kho::kho_font_data("Nope.ttf").error(), "NOT_FOUND");
  // Not cached and no account: the download's code.
  std::filesystem::remove(s.root / "font" / "i" / "f1.vri");
  EXPECT_EQ(kho::kho_font_data("Alpha.OTF").error(), "OFFLINE");
}

}  // namespace
