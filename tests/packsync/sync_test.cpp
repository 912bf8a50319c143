// Pack sync: manifest reading, the pack folder rules, the vendor sync
// against the loopback pack server and the release-page sync against
// loopback HTTPS hosts, with scripted faults.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "account/account.hpp"
#include "base/http.hpp"
#include "packsync/packsync.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/https_server.hpp"
#include "support/vendor_server.hpp"
#include "support/child.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::bundle;
using testsupport::Fault;
using testsupport::sha256_hex;

// ------------------------------------------------------------ manifests

struct ManifestCase {
  const char* what;
  std::string text;
  std::string error;  // a part of the reader's description; empty: reads
};

class ReadManifest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ReadManifest, StrictRules) {
  const auto& c = GetParam();
  auto r = packsync::read_manifest_v2(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(r) << c.what << ": " << r.error();
  } else {
    ASSERT_FALSE(r) << c.what;
    // The description also holds details such as the position, so only a part of it is looked for.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
}

// Values are not converted, so 3 is no version, and key names count letter case. Blank space may
// follow the object, but a comma may not. An unknown key is skipped whatever it holds, while a
// known key given twice is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadManifest,
    ::testing::Values(
        ManifestCase{"minimal", R"({"kind":"layout","version":"3","files":[]})", ""},
        ManifestCase{"trailing blank lines", "{\"kind\":\"l\",\"version\":\"3\",\"files\":[]}\n\r\n\t ", ""},
        ManifestCase{"version as a number", R"({"kind":"l","version":3,"files":[]})", "expected a string"},
        ManifestCase{"Kind with a capital", R"({"Kind":"l","version":"3","files":[]})", "missing field `kind`"},
        ManifestCase{"trailing comma", R"({"kind":"l","version":"3","files":[]},)", "line 1"},
        ManifestCase{"key twice", R"({"kind":"l","kind":"m","version":"3","files":[]})", "duplicate field `kind`"},
        ManifestCase{"file not an object", R"({"kind":"l","version":"3","files":[5]})", "struct FileV2"},
        ManifestCase{"bundle not an object", R"({"kind":"l","version":"3","files":[],"bundles":[1]})",
                     "struct BundleInfo"},
        ManifestCase{"manifest an array", "[]", "struct ManifestV2"},
        ManifestCase{"unknown keys skipped", R"({"kind":"l","x":[1,{}],"version":"3","files":[{"path":"a","sha256":"b","y":null}]})", ""}));

TEST(ReadManifest, VersionOneReaderSkipsBundles) {
  // "bundle" and "bundles" have the wrong type here. The version two reader knows these keys and
  // refuses the text; for the version one reader they are unknown keys and are skipped.
  const std::string v2 = R"({"kind":"l","version":"7","files":[{"path":"a","sha256":"b","bundle":5}],"bundles":"x"})";
  EXPECT_FALSE(packsync::read_manifest_v2(v2));
  auto v1 = packsync::read_manifest_v1(v2);
  ASSERT_TRUE(v1) << v1.error();
  EXPECT_EQ(v1->version, "7");
  auto no_bundle = packsync::read_manifest_v2(R"({"kind":"l","version":"7","files":[{"path":"a","sha256":"b"}]})");
  ASSERT_TRUE(no_bundle);
  // Both bundle keys are optional, and leaving them out reads as empty.
  EXPECT_EQ(no_bundle->files[0].bundle, "");
  EXPECT_TRUE(no_bundle->bundles.empty());
}

TEST(ReleaseLinks, AssetBaseAndNames) {
  testsupport::EnvGuard env;
  env.set("VELMAR_TEST_TITLE", "[t]");
  struct Case {
    const char* link;
    const char* base;  // "" : refused
  };
  // Blanks around the link and slashes at its end are dropped. The tag is the part after the first
  // /releases/tag/, up to the next slash. A download link simply loses its last component, so one
  // that ends at the tag loses the tag. Plain http passes for the loopback address but not for
  // h.example, and a user name before the host is refused.
  const Case cases[] = {
      {"  https://h.example/o/r/releases/tag/2.1//  ", "https://h.example/o/r/releases/download/2.1"},
      {"https://h.example/o/r/releases/tag/a/releases/tag/b", "https://h.example/o/r/releases/download/a"},
      {"https://h.example/o/r/releases/download/2.1/manifest.json", "https://h.example/o/r/releases/download/2.1"},
      {"https://h.example/o/r/releases/download/2.1", "https://h.example/o/r/releases/download"},
      {"http://127.0.0.1:9/o/releases/tag/1", "http://127.0.0.1:9/o/releases/download/1"},
      {"https://h.example/o/r/tags/2.1", ""},
      {"http://h.example/o/r/releases/tag/2.1", ""},
      {"https://user@h.example/o/releases/tag/2.1", ""},
  };
  for (const auto& c : cases) {
    auto r = packsync::asset_base(c.link);
    if (*c.base) {
      ASSERT_TRUE(r) << c.link;
      EXPECT_EQ(*r, c.base);
    } else {
      ASSERT_FALSE(r) << c.link;
      EXPECT_EQ(r.error(), "Link release không hợp lệ (cần dạng .../releases/tag/<tag>)");
    }
  }
  // A slash becomes two underscores, and another character outside the plain set becomes one dash.
  // The dash stands for a character, not a byte: the two accented letters take five bytes and give
  // two dashes.
  EXPECT_EQ(packsync::asset_name("layouts/Cưới 01.json"), "layouts__C--i-01.json");
  // The mapping is not reversible, and two paths can end up at one asset name.
  EXPECT_EQ(packsync::asset_name("a/b.json"), packsync::asset_name("a__b.json"));
}

