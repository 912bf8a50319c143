// Preview packs brought in by the catalogue sync: staged downloads,
// commits, the clean step, and what the sync does with the index folder.
#include <unistd.h>

#include <map>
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

// The bytes the packs serve at a path, or "(none)".
std::string served(const std::string& kind, const std::string& rel) {
  auto b = kho::pv::get(kind, rel);
  return b ? text_of(**b) : "(none)";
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

TEST_F(Previews, BadRecordsAreLeftOutAndStalePacksRefused) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  const auto before = names_in(pdir());
  auto previews = publish("v2", "two", 3);
  ByteString evil = testsupport::bundle({{"a/ok.jpg", "x"}, {"a/../../../escape", "x"}});
  v.set_preview(obj_of(3), evil);
  previews["a"] = {{"obj", obj_of(3)}, {"size", evil.size()}, {"sha256", testsupport::sha256_hex(evil)}};
  // One whose bytes differ from the listed digest: stale, and nothing of
  // the sync is kept.
  auto stale = previews;
  stale["a"]["sha256"] = testsupport::sha256_hex("other");
  v.publish("layout", "v2", items, {{"previews2", stale}});
  EXPECT_EQ(kho::kho_sync("layout").error(), "KHO_STALE");
  EXPECT_EQ(names_in(pdir()), before);
  // The record that leaves the folder is left out; its pack serves the rest.
  v.publish("layout", "v2", items, {{"previews2", previews}});
  auto r = kho::kho_sync("layout");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(served("layout", "a/ok.jpg"), "x");
  EXPECT_EQ(served("layout", "b/x.thumb.jpg"), "twob");
  EXPECT_FALSE(fs::exists(s.root / "escape"));
  EXPECT_FALSE(fs::exists(s.root.parent_path() / "escape"));
}

// A pack the sync cannot use takes out its own group: the kind's other
// groups, and the good records of the same pack, serve; the record or pack
// left out is named in the log. With no group left the kind fails as a
// whole.
TEST(PreviewSync, OneBadPackOrRecordLeavesTheKindsGoodItems) {
  const std::vector<FixtureItem> items{item("a", "1", "o1", {{"a/1.json", "{}"}})};
  const ByteString bomb_file(8u << 20, '\0');
  struct Case {
    const char* what;
    std::map<std::string, ByteString> packs;  // served in place of the group's pack
    std::string error;                        // "" when the sync succeeds
    std::vector<std::string> served, missing;
    std::string logged;
    bool index = true;  // the catalogue's index lists the groups' files
  };
  const Case cases[] = {
      {"a record that leaves the folder beside good ones",
       {{"a", testsupport::bundle({{"a/x.thumb.jpg", "gooda"}, {"a/../../escape", "e"}, {"a/y.json", "{}"}})}},
       "",
       {"a/x.thumb.jpg", "a/y.json", "b/x.thumb.jpg", "c/x.thumb.jpg"},
       {},
       "\"a/../../escape\""},
      {"a record with an absolute name in a body without its gzip layer",
       {{"b", testsupport::bundle_body({{"/etc/passwd", "p"}, {"b/x.thumb.jpg", "goodb"}})}},
       "",
       {"a/x.thumb.jpg", "b/x.thumb.jpg", "c/x.thumb.jpg"},
       {},
       "\"/etc/passwd\""},
      {"a pack whose only record is bad",
       {{"a", testsupport::bundle({{"../a/x.thumb.jpg", "e"}})}},
       "",
       {"b/x.thumb.jpg", "c/x.thumb.jpg"},
       {"a/x.thumb.jpg"},
       "\"../a/x.thumb.jpg\""},
      {"a pack that is not a bundle", {{"c", "not a bundle"}}, "", {"a/x.thumb.jpg", "b/x.thumb.jpg"}, {"c/x.thumb.jpg"},
       "refused"},
      {"a pack that inflates past what the index lists for its group",
       {{"b", testsupport::bundle({{"b/x.thumb.jpg", "goodb"}, {"b/pad.bin", bomb_file}})}},
       "",
       {"a/x.thumb.jpg", "c/x.thumb.jpg"},
       {"b/x.thumb.jpg", "b/pad.bin"},
       "inflates past"},
      {"every pack bad",
       {{"a", "junk"}, {"b", testsupport::bundle({{"/b", "x"}})}, {"c", testsupport::bundle({{"c/../..", "x"}})}},
       "KHO_BAD",
       {},
       {"a/x.thumb.jpg", "b/x.thumb.jpg", "c/x.thumb.jpg"},
       "refused",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store st;
    testsupport::VendorServer& srv = *st.server;
    nlohmann::ordered_json previews = nlohmann::ordered_json::object();
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    int i = 0;
    for (const char* g : {"a", "b", "c"}) {
      const std::string obj = obj_of(i++), file = std::string(g) + "/x.thumb.jpg", data = std::string("good") + g;
      auto it = c.packs.find(g);
      const ByteString pack = it != c.packs.end() ? it->second : testsupport::bundle({{file, data}});
      srv.set_preview(obj, pack);
      previews[g] = {{"obj", obj}, {"size", pack.size()}, {"sha256", testsupport::sha256_hex(pack)}};
      listed.push_back({{"path", file}, {"size", data.size()}, {"sha256", testsupport::sha256_hex(data)}});
    }
    auto cat = testsupport::catalog_json("layout", "v1", items, {{"previews2", previews}});
    if (c.index) cat["index"] = {{"size", 1}, {"sha256", testsupport::sha256_hex("part")}, {"files", listed}};
    srv.set_catalog("layout", cat);
    auto r = kho::kho_sync("layout");
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << "answered ok";
      EXPECT_EQ(r.error(), c.error);
      EXPECT_FALSE(kho::kho_local("layout")->ready);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(kho::kho_local("layout")->ready);
    }
    EXPECT_NE(log_text(st).find(c.logged), std::string::npos) << "the log names what was left out";
    EXPECT_FALSE(fs::exists(st.data.path() / "escape"));
    // What serves, the same after a new start that reads the packs again.
    for (int start = 0; start < 2; ++start) {
      for (const auto& rel : c.served) {
        auto b = kho::pv::get("layout", rel);
        ASSERT_TRUE(b) << rel << " (start " << start << ")";
        EXPECT_EQ(text_of(**b).substr(0, 4), rel.ends_with(".json") ? "{}" : "good") << rel;
      }
      for (const auto& rel : c.missing) EXPECT_FALSE(kho::pv::get("layout", rel)) << rel << " (start " << start << ")";
      kho::reset_for_tests(st.root, nullptr);
    }
  }
}

