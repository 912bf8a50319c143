#include "project/project.hpp"

#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "lib/dispatch.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace fs = std::filesystem;
using lib::json;

namespace {

using testsupport::TempDir;

using testsupport::names_in;
using testsupport::read_text;
using testsupport::write_text;

lib::Result call(const std::string& name, const json& args) { return testsupport::call_command(name, args); }

}  // namespace

// ---------------------------------------------------------------- start-up file

TEST(StartupFile, PicksTheFirstExistingCandidate) {
  TempDir d;
  write_text(d / "B.ALBUM", "{}");
  write_text(d / "a.txt", "x");
  write_text(d / "a.album.backup-3", "{}");
  write_text(d / "Later.album", "{}");
  write_text(d / "album", "{}");
  fs::create_directory(d / "folder.album");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"case ignored, path kept", {d / "a.txt", d / "B.ALBUM"}, d / "B.ALBUM"},
      {"missing one skipped", {d / "missing.album", d / "a.album.backup-3"}, d / "a.album.backup-3"},
      {"first accepted wins", {d / "Later.album", d / "B.ALBUM"}, d / "Later.album"},
      {"backup marker anywhere", {d / "a.album.backup-3"}, d / "a.album.backup-3"},
      {"no extension is no candidate", {d / "album"}, std::nullopt},
      {"a folder is no file", {d / "folder.album"}, std::nullopt},
      {"other case of the same name is another file", {d / "b.album"}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(project::startup_file_in(c.args), c.want) << c.what;
}

TEST(StartupFile, SixCharacterNameIsACandidateFiveIsNot) {
  TempDir d;
  write_text(d / ".album", "{}");
  write_text(d / "album", "{}");
  fs::path before = fs::current_path();
  fs::current_path(d.path());
  auto six = project::startup_file_in({".album"});
  auto five = project::startup_file_in({"album"});
  fs::current_path(before);
  EXPECT_EQ(six, std::optional<std::string>(".album"));
  EXPECT_EQ(five, std::nullopt);
}

TEST(StartupFile, CommandAnswersFromTheArgumentsEveryTime) {
  TempDir d;
  write_text(d / "Wedding.album", "{}");
  project::set_args({"--flag", d / "Wedding.album"});
  EXPECT_EQ(call("startup_file", json::object()).value(), json(d / "Wedding.album"));
  EXPECT_EQ(call("startup_file", json::object()).value(), json(d / "Wedding.album"));
  fs::remove(d / "Wedding.album");
  EXPECT_EQ(call("startup_file", json::object()).value(), json(nullptr));  // vanished: null, no failure
  project::set_args({});
  EXPECT_EQ(call("startup_file", json::object()).value(), json(nullptr));
}

// ---------------------------------------------------------------- open

TEST(OpenProject, ReadsTheWholeTextUnparsed) {
  TempDir d;
  std::string text = "{\"version\":1,\"settings\":{\"layoutSource\":\"all\"},\"name\":\"Cưới Hà Nội\"}  not json";
  write_text(d / "a.album", text);
  auto r = project::open_project(d / "a.album");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, text);
}

