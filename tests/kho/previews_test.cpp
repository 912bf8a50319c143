// Preview packs brought in by the catalogue sync: staged downloads,
// commits, the clean step, and what the sync does with the index folder.
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace khotest;
using testsupport::Fault;
using testsupport::names_in;

std::string obj_of(int i) {
  std::string s = "aaaaaaaaaaaaaaaaaaaaaa" + std::to_string(10 + i);
  return s.substr(s.size() - 24);
}

struct Previews : ::testing::Test {
  Store s;
  testsupport::VendorServer& v = *s.server;
  std::vector<FixtureItem> items{item("a", "1", "o1", {{"a/1.json", "{}"}}), item("b", "2", "o2", {{"b/2.json", "{}"}}),
                                 item("c", "3", "o3", {{"c/3.json", "{}"}})};

  // Packs for the groups a, b, c with `tag` in each file.
  nlohmann::ordered_json publish(const std::string& version, const std::string& tag, int first_obj = 0) {
    nlohmann::ordered_json previews = nlohmann::ordered_json::object();
    int i = first_obj;
    for (const char* g : {"a", "b", "c"}) {
      const std::string obj = obj_of(i++);
      ByteString pack = testsupport::bundle({{std::string(g) + "/x.thumb.jpg", tag + g}});
      v.set_preview(obj, pack);
      previews[g] = {{"obj", obj}, {"size", pack.size()}, {"sha256", testsupport::sha256_hex(pack)}};
    }
    v.publish("layout", version, items, {{"previews2", previews}});
    return previews;
  }
  fs::path pdir() const { return s.root / "layout" / "p"; }
};

TEST_F(Previews, PacksTakeThePlaceOfTheIndexFolder) {
  s.file(s.idx("layout") / "old.json", "{}");
  publish("v1", "one");
  auto r = kho::kho_sync("layout");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(v.count("index"), 0u);
  EXPECT_EQ(v.count("preview"), 3u);
  EXPECT_FALSE(fs::exists(s.idx("layout")));
  EXPECT_EQ(names_in(pdir()).size(), 3u);
  EXPECT_EQ(text_of(**kho::pv::get("layout", "b/x.thumb.jpg")), "oneb");
  EXPECT_TRUE(kho::kho_local("layout")->ready);
  // Unchanged: nothing downloaded, nothing read again.
  ASSERT_TRUE(kho::kho_sync("layout"));
  EXPECT_EQ(v.count("preview"), 3u);
  // New packs replace the old; the old files go in the clean step.
  publish("v2", "two", 3);
  ASSERT_TRUE(kho::kho_sync("layout"));
  EXPECT_EQ(text_of(**kho::pv::get("layout", "b/x.thumb.jpg")), "twob");
  EXPECT_EQ(names_in(pdir()), (std::set<std::string>{obj_of(3) + ".vrp", obj_of(4) + ".vrp", obj_of(5) + ".vrp"}));
}

TEST_F(Previews, AFailedDownloadKeepsEveryPackAsItWas) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  const auto before = names_in(pdir());
  publish("v2", "two", 3);
  v.script("preview", {Fault::normal(), Fault::normal(), Fault::reason(404, "GONE")});
  EXPECT_EQ(kho::kho_sync("layout").error(), "GONE");
  EXPECT_EQ(names_in(pdir()), before);  // the two staged packs are gone too
  EXPECT_EQ(kho::load("layout")->catalog().version, "v1");
  EXPECT_EQ(text_of(**kho::pv::get("layout", "a/x.thumb.jpg")), "onea");
}