// ------------------------------------------------------------ fixtures

struct PackFile {
  // The bundle is the name of the archive that carries the file; release packs leave it empty.
  std::string path, data, bundle;
};

std::string manifest_of(const std::string& kind, const std::string& version, const std::vector<PackFile>& files,
                        const std::map<std::string, std::string>& bundle_sha = {}) {
  // The JSON library sorts keys and dumps without blanks, so equal input gives equal bytes. Tests
  // rely on that when they compare a stored manifest with one built here. The file hashes come
  // from the data given, so a wrong file is made by serving other bytes.
  json m = {{"kind", kind}, {"version", version}, {"files", json::array()}, {"bundles", json::array()}};
  for (const auto& f : files) m["files"].push_back({{"path", f.path}, {"sha256", sha256_hex(f.data)}, {"bundle", f.bundle}});
  // Only bundles present in bundle_sha are listed, so by default a file can name a bundle for
  // which the manifest has no hash.
  for (const auto& [name, sha] : bundle_sha) m["bundles"].push_back({{"name", name}, {"sha256", sha}});
  return m.dump();
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  testsupport::write_text(p, text);
}

testsupport::Reply answer(int status, std::string body) {
  testsupport::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

std::string read(const fs::path& p) {
  // A file that cannot be opened reads as the empty text, so a comparison with real content fails
  // without an exception.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file and link under `dir`, with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not enter linked folders by default, so a link shows up once, as itself.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status looks at the link and not at its target; a plain status would report a link
    // to a file as a regular file.
    auto st = it->symlink_status();
    const std::string rel = it->path().lexically_relative(dir).string();
    if (fs::is_symlink(st)) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(st)) out[rel] = read(it->path());
  }
  return out;
}