TEST(OpenProject, FailuresCarryThePrefixAndTheSystemText) {
  TempDir d;
  write_text(d / "bad.album", std::string("{\"a\":\"\xC3\x28\"}"));
  write_text(d / "surrogate.album", std::string("\xED\xA0\x80"));
  write_text(d / "overlong.album", std::string("\xC0\xAF"));
  fs::create_directory(d / "dir.album");
  ASSERT_EQ(::mkfifo((d / "fifo.album").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {d / "missing.album", "Mở lỗi: No such file or directory"},
      {d / "dir.album", "Mở lỗi: Is a directory"},
      {d / "fifo.album", "Mở lỗi: not a regular file"},
      {d / "bad.album", "Mở lỗi: stream did not contain valid UTF-8"},
      {d / "surrogate.album", "Mở lỗi: stream did not contain valid UTF-8"},
      {d / "overlong.album", "Mở lỗi: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = project::open_project(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.want) << c.path;
    EXPECT_EQ(call("open_project", json{{"path", c.path}}).error(), c.want);
  }
}

// ---------------------------------------------------------------- save

// The temporary file of a save is hidden beside the album and carries the
// system's marker, so that no sweep ever takes a user's file for one.
TEST(SaveProject, TemporaryNameCarriesTheSystemsMarker) {
  struct Case {
    const char* target;
    const char* want;
  };
  const Case cases[] = {
      {"/x/Wedding.album", "/x/.Wedding.album.velmar.4211-0.tmp"},
      {"/x/layouts.json", "/x/.layouts.json.velmar.4211-0.tmp"},
      {"/x/Wedding", "/x/.Wedding.velmar.4211-0.tmp"},
      {"/x/a.b/Wedding", "/x/a.b/.Wedding.velmar.4211-0.tmp"},
      {"/x/Sao lưu Velmar/Wedding.album.backup-3", "/x/Sao lưu Velmar/.Wedding.album.backup-3.velmar.4211-0.tmp"},
      {"/x/.hidden", "/x/..hidden.velmar.4211-0.tmp"},
      {"Wedding.album", ".Wedding.album.velmar.4211-0.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(project::temp_path_for(c.target, 4211, 0), c.want);
    EXPECT_EQ(base::temp_owner(fs::path(c.want).filename().native()), 4211) << c.want;
  }
  EXPECT_EQ(project::temp_path_for("/x/Wedding.album", 7, 12), "/x/.Wedding.album.velmar.7-12.tmp");
}

TEST(SaveProject, WritesCreatesFoldersAndReplacesWhole) {
  TempDir d;
  std::string target = d / "Sao lưu Velmar/deep/Wedding.album";
  ASSERT_TRUE(project::save_project(target, "{\"version\":1,\"spreads\":[1,2,3]}").has_value());
  EXPECT_EQ(read_text(target), "{\"version\":1,\"spreads\":[1,2,3]}");
  ASSERT_TRUE(project::save_project(target, "{}").has_value());
  EXPECT_EQ(read_text(target), "{}");  // a shorter text leaves nothing of the longer one
  EXPECT_EQ(names_in(fs::path(target).parent_path()), std::set<std::string>{"Wedding.album"});
}

TEST(SaveProject, FailuresLeaveNoTemporaryFileAndTheOldFileWhole) {
  TempDir d;
  write_text(d / "plain-file", "not a folder");
  fs::create_directories(d / "taken.album/inside");
  struct Case {
    std::string target;
    std::string want;
  };
  const Case cases[] = {
      {d / "plain-file/Wedding.album", "Lưu lỗi: Not a directory"},
      {d / "taken.album", "Lưu lỗi: Is a directory"},
  };
  for (const auto& c : cases) {
    auto before = names_in(d.path());
    auto r = project::save_project(c.target, "{\"version\":1}");
    ASSERT_FALSE(r.has_value()) << c.target;
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(names_in(d.path()), before) << "a temporary file was left behind";
  }
  EXPECT_TRUE(fs::is_directory(d / "taken.album/inside"));
  EXPECT_EQ(read_text(d / "plain-file"), "not a folder");
}

TEST(SaveProject, WriteFailureKeepsTheOldFile) {
  TempDir d;
  std::string target = d / "Wedding.album";
  write_text(target, "old album");
  auto r = testsupport::with_file_size_limit(1024, [&] { return project::save_project(target, std::string(64 * 1024, 'x')); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Lưu lỗi: File too large");
  EXPECT_EQ(read_text(target), "old album");
  EXPECT_EQ(names_in(d.path()), std::set<std::string>{"Wedding.album"});
}

TEST(SaveProject, LinkAtTheTemporaryNameIsNotFollowed) {
  TempDir d;
  write_text(d / "victim", "keep me");
  // The counter has moved on in this process: plant links for the next few
  // sequence numbers so the save meets one whichever it takes.
  for (int seq = 0; seq < 64; ++seq)
    fs::create_symlink(d / "victim", project::temp_path_for(d / "Wedding.album", ::getpid(), seq));
  auto r = project::save_project(d / "Wedding.album", "new");
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(read_text(d / "victim"), "keep me");
  EXPECT_FALSE(fs::exists(d / "Wedding.album"));
}

// A hard link planted at the temporary name is a regular file: the save
// takes the name away and creates its own file there, so the linked file
// outside the folder is never written through.
TEST(SaveProject, HardLinkAtTheTemporaryNameIsNotWrittenThrough) {
  TempDir d, outside;
  write_text(outside / "victim", "keep me");
  fs::create_directory(d / "album");
  for (int seq = 0; seq < 64; ++seq)
    fs::create_hard_link(outside / "victim", project::temp_path_for(d / "album/Wedding.album", ::getpid(), seq));
  auto r = project::save_project(d / "album/Wedding.album", "new");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_text(d / "album/Wedding.album"), "new");
  EXPECT_EQ(read_text(outside / "victim"), "keep me");
}

// Saves killed half way left temporary files beside the album: the next save
// in that folder removes them, and keeps those of a save still running.
TEST(SaveProject, LeftoversOfKilledSavesAreSwept) {
  TempDir d;
  const std::string dead = std::to_string(testsupport::dead_pid());
  write_text(d / (".Wedding.album.velmar." + dead + "-3.tmp"), "half an album");
  write_text(d / ".Wedding.album.velmar.1-0.tmp", "a save of a running process");
  for (const auto& n : names_in(d.path())) testsupport::make_old(d / n);
  ASSERT_TRUE(project::save_project(d / "Wedding.album", "{}").has_value());
  EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"Wedding.album", ".Wedding.album.velmar.1-0.tmp"}));
}

// Runs only inside the child started by the next test: two saves in a
// process that has saved nothing before.
TEST(SaveProjectFreshProcess, TwoSaves) {
  const char* dir = std::getenv("VELMAR_PROJECT_SAVE_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the child of TwoSavesUseSequenceNumbersZeroAndOne";
  ASSERT_TRUE(project::save_project(std::string(dir) + "/Wedding.album", "one").has_value());
  ASSERT_TRUE(project::save_project(std::string(dir) + "/Wedding.album", "two").has_value());
}

TEST(SaveProject, TwoSavesUseSequenceNumbersZeroAndOne) {
  TempDir d;
  int ino = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(ino, 0);
  ASSERT_GE(::inotify_add_watch(ino, d.path().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);

  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SaveProjectFreshProcess.TwoSaves";
  std::string env_dir = "VELMAR_PROJECT_SAVE_DIR=" + d.path().string();
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  // The child must not write over the parent's test report.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("GTEST_OUTPUT=", 0) != 0) envp.push_back(*e);
  envp.push_back(env_dir.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<std::string> events;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = ::read(ino, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      std::string kind = ev->mask & IN_CREATE ? "create " : ev->mask & IN_MOVED_FROM ? "from " : "to ";
      events.push_back(kind + (ev->len ? ev->name : ""));
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(ino);
  std::string pid = std::to_string(child);
  std::vector<std::string> want{
      "create .Wedding.album.velmar." + pid + "-0.tmp", "from .Wedding.album.velmar." + pid + "-0.tmp", "to Wedding.album",
      "create .Wedding.album.velmar." + pid + "-1.tmp", "from .Wedding.album.velmar." + pid + "-1.tmp", "to Wedding.album",
  };
  EXPECT_EQ(events, want);
  EXPECT_EQ(read_text(d / "Wedding.album"), "two");
}

TEST(SaveProject, CommandReadsItsArguments) {
  EXPECT_EQ(call("save_project", json{{"path", "/tmp/x.album"}}).error(),
            "invalid args `content` for command `save_project`: missing field `content`");
  EXPECT_EQ(call("open_project", json{{"path", 3}}).error(),
            "invalid args `path` for command `open_project`: invalid type: integer `3`, expected a string");
}

// ---------------------------------------------------------------- round trip

// The fixture is an album serialised by the web UI's own writer (its Vitest
// suite writes it); the bytes must come back through the two commands as
// they went in, so the UI's reader sees its own text.
TEST(ProjectRoundTrip, UiDocumentSurvivesSaveAndOpenByteForByte) {
  const char* src = std::getenv("VELMAR_SOURCE_DIR");
  std::string fixture = std::string(src ? src : ".") + "/tests/fixtures/roundtrip.album";
  std::string text = read_text(fixture);
  ASSERT_FALSE(text.empty()) << "missing fixture " << fixture;
  auto doc = nlohmann::ordered_json::parse(text);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc.begin().key(), "version");

  TempDir d;
  std::string target = d / "Cưới An & Bình/An Bình.album";
  ASSERT_EQ(call("save_project", json{{"path", target}, {"content", text}}).value(), json(nullptr));
  auto opened = call("open_project", json{{"path", target}});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->get<std::string>(), text);
  EXPECT_EQ(read_text(target), text);
}

// ---------------------------------------------------------------- one album, one window

namespace {

// Album locks live in the data folder: the tests of this binary and their
// children share a private one.
class PrivateDataFolder : public ::testing::Environment {
 public:
  // A child this binary starts for a test shares its parent's.
  void SetUp() override {
    if (!std::getenv("VELMAR_LOCK_ALBUM")) data_ = std::make_unique<testsupport::TestDataDir>();
  }
  void TearDown() override { data_.reset(); }

 private:
  std::unique_ptr<testsupport::TestDataDir> data_;
};
[[maybe_unused]] const auto* const kPrivateData = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder);

// Starts this test binary running only `test`, with `env` added; the child's
// process id.
pid_t spawn_child(const std::string& test, const std::vector<std::string>& env) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  std::vector<std::string> vars(env);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("GTEST_OUTPUT=", 0) != 0) envp.push_back(*e);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
  return child;
}

}  // namespace

