// The spread-thumbnail store and the measuring and clearing of caches.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <fstream>
#include <set>

#include "cache/cache.hpp"
#include "lib/dispatch.hpp"
#include "base/base64.hpp"
#include "preview/preview.hpp"
#include "support/env.hpp"
#include "support/images.hpp"

namespace {
namespace fs = std::filesystem;
using testsupport::TempDir;

void write_file(const fs::path& p, std::size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

// The bytes are not a real JPEG, as the store is tested on the URL's prefix and on lengths. n is
// the decoded length, the one that the size cap and the pruning go by.
std::string jpeg_url(std::size_t n) {
  std::vector<std::uint8_t> bytes(n, 0xAB);
  return "data:image/jpeg;base64," + base::base64_encode(bytes.data(), bytes.size());
}

// Every test gets its own data folder and temp folder.
class CacheTest : public ::testing::Test {
 protected:
  // Points the data folder and the temporary folder at fresh ones. The export cache lives in this
  // process's memory and not in those folders, so it is cleared by hand, or bytes from one test
  // would be counted in the next.
  void SetUp() override {
    env.set("VELMAR_TEST_TITLE", "[test]");
    env.set("VELMAR_TEST_DATA_DIR", data.path().string());
    env.set("TMPDIR", tmp.path().string());
    preview::clear_export_cache();
  }
  testsupport::EnvGuard env;
  TempDir data, tmp;
};

// A name of nullopt means that the key is refused.
struct KeyCase {
  std::string key;
  std::optional<std::string> name;
};

class ThumbName : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ThumbName, Rule) { EXPECT_EQ(cache::thumb_name(GetParam().key), GetParam().name) << GetParam().key; }

// Only ASCII letters and digits are kept, so a path such as "../../etc/passwd" loses its dots and
// slashes. Two bounds apply: at most 64 characters may remain, and the key itself may be 80 long.
// 64 letters and 16 slashes pass, while 10 letters and 71 dashes make 81 and are refused although
// just 10 would remain.
INSTANTIATE_TEST_SUITE_P(
    Keys, ThumbName,
    ::testing::Values(KeyCase{"ab-cd_12", "abcd12.jpg"}, KeyCase{"ab cd 12", "abcd12.jpg"},
                      KeyCase{"AbC9", "AbC9.jpg"}, KeyCase{"!!!--..", std::nullopt}, KeyCase{"", std::nullopt},
                      KeyCase{std::string(65, 'a'), std::nullopt}, KeyCase{std::string(64, 'a'), std::string(64, 'a') + ".jpg"},
                      KeyCase{std::string(10, 'a') + std::string(71, '-'), std::nullopt},
                      KeyCase{std::string(64, 'b') + std::string(16, '/'), std::string(64, 'b') + ".jpg"},
                      KeyCase{"../../etc/passwd", "etcpasswd.jpg"}, KeyCase{"caf\xc3\xa9", "caf.jpg"}));

TEST_F(CacheTest, PutThenGet) {
  std::string url = jpeg_url(1234);
  ASSERT_TRUE(cache::spread_thumb_put("ab-cd_12", url));
  EXPECT_TRUE(fs::exists(data.path() / "spread-thumbs" / "abcd12.jpg"));
  // The key is spelled differently from the one written, but both come down to abcd12.jpg, so they
  // share one entry.
  EXPECT_EQ(cache::spread_thumb_get("ab cd 12"), url);
  EXPECT_EQ(cache::spread_thumb_get("never-written"), std::nullopt);
  // Reading with a key that has no usable characters gives nothing, as for a missing picture; the
  // error is kept for writing.
  EXPECT_EQ(cache::spread_thumb_get("!!!"), std::nullopt);
  // No temporary file stays behind.
  std::size_t n = std::distance(fs::directory_iterator(data.path() / "spread-thumbs"), fs::directory_iterator());
  EXPECT_EQ(n, 1u);
}

TEST_F(CacheTest, PutRefusals) {
  EXPECT_EQ(cache::spread_thumb_put("!!!", jpeg_url(10)).error(), "bad key");
  EXPECT_EQ(cache::spread_thumb_put(std::string(65, 'a'), jpeg_url(10)).error(), "bad key");
  EXPECT_EQ(cache::spread_thumb_put("k", "data:image/png;base64,AAAA").error(), "not jpeg");
  // The prefix is compared letter by letter, so upper case is refused.
  EXPECT_EQ(cache::spread_thumb_put("k", "DATA:image/jpeg;base64,AAAA").error(), "not jpeg");
  auto broken = cache::spread_thumb_put("k", "data:image/jpeg;base64,AAAA\nAAAA");
  ASSERT_FALSE(broken);
  // Symbol 10 is the line feed, and the offset counts from the start of the base64 text, not of
  // the whole URL.
  EXPECT_EQ(broken.error(), "Invalid symbol 10, offset 4.");
  EXPECT_EQ(cache::spread_thumb_put("k", jpeg_url(5000000)).error(), "too big");
  // The cap is inclusive: a picture of exactly kMaxThumbBytes is stored.
  EXPECT_TRUE(cache::spread_thumb_put("k", jpeg_url(cache::kMaxThumbBytes)));
  EXPECT_EQ(cache::spread_thumb_get("k2"), std::nullopt);
}

TEST_F(CacheTest, NoCacheFolder) {
  // All three steps are needed. With the title empty the test data folder no longer serves, and
  // then neither XDG_CACHE_HOME nor HOME is left to build a path from.
  env.set("VELMAR_TEST_TITLE", "");
  env.unset("XDG_CACHE_HOME");
  env.unset("HOME");
  EXPECT_EQ(cache::spread_thumb_put("k", jpeg_url(10)).error(), "no cache dir");
  EXPECT_EQ(cache::spread_thumb_get("k"), std::nullopt);
}

// With 3005 files, a write whose decoded length is divisible by 50 leaves
// the newest 3000; any other length leaves the folder as it is.
TEST_F(CacheTest, PruneToNewest3000) {
  fs::path dir = data.path() / "spread-thumbs";
  fs::create_directories(dir);
  for (int i = 0; i < 3005; ++i) {
    fs::path f = dir / ("t" + std::to_string(i) + ".jpg");
    write_file(f, 1);
    // The times rise with the number, so t0 is the oldest. They lie far in the past, which makes
    // the two thumbnails written below the newest of all.
    ASSERT_TRUE(testsupport::set_mtime(f.string(), 1600000000 + i));
  }
  // 1234551 leaves a remainder of 1 when divided by 50, so nothing is pruned and the folder grows
  // to 3006.
  ASSERT_TRUE(cache::spread_thumb_put("odd", jpeg_url(1234551)));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3006);
  // 1234550 is 50 * 24691, so this write prunes. The folder holds 3007 files by then, and the
  // seven oldest, t0 to t6, have to go.
  ASSERT_TRUE(cache::spread_thumb_put("even", jpeg_url(1234550)));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left.size(), 3000u);
  EXPECT_TRUE(left.count("even.jpg"));
  EXPECT_TRUE(left.count("odd.jpg"));
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(left.count("t" + std::to_string(i) + ".jpg")) << i;
  EXPECT_TRUE(left.count("t7.jpg"));
}