// Runs the vendor sync against a loopback server with a temporary data folder. A test publishes a
// pack, calls sync() and then looks at the folder, the requests the server counted and the events
// the channel sent. The events cover the latest sync() only.
class VendorSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sync takes server and token from the stored account, so this must come before any sync.
    ASSERT_TRUE(account::account_set(server_.base(), server_.token));
    runtime::set_channel_transport([this](std::uint64_t, std::string j) {
      // The events may arrive on another thread, so the list is shared under the mutex.
      std::lock_guard lk(mu_);
      events_.push_back(j);
    });
    // The folder must be packs/ plus the kind inside the data folder; the sync refuses others. It
    // is not created here.
    dest_ = data_.path() / "packs" / "layout";
  }
  // The transport holds this, so it has to be removed before the fixture is destroyed.
  void TearDown() override { runtime::set_channel_transport({}); }

  // Publishes the pack: the manifest and one bundle per bundle name.
  void publish(const std::vector<PackFile>& files, bool list_bundles = true) {
    // Gathers the files by bundle. The map sorts the bundle names, while files keep their given
    // order inside a bundle, which fixes the bundle's bytes and so its hash.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
    for (const auto& f : files) groups[f.bundle].push_back({f.path, f.data});
    std::map<std::string, std::string> shas;
    for (const auto& [name, recs] : groups) {
      const auto b = bundle(recs);
      server_.set_answer("pack_bundle", name, b);
      shas[name] = sha256_hex(b);
    }
    // Stored after the bundles, because the manifest needs their hashes.
    server_.set_answer("pack_manifest", "layout", manifest_of("layout", "v9", files, list_bundles ? shas : decltype(shas){}));
  }
  std::expected<std::string, std::string> sync() {
    {
      // The lock ends with this block. Held during the sync, it would block the transport, which
      // takes the same mutex for each event.
      std::lock_guard lk(mu_);
      events_.clear();
    }
    return packsync::sync_pack_vendor("layout", dest_.string(), runtime::Channel(3));
  }
  std::vector<std::string> events() {
    // Returns a copy, so the caller can read it without the lock.
    std::lock_guard lk(mu_);
    return events_;
  }

  // Declared before the server, so the data folder is set up first and removed last.
  testsupport::TestDataDir data_;
  testsupport::VendorServer server_;
  fs::path dest_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(VendorSync, FetchesWhatChangedAndMirrorsTheFolder) {
  // Three files in two bundles, so counts of files and of bundles can be told apart below.
  const std::vector<PackFile> files = {{"a/one.json", "1", "b1"}, {"a/two.json", "2", "b1"}, {"three.png", "3", "b2"}};
  publish(files);
  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "layout");
  EXPECT_EQ(read(dest_ / "a" / "two.json"), "2");
  EXPECT_EQ(server_.count("pack_bundle", "b1"), 1u) << "two files of one bundle: one request";
  // The total and the file steps count bundles, here 2, and their name is the bundle's. The
  // closing event counts files, here 3.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"({"kind":"started","total":2,"version":"v9"})",
                          R"({"kind":"file","done":1,"total":2,"name":"b1"})",
                          R"({"kind":"file","done":2,"total":2,"name":"b2"})",
                          R"({"kind":"done","downloaded":3,"removed":0,"kept":0,"version":"v9","pack_kind":"layout"})"}));
  // The manifest is stored byte for byte as it was served.
  EXPECT_EQ(read(dest_ / "manifest.json"), manifest_of("layout", "v9", files, {{"b1", sha256_hex(bundle({{"a/one.json", "1"}, {"a/two.json", "2"}}))},
                                                                              {"b2", sha256_hex(bundle({{"three.png", "3"}}))}}));

  // Nothing changed: no bundle, the mirror rule still runs. Unlisted files
  // go, also one that differs from a listed one only in letter case.
  put(dest_ / "notes.txt", "x");
  // On a file system that tells case apart this is a second file next to a/one.json, and the
  // manifest does not list it.
  put(dest_ / "A" / "one.json", "x");
  put(dest_ / ".DS_Store", "x");
  put(dest_ / "a" / ".DS_Store", "x");
  server_.clear_counts();
  ASSERT_TRUE(sync());
  EXPECT_EQ(server_.count("pack_bundle"), 0u);
  EXPECT_EQ(events().front(), R"({"kind":"started","total":0,"version":"v9"})");
  // The three removed are notes.txt, A/one.json and a/.DS_Store; the three kept are the listed
  // files. The .DS_Store at the top of the pack is spared and appears in neither number, nor does
  // manifest.json.
  EXPECT_EQ(events().back(), R"({"kind":"done","downloaded":0,"removed":3,"kept":3,"version":"v9","pack_kind":"layout"})");
  EXPECT_TRUE(fs::exists(dest_ / ".DS_Store"));
  EXPECT_FALSE(fs::exists(dest_ / "A" / "one.json"));
  EXPECT_FALSE(fs::exists(dest_ / "a" / ".DS_Store"));
}

TEST_F(VendorSync, RecordsAreWrittenOnlyWhenNeededSafeAndMatching) {
  const std::vector<PackFile> files = {{"a.json", "A", "b"}, {"c.json", "C", "b"}};
  // Besides a good a.json, sent twice, the bundle has a c.json whose bytes do not match its hash,
  // a path that leads out of the folder and a file the manifest does not list. The last three must
  // be passed over without ending the sync on the spot.
  const auto b = bundle({{"a.json", "A"}, {"a.json", "A"}, {"c.json", "wrong"}, {"../x.json", "X"}, {"extra.json", "E"}});
  server_.set_answer("pack_bundle", "b", b);
  server_.set_answer("pack_manifest", "layout", manifest_of("layout", "v1", files));  // "b" not in bundles
  auto r = sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Thiếu 1 file trong gói tải về — thử lại sau") << "c.json never arrived";
  // The pack is a set: without c.json nothing of the new version goes in,
  // and its manifest is not stored. The verified a.json waits staged.
  EXPECT_FALSE(fs::exists(dest_ / "a.json"));
  EXPECT_FALSE(fs::exists(dest_ / "manifest.json"));
  // The file had the right hash, so it is kept under the stage's "new" folder, where a later sync
  // can pick it up.
  EXPECT_EQ(read(dest_ / packsync::kStageDir / "new" / "a.json"), "A");
  EXPECT_FALSE(fs::exists(dest_ / "extra.json"));
  EXPECT_FALSE(fs::exists(data_.path() / "packs" / "x.json"));
  // The closing event would tell the page that the pack is complete, so a failed sync must not
  // send it.
  for (const auto& e : events()) EXPECT_EQ(e.find("\"done\",\"downloaded\""), std::string::npos) << e;
}