// Runs only inside the child of the next test: another window that opens
// the album, says so, and edits it until it is killed.
TEST(AlbumLockChild, HoldsUntilKilled) {
  const char* album = std::getenv("VELMAR_LOCK_ALBUM");
  if (!album) GTEST_SKIP() << "runs only as the child of ASecondWindowIsRefusedUntilTheFirstDies";
  ASSERT_TRUE(project::claim_album(album).has_value());
  write_text(std::getenv("VELMAR_LOCK_READY"), "held");
  for (;;) ::pause();
}

// While another process edits an album, this one can neither claim nor save
// it, under any spelling of its path; once that process is killed, the
// kernel has let the lock go and the album is this one's.
TEST(AlbumLock, ASecondWindowIsRefusedUntilTheFirstDies) {
  TempDir d;
  write_text(d / "Wedding.album", "theirs");
  const fs::path ready = d / "ready";
  const pid_t child = spawn_child("AlbumLockChild.HoldsUntilKilled",
                                  {"VELMAR_LOCK_ALBUM=" + (d / "Wedding.album"), "VELMAR_LOCK_READY=" + ready.string()});
  ASSERT_GT(child, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reap{child};
  for (int i = 0; i < 6000 && !fs::exists(ready); ++i) ::usleep(5000);
  ASSERT_TRUE(fs::exists(ready)) << "the other window never opened the album";

  fs::create_directory_symlink(d.path(), d / "link");
  for (const std::string& spelling : {std::string(d / "Wedding.album"), std::string(d / "./Wedding.album"),
                                      std::string(d / "link/Wedding.album")}) {
    auto claimed = project::claim_album(spelling);
    ASSERT_FALSE(claimed) << spelling;
    EXPECT_EQ(claimed.error(), "ALBUM_IN_USE") << spelling;
    auto saved = project::save_project(spelling, "mine");
    ASSERT_FALSE(saved) << spelling;
    EXPECT_EQ(saved.error(), "ALBUM_IN_USE") << spelling;
  }
  EXPECT_EQ(read_text(d / "Wedding.album"), "theirs");

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reap.pid = 0;
  ASSERT_TRUE(project::claim_album(d / "Wedding.album").has_value());
  ASSERT_TRUE(project::save_project(d / "Wedding.album", "mine").has_value());
  EXPECT_EQ(read_text(d / "Wedding.album"), "mine");
  // Let go, the album can be claimed by anyone again; its lock file is gone.
  const fs::path locks = fs::path(std::getenv("VELMAR_TEST_DATA_DIR")) / "album-locks";
  const auto held = names_in(locks).size();
  project::release_album(d / "Wedding.album");
  EXPECT_EQ(names_in(locks).size(), held - 1);
}

// Before a save the file is checked to be the one this process last read or
// wrote: a change by another program stops the save and loses nothing.
TEST(ChangedOnDisk, ASaveNeverWritesOverAnotherProgramsChange) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> meanwhile;
    bool stops;
  };
  const Case cases[] = {
      {"nothing happened", [](const fs::path&) {}, false},
      {"rewritten with other content", [](const fs::path& p) { write_text(p, "theirs, longer"); }, true},
      {"same size, other content, same time",
       [](const fs::path& p) {
         struct stat st {};
         ::stat(p.c_str(), &st);
         write_text(p, "THEIRS");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       },
       true},
      {"touched only", [](const fs::path& p) { testsupport::make_old(p); }, false},
      {"removed", [](const fs::path& p) { fs::remove(p); }, false},
  };
  for (const bool opened : {true, false}) {
    for (const auto& c : cases) {
      TempDir d;
      const fs::path album = d / "Wedding.album";
      write_text(album, "theirs");
      if (opened) ASSERT_TRUE(project::open_project(album));
      else ASSERT_TRUE(project::save_project(album, "theirs"));
      c.meanwhile(album);
      const auto before = fs::exists(album) ? read_text(album) : std::string("(none)");
      EXPECT_EQ(project::changed_since_known(album), c.stops) << c.what;
      auto saved = project::save_project(album, "mine");
      if (c.stops) {
        ASSERT_FALSE(saved) << c.what;
        EXPECT_EQ(saved.error(), "CHANGED_ON_DISK") << c.what;
        EXPECT_EQ(read_text(album), before) << c.what;
        // Keeping mine puts their version in the backups first; the save
        // then goes through.
        auto kept = project::keep_mine(album);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(fs::path(*kept).parent_path(), d / "Sao lưu Velmar");
        EXPECT_EQ(read_text(*kept), before);
        ASSERT_TRUE(project::save_project(album, "mine")) << c.what;
      } else {
        ASSERT_TRUE(saved) << c.what << ": " << saved.error();
      }
      EXPECT_EQ(read_text(album), "mine") << c.what;
      // Reading it again makes theirs the version this window knows.
      write_text(album, "theirs again");
      ASSERT_TRUE(project::open_project(album));
      EXPECT_TRUE(project::save_project(album, "mine again")) << c.what;
      project::release_album(album);
    }
  }
}

// A copy of an album opens beside it under a new name, never over a file.
TEST(AlbumCopy, TakesTheFirstFreeName) {
  TempDir d;
  write_text(d / "Wedding.album", "theirs");
  write_text(d / "Wedding copy.album", "the user's");
  auto copy = project::copy_album(d / "Wedding.album");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, d / "Wedding copy 2.album");
  EXPECT_EQ(read_text(*copy), "theirs");
  EXPECT_EQ(read_text(d / "Wedding copy.album"), "the user's");
  EXPECT_EQ(project::copy_album(d / "missing.album").error(), "Mở lỗi: No such file or directory");
}