TEST_F(Previews, BadPacksAreRefusedWhole) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  const auto before = names_in(pdir());
  auto previews = publish("v2", "two", 3);
  ByteString evil = testsupport::bundle({{"a/ok.jpg", "x"}, {"a/../../../escape", "x"}});
  v.set_preview(obj_of(3), evil);
  previews["a"] = {{"obj", obj_of(3)}, {"size", evil.size()}, {"sha256", testsupport::sha256_hex(evil)}};
  v.publish("layout", "v2", items, {{"previews2", previews}});
  EXPECT_EQ(kho::kho_sync("layout").error(), "KHO_BAD");
  EXPECT_EQ(names_in(pdir()), before);
  // One whose bytes differ from the listed digest: stale.
  previews["a"]["sha256"] = testsupport::sha256_hex("other");
  v.publish("layout", "v2", items, {{"previews2", previews}});
  EXPECT_EQ(kho::kho_sync("layout").error(), "KHO_STALE");
  EXPECT_EQ(names_in(pdir()), before);
}

TEST_F(Previews, ActivePacksNeedPreviewsInTheNextCatalogue) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  v.publish("layout", "v2", items);
  EXPECT_EQ(kho::kho_sync("layout").error(), "NO_PREVIEWS");
  EXPECT_EQ(kho::load("layout")->catalog().version, "v1");
  // The server declining packs is no failure: the index part serves.
  auto previews = publish("v3", "three", 3);
  v.script("preview", {Fault::reason(403, "PV_OFF")});
  ByteString part = testsupport::bundle({{"a/x.thumb.jpg", "from the index"}});
  auto c = testsupport::catalog_json("layout", "v3", items, {{"previews2", previews}});
  c["index"] = {{"size", part.size()}, {"sha256", testsupport::sha256_hex(part)}, {"files", nlohmann::ordered_json::array()}};
  v.set_catalog("layout", c);
  v.set_index("layout", part);
  auto r = kho::kho_sync("layout");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testsupport::read_text(s.idx("layout") / "a" / "x.thumb.jpg"), "from the index");
}

TEST_F(Previews, UnusableEntriesAreIgnoredAndTheirFilesCleaned) {
  auto previews = publish("v1", "one");
  previews["d"] = {{"obj", "abcdefabcdefabcdefabcde"}, {"sha256", "x"}};  // 23 digits
  v.publish("layout", "v1", items, {{"previews2", previews}});
  s.file(pdir() / "abcdefabcdefabcdefabcde.vrp", "stale pack");
  const std::string killed = "." + obj_of(0) + ".vrp.velmar.2147483646-1.tmp";
  const std::string running = ".ffffffffffffffffffffffff.vrp.velmar." + std::to_string(::getpid()) + "-99.tmp";
  s.file(pdir() / killed, "staged by a killed sync");
  age(pdir() / killed);
  s.file(pdir() / running, "staged by a sync at work");
  ASSERT_TRUE(kho::kho_sync("layout"));
  EXPECT_EQ(names_in(pdir()), (std::set<std::string>{obj_of(0) + ".vrp", obj_of(1) + ".vrp", obj_of(2) + ".vrp",
                                                      running}));
  EXPECT_EQ(v.count("preview", "abcdefabcdefabcdefabcde"), 0u);
}

TEST_F(Previews, ADamagedPackIsHashedAndFetchedAgain) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  // A pack file damaged behind the store's back, the same catalogue again:
  // the file is hashed on the second pass and fetched again.
  const fs::path b = pdir() / (obj_of(1) + ".vrp");
  s.file(b, std::string(fs::file_size(b), 'x'));
  v.clear_counts();
  auto r = kho::kho_sync("layout");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(v.count("preview", obj_of(1)), 1u);
  EXPECT_EQ(v.count("preview"), 1u);
  EXPECT_EQ(text_of(**kho::pv::get("layout", "b/x.thumb.jpg")), "oneb");
}

TEST_F(Previews, WarmUpLoadsEveryGroup) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  kho::reset_for_tests(s.root, nullptr);  // a new start of the process
  kho::pv::warm();
  auto loaded = [] {
    std::lock_guard lk(kho::state()->pv_groups_mu);
    return kho::state()->pv_groups.size();
  };
  for (int i = 0; i < 400 && loaded() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(loaded(), 3u);
}

}  // namespace
