// Whole-file reads and safe writes: what each refuses, and that a failed
// write leaves the old file whole and no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "base/file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using testsupport::names_in;
using testsupport::read_text;
using testsupport::write_text;

// The tests below compare whole error messages, so they hold while errno_text gives exactly these
// words for an error number.
TEST(ErrnoText, IsTheCLibraryText) {
  EXPECT_EQ(base::errno_text(ENOENT), "No such file or directory");
  EXPECT_EQ(base::errno_text(EFBIG), "File too large");
}

// A FIFO or device is refused at once (opening one by name used to wait for
// a writer); a folder is refused as the system words it.
TEST(ReadFile, ReadsRegularFilesWithinTheBoundOnly) {
  TempDir t;
  write_text(t.path() / "ten", "0123456789");
  write_text(t.path() / "empty", "");
  fs::create_directory(t.path() / "folder");
  ASSERT_EQ(::mkfifo((t.path() / "fifo").c_str(), 0600), 0);
  // A row expects either a text or an error: one of want and error is null, and the loop picks its
  // branch by want. An expected empty text is "", which is not a null pointer, so the "empty" row
  // still counts as a success.
  struct Case {
    fs::path path;
    std::size_t max;
    const char* want;  // nullptr: the error below
    const char* error;
  };
  // The bound is inclusive. The ten-byte file is read with a bound of 10 and refused with 9, and
  // an empty file passes with a bound of 0. The last four rows have room enough, so their refusals
  // come from what the path is, not from its size.
  const Case cases[] = {
      {t.path() / "ten", 10, "0123456789", nullptr},
      {t.path() / "ten", 9, nullptr, "File too large"},
      {t.path() / "empty", 0, "", nullptr},
      {t.path() / "missing", 10, nullptr, "No such file or directory"},
      {t.path() / "folder", 10, nullptr, "Is a directory"},
      {t.path() / "fifo", 10, nullptr, base::kNotRegularFile},
      {"/dev/null", 10, nullptr, base::kNotRegularFile},
  };
  for (const auto& c : cases) {
    // The text reader and the byte reader run on the same row and must agree, both on the content
    // and on the words of the error.
    auto text = base::read_file(c.path, c.max);
    auto bytes = base::read_file_bytes(c.path, c.max);
    if (c.want) {
      ASSERT_TRUE(text) << c.path << ": " << text.error();
      EXPECT_EQ(*text, c.want);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.want);
      // open_regular hands over an open descriptor that the caller owns, so the test has to close
      // it.
      auto fd = base::open_regular(c.path);
      ASSERT_TRUE(fd);
      ::close(*fd);
    } else {
      ASSERT_FALSE(text) << c.path;
      EXPECT_EQ(text.error(), c.error) << c.path;
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error(), c.error) << c.path;
      // open_regular takes no bound, so the row refused for its size alone (ten bytes, bound 9)
      // would open without trouble and is left out here. The other refused rows have a bound of 10
      // and must fail with the same error as the readers.
      if (c.max >= 10) {
        EXPECT_EQ(base::open_regular(c.path).error(), c.error) << c.path;
      }
    }
  }
}

// The second text is shorter than the first on purpose. Writing over the old bytes in place
// without cutting the file would leave "shortger first text"; a whole replacement leaves "short".
TEST(WriteFile, ReplacesWholeAndLeavesOnlyTheTarget) {
  TempDir t;
  const fs::path target = t.path() / "a.json";
  ASSERT_TRUE(base::write_file(target, std::string_view("a longer first text")));
  // Leaving out the sync must change nothing about the replacement itself, so the unsynced write
  // is the one whose result is checked.
  ASSERT_TRUE(base::write_file(target, std::string_view("short"), {.sync = false}));
  EXPECT_EQ(read_text(target), "short");
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{"a.json"});
}

