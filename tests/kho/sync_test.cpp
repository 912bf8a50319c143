// The catalogue sync of a kind against the loopback vendor server: the
// catalogue, the index part and its checks, pruning, the log lines.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/https_server.hpp"

namespace {

using namespace khotest;
using testsupport::Fault;
using testsupport::read_text;
using namespace std::chrono_literals;

// The server belongs to the store, so s has to be declared before the reference v.
struct Sync : ::testing::Test {
  Store s;
  testsupport::VendorServer& v = *s.server;
  FixtureItem one = item("c", "1", "o1", {{"c/1.json", "{}"}});

  // A catalogue with an index part holding `files`.
  void publish(const std::string& version, const std::vector<std::pair<std::string, ByteString>>& files,
               const std::vector<FixtureItem>& items) {
    // The same bytes give the size and digest in the catalogue and the part the server sends, so
    // the two agree. A test that wants them to differ replaces one of them afterwards.
    const ByteString part = testsupport::bundle(files);
    auto c = testsupport::catalog_json("layout", version, items);
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const auto& [p, d] : files) listed.push_back({{"path", p}, {"size", d.size()}, {"sha256", testsupport::sha256_hex(d)}});
    c["index"] = {{"size", part.size()}, {"sha256", testsupport::sha256_hex(part)}, {"files", listed}};
    v.set_catalog("layout", c);
    v.set_index("layout", part);
    // The packages are published as well, so that reads after a sync can fetch the items.
    for (const auto& it : items) v.set_item(it.obj, it.package(), it.ph);
  }
};

TEST_F(Sync, CatalogueIndexAndALogLine) {
  publish("v1", {{"c/1.json", R"({"stub":true})"}, {"c/1.thumb.jpg", "t"}}, {one});
  auto r = kho::kho_sync("layout");
  ASSERT_TRUE(r) << r.error();
  // Compared as text, which fixes the names and the order of the fields in the answer.
  EXPECT_EQ(nlohmann::ordered_json(*r).dump(), R"({"version":"v1","changed":true,"count":1})");
  EXPECT_EQ(read_text(s.idx("layout") / "c" / "1.thumb.jpg"), "t");
  EXPECT_TRUE(kho::read_catalog(read_text(s.root / "layout" / "catalog.json")));
  EXPECT_NE(log_text(s).find("kho_sync layout ok v=v1 changed=true n=1"), std::string::npos);
  // The account's token must not be written to the log.
  EXPECT_EQ(log_text(s).find(v.token), std::string::npos);
  EXPECT_EQ(v.count("index", "layout"), 1u);

  // Unchanged: no index part, files untouched, changed false.
  age(s.idx("layout") / "c" / "1.thumb.jpg");
  // The file was made older first, so a rewrite now would show as a changed time even on a coarse
  // clock.
  const auto t = fs::last_write_time(s.idx("layout") / "c" / "1.thumb.jpg");
  auto again = kho::kho_sync("layout");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->changed);
  EXPECT_EQ(v.count("index", "layout"), 1u);
  EXPECT_EQ(fs::last_write_time(s.idx("layout") / "c" / "1.thumb.jpg"), t);

  // A new index part without a file: that file goes, its folder stays.
  publish("v2", {{"d/2.json", "{}"}}, {one});
  ASSERT_TRUE(kho::kho_sync("layout"));
  EXPECT_FALSE(fs::exists(s.idx("layout") / "c" / "1.thumb.jpg"));
  EXPECT_TRUE(fs::is_directory(s.idx("layout") / "c"));
  EXPECT_EQ(kho::load("layout")->catalog().version, "v2");
}

