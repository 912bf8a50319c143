// The design library: the scan with its previews and sizes, reading, and
// writing that never replaces a design.
#include "design/library.hpp"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "design/container.hpp"
#include "base/base64.hpp"
#include "resource/files.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace design {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::names_in;
using testsupport::TempDir;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Test mode with a fresh data folder, so previews land in it.
using Env = testsupport::TestDataDir;

// Creates the missing parent folders first, so a test can name a nested path directly. The path is
// returned for further use.
fs::path put(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  EXPECT_TRUE(testsupport::write_bytes(p.string(), b));
  return p;
}

// The thumbnail is stored as given and need not be a real picture, which lets the tests use short
// texts that are easy to compare.
fs::path put_design(const fs::path& p, const std::string& json, std::uint8_t kind, std::string_view thumb = "") {
  auto c = encode(json, kind, bytes(thumb));
  EXPECT_TRUE(c);
  return put(p, *c);
}

// The pointer leads into rows and is valid only as long as that vector is unchanged; null means
// that no row has the id.
const DesignItem* find(const std::vector<DesignItem>& rows, const std::string& id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(DesignNames, SafeName) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Blanks at both ends go first, then each forbidden character becomes one underscore, so the
  // four characters after z give four. Blanks inside stay, and a name with nothing left becomes
  // "mau".
  for (Case c : {Case{"  a/b?  ", "a_b_"}, Case{"", "mau"}, Case{" \t ", "mau"}, Case{"\u3000Mẫu:1\u00a0", "Mẫu_1"},
                 Case{R"(x\y*z"<>|)", "x_y_z____"}, Case{"Cưới 2025", "Cưới 2025"}})
    EXPECT_EQ(safe_name(c.in), c.out) << c.in;
}

TEST(DesignWrite, NamesAreNeverReusedAndNoTemporaryStays) {
  Env env;
  TempDir t;
  // Neither folder exists yet, so the first write has to create both.
  fs::path dir = t.path() / "new" / "folder";
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    // The same name is asked for three times. The first file takes it as it is, and the next ones
    // take the first free number, starting at 2.
    auto p = write_design_file(dir.string(), "x", "page", R"({"n":1})", std::nullopt);
    ASSERT_TRUE(p) << p.error();
    paths.push_back(*p);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "x.vrmau").string(), (dir / "x (2).vrmau").string(),
                                             (dir / "x (3).vrmau").string()}));
  // The whole listing is compared, so a temporary file left behind would show up as an extra name.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"x (2).vrmau", "x (3).vrmau", "x.vrmau"}));
  EXPECT_EQ(kind_of(dir / "x.vrmau"), "page");
  // The name is made safe before it joins the path, so the slash cannot lead into a subfolder.
  EXPECT_EQ(*write_design_file(dir.string(), " a/b? ", "album", "{}", std::nullopt), (dir / "a_b_.vrmau").string());
  EXPECT_EQ(*write_design_file(dir.string(), "   ", "typo", "{}", std::nullopt), (dir / "mau.vrmau").string());
}

TEST(DesignWrite, ThumbnailIsStoredInTheClear) {
  Env env;
  TempDir t;
  auto p = write_design_file(t.path().string(), "t", "album", "{}", base::base64_encode("JPEGDATA", 8));
  ASSERT_TRUE(p) << p.error();
  auto b = testsupport::read_bytes(*p);
  // The thumbnail follows the 12 header bytes, so its 8 bytes are at 12 to 19, readable without
  // the key.
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 20), "JPEGDATA");
  auto bad = write_design_file(t.path().string(), "t", "album", "{}", std::string("not base64!"));
  ASSERT_FALSE(bad);
  // The decoder's message is passed on unchanged, so it is taken from the decoder here instead of
  // being written out.
  EXPECT_EQ(bad.error(), base::base64_decode("not base64!").error());
}