// Three different causes of failure: a name already taken while replacing is off, a target that is
// a folder, and a parent folder that does not exist. After each of them the folder must list the
// same names as before.
TEST(WriteFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir t;
  write_text(t.path() / "taken", "old");
  fs::create_directories(t.path() / "folder/inside");
  struct Case {
    fs::path target;
    // Options left as {} allow replacing, as the test above shows by writing the same target
    // twice. The "folder" row therefore fails because of what the target is, not because its name
    // is taken.
    base::WriteOptions options;
    const char* error;
  };
  const Case cases[] = {
      {t.path() / "taken", {.replace = false}, "File exists"},
      {t.path() / "folder", {}, "Is a directory"},
      {t.path() / "missing/x", {}, "No such file or directory"},
  };
  // The listing is taken once, before the loop, and compared after every row, so a temporary file
  // left behind is reported for the row that left it.
  const auto before = names_in(t.path());
  for (const auto& c : cases) {
    auto r = base::write_file(c.target, std::string_view("new"), c.options);
    ASSERT_FALSE(r) << c.target;
    EXPECT_EQ(r.error(), c.error) << c.target;
    EXPECT_EQ(names_in(t.path()), before) << c.target;
  }
  EXPECT_EQ(read_text(t.path() / "taken"), "old");
  // The counterpart of the first row: with replacing off, a free name still works. That shows the
  // refusal above came from the taken name and not from the option.
  ASSERT_TRUE(base::write_file(t.path() / "free", std::string_view("new"), {.replace = false}));
  EXPECT_EQ(read_text(t.path() / "free"), "new");
}

// Here the failure strikes while the data are being written, later than the failures above. This
// is the point where a half-written file could be left, either under the target's name or under a
// temporary one.
TEST(WriteFile, WriteFailureKeepsTheOldFile) {
  TempDir t;
  const fs::path target = t.path() / "big";
  write_text(target, "old");
  // The text is 64 * 1024 = 65536 bytes and the limit is 1024, so the write cannot finish. The
  // limit is in force for the call inside the lambda; the checks after it just read what is there.
  auto r = testsupport::with_file_size_limit(1024, [&] { return base::write_file(target, std::string(64 * 1024, 'x')); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File too large");
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{"big"});
}

// A temporary name fixed by the caller: a file a crash left there is taken
// away, a link planted there is never written through.
TEST(WriteFile, FixedTemporaryName) {
  TempDir t;
  write_text(t.path() / "left.tmp", "left by a crash");
  // The named temporary file already exists, so creating it exclusively without clearing the old
  // one first would fail here. The write must succeed all the same and store "one", not the bytes
  // left in the old file.
  ASSERT_TRUE(base::write_file(t.path() / "a", std::string_view("one"), {.temp = t.path() / "left.tmp"}));
  EXPECT_EQ(read_text(t.path() / "a"), "one");
  // The fixed temporary name is gone too: it was either renamed into place or removed, and nothing
  // but the target remains.
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{"a"});

  write_text(t.path() / "victim", "keep me");
  fs::create_symlink(t.path() / "victim", t.path() / "link.tmp");
  // The link points at a real, writable file. A plain open for writing would follow it and
  // overwrite the file called victim with "two".
  auto r = base::write_file(t.path() / "b", std::string_view("two"), {.temp = t.path() / "link.tmp"});
  ASSERT_FALSE(r);
  // This is the text of ELOOP, which open gives on Linux when it is told not to follow links and
  // the last part of the path is one.
  EXPECT_EQ(r.error(), "Too many levels of symbolic links");
  EXPECT_EQ(read_text(t.path() / "victim"), "keep me");
  // Nothing was published under the target's name either. The test leaves open whether the link
  // itself stays.
  EXPECT_FALSE(fs::exists(t.path() / "b"));
}

TEST(WriteNewFile, IsExclusive) {
  TempDir t;
  ASSERT_TRUE(base::write_new_file(t.path() / "a", "one"));
  auto again = base::write_new_file(t.path() / "a", "two");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "File exists");
  // The refused call must fail before it touches the file: opening it with truncation and then
  // noticing that it exists would have lost "one".
  EXPECT_EQ(read_text(t.path() / "a"), "one");
}

