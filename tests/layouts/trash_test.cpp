// The pending-deletion folder: item stems, which files go with an item,
// free names in the dated folder, and the copy road across volumes.
#include "layouts/trash.hpp"

#include <cerrno>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "layouts/library.hpp"
#include "support/dispatch_call.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace layouts {
namespace {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::TempDir;

// Makes the parent folders first, so a test can name a file several levels down in one call. The
// default text serves tests that only look at names.
void put(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  testsupport::write_text(p, text);
}

TEST(Trash, ItemStems) {
  struct Case {
    const char* name;
    const char* stem;
  };
  // The last extension goes, and with it an inner tag if that tag is a known one. A t tag needs
  // digits and nothing else after the letter: a.t2.png gives a, but a.t.png gives a.t and
  // a.tx1.png gives a.tx1. The empty stem of .json is allowed here; move_item_to_trash is what
  // refuses it.
  for (Case c : {Case{"a.json", "a"}, Case{"a.thumb.jpg", "a"}, Case{"a.text-fg.png", "a"}, Case{"a.text-bg.png", "a"},
                 Case{"a.t2.png", "a"}, Case{"a.e12.png", "a"}, Case{"a.json.tmp", "a"}, Case{"a__e0.png", "a__e0"},
                 Case{"a.b.c", "a.b"}, Case{"noext", "noext"}, Case{"a.t.png", "a.t"}, Case{"a.tx1.png", "a.tx1"},
                 Case{".json", ""}})
    EXPECT_EQ(item_stem(c.name), c.stem) << c.name;
}

TEST(Trash, WhatBelongsToAnItem) {
  // A companion is the stem followed by a known tag, or by two underscores and a numbered part
  // such as e0 or s1. The tail counts as well as the stem: a__e3.0123456789abcdef.png belongs to
  // a, while a__e0.old.png does not.
  for (const char* n : {"a.json", "a.thumb.jpg", "a.bg.jpg", "a.fg.png", "a.t0.png", "a__e0.png",
                        "a__e3.0123456789abcdef.png", "a__s1.mask.png", "a__tmpe0.png", "a.json.tmp"})
    EXPECT_TRUE(belongs_to_item("a", n)) << n;
  // Other items whose names begin like this one stay where they are.
  for (const char* n : {"ab.json", "a__b.json", "a__b.thumb.jpg", "a.t2.json", "a.bg.json", "b.json", "a__e0.old.png"})
    EXPECT_FALSE(belongs_to_item("a", n)) << n;
}

TEST(Trash, NumberedNamesKeepTheWholeExtension) {
  // The number goes in front of the whole suffix, not just the last extension, so a (2).thumb.jpg
  // still pairs with a (2).json.
  EXPECT_EQ(numbered_name("a.thumb.jpg", 2), "a (2).thumb.jpg");
  EXPECT_EQ(numbered_name("a.json", 3), "a (3).json");
  EXPECT_EQ(numbered_name("README", 2), "README (2)");
}

TEST(Trash, MovesTheItemAndItsCompanions) {
  TempDir t;
  fs::path dir = t.path() / "lib" / "Wedding";
  // Nine files go in: six are a and its companions, three belong to other items and must still be
  // in the folder afterwards.
  for (const char* n : {"a.json", "a.thumb.jpg", "a.bg.jpg", "a.fg.png", "a.t0.png", "a__e0.png", "ab.json",
                        "a__b.json", "a.t2.json"})
    put(dir / n);
  auto r = move_item_to_trash((dir / "a.json").string(), t.path().string(), "2025-02-03");
  ASSERT_TRUE(r) << r.error();
  // The answer counts the files moved, the item's own file included.
  EXPECT_EQ(*r, 6u);
  // The destination is the root, the fixed folder, the day and the name of the item's own parent
  // folder. The lib level above it is dropped.
  fs::path dest = t.path() / "_CHO-XOA" / "2025-02-03" / "Wedding";
  EXPECT_EQ(names_in(dest), (std::set<std::string>{"a.bg.jpg", "a.fg.png", "a.json", "a.t0.png", "a.thumb.jpg",
                                                      "a__e0.png"}));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.t2.json", "a__b.json", "ab.json"}));
}

TEST(Trash, SameNamesOnOneDayGetNumbers) {
  TempDir t;
  // The three libraries each have a Wedding folder, and since only that last name is kept, all
  // three items meet in one dated folder. The first stays a.json, the next becomes a (2).json and
  // the third a (3).json.
  for (const char* lib : {"one", "two", "three"}) {
    put(t.path() / lib / "Wedding" / "a.json");
    put(t.path() / lib / "Wedding" / "a.thumb.jpg");
    ASSERT_EQ(move_item_to_trash((t.path() / lib / "Wedding" / "a.json").string(), t.path().string(), "2025-02-03"),
              2u);
  }
  // Without an extension the number lands at the very end, giving README (2).
  put(t.path() / "one" / "Wedding" / "README");
  put(t.path() / "two" / "Wedding" / "README");
  ASSERT_EQ(move_item_to_trash((t.path() / "one" / "Wedding" / "README").string(), t.path().string(), "2025-02-03"), 1u);
  ASSERT_EQ(move_item_to_trash((t.path() / "two" / "Wedding" / "README").string(), t.path().string(), "2025-02-03"), 1u);
  EXPECT_EQ(names_in(t.path() / "_CHO-XOA" / "2025-02-03" / "Wedding"),
            (std::set<std::string>{"README", "README (2)", "a (2).json", "a (2).thumb.jpg", "a (3).json",
                                      "a (3).thumb.jpg", "a.json", "a.thumb.jpg"}));
}

TEST(Trash, RefusalsBeforeAnythingMoves) {
  TempDir t;
  fs::path dir = t.path() / "Wedding";
  put(dir / "a.json");
  // The link has a path of its own that shares no Wedding part with the folder, so comparing the
  // two paths as text would not catch it.
  fs::create_directory_symlink(dir, t.path() / "alias");
  struct Case {
    std::string root;
    const char* why;
  };
  // The sub folder does not exist at this point, so the check has to work for a root that is yet
  // to be created.
  for (const Case& c : {Case{dir.string(), "the folder itself"}, Case{(dir / "sub").string(), "inside it"},
                        Case{(t.path() / "alias").string(), "a link to it"},
                        Case{(dir / ".." / "Wedding").string(), "the folder spelled with .."}}) {
    auto r = move_item_to_trash((dir / "a.json").string(), c.root, "2025-02-03");
    ASSERT_FALSE(r) << c.why;
    EXPECT_EQ(r.error(), "Thư mục chờ xoá nằm trong thư mục mẫu") << c.why;
  }
  // The refusals leave no trace: the item is still here and no sub folder was made on the way.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.json"}));

  // A blank root counts as no root at all. Deleting for good is not a fallback, so the item stays.
  EXPECT_EQ(delete_pack_item((dir / "a.json").string(), "   ").error(), "Thiếu thư mục chờ xoá — không xoá");
  // No-break, ideographic, em space and line separator are several bytes each in UTF-8, so a trim
  // that knows only ASCII blanks would take them for a folder name.
  for (const char* unicode_blank : {"\u00a0", "\u3000\u2003", " \u2028\t"}) {
    auto r = delete_pack_item((dir / "a.json").string(), unicode_blank);
    ASSERT_FALSE(r) << "moved into a folder named only by white space";
    EXPECT_EQ(r.error(), "Thiếu thư mục chờ xoá — không xoá");
  }
  EXPECT_EQ(delete_pack_item((dir / "a.json").string(), std::nullopt).error(), "Thiếu thư mục chờ xoá — không xoá");
  // No .json file was ever written here, so the name is judged before the disk is searched;
  // otherwise the answer would be zero files moved. A bare a.json has no parent folder to name the
  // destination after, and the byte ff can't occur in valid UTF-8.
  EXPECT_EQ(move_item_to_trash((dir / ".json").string(), t.path().string(), "d").error(), "Empty stem");
  EXPECT_EQ(move_item_to_trash("a.json", t.path().string(), "d").error(), "Bad path");
  EXPECT_EQ(move_item_to_trash((dir / "\xff.json").string(), t.path().string(), "d").error(), "Bad filename");
  // Cut at its NUL the path would name the folder itself.
  const std::string cut = dir.string() + std::string("\0/x/a.json", 10);
  // The explicit length 10 covers the NUL and the nine characters after it. Without it the literal
  // would end at the NUL and add nothing to the path.
  EXPECT_EQ(move_item_to_trash(cut, t.path().string(), "d").error(), "Bad path");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.json"}));
}

TEST(Trash, NothingLeftAnswersZeroAndCreatesNothing) {
  TempDir t;
  fs::create_directories(t.path() / "Wedding");
  // An item that is already gone is a success with count 0, not an error, and the trash root is
  // not created for it.
  EXPECT_EQ(move_item_to_trash((t.path() / "Wedding" / "gone.json").string(), (t.path() / "trash").string(), "d"), 0u);
  EXPECT_FALSE(fs::exists(t.path() / "trash"));
}

TEST(Trash, AcrossVolumesTheFilesAreCopiedThenRemoved) {
  TempDir t;
  fs::path dir = t.path() / "Wedding";
  put(dir / "a.json", "layout");
  put(dir / "a.bg.jpg", "background");
  // Takes the plain name in the destination, so the copy road has to find a free one too.
  put(t.path() / "_CHO-XOA" / "d" / "Wedding" / "a.json", "older");
  int renames = 0;
  // Stands in for the rename and returns an errno value. EXDEV is what a rename across file
  // systems gives, so both files are forced onto the copy road.
  auto cross_device = [&](const fs::path&, const fs::path&) {
    ++renames;
    return EXDEV;
  };
  auto r = move_item_to_trash((dir / "a.json").string(), t.path().string(), "d", cross_device);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 2u);
  // Each of the two files is tried as a rename once before it is copied.
  EXPECT_EQ(renames, 2);
  EXPECT_TRUE(names_in(dir).empty());
  fs::path dest = t.path() / "_CHO-XOA" / "d" / "Wedding";
  auto text = [](const fs::path& p) {
    auto b = testsupport::read_bytes(p.string());
    return std::string(b.begin(), b.end());
  };
  // The number is chosen for each file by itself: a.json was taken, so the layout becomes a
  // (2).json, while a.bg.jpg was free and keeps its name.
  EXPECT_EQ(text(dest / "a.json"), "older");
  EXPECT_EQ(text(dest / "a (2).json"), "layout");
  EXPECT_EQ(text(dest / "a.bg.jpg"), "background");
}