// A backslash in a listed path or a record name is a separator: the file
// written is the one the mirror rule keeps, and the next sync finds it.
TEST_F(VendorSync, ABackslashPathIsOneFileForTheWriterAndTheMirror) {
  // Path as listed and as recorded: both with a backslash, then each mixed with the slash form.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\\one.json", "a\\one.json"}, {"a\\one.json", "a/one.json"}, {"a/one.json", "a\\one.json"}};
  for (const auto& [listed, record] : cases) {
    SCOPED_TRACE(listed + " / " + record);
    // Without an empty folder the second and third round would find the file of the first and
    // download nothing.
    fs::remove_all(dest_);
    const auto b = bundle({{record, "1"}});
    server_.set_answer("pack_bundle", "b", b);
    server_.set_answer("pack_manifest", "layout",
                       manifest_of("layout", "v1", {{listed, "1", "b"}}, {{"b", sha256_hex(b)}}));
    auto r = sync();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(events().back(),
              R"({"kind":"done","downloaded":1,"removed":0,"kept":0,"version":"v1","pack_kind":"layout"})");
    EXPECT_EQ(read(dest_ / "a" / "one.json"), "1");
    server_.clear_counts();
    ASSERT_TRUE(sync());
    // If writer and mirror disagreed on the name, the file would be removed as unlisted, or
    // fetched anew each time.
    EXPECT_EQ(server_.count("pack_bundle"), 0u) << "the file is current";
    EXPECT_EQ(events().back(),
              R"({"kind":"done","downloaded":0,"removed":0,"kept":1,"version":"v1","pack_kind":"layout"})");
  }
}

TEST_F(VendorSync, FailuresStopAndKeepWhatWasWritten) {
  std::vector<PackFile> files = {{"1.json", "1", "b1"}, {"2.json", "2", "b2"}, {"3.json", "3", "b3"}};
  publish(files);
  // A marker, not a readable manifest: it must survive every failure below, since the manifest is
  // replaced only by a sync that succeeds.
  put(dest_ / "manifest.json", "old");
  struct Case {
    const char* what;
    const char* route;
    std::vector<Fault> faults;
    std::string error;
  };
  // A 429, a 5xx and a dropped connection are tried three times, so three faults use up the
  // attempts. The 404 has one fault and must fail at once, or the second request would get the
  // normal answer. The error text is the reply's "error" if that is a string, and SERVER_ERROR
  // otherwise, so {"error":5} gives the latter. Redirects are not followed.
  const Case cases[] = {
      {"404 with an error", "pack_manifest", {Fault::answer(404, R"({"error":"NOT_FOUND"})")}, "NOT_FOUND"},
      {"429 three times", "pack_manifest",
       {Fault::answer(429, R"({"error":"RATE_LIMIT"})"), Fault::answer(429, R"({"error":"RATE_LIMIT"})"),
        Fault::answer(429, R"({"error":"RATE_LIMIT"})")},
       "RATE_LIMIT"},
      {"503 page then two drops", "pack_manifest",
       {Fault::answer(503, "<html>"), Fault::drop(), Fault::drop()}, "SERVER_ERROR"},
      {"500 with a number", "pack_manifest",
       {Fault::answer(500, R"({"error":5})"), Fault::answer(500, "{}"), Fault::answer(500, "{}")}, "SERVER_ERROR"},
      {"empty manifest", "pack_manifest", {Fault::answer(200, "")}, "manifest.json hỏng: "},
      {"redirect elsewhere", "pack_manifest",
       {Fault::redirect("http://127.0.0.1:1/x"), Fault::redirect("http://127.0.0.1:1/x"), Fault::redirect("http://127.0.0.1:1/x")},
       "SERVER_ERROR"},
      {"third bundle damaged", "pack_bundle", {Fault::normal(), Fault::normal(), Fault::answer(200, "garbage")},
       "Gói b3 tải về bị hỏng — thử lại"},
  };
  for (const auto& c : cases) {
    fs::remove(dest_ / "1.json");
    fs::remove(dest_ / "2.json");
    server_.script(c.route, c.faults);
    server_.clear_counts();
    auto r = sync();
    ASSERT_FALSE(r) << c.what;
    // rfind with position 0 tests for a prefix. The damaged manifest's text goes on with the
    // parser's description.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
    EXPECT_EQ(read(dest_ / "manifest.json"), "old") << c.what;
    // Faults a case did not use up would hit the next one.
    server_.script(c.route, {});
  }
  // Files of the bundles before the damaged one are kept staged, not in
  // the pack: the next sync does not fetch them again.
  EXPECT_FALSE(fs::exists(dest_ / "2.json"));
  // Refers to the last case alone, as the counts are cleared at the start of each: a damaged
  // bundle does not make the sync ask for the manifest again.
  EXPECT_EQ(server_.count("pack_manifest"), 1u);
  server_.clear_counts();
  ASSERT_TRUE(sync());
  // b2 arrived whole in the last failed sync, so its file comes from the stage and is moved into
  // the pack from there.
  EXPECT_EQ(server_.count("pack_bundle", "b2"), 0u);
  EXPECT_EQ(read(dest_ / "2.json"), "2");
  EXPECT_FALSE(fs::exists(dest_ / packsync::kStageDir)) << "the stage goes with the commit";
  put(dest_ / "manifest.json", "old");

  // An unsafe path stops the sync before anything is fetched.
  files.push_back({"../out.json", "o", "b1"});
  // One bad path condemns the whole manifest: the three good files beside it are not fetched
  // either.
  server_.set_answer("pack_manifest", "layout", manifest_of("layout", "v1", files));
  server_.clear_counts();
  auto unsafe = sync();
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(), "manifest.json có đường dẫn lạ — dừng");
  EXPECT_EQ(server_.count("pack_bundle"), 0u);
}