TEST(DesignWrite, Failures) {
  TempDir t;
  // A plain file stands where a folder is needed, so nothing can be created below it.
  put(t.path() / "file", bytes("x"));
  auto r = write_design_file((t.path() / "file" / "sub").string(), "x", "album", "{}", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Không tạo được thư mục kho: ")) << r.error();
  // 300 bytes exceed the 255 that common Linux file systems allow for one name.
  auto long_name = write_design_file(t.path().string(), std::string(300, 'n'), "album", "{}", std::nullopt);
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error(), "Lưu mẫu lỗi: File name too long");
  // Neither a design nor a temporary file remains after the failed writes.
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"file"}));
}

TEST(DesignScan, RowsKindsPreviewsAndSizes) {
  Env env;
  TempDir t;
  fs::path root = t.path() / "Mau";
  put_design(root / "Album.vrmau", R"({"size":"25x35"})", kKindAlbum, "THUMB");
  // The extension is in capitals to show that its case does not matter to the scan.
  put_design(root / "a" / "b" / "Page.VRMAU", R"({"size":"30x30"})", kKindPage);
  // Three folders below the root is too deep, so this design must not appear; two folders, as for
  // Page, is still listed.
  put_design(root / "a" / "b" / "c" / "deep.vrmau", "{}", kKindPage);
  put_design(root / "a" / "Typo.vrmau", R"({"size":"30x30"})", kKindTypo, "T");
  put(root / "old.albumtemplate", bytes(R"({"size":"20x20"})"));
  put(root / "old.thumb.png", bytes("p"));
  put(root / "old.jpg", bytes("j"));
  put(root / "notes.json", bytes("{}"));
  for (const char* n : {"Album.vrmau", "a/b/Page.VRMAU", "a/Typo.vrmau", "old.albumtemplate"})
    ASSERT_TRUE(testsupport::set_mtime((root / n).string(), 1700000000, 123456789));

  auto rows = scan_design_library(root.string());
  ASSERT_TRUE(rows) << rows.error();
  // Left out are the design that is too deep, the two pictures and notes.json.
  ASSERT_EQ(rows->size(), 4u);
  // One modification time for all: ordered by name bytes.
  EXPECT_EQ((*rows)[0].name, "Album");
  EXPECT_EQ((*rows)[1].name, "Page");
  EXPECT_EQ((*rows)[2].name, "Typo");
  // Capitals sort before small letters by byte value: T is 0x54 and o is 0x6f.
  EXPECT_EQ((*rows)[3].name, "old");

  // A design directly in the root has no subfolder to name, so its id begins with the name of the
  // root folder.
  const auto* album = find(*rows, "Mau/Album.vrmau");
  ASSERT_TRUE(album);
  EXPECT_EQ(album->kind, "album");
  // Milliseconds, with the rest cut off: 1700000000 s and 123456789 ns give 1700000000123.
  EXPECT_EQ(album->modified, 1700000000123u);
  EXPECT_EQ(album->size, "25x35");
  ASSERT_TRUE(album->thumb_path);
  // The preview is named after the first 10 bytes of the SHA-256 of the full path, then the
  // modification time. A design saved again at another time therefore gets another preview name
  // instead of the old picture.
  unsigned char d[SHA256_DIGEST_LENGTH];
  std::string path = (root / "Album.vrmau").string();
  SHA256(reinterpret_cast<const unsigned char*>(path.data()), path.size(), d);
  // 20 digits and a terminating zero. Each snprintf writes its own zero, which the next pair
  // overwrites.
  char h[21];
  for (int i = 0; i < 10; ++i) std::snprintf(h + 2 * i, 3, "%02x", d[i]);
  EXPECT_EQ(*album->thumb_path, (env.path() / "design-thumbs" / (std::string(h) + "-1700000000123.jpg")).string());
  EXPECT_EQ(testsupport::read_bytes(*album->thumb_path), bytes("THUMB"));

  // The id has the extension in small letters although the file is Page.VRMAU, so it cannot be
  // used as a path on disk.
  const auto* page = find(*rows, "a/b/Page.vrmau");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->category, "a/b");
  EXPECT_EQ(page->kind, "page");
  EXPECT_FALSE(page->size);        // only album designs carry a size
  EXPECT_FALSE(page->thumb_path);  // T = 0
  const auto* typo = find(*rows, "a/Typo.vrmau");
  ASSERT_TRUE(typo);
  EXPECT_EQ(typo->kind, "typo");
  EXPECT_FALSE(typo->size);
  const auto* old = find(*rows, "Mau/old.albumtemplate");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->kind, "album");
  EXPECT_EQ(old->size, "20x20");
  // old.jpg is there as well, so this shows that .thumb.png is preferred to .jpg.
  EXPECT_EQ(old->thumb_path, (root / "old.thumb.png").string());

  put(root / "old.png", bytes("p"));
  // The new scan replaces the vector, so album, page, typo and old must not be used from here on;
  // the rows are looked up again.
  rows = scan_design_library(root.string());
  ASSERT_TRUE(rows);
  EXPECT_EQ(find(*rows, "Mau/old.albumtemplate")->thumb_path, (root / "old.png").string());
  // Comparing the text fixes the order and spelling of the keys, and a missing size is written as
  // null rather than left out. The paths are inserted without escaping, so they must hold no quote
  // or backslash.
  EXPECT_EQ(nlohmann::ordered_json(*find(*rows, "a/Typo.vrmau")).dump(),
            R"({"id":"a/Typo.vrmau","category":"a","name":"Typo","kind":"typo","path":")" + (root / "a/Typo.vrmau").string() +
                R"(","thumbPath":")" + *find(*rows, "a/Typo.vrmau")->thumb_path + R"(","modified":1700000000123,"size":null})");
}