TEST(Trash, FailsWhenTheItemsOwnFileStays) {
  TempDir t;
  fs::path dir = t.path() / "Wedding";
  put(dir / "a.json");
  put(dir / "a.bg.jpg");
  // The main file vanishes under the move (another deletion took it): it
  // was not moved by this call, so the call does not report success.
  auto racing = [&](const fs::path& from, const fs::path&) {
    // Removes the source before answering EXDEV, so the copy that follows finds nothing to read.
    // The background file is left alone.
    if (from.filename() == "a.json") fs::remove(from);
    return EXDEV;
  };
  auto r = move_item_to_trash((dir / "a.json").string(), t.path().string(), "d", racing);
  ASSERT_FALSE(r);
  // The part after the colon is the system's text for ENOENT.
  EXPECT_EQ(r.error(), "Chuyển vào thư mục chờ xoá lỗi: No such file or directory");
}

TEST(Trash, CommandUsesTodaysFolder) {
  TempDir t;
  put(t.path() / "lib" / "W" / "a.json");
  auto r = testsupport::call_command("delete_pack_item",
                                     {{"path", (t.path() / "lib" / "W" / "a.json").string()}, {"trashRoot", t.path().string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 1);
  // The command takes no date from its caller; the day folder is the one today_vn names.
  EXPECT_TRUE(fs::exists(t.path() / "_CHO-XOA" / today_vn() / "W" / "a.json"));
  // A missing trashRoot reaches the routine as an absent value and gets its own refusal, not the
  // dispatcher's missing field error.
  auto missing = testsupport::call_command("delete_pack_item", {{"path", "/x/a.json"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Thiếu thư mục chờ xoá — không xoá");
}

}  // namespace
}  // namespace layouts
