// The latest-version document's rules, the installer download against a
// loopback update server with scripted faults, the cancel and the
// hand-over to the desktop's installer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/update_server.hpp"
#include "update/update.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testsupport::UpdateServer;

const std::string kSha(64, 'a');

UpdateServer::Answer A(int status, std::string body, int stall_ms = 0, bool drop = false, std::string location = "") {
  UpdateServer::Answer a;
  a.status = status;
  a.body = std::move(body);
  a.stall = std::chrono::milliseconds(stall_ms);
  a.drop = drop;
  a.location = std::move(location);
  return a;
}

json entry(json fields) {
  json e = {{"version", "0.170.1"}, {"name", "velmar_0.170.1_amd64.deb"}, {"size", 10}, {"sha256", kSha}};
  for (auto& [k, v] : fields.items()) {
    if (v.is_null() && k != "notes") e.erase(k);
    else e[k] = v;
  }
  return e;
}

struct DocCase {
  const char* what;
  json doc;
  bool ok;
};

class ParseLatest : public ::testing::TestWithParam<DocCase> {};

TEST_P(ParseLatest, RulesOfTheEntry) {
  const auto& c = GetParam();
  EXPECT_EQ(update::parse_latest(c.doc, "linux").has_value(), c.ok) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLatest,
    ::testing::Values(
        DocCase{"plain entry", {{"linux", entry({})}}, true},
        DocCase{"the mac entry is not this platform's", {{"mac", entry({})}}, false},
        DocCase{"version with blanks around", {{"linux", entry({{"version", " 0.170.1\t"}})}}, true},
        DocCase{"version of 21 characters", {{"linux", entry({{"version", "1.2.3.4.5.6.7.8.9.0.1"}})}}, false},
        DocCase{"version with a letter", {{"linux", entry({{"version", "0.170a"}})}}, false},
        DocCase{"version of dots only", {{"linux", entry({{"version", ".."}})}}, false},
        DocCase{"version with an empty group", {{"linux", entry({{"version", "0..1"}})}}, false},
        DocCase{"size 0", {{"linux", entry({{"size", 0}})}}, false},
        DocCase{"size negative", {{"linux", entry({{"size", -5}})}}, false},
        DocCase{"size 1e9", {{"linux", entry({{"size", 1000000000}})}}, true},
        DocCase{"size 1e9 + 1", {{"linux", entry({{"size", 1000000001}})}}, false},
        DocCase{"size with a fraction", {{"linux", entry({{"size", 10.5}})}}, false},
        DocCase{"digest in upper case", {{"linux", entry({{"sha256", std::string(64, 'F')}})}}, true},
        DocCase{"digest of 63", {{"linux", entry({{"sha256", std::string(63, 'a')}})}}, false},
        DocCase{"digest of 65", {{"linux", entry({{"sha256", std::string(65, 'a')}})}}, false},
        DocCase{"digest with g", {{"linux", entry({{"sha256", std::string(63, 'a') + "g"}})}}, false},
        DocCase{"name with ..", {{"linux", entry({{"name", "a..b.deb"}})}}, false},
        DocCase{"name with a slash", {{"linux", entry({{"name", "x/a.deb"}})}}, false},
        DocCase{"name with a letter outside ASCII", {{"linux", entry({{"name", "bản.deb"}})}}, false},
        DocCase{"name internal", {{"linux", entry({{"name", "app-INTERNAL.deb"}})}}, false},
        DocCase{"name noi-bo", {{"linux", entry({{"name", "Noi-Bo.deb"}})}}, false},
        DocCase{"a disk image is not this platform's", {{"linux", entry({{"name", "a.dmg"}})}}, false},
        DocCase{"name of 121 bytes", {{"linux", entry({{"name", std::string(117, 'a') + ".deb"}})}}, false},
        DocCase{"name of 120 bytes", {{"linux", entry({{"name", std::string(116, 'a') + ".deb"}})}}, true},
        DocCase{"name .deb alone", {{"linux", entry({{"name", ".deb"}})}}, true},
        DocCase{"missing size", {{"linux", entry({{"size", nullptr}})}}, false},
        DocCase{"not an object", json::array(), false}));