// A pack file gone behind the store's back takes out its own group; the
// kind stays served by the others until the next sync brings it again.
TEST_F(Previews, AMissingPackFileTakesOutOnlyItsGroup) {
  publish("v1", "one");
  ASSERT_TRUE(kho::kho_sync("layout"));
  kho::reset_for_tests(s.root, nullptr);  // a new start
  fs::remove(pdir() / (obj_of(1) + ".vrp"));
  EXPECT_TRUE(kho::pv::active("layout"));
  EXPECT_TRUE(kho::pv::all_open("layout"));
  EXPECT_EQ(served("layout", "a/x.thumb.jpg"), "onea");
  EXPECT_FALSE(kho::pv::get("layout", "b/x.thumb.jpg"));
  EXPECT_EQ(served("layout", "c/x.thumb.jpg"), "onec");
  EXPECT_EQ(kho::pv::groups("layout").size(), 2u);
  EXPECT_TRUE(kho::kho_local("layout")->ready);
  // Every file gone: nothing serves.
  fs::remove(pdir() / (obj_of(0) + ".vrp"));
  fs::remove(pdir() / (obj_of(2) + ".vrp"));
  kho::pv::invalidate("layout");
  EXPECT_FALSE(kho::pv::active("layout"));
  EXPECT_FALSE(kho::pv::all_open("layout"));
}

// A pack on disk inflates only to what the index lists for its group,
// whoever wrote it there.
TEST(PreviewLoad, APackLoadsOnlyWithinWhatTheIndexListsForItsGroup) {
  Store local(false);
  nlohmann::ordered_json previews;
  previews["g"] = local.pack("layout", obj_of(0), {{"g/x.json", "{}"}, {"g/pad.bin", std::string(8u << 20, '\0')}});
  previews["h"] = local.pack("layout", obj_of(1), {{"h/x.json", "{}"}, {"h/pad.bin", std::string(1000, '\0')}});
  nlohmann::ordered_json listed = nlohmann::ordered_json::array();
  for (const char* f : {"g/x.json", "h/x.json"}) listed.push_back({{"path", f}, {"size", 2}, {"sha256", testsupport::sha256_hex("{}")}});
  auto cat = testsupport::catalog_json("layout", "v1", {}, {{"previews2", previews}});
  cat["index"] = {{"size", 1}, {"sha256", testsupport::sha256_hex("part")}, {"files", listed}};
  local.local_catalog("layout", cat);
  EXPECT_FALSE(kho::pv::get("layout", "g/x.json")) << "a pack past its bound was loaded";
  EXPECT_EQ(served("layout", "h/x.json"), "{}") << "what the slack for unlisted files allows";
  EXPECT_FALSE(kho::pv::all_open("layout"));
  // The fixed ceiling when the index lists nothing for the group.
  cat["index"]["files"] = nlohmann::ordered_json::array();
  local.local_catalog("layout", cat);
  kho::reset_for_tests(local.root, nullptr);
  EXPECT_EQ(served("layout", "g/x.json"), "{}");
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