// The fixture holds no state. Its parameter says which way of renaming without replacing is used,
// so the test body below runs once for each way and asks the same of all of them.
class RenameNew : public ::testing::TestWithParam<base::NoReplace> {};

TEST_P(RenameNew, NeverReplaces) {
  TempDir t;
  write_text(t.path() / "tmp", "new");
  write_text(t.path() / "taken", "old");
  auto m = GetParam();
  // rename_new returns the error number itself, with 0 for success, instead of setting errno and
  // returning -1.
  EXPECT_EQ(base::rename_new(t.path() / "tmp", t.path() / "taken", m), EEXIST);
  // After a refusal both files must be as they were. This matters for a way that works in several
  // steps, which could fail with one of them already done.
  EXPECT_EQ(read_text(t.path() / "taken"), "old");
  EXPECT_EQ(read_text(t.path() / "tmp"), "new");
  // The same source is used again, which works because the refused call left it in place.
  EXPECT_EQ(base::rename_new(t.path() / "tmp", t.path() / "free", m), 0);
  EXPECT_EQ(read_text(t.path() / "free"), "new");
  // The old name must be gone. A way that first gives the file a second name has to take the first
  // one away as well before it reports success.
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"taken", "free"}));
}

// The values are listed by hand, so a way added to NoReplace is tested once it is added here too.
INSTANTIATE_TEST_SUITE_P(All, RenameNew,
                         ::testing::Values(base::NoReplace::Rename, base::NoReplace::Link, base::NoReplace::Claim));

// ---------------------------------------------------------------- folders and leftovers