TEST(ParseLatest, NotesComeFromTheEntryFirstAndAreCut) {
  auto with_top = [](json e) { return json{{"linux", e}, {"notes", "top"}}; };
  EXPECT_EQ(update::parse_latest(with_top(entry({})), "linux")->notes, "top");
  EXPECT_EQ(update::parse_latest(with_top(entry({{"notes", nullptr}})), "linux")->notes, std::nullopt);
  EXPECT_EQ(update::parse_latest(with_top(entry({{"notes", "  \n "}})), "linux")->notes, std::nullopt);
  std::string long_notes;
  for (int i = 0; i < 2500; ++i) long_notes += "ư";
  auto info = update::parse_latest(json{{"linux", entry({{"notes", long_notes}})}}, "linux");
  ASSERT_TRUE(info);
  EXPECT_EQ(base::utf8_to_u32(*info->notes).size(), 2000u);
  nlohmann::ordered_json j = *update::parse_latest(json{{"linux", entry({{"sha256", std::string(64, 'A')}})}}, "linux");
  EXPECT_EQ(j.dump(), R"({"version":"0.170.1","name":"velmar_0.170.1_amd64.deb","size":10,"sha256":")" +
                          kSha + R"(","notes":null})");
}

TEST(UpdateBase, LoopbackTestAddressesOnly) {
  struct Case {
    const char* title;
    const char* value;
    bool used;
  };
  const Case cases[] = {
      {"[t]", "  http://127.0.0.1:8123// ", true},
      {"[t]", "http://localhost:8123", true},
      {"[t]", "http://127.0.0.1", false},
      {"[t]", "https://127.0.0.1:8123", false},
      {"[t]", "http://127.0.0.1:8123@evil.example", false},
      {"[t]", "http://user@127.0.0.1:8123", false},
      {"[t]", "http://127.0.0.1.evil.example:8123", false},
      {"t[", "http://127.0.0.1:8123", false},
  };
  for (const auto& c : cases) {
    testsupport::EnvGuard env;
    env.set("VELMAR_TEST_TITLE", c.title);
    env.set("VELMAR_TEST_UPDATE_BASE", c.value);
    const std::string b = update::base();
    if (c.used) EXPECT_EQ(b.rfind("http://", 0), 0u) << c.value << " -> " << b;
    else EXPECT_EQ(b, update::kServer) << c.value;
  }
  testsupport::EnvGuard env;
  env.set("VELMAR_TEST_TITLE", "[t]");
  env.set("VELMAR_TEST_UPDATE_BASE", " http://127.0.0.1:8123// ");
  EXPECT_EQ(update::base(), "http://127.0.0.1:8123");
}

// ------------------------------------------------------------ download

std::string installer_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(char('a' + i % 23));
  return s;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.env.set("VELMAR_TEST_UPDATE_BASE", server_.base());
    update::set_idle_timeout_for_tests(std::chrono::milliseconds(1500));
    runtime::set_channel_transport([this](std::uint64_t, std::string j) {
      std::lock_guard lk(mu_);
      records_.push_back(json::parse(j));
    });
  }
  void TearDown() override {
    runtime::set_channel_transport({});
    update::set_idle_timeout_for_tests(std::chrono::milliseconds(30000));
  }

  update::LatestInfo info_for(const std::string& bytes, const std::string& version = "0.170.1") {
    update::LatestInfo i;
    i.version = version;
    i.name = "velmar_" + version + "_amd64.deb";
    i.size = bytes.size();
    i.sha256 = base::sha256_hex(bytes);
    return i;
  }
  fs::path dir() const { return env_.path() / "updates"; }
  std::vector<json> records() {
    std::lock_guard lk(mu_);
    return records_;
  }

  testsupport::TestDataDir env_;
  UpdateServer server_;
  std::mutex mu_;
  std::vector<json> records_;
  runtime::Channel ch_{7};
};

TEST_F(Download, KeepsAMatchingFileAndCleansTheFolder) {
  const std::string bytes = installer_bytes(300000);
  server_.set("/linux/0.170.1", A(200, bytes));
  fs::create_directories(dir() / "sub");
  std::ofstream(dir() / "velmar_0.169.0_amd64.deb") << "old";
  std::ofstream(dir() / "other.deb.part") << "stale";
  auto r = update::update_download(info_for(bytes), ch_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (dir() / "velmar_0.170.1_amd64.deb").string());
  EXPECT_EQ(base::sha256_file(*r), base::sha256_hex(bytes));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"sub", "velmar_0.170.1_amd64.deb"}));
  auto recs = records();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.back(), (json{{"done", 300000}, {"total", 300000}}));

  // A second download finds the file complete and asks nothing.
  auto again = update::update_download(info_for(bytes), ch_);
  ASSERT_TRUE(again);
  EXPECT_EQ(server_.count("/linux/0.170.1"), 1u);
}

