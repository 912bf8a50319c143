// Handing folders and files to the file manager, with stand-in programs on
// PATH that record the argument vector they were started with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "export_/export.hpp"
#include "netpath/netpath.hpp"
#include "helpers.hpp"
#include "support/env.hpp"

namespace {

using namespace exporttest;

// PATH holds just the test's own bin folder, so a program not faked there counts as not installed
// and no real file manager starts. The path guard outlives a test, so it is cleared before and
// after each one.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = t_.path() / "bin";
    fs::create_directories(bin_);
    env_.set("PATH", bin_.string());
    export_::set_path_guard({});
  }
  void TearDown() override { export_::set_path_guard({}); }

  // A program that writes its arguments, one a line, then exits with `rc`.
  void fake(const std::string& name, int rc) {
    const fs::path p = bin_ / name;
    // The arguments go to a .part file that is then renamed, so a reader polling for .args finds
    // it complete. mv needs its full path because PATH is reduced to the bin folder.
    write_text(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\"\n/bin/mv \"$0.part\" \"$0.args\"\nexit " +
               std::to_string(rc) + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  // The recorded arguments of `name`, waiting for it to have run.
  std::optional<std::vector<std::string>> args_of(const std::string& name, int wait_ms = 5000) {
    const fs::path p = bin_ / (name + ".args");
    // The launch may return before the program has run, so the record is polled every 10 ms. A
    // timeout gives nullopt, and a wait of 0 looks once.
    for (int waited = 0; !fs::exists(p); waited += 10) {
      if (waited >= wait_ms) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> out;
    std::string all = read_text(p), line;
    for (char c : all) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return out;
  }

  TempDir t_;
  testsupport::EnvGuard env_;
  fs::path bin_;
};

TEST_F(Launch, OpenFolderStartsTheOpenerWithThePathAlone) {
  fake("xdg-open", 0);
  // A shell would take the blanks, quotes, semicolon and $( ) apart; the path has to arrive whole
  // as one argument.
  const fs::path dir = t_.path() / "Xuất 01; $(rm -rf x) \"q\"";
  fs::create_directories(dir);
  ASSERT_TRUE(export_::open_folder(dir.string()));
  EXPECT_EQ(args_of("xdg-open"), std::vector<std::string>{dir.string()});
}

TEST_F(Launch, OpenFolderRequiresAnExistingAbsoluteFolder) {
  fake("xdg-open", 0);
  write_text(t_.path() / "file.jpg", "x");
  for (const std::string& path : std::vector<std::string>{t_ / "missing", t_ / "file.jpg", std::string("relative"), std::string(""),
                                 t_.str() + std::string("\0/x", 3)}) {
    auto r = export_::open_folder(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "Không thấy thư mục: " + path);
  }
  EXPECT_FALSE(args_of("xdg-open", 100));
}

TEST_F(Launch, NetworkPathRuleAppliesToBoth) {
  fake("xdg-open", 0);
  fake("gdbus", 0);
  write_text(t_.path() / "a.jpg", "x");
  // The guard answers false for a path to refuse, here the folder and a.jpg.
  export_::set_path_guard([&](const std::string& p) { return p != t_.str() && p != t_ / "a.jpg"; });
  EXPECT_EQ(export_::open_folder(t_.str()).error(), netpath::refusal(t_.str()));
  EXPECT_EQ(export_::reveal_in_folder(t_ / "a.jpg").error(),
            netpath::refusal(t_ / "a.jpg"));
  EXPECT_FALSE(args_of("xdg-open", 100));
  EXPECT_FALSE(args_of("gdbus", 0));
}

TEST_F(Launch, OpenerThatCannotBeStarted) {
  // No opener is faked here, so the start fails with the system's text for a missing program.
  auto r = export_::open_folder(t_.str());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Mở thư mục lỗi: No such file or directory");
}

TEST_F(Launch, RevealAsksTheFileManagerOverDBus) {
  fake("gdbus", 0);
  fake("xdg-open", 0);
  const fs::path file = t_.path() / "ảnh 1 'x'%.jpg";
  write_text(file, "x");
  ASSERT_TRUE(export_::reveal_in_folder(file.string()));
  auto args = args_of("gdbus");
  ASSERT_TRUE(args);
  // Every byte outside the plain set is escaped, so the argument literal
  // can hold no quote of its own.
  std::string uri = "file://";
  for (unsigned char c : t_.str()) uri += c;  // temp folder names are plain
  // The UTF-8 bytes of ả are E1 BA A3; blank, quote and percent sign turn into %20, %27 and %25.
  uri += "/%E1%BA%A3nh%201%20%27x%27%25.jpg";
  EXPECT_EQ(*args, (std::vector<std::string>{"call", "--session", "--timeout", "10", "--dest",
                                             "org.freedesktop.FileManager1", "--object-path",
                                             "/org/freedesktop/FileManager1", "--method",
                                             "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", "''"}));
  // A wrongly started fallback gets 200 ms to leave its record before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(args_of("xdg-open", 0));
}

TEST_F(Launch, RevealFallsBackToTheParentFolder) {
  for (bool with_gdbus : {true, false}) {
    // The folder is emptied between rounds; a record left from the first would satisfy args_of in
    // the second.
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    if (with_gdbus) fake("gdbus", 1);  // nobody owns the file manager name
    fake("xdg-open", 0);
    write_text(t_.path() / "a.jpg", "x");
    ASSERT_TRUE(export_::reveal_in_folder(t_ / "a.jpg")) << with_gdbus;
    EXPECT_EQ(args_of("xdg-open"), std::vector<std::string>{t_.str()}) << with_gdbus;
  }
}

TEST_F(Launch, RevealOfAFolderFallsBackToItsParent) {
  fake("xdg-open", 0);
  fs::create_directories(t_.path() / "sub");
  // The trailing slash must not count as an empty last name, or the parent would come out as sub
  // itself.
  ASSERT_TRUE(export_::reveal_in_folder(t_ / "sub/"));
  EXPECT_EQ(args_of("xdg-open"), std::vector<std::string>{t_.str()});
}

TEST_F(Launch, RevealRefusals) {
  fake("gdbus", 0);
  fake("xdg-open", 0);
  write_text(t_.path() / "q\"uote.jpg", "x");
  // The file exists, yet a double quote in its path is refused, with the same text as a network
  // path.
  EXPECT_EQ(export_::reveal_in_folder(t_ / "q\"uote.jpg").error(),
            netpath::refusal(t_ / "q\"uote.jpg"));
  for (const std::string& path : std::vector<std::string>{t_ / "missing.jpg", std::string(""), (t_ / "a") + std::string("\0b", 2)}) {
    auto r = export_::reveal_in_folder(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "Không thấy file: " + path);
  }
  EXPECT_FALSE(args_of("gdbus", 100));
}

TEST_F(Launch, RevealWithNothingToStart) {
  write_text(t_.path() / "a.jpg", "x");
  // Neither gdbus nor xdg-open is there, so the caller gets the start error of the fallback.
  auto r = export_::reveal_in_folder(t_ / "a.jpg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Mở thư mục lỗi: No such file or directory");
}

}  // namespace
