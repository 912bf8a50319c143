// Every writer that sweeps a folder before writing into it: the user's
// files there survive whatever they are called, the system's own leftovers
// of a killed process go, and those of a process still running stay.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "export_/export.hpp"
#include "fonts/files.hpp"
#include "import/files.hpp"
#include "project/project.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::write_text;

// The target is empty for a writer whose temporary file carries no target name. The test below
// then expects a leftover that begins with ".velmar." and ends in ".part".
struct Caller {
  const char* what;
  std::string target;  // the name it writes
  std::function<bool(const fs::path& dir)> write;
};

// Names a user may give files, among them names that end like the
// temporaries of older versions of the system.
std::vector<std::string> users_names(const std::string& target, const std::string& dead) {
  // Several of these names hold the id of the dead process or the very name about to be written,
  // yet none has the full form of a temporary name. "velmar.<id>-4.part", for instance, lacks just
  // the leading dot.
  return {"Budget.2023-2024.tmp",
          "thesis.2019-2020.tmp",
          "holiday.mp4.99999-1.part",
          "movie.mkv." + dead + "-3.part",
          ".hidden." + dead + "-0.tmp",
          target + "." + dead + "-0.tmp",
          target + ".2023-2024.tmp",
          "." + target + "." + dead + "-2.tmp",
          "velmar." + dead + "-4.part"};
}

// Every writer gets a fresh folder with the same kinds of files in it, so the rows ask one thing
// of all of them: that the sweep goes by the full form of the name and by whether its process
// still runs.
TEST(SweepCallers, SpareUsersFilesAndTakeOnlyTheSystemsLeftoversOfKilledWriters) {
  testsupport::TestDataDir env;
  testsupport::TempDir src;
  write_text(src.path() / "IMG_1.jpg", "a photo");
  const std::string jpeg = "\xff\xd8\xff\xd9";
  const std::vector<Caller> callers = {
      {"save", "Wedding.album",
       [](const fs::path& d) { return project::save_project((d / "Wedding.album").string(), "{}").has_value(); }},
      {"export", "A.jpg",
       [&](const fs::path& d) {
         return export_::write_new(d.string(), "A.jpg",
                                   std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()))
             .has_value();
       }},
      {"PDF export", "",
       [](const fs::path& d) {
         // The upload comes first and the final name is given at the commit, so the temporary file
         // cannot be named after its target.
         auto up = export_::export_upload(d.string(), std::nullopt, 0, base::base64_encode("%PDF", 4));
         return up && export_::export_upload_commit(d.string(), *up, "To_album.pdf").has_value();
       }},
      {"copy", "IMG_1.jpg",
       [&](const fs::path& d) {
         return import::copy_files({{(src.path() / "IMG_1.jpg").string(), (d / "IMG_1.jpg").string()}}).empty();
       }},
      {"font", "Font.ttf",
       [](const fs::path& d) {
         const std::uint8_t bytes[] = {0, 1, 0, 0};
         return fonts::files::write_swept(d / "Font.ttf", bytes).has_value();
       }},
  };
  const std::string dead = std::to_string(testsupport::dead_pid());
  for (const auto& c : callers) {
    testsupport::TempDir t;
    const std::string mark = c.target.empty() ? ".velmar." : "." + c.target + ".velmar.";
    // The writer without a target name still ends up writing "To_album.pdf", so the user's files
    // are built around that name.
    const std::vector<std::string> users = users_names(c.target.empty() ? "To_album.pdf" : c.target, dead);
    const std::string left = mark + dead + (c.target.empty() ? "-5.part" : "-5.tmp");
    const std::string running = mark + "1" + (c.target.empty() ? "-6.part" : "-6.tmp");  // process 1 always runs
    for (const auto& n : users) write_text(t.path() / n, "the user's");
    write_text(t.path() / left, "left by a killed writer");
    write_text(t.path() / running, "another window at work");
    // The user's files and the running writer's file are aged as well. Whatever survives does so
    // because of its name or its owner, not because it is young.
    for (const auto& n : names_in(t.path())) testsupport::make_old(t.path() / n);

    ASSERT_TRUE(c.write(t.path())) << c.what;
    // The folder now also holds the file just written, so the checks ask for single names instead
    // of comparing the whole listing.
    const auto after = names_in(t.path());
    for (const auto& n : users) EXPECT_TRUE(after.contains(n)) << c.what << " took the user's " << n;
    EXPECT_FALSE(after.contains(left)) << c.what << " kept " << left;
    EXPECT_TRUE(after.contains(running)) << c.what << " took " << running;
    // The name being there is not enough; the content must still be the user's.
    EXPECT_EQ(testsupport::read_text(t.path() / users[0]), "the user's") << c.what;
  }
}

// The font modules' temporary folders: another running window's fetch
// keeps its folder, a killed one's goes.
TEST(SweepCallers, FontFoldersOfARunningWindowSurvive) {
  testsupport::TempDir t;
  const std::string dead = std::to_string(testsupport::dead_pid());
  const std::string gone = ".pack.velmar." + dead + "-0.tmp", kept = ".pack.velmar.1-0.tmp", users = "pack.2023-2024.tmp";
  for (const auto& n : {gone, kept, users}) {
    fs::create_directory(t.path() / n);
    write_text(t.path() / n / "Good.ttf", "a face");
    // Aged after the file was put in, because writing into a folder renews its modification time.
    testsupport::make_old(t.path() / n);
  }
  fonts::files::sweep_stale(t.path(), "pack");
  // The swept folder was not empty, so it had to be removed together with its content.
  // "pack.2023-2024.tmp" begins with the same word but lacks the marker, and stays.
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{kept, users}));
  auto made = fonts::files::make_temp_folder(t.path(), "pack");
  ASSERT_TRUE(made) << made.error();
  // New folders carry the same marker as the swept one, so a later sweep can recognise them if
  // their writer is killed.
  EXPECT_TRUE(made->filename().native().starts_with(".pack.velmar."));
}

}  // namespace