TEST_F(Download, FailuresLeaveNothingUnderTheInstallersName) {
  const std::string bytes = installer_bytes(5000);
  struct Case {
    const char* what;
    UpdateServer::Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {"not found", A(404, "no"), "Máy chủ tải về trả lỗi 404."},
      {"other bytes of the same size", A(200, installer_bytes(4999) + "!"),
       "File tải về không khớp (cỡ / mã kiểm tra) — đã huỷ, thử lại sau."},
      {"exactly size + 1024", A(200, bytes + std::string(1024, 'x')),
       "File tải về không khớp (cỡ / mã kiểm tra) — đã huỷ, thử lại sau."},
      {"one byte more", A(200, bytes + std::string(1025, 'x')), "File tải về lớn hơn khai báo — đã huỷ."},
      {"connection dropped half way", A(200, bytes, 0, true), "Mất kết nối khi đang tải — thử lại sau."},
      {"stalled past the idle time-out", A(200, bytes, 4000),
       "Mất kết nối khi đang tải — thử lại sau."},
      {"redirect to a plain http host", A(302, "", 0, false, "http://127.0.0.2:1/x"), "Máy chủ tải về trả lỗi 302."},
  };
  for (const auto& c : cases) {
    server_.set("/linux/0.170.1", c.answer);
    auto r = update::update_download(info_for(bytes), ch_);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(fs::exists(dir() / "velmar_0.170.1_amd64.deb")) << c.what;
    for (const auto& e : fs::directory_iterator(dir()))
      EXPECT_FALSE(e.path().native().ends_with(".part")) << c.what << ": " << e.path();
  }
}

// A download's part carries the system's marker while it is under way; a
// part a killed process left is removed at the next start, and the part
// another running window is downloading stays.
TEST_F(Download, AKilledDownloadsPartIsSweptAtStart) {
  const std::string bytes = installer_bytes(200000);
  server_.set("/linux/0.170.1", A(200, bytes, 20000));
  update::set_idle_timeout_for_tests(std::chrono::milliseconds(60000));
  std::optional<long> owner;
  std::thread watcher([&] {
    for (int i = 0; i < 4000 && !owner; ++i) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir(), ec))
        if (e.path().native().ends_with(".part")) owner = base::temp_owner(e.path().filename().native());
      if (!owner) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    update::update_cancel();
  });
  EXPECT_EQ(update::update_download(info_for(bytes), ch_).error(), "CANCELLED");
  watcher.join();
  EXPECT_EQ(owner, ::getpid());

  const fs::path killed = dir() / (".velmar_0.170.1_amd64.deb.velmar." + std::to_string(testsupport::dead_pid()) + "-0.part");
  const fs::path running = dir() / ".velmar_0.170.1_amd64.deb.velmar.1-0.part";  // process 1 always runs
  std::ofstream(killed) << "half an installer";
  std::ofstream(running) << "another window's download";
  testsupport::make_old(killed);
  testsupport::make_old(running);
  update::sweep_leftovers();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
}

TEST_F(Download, NoServerMeansNoNetworkText) {
  env_.env.set("VELMAR_TEST_UPDATE_BASE", "http://127.0.0.1:1");
  auto r = update::update_download(info_for("x"), ch_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không tải được bản mới — kiểm tra mạng rồi thử lại.");
}

TEST_F(Download, ARecordFromThePageIsCheckedAgain) {
  auto good = info_for("abc");
  std::vector<update::LatestInfo> bad(6, good);
  bad[0].name = "../../x.deb";
  bad[1].name = "x.sh";
  bad[2].version = "..";
  bad[3].size = 0;
  bad[4].size = 1000000001;
  bad[5].sha256 = std::string(64, 'z');
  for (const auto& b : bad) {
    auto r = update::update_download(b, ch_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Thông tin bản mới không hợp lệ.");
  }
  EXPECT_EQ(server_.count("/linux/0.170.1"), 0u);
  // Through the command: a missing field is the shell's argument error.
  auto c = testsupport::call_command("update_download", {{"info", {{"version", "1"}}}, {"onEvent", {{"__channel", 1}}}});
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("invalid args `info` for command `update_download`"), std::string::npos) << c.error();
}

TEST_F(Download, ACancelStopsAStalledReadWithinASecond) {
  const std::string bytes = installer_bytes(200000);
  server_.set("/linux/0.170.1", A(200, bytes, 20000));
  update::set_idle_timeout_for_tests(std::chrono::milliseconds(60000));
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    update::update_cancel();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = update::update_download(info_for(bytes), ch_);
  const auto waited = std::chrono::steady_clock::now() - t0;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "CANCELLED");
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(dir() / "velmar_0.170.1_amd64.deb.part"));

  // A cancel while nothing runs does not stop the next download.
  update::update_cancel();
  server_.set("/linux/0.170.1", A(200, bytes));
  EXPECT_TRUE(update::update_download(info_for(bytes), ch_));
}