TEST(DesignScan, NewestFirstAndBadRoots) {
  Env env;
  TempDir t;
  put_design(t.path() / "older.vrmau", "{}", kKindPage);
  put_design(t.path() / "newer.vrmau", "{}", kKindPage);
  // The times are set by hand because the two files are written within moments of each other.
  ASSERT_TRUE(testsupport::set_mtime((t.path() / "older.vrmau").string(), 1600000000));
  ASSERT_TRUE(testsupport::set_mtime((t.path() / "newer.vrmau").string(), 1700000000));
  auto rows = scan_design_library(t.path().string());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "newer");
  fs::create_directory(t.path() / "empty");
  // An empty folder is a success with no rows, while a root that is a file is an error.
  EXPECT_TRUE(scan_design_library((t.path() / "empty").string())->empty());
  EXPECT_EQ(scan_design_library((t.path() / "newer.vrmau").string()).error(),
            "Không phải thư mục: " + (t.path() / "newer.vrmau").string());
}

// A header whose thumbnail length runs past the end of the file gives no
// preview, and nothing of that length is allocated or read.
TEST(DesignScan, ThumbnailLengthIsCheckedAgainstTheFile) {
  Env env;
  TempDir t;
  // The last four bytes are the length, little-endian: 0x7fffffff, or 2147483647, in a file of 112
  // bytes.
  Bytes b{'V', 'R', 'M', 'A', 'U', 1, 'P', 0, 0xff, 0xff, 0xff, 0x7f};
  b.resize(112);
  put(t.path() / "lying.vrmau", b);
  EXPECT_FALSE(cached_thumb(env.path() / "design-thumbs", t.path() / "lying.vrmau", 1));
  auto rows = scan_design_library(t.path().string());
  ASSERT_TRUE(rows);
  // The design is still listed; only its preview is missing.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_FALSE((*rows)[0].thumb_path);
}

TEST(DesignRead, ContainersPlainFilesAndFailures) {
  TempDir t;
  auto c = put_design(t.path() / "a.vrmau", R"({"k":"v"})", kKindAlbum);
  put(t.path() / "b.albumtemplate", bytes(R"({"old":1})"));
  EXPECT_EQ(read_design_file(c.string()), R"({"k":"v"})");
  // A file without the container header comes back as it is.
  EXPECT_EQ(read_design_file((t.path() / "b.albumtemplate").string()), R"({"old":1})");
  EXPECT_EQ(read_design_file((t.path() / "none.vrmau").string()).error(), "Không đọc được mẫu: No such file or directory");
  // The same read through the command dispatcher, with the path as a named argument, must give the
  // same text as the direct call.
  auto r = testsupport::call_command("read_design_file", {{"path", c.string()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"({"k":"v"})");
}

}  // namespace
}  // namespace design