// A server that answered is reported as what it did: a manifest too large
// for one, a reply that drips past the request's one deadline, a reply cut
// short. None of them is "OFFLINE", and none is fetched again in vain.
TEST_F(VendorSync, BrokenRepliesSayWhatHappenedWithinOneDeadline) {
  publish({{"1.json", "1", "b1"}});
  // The blanks alone are as long as the limit, so the text is past it. It is also malformed by its
  // last comma, and the expected error shows that the size is judged before the text is parsed.
  const std::string huge = "{\"kind\":\"layout\",\"version\":\"v9\",\"files\":[]," +
                           std::string(std::size_t(packsync::kMaxManifestBytes), ' ') + "}";
  struct Case {
    const char* what;
    // Run after the normal pack is published in each round, so it only has to change what that
    // case needs.
    std::function<void()> arrange;
    std::string error;
    // How many times the manifest may be asked for. Size and deadline end the sync at the first
    // request, and a reply cut short is tried three times.
    std::size_t requests;
  };
  // The deadline case scripts two stalls, so a second attempt would stall as well and show up in
  // the count.
  const Case cases[] = {
      {"manifest past a manifest's size", [&] { server_.set_answer("pack_manifest", "layout", huge); },
       "manifest.json quá lớn", 1},
      {"manifest dripped past the deadline",
       [&] { server_.script("pack_manifest", {Fault::stall(std::chrono::seconds(30)), Fault::stall(std::chrono::seconds(30))}); },
       "TIMEOUT", 1},
      {"manifest cut short three times",
       [&] { server_.script("pack_manifest", {Fault::drop(), Fault::drop(), Fault::drop()}); }, "SERVER_ERROR", 3},
  };
  account::ClientOverrides o;
  // Long enough for a loopback answer on a loaded machine, far shorter
  // than the stall.
  o.max_total = std::chrono::milliseconds(2000);
  account::set_client_overrides(o);
  for (const auto& c : cases) {
    // Puts the normal manifest back after the case that replaced it with the huge one.
    publish({{"1.json", "1", "b1"}});
    c.arrange();
    server_.clear_counts();
    auto r = sync();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(server_.count("pack_manifest"), c.requests) << c.what;
    EXPECT_FALSE(fs::exists(dest_ / "manifest.json")) << c.what;
    server_.script("pack_manifest", {});
  }
  // The overrides are global, and a two-second limit would otherwise carry over into the tests
  // that follow.
  account::set_client_overrides({});
}