TEST_F(Download, APlantedLinkIsNeitherFollowedNorReused) {
  const std::string bytes = installer_bytes(1000);
  fs::create_directories(dir());
  const fs::path outside = env_.path() / "outside.txt";
  std::ofstream(outside) << bytes;  // a link to a file with the right digest
  fs::create_symlink(outside, dir() / "velmar_0.170.1_amd64.deb");
  fs::create_symlink(outside, dir() / "velmar_0.170.1_amd64.deb.part");
  server_.set("/linux/0.170.1", A(200, bytes));
  auto r = update::update_download(info_for(bytes), ch_);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(server_.count("/linux/0.170.1"), 1u);
  EXPECT_FALSE(fs::is_symlink(*r));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

TEST(LatestInfo, A404WithAGoodDocumentStillOffers) {
  testsupport::TestDataDir env;
  UpdateServer server;
  env.env.set("VELMAR_TEST_UPDATE_BASE", server.base());
  server.set("/latest.json", A(404, json{{"linux", entry({})}}.dump()));
  auto info = update::latest_installer_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "0.170.1");
  server.set("/latest.json", A(200, "not json"));
  EXPECT_FALSE(update::latest_installer_info());
}

// ------------------------------------------------------------ install

class Install : public ::testing::Test {
 protected:
  fs::path put(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "pkg";
    return p;
  }
  testsupport::TestDataDir env_;
};

TEST_F(Install, OnlyARegularFileOfTheUpdateFolderWithAnInstallerName) {
  auto dir = update::updates_dir();
  ASSERT_TRUE(dir);
  const std::string kRefused = "Không tìm thấy bản cài đã tải.";
  const fs::path good = put(*dir / "velmar_1.0_amd64.deb");
  fs::create_directories(*dir / "folder.deb");
  put(*dir / "app-internal.deb");
  put(env_.path() / "elsewhere" / "velmar_1.0_amd64.deb");
  put(*dir / "sub" / "velmar_1.0_amd64.deb");
  fs::create_symlink(good, *dir / "link.deb");
  for (const fs::path& p : {*dir / "folder.deb", *dir / "app-internal.deb", env_.path() / "elsewhere" / "velmar_1.0_amd64.deb",
                            *dir / "sub" / "velmar_1.0_amd64.deb", *dir / "link.deb", *dir / "missing.deb", fs::path("velmar_1.0_amd64.deb")}) {
    auto r = update::update_install(p.string());
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), kRefused) << p;
  }
  // In test mode nothing starts; one log line tells what would have.
  EXPECT_TRUE(update::update_install(good.string()));
  std::ifstream log(env_.path() / "logs" / "app.log");
  std::string all(std::istreambuf_iterator<char>(log), {});
  EXPECT_NE(all.find("update_install THỬ (không chạy bộ cài): " + good.string()), std::string::npos);
}

TEST(InstallOutsideTestMode, HandsThePackageToTheDesktopOpener) {
  testsupport::TempDir t;
  testsupport::EnvGuard env;
  env.unset("VELMAR_TEST_TITLE");
  env.set("XDG_DATA_HOME", (t.path() / "data").string());
  const fs::path bin = t.path() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream s(bin / "xdg-open");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\"\n/bin/mv \"$0.part\" \"$0.args\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  env.set("PATH", bin.string());
  auto dir = update::updates_dir();
  ASSERT_TRUE(dir);
  const fs::path pkg = *dir / "velmar_1.0_amd64.deb";
  std::ofstream(pkg) << "pkg";
  ASSERT_TRUE(update::update_install(pkg.string()));
  for (int i = 0; i < 500 && !fs::exists(bin / "xdg-open.args"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream args(bin / "xdg-open.args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, pkg.string());
  env.set("PATH", (t.path() / "none").string());
  auto r = update::update_install(pkg.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Không mở được bản cài: ", 0), 0u) << r.error();
}

}  // namespace
