/*
 * Checks the program log through the files it leaves. Lines are written to logs/app.log under a
 * temporary data folder, then read back, often through messages(), which removes the date, time
 * and process id so that the rest can be compared exactly. The count of web lines is shared by the
 * process, so the test that depends on it resets it first.
 */
#include "applog/applog.hpp"

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/thread.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using testsupport::TestDataDir;

namespace {
using testsupport::read_text;

std::vector<std::string> messages(const fs::path& log) {
  // Strips "<date> <time> [pid] " from every line.
  std::vector<std::string> out;
  std::istringstream in(read_text(log));
  std::string line;
  // Anchored at the start of the line. A line without a well-formed head is kept whole, so a wrong
  // head shows up as a failed comparison.
  static const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\d+\] )");
  while (std::getline(in, line)) out.push_back(std::regex_replace(line, head, ""));
  return out;
}
}  // namespace

TEST(AppLog, LineFormatAndPrivateFiles) {
  TestDataDir t;
  applog::log("close requested");
  fs::path file = t.path() / "logs" / "app.log";
  std::string text = read_text(file);
  // regex_match has to cover the whole text, so the file holds exactly this one line with its line
  // break.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[)" +
                                                std::to_string(::getpid()) + R"(\] close requested\n)")))
      << text;
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The folder is closed to other users as well, so they cannot even list the logs.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppLog, RotatesOnlyAboveOneMebibyte) {
  struct Case {
    std::size_t size;
    bool rotates;
  };
  // The size is judged before the new line is added. A file of exactly 1048576 bytes is still
  // appended to and grows past the limit; with one byte more it replaces app.log.1, and the new
  // line starts a fresh app.log.
  for (Case c : {Case{1048576, false}, Case{1048577, true}}) {
    TestDataDir t;
    fs::path dir = t.path() / "logs";
    fs::create_directories(dir);
    {
      std::ofstream f(dir / "app.log.1", std::ios::binary);
      f << "older generation\n";
    }
    {
      // The inner block closes the stream, so the bytes are in the file before log() looks at its
      // size.
      std::ofstream f(dir / "app.log", std::ios::binary);
      f << std::string(c.size, 'x');
    }
    applog::log("next");
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(dir / "app.log.1"), c.size);
      EXPECT_EQ(messages(dir / "app.log"), std::vector<std::string>{"next"});
    } else {
      EXPECT_EQ(read_text(dir / "app.log.1"), "older generation\n");
      EXPECT_GT(fs::file_size(dir / "app.log"), c.size);
    }
  }
}

TEST(AppLog, WebLinesAreCutCleanedAndCapped) {
  TestDataDir t;
  applog::reset_js_lines_for_tests();
  std::string viet;  // 700 two-byte characters: the cut counts characters, not bytes
  for (int i = 0; i < 700; ++i) viet += "ạ";
  applog::app_log(std::string(700, 'a'));
  applog::app_log("a\r\nb");
  applog::app_log(viet);
  for (int i = 3; i < 60; ++i) applog::app_log("line " + std::to_string(i));

  auto m = messages(t.path() / "logs" / "app.log");
  ASSERT_EQ(m.size(), 50u);
  EXPECT_EQ(m[0], "js: " + std::string(600, 'a'));
  // The carriage return and the line feed each become a space, so a web message cannot start a
  // second log line.
  EXPECT_EQ(m[1], "js: a  b");
  std::string want;
  for (int i = 0; i < 600; ++i) want += "ạ";
  EXPECT_EQ(m[2], "js: " + want);
  EXPECT_EQ(m[49], "js: line 49");
}

TEST(AppLog, TestDataFolderKeepsTheLogAwayFromHome) {
  TestDataDir t;
  testsupport::TempDir home;
  // With HOME pointing at an empty folder and XDG_DATA_HOME gone, a log written to the usual place
  // would turn up there.
  t.env.set("HOME", home.path().string());
  t.env.unset("XDG_DATA_HOME");
  applog::log("hello");
  EXPECT_TRUE(fs::exists(t.path() / "logs" / "app.log"));
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(AppLog, UnwritableFolderDropsTheLineSilently) {
  TestDataDir t;
  // A file where the logs folder should be: the line is lost, nothing throws.
  std::ofstream(t.path() / "logs") << "not a folder";
  EXPECT_NO_THROW(applog::log("lost"));
  EXPECT_FALSE(fs::is_directory(t.path() / "logs"));
}

TEST(AppLog, PanicLineForm) {
  EXPECT_EQ(applog::panic_line("boom", "src/x.cpp:12", "vr-worker"), "PANIC [vr-worker] boom @ src/x.cpp:12");
}

TEST(AppLog, FatalLinesCarryTheSourceLocationAndTheThreadsOwnName) {
  TestDataDir t;
  // The expected numbers are counted from this line: the first call is on the next line and the
  // second three lines below that. Adding, removing or wrapping lines in between breaks the test.
  const int line = __LINE__ + 1;
  std::thread([] { applog::report_fatal("boom"); }).join();  // inherits a name, has none of its own
  std::thread([] {
    base::name_thread("vr-worker");
    applog::report_fatal("bang", std::source_location::current());
  }).join();
  const std::string at = "tests/applog/applog_test.cpp:";
  EXPECT_EQ(messages(t.path() / "logs" / "app.log"),
            (std::vector<std::string>{"PANIC [?] boom @ " + at + std::to_string(line),
                                      "PANIC [vr-worker] bang @ " + at + std::to_string(line + 3)}));
}