// A link in the place of the thumbnail folder is not followed: nothing is
// written into, read from or pruned in whatever it points at.
TEST_F(CacheTest, ThumbnailFolderThatIsALinkIsNotFollowed) {
  TempDir elsewhere;
  for (int i = 0; i < 5; ++i) write_file(elsewhere.path() / ("keep" + std::to_string(i) + ".jpg"), 1);
  fs::create_directory_symlink(elsewhere.path(), data.path() / "spread-thumbs");
  // The length is one that would set off pruning, and the key names a file that exists behind the
  // link, so following the link would show as an overwritten or a missing file.
  EXPECT_EQ(cache::spread_thumb_put("keep0", jpeg_url(1234550)).error(), "no cache dir");
  EXPECT_EQ(cache::spread_thumb_get("keep1"), std::nullopt);
  // With a limit of 0, pruning through the link would empty the folder behind it.
  cache::prune(data.path() / "spread-thumbs", 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 5);
  // The first byte is still the 'x' from the setup; a thumbnail written through the link would
  // have begun with 0xAB.
  EXPECT_EQ(std::ifstream(elsewhere.path() / "keep0.jpg").get(), 'x');
}

TEST(Prune, EqualTimesOrderedByName) {
  TempDir d;
  for (const char* n : {"c.jpg", "a.jpg", "b.jpg"}) {
    write_file(d.path() / n, 1);
    ASSERT_TRUE(testsupport::set_mtime((d.path() / n).string(), 1600000000));
  }
  // With equal times the later name counts as the newer, so c.jpg is the one that stays. Without
  // such a rule the survivor would depend on the order in which the folder is read.
  cache::prune(d.path(), 1);
  EXPECT_TRUE(fs::exists(d.path() / "c.jpg"));
  EXPECT_FALSE(fs::exists(d.path() / "a.jpg"));
  EXPECT_FALSE(fs::exists(d.path() / "b.jpg"));
}