TEST_F(VendorSync, OnlyTheCoresOwnPackFolderAndNothingOutsideIt) {
  // In turn: beside the packs folder, the folder of another kind, a folder inside the right one,
  // and a relative path.
  for (const std::string& d : {(data_.path() / "elsewhere").string(), (data_.path() / "packs" / "typo").string(),
                              (data_.path() / "packs" / "layout" / "sub").string(), std::string("packs/layout")}) {
    auto r = packsync::sync_pack_vendor("layout", d, runtime::Channel(3));
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error(), "Thư mục kho không hợp lệ (chỉ dùng thư mục packs của ứng dụng)");
  }
  // The kind is checked as well, so it cannot be used to make a folder outside packs look like the
  // matching one.
  EXPECT_FALSE(packsync::sync_pack_vendor("../x", (data_.path() / "packs" / "..").string(), runtime::Channel(3)));

  // Links inside the pack folder: writes never pass through them, the
  // mirror rule never follows them, and what they point at is untouched.
  const fs::path outside = data_.path() / "outside";
  put(outside / "keep.json", "mine");
  put(outside / "sub" / "x.json", "mine too");
  fs::create_directories(dest_);
  fs::create_symlink(outside, dest_ / "linked");
  // One link to a folder and one to a file, as they take different ways: the first is met as a
  // parent while writing, the second as the target itself.
  fs::create_symlink(outside / "keep.json", dest_ / "file.json");
  const auto before = snapshot(outside);
  // linked/keep.json needs a real folder where the link stands. Folder creation refuses the link,
  // and the sync fails before it can write through it.
  publish({{"linked/keep.json", "pwned", "b"}, {"file.json", "new", "b"}, {"ok.json", "ok", "b"}});
  auto r = sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Tạo thư mục lỗi: ", 0), 0u) << r.error();
  publish({{"file.json", "new", "b"}, {"ok.json", "ok", "b"}});
  ASSERT_TRUE(sync());
  // Covers both syncs: the refused one above and this one, which had file.json to write and linked
  // to leave alone.
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_FALSE(fs::is_symlink(dest_ / "file.json"));
  // The new file took the place of the link, rather than being written into the link's target.
  EXPECT_EQ(read(dest_ / "file.json"), "new");
  EXPECT_TRUE(fs::is_symlink(dest_ / "linked")) << "links are never deleted";
}

