// Never-overwrite naming of export folders and files.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "export_/export.hpp"
#include "helpers.hpp"

namespace {

using namespace exporttest;

// The plain name counts as the first, so numbering starts at (2). With the plain name and (2) both
// on disk, the search goes on to (3).
TEST(NewDir, TakesTheFirstFreeNumber) {
  TempDir t;
  fs::create_directory(t.path() / "Export_2026-01-05");
  fs::create_directory(t.path() / "Export_2026-01-05 (2)");
  auto r = export_::new_dir(t.str(), "Export_2026-01-05");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, t / "Export_2026-01-05 (3)");
  EXPECT_TRUE(fs::is_directory(*r));
  // The next run gets the next number: each run has a folder of its own.
  EXPECT_EQ(export_::new_dir(t.str(), "Export_2026-01-05").value(), t / "Export_2026-01-05 (4)");
}

// The spaces around " Album " must survive into the folder name. The blank-name refusal in
// RefusedNames therefore looks for names made of nothing but whitespace, and does not trim what it
// is given.
TEST(NewDir, FreeNameIsUsedAsGivenAndMissingParentsAreCreated) {
  TempDir t;
  const std::string parent = t / "a/b/c";
  auto r = export_::new_dir(parent, " Album ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parent + "/ Album ");
  EXPECT_TRUE(fs::is_directory(*r));
}

// What matters is whether the name exists, not whether it is a folder: a regular file called
// "Export" already pushes the new folder to "Export (2)".
TEST(NewDir, AFileOfThatNameCountsAsTaken) {
  TempDir t;
  write_text(t.path() / "Export", "x");
  EXPECT_EQ(export_::new_dir(t.str(), "Export").value(), t / "Export (2)");
}

TEST(NewDir, RefusedNames) {
  TempDir t;
  // The explicit length 3 keeps the NUL byte inside the last name. Built from the bare literal,
  // the string would end at "a", which is an acceptable name. Note that "a..b" is refused too,
  // although it holds no separator.
  for (const std::string& base : std::vector<std::string>{"", "   ", "\t\n", "a/b", "a\\b", "a..b", "..", std::string("a\0b", 3)}) {
    auto r = export_::new_dir(t.str(), base);
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error(), "Tên thư mục không hợp lệ: " + base);
  }
  // A refusal has to come before anything is created, so the parent stays empty after all the bad
  // names.
  EXPECT_TRUE(names_in(t.path()).empty());
}

TEST(NewDir, ParentThatCannotBeCreated) {
  TempDir t;
  // A regular file in the middle of the parent path makes creation fail whatever rights the test
  // runs with, which removing permissions would not do for the superuser.
  write_text(t.path() / "file", "x");
  auto r = export_::new_dir(t / "file/sub", "Export");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Tạo thư mục lỗi: ")) << r.error();
  auto nul = export_::new_dir(std::string("/tmp/a\0b", 8), "Export");
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().starts_with("Tạo thư mục lỗi: ")) << nul.error();
}

TEST(NewDir, NumberingEndsAt9999) {
  TempDir t(TempDir::Memory);
  fs::create_directory(t.path() / "E");
  // The plain name and (2) to (9998) are taken, which leaves exactly one free number for the first
  // call. The second call then finds none and must fail instead of going on to five digits.
  for (int n = 2; n <= 9998; ++n) fs::create_directory(t.path() / ("E (" + std::to_string(n) + ")"));
  EXPECT_EQ(export_::new_dir(t.str(), "E").value(), t / "E (9999)");
  auto r = export_::new_dir(t.str(), "E");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Quá nhiều thư mục xuất trùng tên");
  EXPECT_FALSE(fs::exists(t.path() / "E (10000)"));
}

// One table row: `wished` is put on disk first so that it is taken, and `next` is the name
// write_new must then return.
struct NameRow {
  const char* wished;
  const char* next;
};

class FileNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(FileNames, TakenNameGetsTheNumberBeforeTheExtension) {
  TempDir t;
  const auto& row = GetParam();
  write_text(t.path() / row.wished, "old");
  auto r = export_::write_new(t.str(), row.wished, bytes("new"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, row.next);
  EXPECT_EQ(read_text(t.path() / row.wished), "old");
  EXPECT_EQ(read_text(t.path() / row.next), "new");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{row.wished, row.next}));  // no temporary left
}

// The number goes before the last dot only, so "album.tar.gz" becomes "album.tar (2).gz". A
// leading dot does not start an extension, so ".hidden" gets the number at its end, and the case
// of ".PDF" is kept.
INSTANTIATE_TEST_SUITE_P(Table, FileNames,
                         ::testing::Values(NameRow{"To_01.jpg", "To_01 (2).jpg"},
                                           NameRow{"album.tar.gz", "album.tar (2).gz"},
                                           NameRow{"README", "README (2)"}, NameRow{".hidden", ".hidden (2)"},
                                           NameRow{"Trang 1.PDF", "Trang 1 (2).PDF"}));