TEST_F(CacheTest, NothingCachedCountsOnlyExportText) {
  auto info = cache::cache_info();
  EXPECT_EQ(info.files, 0u);
  EXPECT_EQ(info.bytes, 0u);
  // The photo lies in the data folder but in none of the cache folders, so it is not counted as a
  // cached file.
  std::string photo = data.file("p.jpg");
  ASSERT_TRUE(testsupport::write_jpeg(photo, testsupport::photo_like(300, 200, 1)));
  auto uri = preview::get_export_image(photo, 600);
  ASSERT_TRUE(uri);
  info = cache::cache_info();
  EXPECT_EQ(info.files, 0u);
  // An export image is held in memory as text, so it adds its length to the bytes but nothing to
  // the number of files.
  EXPECT_EQ(info.bytes, uri->size());
  auto freed = cache::clear_cache();
  EXPECT_EQ(freed.bytes, uri->size());
  EXPECT_EQ(preview::export_cache_bytes(), 0u);
}

TEST_F(CacheTest, MeasureAndClearEverything) {
  write_file(data.path() / "photo-thumbs" / "sub" / "a.json", 10);
  write_file(data.path() / "photo-thumbs" / "b.json", 20);
  write_file(data.path() / "spread-thumbs" / "x.jpg", 5);
  write_file(data.path() / "psd-thumbs" / "k" / "t.png", 7);
  write_file(data.path() / "design-thumbs" / "d.jpg", 3);
  write_file(data.path() / "projects" / "keep.album", 100);  // not a cache
  write_file(tmp.path() / "velmar-heic-1f.jpg", 11);
  // Has the same form as the file above but another prefix, and so belongs to some other program:
  // it is neither counted nor removed.
  write_file(tmp.path() / "other-heic-1f.jpg", 13);
  write_file(tmp.path() / "velmar-psd-thumbs" / "z.png", 17);
  // The folder for temporary files that carries the user's id in its name, with a cache folder
  // inside it.
  write_file(tmp.path() / ("velmar-" + std::to_string(::getuid())) / "velmar-design-thumbs" / "q.jpg", 19);
  ::chmod((tmp.path() / ("velmar-" + std::to_string(::getuid()))).c_str(), 0700);

  auto info = cache::cache_info();
  // Five files in the data folder's caches and three in the temporary folder, 92 bytes in all. The
  // project and the other program's file are not among them.
  EXPECT_EQ(info.files, 8u);
  EXPECT_EQ(info.bytes, 10u + 20 + 5 + 7 + 3 + 11 + 17 + 19);
  // Measuring twice gives the same.
  EXPECT_EQ(cache::cache_info().bytes, info.bytes);

  auto freed = cache::clear_cache();
  EXPECT_EQ(freed.files, 8u);
  EXPECT_EQ(freed.bytes, info.bytes);
  // The cache folders in the data folder stay and are emptied, subfolders included. In the
  // temporary folder the cache folder itself goes, while the one named after the user id stays.
  EXPECT_TRUE(fs::is_directory(data.path() / "photo-thumbs"));
  EXPECT_FALSE(fs::exists(data.path() / "photo-thumbs" / "sub"));
  EXPECT_TRUE(fs::exists(data.path() / "projects" / "keep.album"));
  EXPECT_TRUE(fs::exists(tmp.path() / "other-heic-1f.jpg"));
  EXPECT_FALSE(fs::exists(tmp.path() / "velmar-heic-1f.jpg"));
  EXPECT_FALSE(fs::exists(tmp.path() / "velmar-psd-thumbs"));
  EXPECT_TRUE(fs::exists(tmp.path() / ("velmar-" + std::to_string(::getuid()))));
  EXPECT_EQ(cache::cache_info().files, 0u);
}