TEST(PackSync, NoAccountIsOffline) {
  testsupport::TestDataDir data;
  // The folder is the right one for the kind, so the answer comes from the account that was not
  // set and not from the folder rule.
  auto r = packsync::sync_pack_vendor("typo", (data.path() / "packs" / "typo").string(), runtime::Channel(3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "OFFLINE");
}

// ------------------------------------------------------------ release page

class ReleaseSync : public ::testing::Test {
 protected:
  void SetUp() override {
    base::http::set_test_network(host_.network());
    // Shortens the waits, so a connection that hangs fails the test in seconds.
    packsync::set_fetch_timeouts_for_tests(std::chrono::seconds(5), std::chrono::seconds(5));
    dest_ = data_.path() / "packs" / "element";
    // These tests look at results and files only, so the events are dropped.
    runtime::set_channel_transport([](std::uint64_t, std::string) {});
  }
  void TearDown() override {
    base::http::set_test_network({});
    runtime::set_channel_transport({});
  }
  std::string link() const { return host_.url("release.test", "/o/r/releases/tag/v2"); }
  void serve(const std::string& asset, testsupport::Reply reply) {
    // The reply is copied into the handler and can be served many times. Registering an asset
    // again must replace its reply, as the test below does to go from a bad file to a good one.
    host_.route("/o/r/releases/download/v2/" + asset, [reply](const testsupport::ServedRequest&) { return reply; });
  }
  std::size_t requests_for(const std::string& asset) const {
    std::size_t n = 0;
    // Counts by full path, so requests that a redirect led to another path are not included.
    for (const auto& q : host_.requests())
      if (q.path == "/o/r/releases/download/v2/" + asset) ++n;
    return n;
  }

  testsupport::TestDataDir data_;
  testsupport::TestCa ca_;
  // Built with ca_, which therefore has to be declared above it.
  testsupport::LoopbackHttps host_{ca_, {"release.test", "cdn.test"}};
  fs::path dest_;
};

TEST_F(ReleaseSync, AssetsAreCheckedBeforeTheyAreWritten) {
  const std::vector<PackFile> files = {{"e/Hoa 1.png", "flower", ""}, {"e/b.json", "b", ""}};
  json m = {{"kind", "element"}, {"version", "2"}, {"files", json::array()}};
  // No bundle key: on a release page each file is an asset of its own.
  for (const auto& f : files) m["files"].push_back({{"path", f.path}, {"sha256", sha256_hex(f.data)}});
  serve("manifest.json", answer(200, m.dump()));
  // One asset comes from another host by a redirect.
  serve("e__Hoa-1.png", testsupport::Reply::redirect(host_.url("cdn.test", "/blob/1")));
  host_.route("/blob/1", [](const testsupport::ServedRequest&) { return answer(200, "flower"); });
  // The manifest has the hash of "b", so this reply arrives whole and fails the check. It is asked
  // for once; the count further down shows that damage is not tried again.
  serve("e__b.json", answer(200, "tampered"));
  auto bad = packsync::sync_pack(link(), dest_.string(), runtime::Channel(1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "File e/b.json tải về bị hỏng — thử lại");
  EXPECT_FALSE(fs::exists(dest_ / "e" / "Hoa 1.png")) << "nothing of a failed sync is in the pack";
  EXPECT_FALSE(fs::exists(dest_ / "e" / "b.json"));
  EXPECT_FALSE(fs::exists(dest_ / "manifest.json"));

  serve("e__b.json", answer(404, "gone"));
  auto missing = packsync::sync_pack(link(), dest_.string(), runtime::Channel(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Tải lỗi 404 Not Found — " + host_.url("release.test", "/o/r/releases/download/v2/e__b.json"));
  // Here a 404 is tried again, unlike in the vendor sync, where the first one ends it.
  EXPECT_EQ(requests_for("e__b.json"), 5u) << "one failed above, four attempts here";

  serve("e__b.json", answer(200, "b"));
  // The same link and folder now succeed, so the two failures left nothing behind that blocks a
  // later sync.
  auto ok = packsync::sync_pack(link(), dest_.string(), runtime::Channel(1));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "element");
  EXPECT_EQ(read(dest_ / "e" / "Hoa 1.png"), "flower");
  EXPECT_EQ(read(dest_ / "manifest.json"), m.dump());
  EXPECT_EQ(packsync::local_pack_version(dest_.string()), "2");
}

TEST(LocalPackVersion, MissingEmptyOrUnreadable) {
  testsupport::TestDataDir data;
  const fs::path dest = data.path() / "packs" / "typo";
  // No manifest means no pack yet, which is an empty version and not an error. A manifest that
  // exists but cannot be read is one.
  EXPECT_EQ(packsync::local_pack_version(dest.string()), "");
  put(dest / "manifest.json", R"({"kind":"typo","files":[]})");
  auto r = packsync::local_pack_version(dest.string());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("missing field `version`"), std::string::npos);
  put(dest / "manifest.json", R"({"kind":"typo","version":"5","files":[],"bundles":[]})");
  EXPECT_EQ(packsync::local_pack_version(dest.string()), "5");
  auto cmd = testsupport::call_command("local_pack_version", {{"dest", dest.string()}});
  ASSERT_TRUE(cmd);
  // The command answers with a JSON string, so the quotes belong to the expected text.
  EXPECT_EQ(cmd->dump(), "\"5\"");
}


// ------------------------------------------------------------ kill -9 at every step

// What a reader of the pack sees: every file outside the sync's own stage,
// by its bytes (manifest.json included).
std::map<std::string, std::string> pack_view(const fs::path& dest) {
  // Leaves out the stage, because files wait there while a sync is under way and are not part of
  // the pack yet.
  std::map<std::string, std::string> out;
  for (const auto& [rel, data] : snapshot(dest))
    if (!rel.starts_with(packsync::kStageDir)) out[rel] = data;
  return out;
}

// Runs only inside the children of the next test: the vendor sync, killed
// with SIGKILL at the step hook's call number VELMAR_KILL_AT (the step's
// name is written to VELMAR_KILL_STEP first).
TEST(PackSyncKilledChild, Sync) {
  const char* at = std::getenv("VELMAR_KILL_AT");
  if (!at) GTEST_SKIP() << "runs only as a child of KilledAfterAnyStepTheReaderFindsOneWholePack";
  const int kill_at = std::atoi(at);
  int calls = 0;
  packsync::set_step_hook_for_tests([&](std::string_view s) {
    // Calls are counted from 1, and the hook runs before its step, so the named step has not been
    // carried out when the process dies.
    if (++calls == kill_at) {
      // Written first, since nothing in the process runs after SIGKILL.
      testsupport::write_text(std::getenv("VELMAR_KILL_STEP"), std::string(s));
      ::kill(::getpid(), SIGKILL);
    }
  });
  runtime::set_channel_transport([](std::uint64_t, std::string) {});
  auto r = packsync::sync_pack_vendor("layout", std::getenv("VELMAR_KILL_DEST"), runtime::Channel(1));
  // Reached when kill_at is larger than the number of steps: the sync then completes, which tells
  // the parent that all steps have been tried.
  ASSERT_TRUE(r) << r.error();
}

// Spawns this test binary for one killed sync; true when it was killed.
bool killed_sync(const fs::path& dest, int at, const fs::path& step_file) {
  const auto end = testsupport::run_test_in_child(
      "PackSyncKilledChild.Sync", {"VELMAR_KILL_AT=" + std::to_string(at),
                                   "VELMAR_KILL_DEST=" + dest.string(),
                                   "VELMAR_KILL_STEP=" + step_file.string()});
  EXPECT_NE(end, testsupport::ChildEnd::Failed) << "the sync failed";
  // False ends the parent's loop. A sync that failed by itself also gives false, which is why it
  // is reported on its own above.
  return end == testsupport::ChildEnd::Killed;
}

// The sync is killed before each of its steps in turn (every file it
// stages, keeps, moves or removes). Then start-up recovers: the reader
// finds the whole old pack or, once the manifest was replaced, the whole
// new one, and nothing of the other. The next sync then leaves the new pack
// alone, without its stage.
TEST(PackSync, KilledAfterAnyStepTheReaderFindsOneWholePack) {
  testsupport::TestDataDir data;
  testsupport::VendorServer server;
  ASSERT_TRUE(account::account_set(server.base(), server.token));
  runtime::set_channel_transport([](std::uint64_t, std::string) {});
  const fs::path dest = data.path() / "packs" / "layout";
  // Bundles are published without their hashes in the manifest; the files are still checked by
  // their own.
  auto publish = [&](const std::string& version, const std::vector<PackFile>& files) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
    for (const auto& f : files) groups[f.bundle].push_back({f.path, f.data});
    for (const auto& [name, recs] : groups) server.set_answer("pack_bundle", name, bundle(recs));
    server.set_answer("pack_manifest", "layout", manifest_of("layout", version, files));
  };
  publish("v1", {{"a.json", "A1", "o"}, {"sub/b.json", "B1", "o"}, {"gone.json", "G1", "o"}, {"bg.jpg", "J1", "o"}});
  ASSERT_TRUE(packsync::sync_pack_vendor("layout", dest.string(), runtime::Channel(1)));
  const auto old_view = pack_view(dest);
  testsupport::TempDir keep;
  // Kept outside the data folder, so each round can start from the same whole v1 without fetching
  // it.
  fs::copy(dest, keep.path() / "v1", fs::copy_options::recursive);
  publish("v2", {{"a.json", "A2", "b1"}, {"sub/b.json", "B1", "b2"}, {"sub/c.json", "C2", "b1"}, {"new/d.json", "D2", "b2"},
                 {"bg.jpg", "J2", "b2"}});
  std::map<std::string, std::string> new_view = {{"a.json", "A2"},     {"sub/b.json", "B1"}, {"sub/c.json", "C2"},
                                                 {"new/d.json", "D2"}, {"bg.jpg", "J2"}};
  // The manifest is part of the view, so an old manifest beside new files, or the reverse, counts
  // as a mix and fails.
  new_view["manifest.json"] = manifest_of("layout", "v2",
                                          {{"a.json", "A2", "b1"}, {"sub/b.json", "B1", "b2"}, {"sub/c.json", "C2", "b1"},
                                           {"new/d.json", "D2", "b2"}, {"bg.jpg", "J2", "b2"}});
  ASSERT_NE(old_view, new_view);
  int kills = 0;
  bool committed = false;
  // Has no upper limit of its own: it ends with the first number that no step reaches.
  for (int at = 1;; ++at) {
    // Clears whatever the round before left, its stage included, so each kill hits an update from
    // v1 to v2.
    fs::remove_all(dest);
    fs::copy(keep.path() / "v1", dest, fs::copy_options::recursive);
    if (!killed_sync(dest, at, keep.path() / "step")) break;
    ++kills;
    const std::string step = read(keep.path() / "step");
    SCOPED_TRACE("killed before step " + std::to_string(at) + " " + step);
    // A kill before "finish" comes after the manifest was replaced. The flag is not reset, so the
    // rounds after it, killed still later, must find the new pack too.
    if (step == "finish") committed = true;
    // Start-up's part of the work: without it the pack could still be half moved when it is
    // compared.
    packsync::recover_packs();
    EXPECT_EQ(pack_view(dest), committed ? new_view : old_view) << (committed ? "not the new pack" : "not the old pack");
    EXPECT_EQ(packsync::local_pack_version(dest.string()), committed ? "v2" : "v1");

    // Run in this process and to its end, whichever side of the commit the kill fell on. Both ways
    // must lead to the same v2.
    auto next = packsync::sync_pack_vendor("layout", dest.string(), runtime::Channel(1));
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(pack_view(dest), new_view);
    EXPECT_FALSE(fs::exists(dest / packsync::kStageDir)) << "the stage of the killed sync is left";
  }
  EXPECT_TRUE(committed) << "no kill after the commit point";
  // Guards the loop itself: if the hook were no longer called, the first child would complete and
  // the test would pass without a single kill.
  EXPECT_GT(kills, 12);
  runtime::set_channel_transport({});
}

}  // namespace
