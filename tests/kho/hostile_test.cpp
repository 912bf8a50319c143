// The store against a broken or hostile vendor server: one meaning for
// every server path, failures never answered as success, what the
// catalogue format accepts is accepted.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"

namespace {

using namespace khotest;
using testsupport::Fault;
using testsupport::read_text;

// A store and the vendor server it talks to.
struct Site {
  Store s;
  testsupport::VendorServer& v = *s.server;

  // A layout catalogue whose index part holds `files` (listed as `listed`
  // names them; the records keep their own names).
  void publish(const std::vector<std::pair<std::string, ByteString>>& records,
               const std::vector<std::pair<std::string, ByteString>>& listed, const std::vector<FixtureItem>& items,
               const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) {
    const ByteString part = testsupport::bundle(records);
    auto c = testsupport::catalog_json("layout", "v1", items, extra);
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& [p, d] : listed) files.push_back({{"path", p}, {"size", d.size()}, {"sha256", testsupport::sha256_hex(d)}});
    c["index"] = {{"size", part.size()}, {"sha256", testsupport::sha256_hex(part)}, {"files", files}};
    v.set_catalog("layout", c);
    v.set_index("layout", part);
    for (const auto& it : items) v.set_item(it.obj, it.package(), it.ph);
  }
};

struct Hostile : ::testing::Test, Site {};

// A backslash in a server path is a separator: the file it names is the
// one of the "/" form, wherever the path is listed or written.
TEST_F(Hostile, ABackslashNamesTheSameFileEverywhere) {
  struct Case {
    const char* what;
    std::string record, listed;  // index record name, catalogue path
  };
  const Case cases[] = {
      {"record and listing with a backslash", "c\\1.thumb.jpg", "c\\1.thumb.jpg"},
      {"record with a backslash, listing with a slash", "c\\1.thumb.jpg", "c/1.thumb.jpg"},
      {"record with a slash, listing with a backslash", "c/1.thumb.jpg", "c\\1.thumb.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto one = item("c", "1", "o1", {{"c\\1.bg.jpg", "bg"}});
    publish({{c.record, "t"}}, {{c.listed, "t"}}, {one});
    auto r = kho::kho_sync("layout");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(s.idx("layout") / "c" / "1.thumb.jpg"), "t") << "written, then kept";
    EXPECT_FALSE(fs::exists(s.idx("layout") / "c\\1.thumb.jpg"));
    ASSERT_TRUE(kho::kho_sync("layout"));
    EXPECT_EQ(read_text(s.idx("layout") / "c" / "1.thumb.jpg"), "t") << "a second sync keeps it";
    // The item file listed with a backslash is reached by its virtual path.
    auto full = kho::read_path(s.idx_text("layout", "c/1.bg.jpg"));
    ASSERT_TRUE(full) << full.error().text;
    EXPECT_EQ(text_of(*full), "bg");
    fs::remove_all(s.root);
    kho::reset_for_tests(s.root, [this]() -> std::expected<account::Access, std::string> {
      return account::Access{v.base(), v.token};
    });
  }
}


// A sync that cannot make the kind usable says why, and a part that fails
// is refused before anything of it is written.
TEST(HostileSync, FailuresAreReportedAndLeaveNothingHalfWritten) {
  const std::string obj = "0123456789abcdef01234567";
  struct Case {
    const char* what;
    std::function<void(Site&)> arrange;
    std::string error;
  };
  auto listed_pack = [&](Site& h, const ByteString& pack) {
    h.v.set_preview(obj, pack);
    nlohmann::ordered_json previews;
    previews["c"] = {{"obj", obj}, {"size", pack.size()}, {"sha256", testsupport::sha256_hex(pack)}};
    h.v.publish("layout", "v1", {item("c", "1", "o1", {{"c/1.json", "{}"}})}, {{"previews2", previews}});
  };
  const Case cases[] = {
      {"first sync, the only pack is not a bundle", [&](Site& h) { listed_pack(h, "not a bundle"); }, "KHO_BAD"},
      {"first sync, the pack request fails",
       [&](Site& h) {
         listed_pack(h, testsupport::bundle({{"c/1.thumb.jpg", "t"}}));
         h.v.script("preview", {Fault::answer(500, "{}"), Fault::answer(500, "{}"), Fault::answer(500, "{}")});
       },
       "SERVER_ERROR"},
      {"index part whose second record leaves the folder",
       [](Site& h) { h.publish({{"c/1.thumb.jpg", "t"}, {"../x", "x"}}, {}, {}); }, "KHO_BAD"},
      {"index part whose second record has another digest",
       [](Site& h) { h.publish({{"c/1.thumb.jpg", "t"}, {"c/2.thumb.jpg", "new"}}, {{"c/2.thumb.jpg", "old"}}, {}); },
       "KHO_BAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Site h;
    c.arrange(h);
    auto r = kho::kho_sync("layout");
    ASSERT_FALSE(r) << "answered ok";
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(h.s.root / "layout" / "catalog.json"));
    EXPECT_FALSE(fs::exists(h.s.idx("layout") / "c" / "1.thumb.jpg")) << "a file of a refused part";
    auto local = kho::kho_local("layout");
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->ready);
  }
}