// Clearing never follows a link: a linked cache folder is skipped and a
// linked leftover is removed as a link, its target untouched.
TEST_F(CacheTest, LinksAreNeverFollowed) {
  TempDir outside;
  write_file(outside.path() / "photos" / "wedding.jpg", 1000);
  write_file(outside.path() / "precious.jpg", 500);
  fs::create_directory_symlink(outside.path() / "photos", data.path() / "photo-thumbs");
  fs::create_directories(data.path() / "spread-thumbs");
  // This link lies inside a cache folder, unlike the one above, which stands in the place of a
  // cache folder.
  fs::create_symlink(outside.path() / "photos", data.path() / "spread-thumbs" / "linkdir");
  fs::create_symlink(outside.path() / "precious.jpg", tmp.path() / "velmar-heic-link.jpg");
  fs::create_directory_symlink(outside.path() / "photos", tmp.path() / "velmar-psd-thumbs");

  auto info = cache::cache_info();
  // The link at photo-thumbs is skipped whole and does not count. The three are linkdir, the
  // linked picture and the linked folder in the temporary folder.
  EXPECT_EQ(info.files, 3u);  // the three links themselves
  auto freed = cache::clear_cache();
  EXPECT_EQ(freed.files, 3u);
  EXPECT_TRUE(fs::exists(outside.path() / "photos" / "wedding.jpg"));
  EXPECT_TRUE(fs::exists(outside.path() / "precious.jpg"));
  EXPECT_TRUE(fs::is_symlink(data.path() / "photo-thumbs"));
  // symlink_status looks at the link itself, where a plain exists would follow it to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "velmar-heic-link.jpg")));
}

TEST_F(CacheTest, UndeletableFileIsNotCountedAsFreed) {
  // Root may delete whatever the permissions say, so the setup would have no effect.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions cannot make a file undeletable";
  fs::path locked = data.path() / "photo-thumbs" / "locked";
  // Deleting a file needs write permission on its folder, not on the file. The folder is closed to
  // writing after this and opened again at the end, so that the temporary folder can be removed.
  write_file(locked / "a.json", 9);
  write_file(data.path() / "photo-thumbs" / "b.json", 4);
  ::chmod(locked.c_str(), 0555);
  auto freed = cache::clear_cache();
  // The totals count what was really deleted: b.json with its 4 bytes, and not the 9 bytes that
  // a.json still takes up.
  EXPECT_EQ(freed.files, 1u);
  EXPECT_EQ(freed.bytes, 4u);
  auto again = cache::cache_info();
  EXPECT_EQ(again.files, 1u);
  EXPECT_EQ(again.bytes, 9u);
  ::chmod(locked.c_str(), 0755);
}

TEST_F(CacheTest, Commands) {
  lib::Result got;
  // The answer is read as soon as invoke_handler returns, so the thumbnail commands must call back
  // before that. A missing thumbnail is a null result, not an error.
  ASSERT_TRUE(lib::invoke_handler("spread_thumb_get", {{"key", "nothing"}}, [&](lib::Result r) { got = std::move(r); }));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_null());
  lib::Result put;
  ASSERT_TRUE(lib::invoke_handler("spread_thumb_put", {{"key", "k1"}, {"dataUrl", jpeg_url(3)}},
                                  [&](lib::Result r) { put = std::move(r); }));
  ASSERT_TRUE(put);
  EXPECT_TRUE(put->is_null());
  ASSERT_TRUE(lib::invoke_handler("spread_thumb_get", {{"key", "k1"}}, [&](lib::Result r) { got = std::move(r); }));
  EXPECT_EQ(got->get<std::string>(), jpeg_url(3));

  // This command may answer later and from another thread, so the test waits on a promise instead
  // of reading a variable.
  std::promise<lib::Result> info;
  ASSERT_TRUE(lib::invoke_handler("cache_info", lib::json::object(), [&](lib::Result r) { info.set_value(std::move(r)); }));
  auto i = info.get_future().get();
  ASSERT_TRUE(i);
  // The one file is the thumbnail stored above, with the 3 decoded bytes that jpeg_url(3) stands
  // for.
  EXPECT_EQ(i->dump(), R"({"bytes":3,"files":1})");
}

}  // namespace

namespace {

// The import's photo cache names the user's photos: only the user may list
// it, whether it is new or was made open by an earlier version.
TEST(PhotoThumbs, ThePhotoCacheIsPrivate) {
  testsupport::TestDataDir env;
  // The second round starts with a folder that others may list. Asking for 0700 at creation would
  // not help there; the mode of the existing folder has to be changed.
  for (const bool existed : {false, true}) {
    const fs::path dir = env.path() / "photo-thumbs";
    fs::remove_all(dir);
    if (existed) {
      fs::create_directory(dir);
      ::chmod(dir.c_str(), 0755);
    }
    auto made = cache::photo_thumb_dir();
    ASSERT_TRUE(made) << existed;
    EXPECT_EQ(*made, dir);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << existed;
  }
  // A link in its place is refused, never followed.
  fs::remove_all(env.path() / "photo-thumbs");
  fs::create_directory(env.path() / "elsewhere");
  fs::create_directory_symlink(env.path() / "elsewhere", env.path() / "photo-thumbs");
  EXPECT_FALSE(cache::photo_thumb_dir());
}

}  // namespace