TEST(MakeOwnDir, CreatesAFolderAndRefusesALinkInItsPlace) {
  TempDir t;
  // The parent "a" does not exist yet, so this also checks that missing parents are made on the
  // way.
  ASSERT_TRUE(base::make_own_dir(t.path() / "a/b", 0700));
  struct stat st {};
  ASSERT_EQ(::stat((t.path() / "a/b").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode holds as well. 0700
  // has no group or other bits for a umask such as 022 to take away.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(base::make_own_dir(t.path() / "a/b"));  // there already

  fs::create_directory(t.path() / "elsewhere");
  fs::create_directory_symlink(t.path() / "elsewhere", t.path() / "link");
  write_text(t.path() / "file", "x");
  // The link leads to a real folder, so a check that follows links would be satisfied. The refusal
  // has to come from looking at the link itself.
  EXPECT_EQ(base::make_own_dir(t.path() / "link").error(), "Too many levels of symbolic links");
  EXPECT_EQ(base::make_own_dir(t.path() / "file").error(), "Not a directory");
  ASSERT_EQ(::stat((t.path() / "elsewhere").c_str(), &st), 0);
  // The refused call must not have changed the mode of the folder behind the link.
  // create_directory asks for 0777 less the umask, for example 0755 with a umask of 022, so 0700
  // here would mean that the link had been followed.
  EXPECT_NE(st.st_mode & 0777, 0700u);
}

// The accepted form is a dot, the target's name if there is one, ".velmar.", a process id, "-", a
// number, and then ".tmp" or ".part" at the very end. The target's name may itself hold dots or
// begin with one, as "..hidden.velmar.5-1.tmp" shows.
TEST(TempNames, OnlyNamesWithTheSystemsMarkerHaveAnOwner) {
  EXPECT_EQ(base::temp_owner(".Wedding.album.velmar.4211-0.tmp"), 4211);
  EXPECT_EQ(base::temp_owner(".velmar.77-12.part"), 77);
  EXPECT_EQ(base::temp_owner("..hidden.velmar.5-1.tmp"), 5);
  // The round trip ties the two functions together: a change to the names temp_name makes that
  // temp_owner does not follow would make the sweep blind to new leftovers.
  EXPECT_EQ(base::temp_owner(base::temp_name("a.json")), ::getpid());
  EXPECT_EQ(base::temp_owner(base::temp_name({}, ".part")), ::getpid());
  // The temporary file lies beside its target. A rename cannot cross file systems, so a temporary
  // file elsewhere could not always be moved into place in one step.
  EXPECT_EQ(base::temp_path("/x/Wedding.album").parent_path(), "/x");
  EXPECT_TRUE(base::temp_path("/x/Wedding.album").filename().native().starts_with(".Wedding.album.velmar."));
  // The names break the form in different places: "velmar.4211-0.tmp" lacks the leading dot,
  // ".xvelmar.4211-0.tmp" has another marker, ".velmar.4211-0.tmp.bak" goes on after the ending,
  // and ".a.velmar.-0.tmp" has no process id.
  for (const char* other : {"a.tmp", "a-1.tmp", "a.1-.tmp", "a.x-1.tmp", "a.1-2.tmpx", "photo.jpg",
                            // what users name their files
                            "Budget.2023-2024.tmp", "movie.mkv.88888-3.part", "thesis.2019-2020.tmp",
                            ".hidden.2019-2020.tmp", "Wedding.album.4211-0.tmp", "velmar.4211-0.tmp",
                            ".x.velmarx.4211-0.tmp", ".xvelmar.4211-0.tmp", ".velmar.4211-0.tmp.bak",
                            ".a.velmar.x-0.tmp", ".a.velmar.1-x.tmp", ".a.velmar.-0.tmp"})
    EXPECT_EQ(base::temp_owner(other), std::nullopt) << other;
}

// What a killed writer left goes; what a running one, or this process
// now, is writing stays; nothing else is touched, whatever its name.
TEST(SweepTempFiles, RemovesOnlyLeftoversOfWritersNoLongerRunning) {
  TempDir t;
  // An id with no running process behind it plays the killed writer, and the test's own id plays a
  // number that the system has given out again.
  const std::string dead = std::to_string(testsupport::dead_pid());
  const std::string self = std::to_string(::getpid());
  // The third name carries this process's own id. Its age alone tells it from a file this process
  // is writing now, since the file is made older than the process.
  const std::string gone[] = {".a.album.velmar." + dead + "-0.tmp", ".velmar." + dead + "-3.part",
                              ".b.json.velmar." + self + "-9.tmp"};  // an earlier process of this id
  const std::string kept[] = {".c.json.velmar.1-0.tmp",  // its writer runs
                              "photo.jpg", "notes." + dead + "-x.tmp",
                              // users' files that look like temporaries
                              "Budget.2023-2024.tmp", "holiday.mp4." + dead + "-1.part", "thesis.2019-2020.tmp",
                              ".hidden." + dead + "-0.tmp", "a.album." + dead + "-0.tmp"};
  for (const auto& n : gone) write_text(t.path() / n, "left");
  for (const auto& n : kept) write_text(t.path() / n, "mine");
  // The name alone would condemn this file. It stays because the loop below does not age it: a
  // dead owner is not enough, the file must also be old.
  write_text(t.path() / (".new.velmar." + dead + "-1.tmp"), "younger than this process");
  fs::create_symlink(t.path() / "photo.jpg", t.path() / (".link.velmar." + dead + "-0.tmp"));
  fs::create_directory(t.path() / (".folder.velmar." + dead + "-0.tmp"));
  fs::create_directory(t.path() / "inner");
  write_text(t.path() / "inner" / (".deep.velmar." + dead + "-0.tmp"), "not entered");
  // Everything at the top level is aged except the ".new." file, the user's files included, so age
  // is not what keeps those. The 0 given to rfind confines the search to the start of the name.
  for (const auto& e : fs::directory_iterator(t.path()))
    if (e.path().filename().string().rfind(".new.", 0) != 0) testsupport::make_old(e.path());
  base::sweep_temp_files(t.path());
  std::set<std::string> want(std::begin(kept), std::end(kept));
  // Besides the kept files, four entries stay after a plain sweep: the young file, the link, the
  // folder with a temporary name, and the ordinary folder.
  want.insert({".new.velmar." + dead + "-1.tmp", ".link.velmar." + dead + "-0.tmp", ".folder.velmar." + dead + "-0.tmp",
               "inner"});
  // Comparing the whole listing catches both mistakes at once, a leftover that was missed and a
  // file that was wrongly taken.
  EXPECT_EQ(names_in(t.path()), want);
  EXPECT_EQ(names_in(t.path() / "inner").size(), 1u);
  base::sweep_temp_files(t.path() / "missing");  // nothing to do, no failure

  // Asked to, it takes the temporary folders of a killed writer too, with
  // what they hold; a link inside is removed, not followed.
  fs::create_symlink(t.path() / "photo.jpg", t.path() / (".folder.velmar." + dead + "-0.tmp") / "link");
  // Putting the link into the folder renewed the folder's modification time, so it has to be aged
  // again or the sweep would leave it as too young.
  testsupport::make_old(t.path() / (".folder.velmar." + dead + "-0.tmp"));
  // The empty second argument sets no limit on the kind of file, and true asks for folders too.
  base::sweep_temp_files(t.path(), {}, true);
  // Just the one folder leaves the expected set. The link with a temporary name at the top level
  // stays even when folders are taken.
  want.erase(".folder.velmar." + dead + "-0.tmp");
  EXPECT_EQ(names_in(t.path()), want);
  EXPECT_EQ(testsupport::read_text(t.path() / "photo.jpg"), "mine");
}

// In a folder the user owns, a writer sweeps the temporary files of its own
// kind of file only.
TEST(SweepTempFiles, OnlyOfOneKindWhenAsked) {
  TempDir t;
  const std::string dead = std::to_string(testsupport::dead_pid());
  // Both names are leftovers of the same dead process. They differ in the ending of the target's
  // name, which stands right before ".velmar.".
  const std::string design = ".x.vrmau.velmar." + dead + "-0.tmp", other = ".logos.json.velmar." + dead + "-3.tmp";
  for (const auto& n : {design, other}) {
    write_text(t.path() / n, "left");
    testsupport::make_old(t.path() / n);
  }
  base::sweep_temp_files(t.path(), ".vrmau");
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{other});
  // The sweep without a kind takes the other file, which shows that it was stale all along and
  // that the filter alone had kept it.
  base::sweep_temp_files(t.path());
  EXPECT_TRUE(names_in(t.path()).empty());
}

TEST(WatchSyncs, SeesTheFileThenItsFolder) {
  TempDir t;
  std::vector<std::pair<std::string, bool>> seen;
  // The watcher is told the path and whether the sync was for the folder. It stores into a local
  // vector by reference, so it has to be taken out again before this test ends.
  base::watch_syncs([&](const fs::path& p, bool folder) { seen.push_back({p.filename().string(), folder}); });
  ASSERT_TRUE(base::write_file(t.path() / "a.json", std::string_view("x")));
  // An unsynced write must not reach the watcher, which is why two calls are expected below and
  // not four.
  ASSERT_TRUE(base::write_file(t.path() / "b.json", std::string_view("x"), {.sync = false}));
  base::watch_syncs({});
  ASSERT_EQ(seen.size(), 2u);
  // The file is synced while it still has its temporary name, that is before the rename, so the
  // target's name does not come to point at data that are not yet on disk.
  EXPECT_TRUE(seen[0].first.starts_with(".a.json.velmar.") && !seen[0].second) << seen[0].first;
  // The sync of the folder comes second, since it is what makes the rename last. It is reported
  // under the target's path, not the folder's own.
  EXPECT_EQ(seen[1], (std::pair<std::string, bool>{"a.json", true}));
}

}  // namespace