// A package of another length than the catalogue lists is stale: one sync,
// one retry, then the code; never cached to be fetched again.
TEST_F(Hostile, APackageOfAnotherSizeIsStale) {
  auto one = item("c", "1", "o1", {{"c/1.bg.jpg", "bg"}});
  publish({{"c/1.thumb.jpg", "t"}}, {}, {one});
  ASSERT_TRUE(kho::kho_sync("layout"));
  const ByteString longer = testsupport::bundle({{"c/1.bg.jpg", "bg"}, {"c/pad.bin", std::string(100, 'p')}});
  const ByteString shorter = testsupport::bundle({});
  for (const ByteString& served : {shorter, longer}) {
    v.set_item("o1", served, one.ph);
    v.clear_counts();
    auto r = kho::read_rel("layout", "c/1.bg.jpg");
    ASSERT_FALSE(r) << "a package the catalogue does not list was taken";
    EXPECT_EQ(r.error(), "KHO_STALE");
    EXPECT_EQ(v.count("catalog"), 1u);
    EXPECT_EQ(v.count("item"), 2u);
    EXPECT_FALSE(fs::exists(s.root / "layout" / "i" / "o1.vri"));
  }
}

// A package inflates only to what its catalogue entry lists: a small
// package that would inflate far past its listed files is refused while it
// inflates, and nothing of it is cached.
TEST_F(Hostile, APackageInflatesOnlyToWhatItsEntryLists) {
  auto one = item("c", "1", "o1", {{"c/1.bg.jpg", "bg"}});
  publish({{"c/1.thumb.jpg", "t"}}, {}, {one});
  // Served in place of the listed package, with the entry's size and
  // digest made to match it: only the inflated size gives it away.
  const ByteString bomb = testsupport::bundle({{"c/1.bg.jpg", "bg"}, {"c/pad.bin", std::string(8u << 20, '\0')}});
  auto rec = one.record();
  rec["size"] = bomb.size();
  rec["sha256"] = testsupport::sha256_hex(bomb);
  auto c = testsupport::catalog_json("layout", "v1", {one});
  c["items"][0] = rec;
  v.set_catalog("layout", c);
  v.set_item("o1", bomb, one.ph);
  ASSERT_TRUE(kho::kho_sync("layout"));
  auto r = kho::read_rel("layout", "c/1.bg.jpg");
  ASSERT_FALSE(r) << "a package inflating past its listed files was taken";
  EXPECT_EQ(r.error(), "KHO_BAD");
  EXPECT_FALSE(fs::exists(s.root / "layout" / "i" / "o1.vri"));
  EXPECT_LT(bomb.size(), 64u << 10) << "the fixture is a small package";
}

// A catalogue that drips past the request's one deadline is a time-out
// after one request; replies cut short are the server's error.
TEST_F(Hostile, RepliesThatDripOrBreakSayWhatHappened) {
  Overrides net{account::ClientOverrides{{}, std::chrono::milliseconds(600), std::nullopt}};
  publish({{"c/1.thumb.jpg", "t"}}, {}, {});
  struct Case {
    const char* what;
    std::vector<Fault> faults;
    std::string error;
    std::size_t requests;
  };
  const Case cases[] = {
      {"dripped past the deadline", {Fault::stall(std::chrono::seconds(3)), Fault::stall(std::chrono::seconds(3))},
       "TIMEOUT", 1},
      {"cut short three times", {Fault::drop(), Fault::drop(), Fault::drop()}, "SERVER_ERROR", 3},
  };
  for (const auto& c : cases) {
    v.script("catalog", c.faults);
    v.clear_counts();
    auto r = kho::kho_sync("layout");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(v.count("catalog"), c.requests) << c.what;
    v.script("catalog", {});
  }
}

}  // namespace