// Numbered variants are looked at only once the plain name is taken, so an existing "(2)" does not
// push a free "To_01.jpg" to another number.
TEST(WriteNew, FreePlainNameIsUsedEvenWhenAVariantExists) {
  TempDir t;
  write_text(t.path() / "To_01 (2).jpg", "old");
  EXPECT_EQ(export_::write_new(t.str(), "To_01.jpg", bytes("new")).value(), "To_01.jpg");
  EXPECT_EQ(read_text(t.path() / "To_01 (2).jpg"), "old");
}

TEST(WriteNew, WritesTheExactBytes) {
  TempDir t;
  std::string all;
  // Every byte value from 0 to 255 occurs once, which would expose a write that stops at NUL or
  // translates line ends.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_TRUE(export_::write_new(t.str(), "bin", bytes(all)));
  EXPECT_EQ(read_text(t.path() / "bin"), all);
  // Empty input is no error: it still makes a file, of zero length.
  ASSERT_TRUE(export_::write_new(t.str(), "empty", {}));
  EXPECT_EQ(fs::file_size(t.path() / "empty"), 0u);
}

TEST(WriteNew, RefusedNames) {
  TempDir t;
  for (const std::string& name : std::vector<std::string>{"a/b.jpg", "a\\b.jpg", "x..jpg", "..", ".", "", "   ", "\n", std::string("a\0b.jpg", 7)}) {
    auto r = export_::write_new(t.str(), name, bytes("x"));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Tên file không hợp lệ: " + name);
  }
  EXPECT_TRUE(names_in(t.path()).empty());
}

TEST(WriteNew, NumberingEndsAt9999AndLeavesNothingBehind) {
  TempDir t(TempDir::Memory);
  write_text(t.path() / "p.jpg", "");
  for (int i = 2; i <= 9998; ++i) write_text(t.path() / ("p (" + std::to_string(i) + ").jpg"), "");
  EXPECT_EQ(export_::write_new(t.str(), "p.jpg", bytes("last")).value(), "p (9999).jpg");
  // The listing is taken between the last success and the failure, so the comparison shows that
  // the refused call added neither a numbered file nor a temporary.
  const auto before = names_in(t.path());
  auto r = export_::write_new(t.str(), "p.jpg", bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "p.jpg: quá nhiều bản trùng tên");
  EXPECT_EQ(names_in(t.path()), before);
}

// Unlike new_dir, write_new does not create a missing folder. It fails, and the message starts
// with the wished file name.
TEST(WriteNew, MissingFolderFailsWithTheName) {
  TempDir t;
  auto r = export_::write_new(t / "missing", "a.jpg", bytes("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("a.jpg: ")) << r.error();
}

// Writers racing for one name each end with a file of their own, whole.
TEST(WriteNew, ConcurrentWritersNeverShareOrReplaceAFile) {
  TempDir t;
  constexpr int kWriters = 24;
  std::vector<std::string> used(kWriters);
  std::vector<std::string> content(kWriters);
  // Each writer gets its own length and letter: writer 0 has 200000 times 'A', writer 23 has
  // 200023 times 'X'. A mixed, cut or swapped file therefore cannot compare equal.
  for (int i = 0; i < kWriters; ++i) content[i] = std::string(200000 + i, static_cast<char>('A' + i));
  std::latch go(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      // No thread goes on until all 24 have arrived, so the calls really overlap instead of
      // running one after another as the threads start.
      go.arrive_and_wait();
      auto r = export_::write_new(t.str(), "To_01.jpg", bytes(content[i]));
      // Each thread writes only its own slot, so no lock is needed. An error text lands in the
      // same slot and breaks the name comparison below, which reports failures without asserting
      // inside a thread.
      used[i] = r ? *r : "error: " + r.error();
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> expected = {"To_01.jpg"};
  for (int i = 2; i <= kWriters; ++i) expected.insert("To_01 (" + std::to_string(i) + ").jpg");
  // Both sides are sets, so two writers given the same name would leave fewer than 24 entries and
  // fail here.
  EXPECT_EQ(std::set<std::string>(used.begin(), used.end()), expected);
  EXPECT_EQ(names_in(t.path()), expected);
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(read_text(t.path() / used[i]), content[i]) << used[i];
}

// A write that fails part-way leaves nothing under any export name.
TEST(WriteNew, FailedWriteLeavesNoFile) {
  TempDir t;
  write_text(t.path() / "To_01.jpg", "old");
  // The limit of 4096 bytes lets the write begin and stops it long before 100000. The plain name
  // is taken, so the data was bound for a numbered name, yet the error still gives the wished one.
  auto r = testsupport::with_file_size_limit(4096, [&] { return export_::write_new(t.str(), "To_01.jpg", Bytes(100000, 7)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "To_01.jpg: File too large");
  EXPECT_EQ(names_in(t.path()), std::set<std::string>{"To_01.jpg"});
  EXPECT_EQ(read_text(t.path() / "To_01.jpg"), "old");
}

}  // namespace
