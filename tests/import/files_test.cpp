// Files written and removed for the web UI: dropped-file staging, copies
// and the removal of pack folders, each with files the tests make.
#include "import/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>


#include "base/base64.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

using testsupport::read_text;

// Makes the parent folders first, so tests can name deep paths directly.
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  testsupport::write_text(p, bytes);
}

std::string b64(const std::string& bytes) { return base::base64_encode(bytes.data(), bytes.size()); }

// The return type needs the word struct because the function of the same name hides it. Links are
// followed, so a symbolic link reports its target's data.
struct stat stat_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st;
}

// Files older than the running process, as a crash would leave them.
void age(const fs::path& p) {
  // Access and modification time, both set to a moment long past.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), old, 0);
}

// Searches sub-folders too, since staged files can land one level down, and returns bare names.
// The folder has to exist or the iterator throws.
std::vector<std::string> temps_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename().string());
  return out;
}

// Test mode with a fresh data folder.
class Files : public ::testing::Test {
 protected:
  // The data folder is only named here, not created, so the first write also has to make its
  // folders.
  void SetUp() override {
    env.set("VELMAR_TEST_TITLE", "[files]");
    env.set("VELMAR_TEST_DATA_DIR", (dir.path() / "data").string());
  }
  fs::path data() const { return dir.path() / "data"; }
  fs::path staging() const { return data() / import::kStagingFolder; }
  // Sends the files as the web UI does, as Base64 inside one command, and returns one path per
  // file.
  lib::Result stage(std::vector<std::pair<std::string, std::string>> files) {
    json list = json::array();
    for (auto& [name, bytes] : files) list.push_back({{"name", name}, {"data", b64(bytes)}});
    return testsupport::call_command("stage_dropped", {{"files", list}});
  }
  testsupport::EnvGuard env;
  testsupport::TempDir dir;
};

// ---------------------------------------------------------------- staging

TEST(StagedLeaf, Names) {
  struct Case {
    const char* name;
    const char* leaf;
  };
  // Both slash styles end a folder part, and characters such as colon, star or tab become
  // underscores. Trailing dots and spaces go before the extension is judged: "photo. . ." is cut
  // to "photo" and then gains ".jpg". A name that is empty or starts with a dot after trimming
  // becomes "img.jpg".
  for (auto c : {Case{"IMG_0042.JPG", "IMG_0042.JPG"}, Case{"C:\\Users\\x\\Desktop\\a:b.png", "a_b.png"},
                 Case{"/Users/x/ảnh cưới.jpg", "ảnh cưới.jpg"}, Case{".hidden", "img.jpg"}, Case{"...", "img.jpg"},
                 Case{"", "img.jpg"}, Case{"scan", "scan.jpg"}, Case{"photo. . .", "photo.jpg"},
                 Case{"IMG_0042", "IMG_0042.jpg"}, Case{"a*b?c\"d<e>f|g.png", "a_b_c_d_e_f_g.png"},
                 Case{"tab\there.jpg", "tab_here.jpg"}, Case{"c1\u0085c1.jpg", "c1_c1.jpg"},
                 Case{"\u00a0 \u3000lead.jpg", "lead.jpg"}, Case{"a.b.", "a.b"}, Case{" .x.jpg", "img.jpg"}})
    EXPECT_EQ(import::staged_leaf(c.name), c.leaf) << c.name;
}