// The cases run one after another on the same store, and after each the v1 catalogue must be
// unchanged on disk and in memory. A failed case that left something behind would therefore show.
TEST_F(Sync, FailuresLeaveTheStoreAsItWas) {
  publish("v1", {{"c/1.json", "{}"}}, {one});
  ASSERT_TRUE(kho::kho_sync("layout"));
  const std::string before = read_text(s.root / "layout" / "catalog.json");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"no such kind", [&] { v.script("catalog", {Fault::reason(404, "NO_KIND")}); }, "NO_KIND"},
           {"another kind",
            [&] { v.set_catalog("layout", testsupport::catalog_json("typo", "v9", {one})); },
            "KHO_BAD"},
           {"not a catalogue", [&] { v.set_catalog("layout", std::string(R"({"kind":"layout"})")); }, "KHO_BAD"},
           {"index part one bit off",
            [&] {
              publish("v3", {{"c/1.json", "{}"}, {"e/new.json", "{}"}}, {one});
              ByteString part = testsupport::bundle({{"c/1.json", "{}"}, {"e/new.json", "{}"}});
              // The flipped bit leaves the size as listed, so the digest has to find it.
              part[part.size() / 2] ^= 1;
              v.set_index("layout", part);
            },
            "KHO_STALE"},
           {"index record leaving the folder",
            [&] {
              // Size and digest are right here, so the part passes as the listed one and is
              // refused for the name in it: KHO_BAD and not KHO_STALE.
              publish("v3", {{"../x", "{}"}}, {one});
            },
            "KHO_BAD"},
       }) {
    c.arrange();
    // Cleared for each case, so the count checked after the loop is that of the last one.
    v.clear_counts();
    EXPECT_EQ(kho::kho_sync("layout").error(), c.error) << c.what;
    EXPECT_EQ(read_text(s.root / "layout" / "catalog.json"), before) << c.what;
    EXPECT_EQ(kho::load("layout")->catalog().version, "v1") << c.what;
    // The record e/new.json is good in itself, but nothing of a refused part may reach the folder.
    EXPECT_FALSE(fs::exists(s.idx("layout") / "e")) << c.what;
    EXPECT_FALSE(fs::exists(s.root / "layout" / "x")) << c.what;
  }
  EXPECT_EQ(v.count("catalog"), 1u);  // the last case: no retry of a refused part
  EXPECT_NE(log_text(s).find("kho_sync layout LỖI NO_KIND"), std::string::npos);
}

TEST_F(Sync, ServerTextsReachTheLogWithoutControlCharacters) {
  v.script("catalog", {Fault::answer(400, R"({"reason":"BAD\nkho_sync layout ok v=forged\u0007"})")});
  auto r = kho::kho_sync("layout");
  EXPECT_EQ(r.error(), "BAD\nkho_sync layout ok v=forged\a");  // the caller gets it unchanged
  const std::string log = log_text(s);
  // Both control characters become spaces, the bell being the one at the end. The forged text
  // stays inside the error's own line and cannot pass for a success line.
  EXPECT_NE(log.find("kho_sync layout LỖI BAD kho_sync layout ok v=forged "), std::string::npos) << log;
  EXPECT_EQ(log.find("\nkho_sync layout ok v=forged"), std::string::npos);
}

TEST_F(Sync, NoAccountIsOfflineAtOnce) {
  // This store takes over from the fixture's and has no account.
  Store offline(false);
  EXPECT_EQ(kho::kho_sync("layout").error(), "OFFLINE");
  // The kind is checked before the account: an unknown one is a bad request even where a known one
  // would be OFFLINE.
  EXPECT_EQ(kho::kho_sync("fonts").error(), "BAD_REQUEST");
}

TEST_F(Sync, PruneDropsPackagesOfItemsNoLongerListed) {
  auto two = item("c", "2", "o2", {{"c/2.json", "{}"}});
  publish("v1", {{"c/1.json", "{}"}}, {one, two});
  ASSERT_TRUE(kho::kho_sync("layout"));
  // Packages are fetched on reading, so both items are read first; otherwise there would be no
  // package for the prune to remove.
  ASSERT_TRUE(kho::read_rel("layout", "c/1.json"));
  ASSERT_TRUE(kho::read_rel("layout", "c/2.json"));
  EXPECT_TRUE(fs::exists(s.root / "layout" / "i" / "o2.vri"));
  publish("v2", {{"c/1.json", "{}"}}, {one});
  ASSERT_TRUE(kho::kho_sync("layout"));
  EXPECT_FALSE(fs::exists(s.root / "layout" / "i" / "o2.vri"));
  EXPECT_TRUE(fs::exists(s.root / "layout" / "i" / "o1.vri"));
  // The dropped item must leave memory as well as the disk, or its files could still be answered
  // from there. The item still listed stays in both.
  EXPECT_FALSE(kho::ram_get("o2"));
  EXPECT_TRUE(kho::ram_get("o1"));
}

TEST(SyncHttps, TheRealRoadWithATestCa) {
  testsupport::TestCa ca;
  testsupport::TestDataDir data;
  testsupport::VendorServer v(ca, "kho.vendor.test");
  Overrides net{account::ClientOverrides{v.network(), 5000ms, 2000ms}};
  ASSERT_TRUE(account::account_set(v.base(), v.token));
  // The store takes its access from the account module, so the address and token set above are the
  // ones the sync uses.
  kho::reset_for_tests(data.path() / "kho3", [] { return account::access(); });
  v.publish("typo", "v7", {item("tet", "p", "t1", {{"tet/p.typo.json", "{}"}})});
  auto r = kho::kho_sync("typo");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "v7");
  // Reading the item sends a second kind of request over the same TLS connection settings, after
  // the catalogue.
  EXPECT_TRUE(kho::read_rel("typo", "tet/p.typo.json"));
  // Makes sure that the test ran over https under the certificate's host name and not over plain
  // loopback http.
  EXPECT_TRUE(v.base().starts_with("https://kho.vendor.test:"));
}

}  // namespace
