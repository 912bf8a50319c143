// What the libraries add to base's file helpers: reads that tell a missing
// file apart, header reads, copies to new names, the sweep of temporaries a
// crash left, and the builder folder test.
#include "resource/files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "resource/builder.hpp"
#include "support/dispatch_call.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace resource {
namespace {

using testsupport::names_in;
using testsupport::TempDir;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Files, PlainNames) {
  // Only the exact names "." and ".." are special; dots elsewhere, three dots or a single space
  // are ordinary names.
  for (std::string ok : {"a.png", "Mẫu 1.json", "..a", "a..b", "...", " "}) EXPECT_TRUE(plain_name(ok)) << ok;
  // The backslash is refused along with the slash, although it is a legal file name character
  // here. The explicit length 3 keeps the zero byte, which would otherwise end the string at "a".
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("a\\b"), std::string("/"), std::string("a\0b", 3)})
    EXPECT_FALSE(plain_name(bad)) << bad;
}

TEST(Files, ReadsOnlyBoundedRegularFiles) {
  TempDir t;
  ASSERT_TRUE(testsupport::write_bytes(t.file("f"), bytes("hello")));
  // Opening a FIFO for reading normally waits for a writer, and there is none, so this test would
  // hang if read_disk waited on it.
  ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0600), 0);
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
  EXPECT_EQ(read_disk(t.file("f"), 5), bytes("hello"));
  struct Case {
    std::string path;
    std::uint64_t limit;
    bool not_found;
    const char* text;
  };
  // Only the missing file sets not_found, so callers can treat absence differently from a real
  // failure. The last path holds a zero byte; passed on as a C string it would be cut short and
  // open "f" instead.
  for (const Case& c : {Case{t.file("f"), 4, false, "File too large"}, Case{t.file("fifo"), 100, false, "not a regular file"},
                        Case{t.path().string(), 100, false, "Is a directory"},
                        Case{t.file("none"), 100, true, "No such file or directory"},
                        Case{t.file("f") + std::string("\0x", 2), 100, false, "Invalid argument"}}) {
    auto r = read_disk(c.path, c.limit);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().not_found, c.not_found) << c.path;
    EXPECT_EQ(r.error().text, c.text) << c.path;
  }
  auto head = read_head(t.file("f"), 3);
  ASSERT_TRUE(head);
  // A head read returns at most the bytes asked for, but reports the size of the whole file.
  EXPECT_EQ(head->bytes, bytes("hel"));
  EXPECT_EQ(head->size, 5u);
  EXPECT_EQ(read_range(t.file("f"), 1, 4), bytes("ello"));
  // Bytes 2 to 6 do not exist in a 5-byte file. A range that runs past the end fails as a whole
  // and gives no shortened result.
  EXPECT_FALSE(read_range(t.file("f"), 2, 4));
}

// copy_new returns 0 or an errno value. An existing target is refused with EEXIST and keeps its
// content.
TEST(Files, CopiesToNewNamesOnly) {
  TempDir t;
  ASSERT_TRUE(testsupport::write_bytes(t.file("b"), bytes("b")));
  ASSERT_TRUE(testsupport::write_bytes(t.file("c"), bytes("c")));
  EXPECT_EQ(copy_new(t.path() / "b", t.path() / "c"), EEXIST);
  EXPECT_EQ(testsupport::read_bytes(t.file("c")), bytes("c"));
  EXPECT_EQ(copy_new(t.path() / "b", t.path() / "d"), 0);
  EXPECT_EQ(testsupport::read_bytes(t.file("d")), bytes("b"));
  EXPECT_EQ(copy_new(t.path() / "gone", t.path() / "e"), ENOENT);
  EXPECT_EQ(copy_new(t.path(), t.path() / "e"), EISDIR);
  // Both failed copies named "e" as their target, and neither may leave an empty file behind.
  EXPECT_FALSE(fs::exists(t.path() / "e"));
}

TEST(Builder, FolderIsUsableWithItsScript) {
  TempDir t;
  EXPECT_FALSE(resource_builder_ok(t.path().string()));
  fs::create_directory(t.path() / "rebuild_one.py");
  EXPECT_FALSE(resource_builder_ok(t.path().string()));  // a folder of that name does not count
  fs::remove(t.path() / "rebuild_one.py");
  ASSERT_TRUE(testsupport::write_bytes(t.file("rebuild_one.py"), bytes("#")));
  EXPECT_TRUE(resource_builder_ok(t.path().string()));
  // An empty folder name joined with the script name would point into the working directory, so it
  // must be refused outright.
  EXPECT_FALSE(resource_builder_ok(""));
  auto r = testsupport::call_command("resource_builder_ok", {{"builderDir", t.path().string()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, true);
  // The folder has just passed the check, and still the rebuild command answers with its fixed
  // refusal.
  auto refused = testsupport::call_command(
      "rebuild_pack_item",
      {{"builderDir", t.path().string()}, {"kind", "layout"}, {"psd", "/p.psd"}, {"outDir", "/o"}, {"id", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Bản này không mở tài nguyên trong Photoshop được.");
}

}  // namespace
}  // namespace resource