TEST_F(Files, StagingTheSameDropTwiceWritesOnce) {
  auto first = stage({{"photo.jpg", "JPEG bytes one"}});
  ASSERT_TRUE(first) << first.error();
  const std::string path = (staging() / "photo.jpg").string();
  EXPECT_EQ(*first, json::array({path}));
  EXPECT_EQ(read_text(path), "JPEG bytes one");
  const auto before = stat_of(path);
  auto again = stage({{"photo.jpg", "JPEG bytes one"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, json::array({path}));
  // A rewrite through a temporary file and a rename would give a new inode, so an equal number
  // shows that the second drop left the file alone.
  EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
  EXPECT_EQ(temps_in(staging()), std::vector<std::string>{});
}

TEST_F(Files, DifferentFilesOfOneNameBothSurvive) {
  const std::string other = "other bytes";
  // Same name, three drops, two contents. The first takes the plain name, the second must not
  // overwrite it, and the third repeats the second's bytes.
  auto r = stage({{"photo.jpg", "first"}, {"/elsewhere/photo.jpg", other}, {"photo.jpg", other}});
  ASSERT_TRUE(r) << r.error();
  // The sub-folder's name is derived from the bytes alone: 16 lowercase hex digits. Equal content
  // therefore finds its earlier copy without any list being kept.
  const std::string prefix = import::staged_path({reinterpret_cast<const std::uint8_t*>(other.data()), other.size()});
  ASSERT_EQ(prefix.size(), 16u);
  EXPECT_EQ(prefix.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string second = (staging() / prefix / "photo.jpg").string();
  // One entry per dropped file in the order given, so the second path appears twice.
  EXPECT_EQ(*r, json::array({(staging() / "photo.jpg").string(), second, second}));
  EXPECT_EQ(read_text(staging() / "photo.jpg"), "first");
  EXPECT_EQ(read_text(second), other);
}

TEST_F(Files, StagingNeverNamesSomethingThatIsNotAFile) {
  // A folder in the way is not a staged photo: the bytes go to their own
  // sub-folder.
  fs::create_directories(staging() / "photo.jpg");
  auto r = stage({{"photo.jpg", "bytes"}});
  ASSERT_TRUE(r) << r.error();
  const std::string got = (*r)[0].get<std::string>();
  // The plain name is taken by a folder, and returning it would hand the UI a path that cannot be
  // read as a photo.
  EXPECT_NE(got, (staging() / "photo.jpg").string());
  EXPECT_EQ(read_text(got), "bytes");
}

TEST_F(Files, BadBase64FailsTheWholeCallAndKeepsEarlierFiles) {
  // Whitespace around the data is accepted, as the first file shows, but the space inside the
  // second file's data is not.
  auto r = testsupport::call_command(
      "stage_dropped", {{"files", json::array({{{"name", "a.jpg"}, {"data", "  " + b64("good") + "\n"}},
                                               {{"name", "b.jpg"}, {"data", "Zm9v YmFy"}}})}});
  ASSERT_FALSE(r);
  // Decoding the same text directly gives the expected message, so the test follows the decoder's
  // wording.
  auto direct = base::base64_decode("Zm9v YmFy");
  ASSERT_FALSE(direct);
  EXPECT_EQ(r.error(), direct.error());
  // Files are written one after another without rollback, so the one before the bad entry stays.
  EXPECT_EQ(read_text(staging() / "a.jpg"), "good");
  EXPECT_FALSE(fs::exists(staging() / "b.jpg"));

  auto missing = testsupport::call_command("stage_dropped", {{"files", json::array({{{"name", "a.jpg"}}})}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "invalid args `files` for command `stage_dropped`: missing field `data`");
}

TEST_F(Files, LeftoverTemporaryFilesAreSweptOnTheNextWrite) {
  // Left by a writer that is no longer running (one of another running
  // instance stays).
  const fs::path old = staging() / (".a.jpg.velmar." + std::to_string(testsupport::dead_pid()) + "-1.tmp");
  // Has the name pattern of a temporary file but isn't aged.
  const fs::path fresh = staging() / ".b.jpg.velmar.2-2.tmp";
  // Ends in .tmp and is made old below, yet lacks the ".velmar." part, so age and extension alone
  // must not be enough to delete a file.
  const fs::path mine = staging() / "notes.x-1.tmp";
  write(old, "half");
  write(fresh, "being written");
  write(mine, "not ours");
  age(old);
  age(mine);
  // Any staging call triggers the sweep; the file staged here has nothing to do with the
  // leftovers.
  ASSERT_TRUE(stage({{"c.jpg", "c"}}));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));  // another write of this process may own it
  EXPECT_TRUE(fs::exists(mine));
}

// ---------------------------------------------------------------- copies

TEST_F(Files, CopyRules) {
  const fs::path d = dir.path();
  write(d / "src/a.jpg", "photo A");
  write(d / "src/b.png", "photo B");
  fs::create_directories(d / "src/folder.jpg");
  write(d / "src/notes.txt", "text");
  fs::create_directories(d / "out/taken.jpg");

  const auto s = [&](const char* rel) { return (d / rel).string(); };
  // The rows are judged independently: a bad one is reported, and the ones after it are still
  // copied.
  std::vector<std::pair<std::string, std::string>> pairs = {
      {s("src/a.jpg"), s("out/new/deep/a.jpg")},      // copied, parents made
      {s("src/a.jpg"), s("out/a.txt")},               // target of another kind
      {s("src/notes.txt"), s("out/notes.jpg")},       // source of another kind
      {s("src/missing.jpg"), s("out/m.jpg")},         // no source
      {s("src/folder.jpg"), s("out/f.jpg")},          // source not a file
      {s("src/b.png"), s("out/taken.jpg")},           // a folder in the way
      {s("src/b.png"), "//files.remote/share/b.png"}, // a share outside the network
      {s("src/b.png"), s("out/B.PNG")},               // extensions in any case
  };
  auto r = testsupport::call_command("copy_files", {{"pairs", pairs}});
  ASSERT_TRUE(r) << r.error();
  // The answer lists the targets that failed, in input order, while the command itself succeeds.
  // The two good targets are absent from it.
  EXPECT_EQ(*r, json::array({s("out/a.txt"), s("out/notes.jpg"), s("out/m.jpg"), s("out/f.jpg"), s("out/taken.jpg"),
                             "//files.remote/share/b.png"}));
  EXPECT_EQ(read_text(d / "out/new/deep/a.jpg"), "photo A");
  EXPECT_EQ(read_text(d / "out/B.PNG"), "photo B");
  EXPECT_FALSE(fs::exists(d / "out/a.txt"));
  // The copy keeps the source's modification time.
  EXPECT_EQ(stat_of(d / "out/new/deep/a.jpg").st_mtim.tv_sec, stat_of(d / "src/a.jpg").st_mtim.tv_sec);
  // Nanoseconds count as well, because a later run compares time and size to decide whether the
  // copy is still current.
  EXPECT_EQ(stat_of(d / "out/new/deep/a.jpg").st_mtim.tv_nsec, stat_of(d / "src/a.jpg").st_mtim.tv_nsec);
  // Failed copies must not leave temporary files behind either.
  EXPECT_EQ(temps_in(d / "out"), std::vector<std::string>{});
}

TEST_F(Files, AnUnchangedCopyIsKeptAndAChangedOneReplaced) {
  const fs::path src = dir.path() / "a.jpg", dst = dir.path() / "copy/a.jpg";
  write(src, "version 1");
  // An empty list means that no target failed.
  ASSERT_EQ(import::copy_files({{src.string(), dst.string()}}), std::vector<std::string>{});
  const auto first = stat_of(dst);
  // Same size and time: nothing to do.
  ASSERT_EQ(import::copy_files({{src.string(), dst.string()}}), std::vector<std::string>{});
  // An unchanged inode shows that the second call did not write the file again.
  EXPECT_EQ(stat_of(dst).st_ino, first.st_ino);

  // The same size with other content and another time is a changed photo.
  write(src, "version 2");
  // Sets a clearly different time by hand. Both versions are 9 bytes long, and two quick writes
  // could fall on the same clock tick.
  struct timespec later[2] = {{2000000000, 5}, {2000000000, 5}};
  ::utimensat(AT_FDCWD, src.c_str(), later, 0);
  // A second name for the old copy's inode. A rename puts a new inode at dst and leaves this one
  // with the old content, whereas writing in place would change it as well.
  const fs::path reader = dir.path() / "reader.jpg";
  fs::create_hard_link(dst, reader);  // someone still reading the old copy
  ASSERT_EQ(import::copy_files({{src.string(), dst.string()}}), std::vector<std::string>{});
  EXPECT_EQ(read_text(dst), "version 2");
  // Replaced by a rename, never rewritten in place.
  EXPECT_EQ(read_text(reader), "version 1");
}

TEST_F(Files, AFileIsNeverCopiedOntoItself) {
  const fs::path src = dir.path() / "a.jpg";
  write(src, "the only copy");
  const fs::path link = dir.path() / "same.jpg";
  fs::create_hard_link(src, link);
  const fs::path sym = dir.path() / "sym.jpg";
  fs::create_symlink(src, sym);
  // Four ways to name the source: the path itself, a hard link, a symbolic link and a path with a
  // "." part. Comparing path strings would miss some of them, and opening such a target for
  // writing would empty the source. Copying onto itself is also not reported as a failure.
  for (const auto& target : {src, link, sym, dir.path() / "." / "a.jpg"}) {
    EXPECT_EQ(import::copy_files({{src.string(), target.string()}}), std::vector<std::string>{}) << target;
    EXPECT_EQ(read_text(src), "the only copy") << target;
  }
  // Two links mean that same.jpg still shares the source's inode and was not replaced by a
  // separate copy.
  EXPECT_EQ(stat_of(src).st_nlink, 2u);
  EXPECT_TRUE(fs::is_symlink(sym));
}

// ---------------------------------------------------------------- pack folders

TEST_F(Files, PackFoldersAreRemovedOnlyInsideTheDataFolder) {
  const fs::path packs = data() / "packs";
  const fs::path outside = dir.path() / "elsewhere/packs/layout";
  write(packs / "layout/v1/a.json", "{}");
  write(packs / "typo/v1/b.json", "{}");
  write(packs / "element.json", "{}");
  write(outside / "keep.json", "{}");
  write(dir.path() / "victim/keep.json", "{}");
  // Two links lead out of the data folder: one is to be deleted itself, the other is used as a
  // step in a longer path.
  fs::create_directory_symlink(dir.path() / "victim", packs / "link");
  fs::create_directory_symlink(dir.path() / "victim", packs / "through");
  write(packs / "typo/v2/c.json", "{}");
  // Lies inside a folder that gets removed, so a removal that follows links would empty the victim
  // folder.
  fs::create_directory_symlink(dir.path() / "victim", packs / "typo/v2/inner");

  const auto s = [](const fs::path& p) { return p.string(); };
  // Refusals and successes are mixed, so a refused path must not stop the ones after it. A missing
  // folder counts as done, since the wanted state is already reached.
  const std::vector<std::string> paths = {
      s(packs / "layout"),                 // removed
      s(packs / "typo/v2/"),               // removed, the link inside only unlinked
      s(packs / "missing"),                // already gone: not reported
      s(outside),                          // a "packs" component elsewhere: refused
      s(packs),                            // the packs folder itself: refused
      s(packs / "element.json"),           // not a folder
      s(packs / "link"),                   // a link: removed itself
      s(packs / "through/keep.json"),      // below a link that leads out: refused
      s(packs / "layout/../../victim"),    // ".." components: refused
      "packs/layout",                      // relative: refused
  };
  auto r = testsupport::call_command("delete_pack_cache", {{"paths", paths}});
  ASSERT_TRUE(r) << r.error();
  // Lists what was not removed, spelled exactly as it was passed in.
  EXPECT_EQ(*r, json::array({s(outside), s(packs), s(packs / "element.json"), s(packs / "through/keep.json"),
                             s(packs / "layout/../../victim"), "packs/layout"}));
  EXPECT_FALSE(fs::exists(packs / "layout"));
  EXPECT_FALSE(fs::exists(packs / "typo/v2"));
  // A sibling version of the removed folder must survive, so removal stops at the named folder.
  EXPECT_TRUE(fs::exists(packs / "typo/v1/b.json"));
  // symlink_status looks at the link itself. Plain exists would follow it and also answer false
  // for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(packs / "link")));
  EXPECT_TRUE(fs::exists(outside / "keep.json"));
  // The victim folder was reachable through the removed link, the path below a link and the link
  // inside typo/v2; its file must outlast all three.
  EXPECT_TRUE(fs::exists(dir.path() / "victim/keep.json"));
  EXPECT_TRUE(fs::exists(packs / "element.json"));
}

}  // namespace
