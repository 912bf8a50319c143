// Library order, the UTC+7 date, the layout folder scan and the layout
// readers.
#include "layouts/library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "layouts/commit.hpp"
#include "resource/store_read.hpp"
#include "support/dispatch_call.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace layouts {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Checks the layout library on real files: ordering functions on fixed pairs, the date function at
// fixed seconds, then folder scans and file readers on temporary folders built with `put`. The
// Library fixture holds one small tree that two scan tests share, so a change to its files shifts
// the expected rows of both. The readers give three kinds of answer, and `shown` folds them into
// one string to compare: content, "null" for an absent or refused name, or an error text. Two
// pieces of state outlive a single call: the installed store reader and the recovery flag. A test
// that sets one must put it back before it ends.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  testsupport::write_text(p, text);
}

// An image read as text: the URI, "null", or "error: " and the text.
std::string shown(const std::expected<std::optional<std::string>, std::string>& r) {
  // The error test comes first because `r->` may be used only on a result that holds a value; the
  // inner optional then tells content from "null".
  if (!r) return "error: " + r.error();
  return r->value_or("null");
}

// ---------------------------------------------------------------- order

TEST(NaturalOrder, WorkedPairs) {
  // `want` is the order of a against b. The pairs are listed in rising order, so the swapped call
  // can be checked from the same row.
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering want;
  };
  const auto less = std::strong_ordering::less;
  // Digit runs compare by value: 2 < 10 puts "img2" first although '2' is above '1' as a byte, and
  // 7 < 8 puts "7" before "08". Where the values tie, as in "007" and "7", the bytes decide and
  // '0' < '7' puts the padded id first.
  for (Case c : {Case{"img2", "img10", less}, Case{"img1", "img2", less}, Case{"a", "a1", less},
                 Case{"a01", "a1", less},   // equal by value: whole-id bytes decide
                 Case{"007", "7", less}, Case{"7", "08", less}, Case{"B2", "a1", less},  // case-sensitive bytes
                 Case{"1", "a", less}, Case{"", "a", less}, Case{"0", "00", less},  // zero runs tie, then bytes
                 Case{"x9y", "x10y", less}, Case{"item9", "item10", less}}) {
    EXPECT_EQ(natural_cmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // `0 <=> x` turns an ordering round: less becomes greater. Checking both directions matters
    // because a sort needs a comparison that agrees with its mirror image.
    EXPECT_EQ(natural_cmp(c.b, c.a), 0 <=> (c.want <=> 0)) << c.b << " vs " << c.a;
  }
  // Ids that tie by value are still told apart by their bytes, so equal is expected here for
  // identical text.
  EXPECT_EQ(natural_cmp("same10", "same10"), std::strong_ordering::equal);
}

// The two rows of 2025-01-02 fall back to the id, so A/b precedes A/x, and the undated rows put
// item9 before item10. The empty date lands below the real dates. A/empty would precede A/item9 by
// id as well, so this data does not show whether "" counts as undated or as the lowest date.
TEST(PackOrder, DatedFirstNewestFirstThenNatural) {
  struct Row {
    std::optional<std::string> added;
    std::string id;
  };
  std::vector<Row> rows{{std::nullopt, "A/item10"}, {"2025-01-02", "A/x"}, {"", "A/empty"},
                        {std::nullopt, "A/item9"},  {"2025-01-10", "A/y"}, {"2025-01-02", "A/b"},
                        {"2024-05-01", "A/z"},      {"2024-5-1", "A/w"}};
  // The `< 0` makes a strict comparison, which the sort requires: a row never comes before itself.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return pack_order(a.added, a.id, b.added, b.id) < 0; });
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  // "2024-5-1" sorts above "2024-05-01": the texts compare as bytes.
  EXPECT_EQ(ids, (std::vector<std::string>{"A/y", "A/b", "A/x", "A/w", "A/z", "A/empty", "A/item9", "A/item10"}));
}

TEST(TodayVn, DayBoundaryAtSeventeenUtc) {
  // 2024-02-28 16:59:59 UTC is 23:59:59 in UTC+7; one second later the
  // studio's calendar turns to the leap day.
  const std::int64_t t = 1709139599;
  // Adding 7 hours (25200 s) to t gives 1709164799, one second short of day 19782 since 1970, so
  // the next second starts a new date.
  EXPECT_EQ(date_vn(t), "2024-02-28");
  EXPECT_EQ(date_vn(t + 1), "2024-02-29");
  EXPECT_EQ(date_vn(1735664400 - 1), "2024-12-31");  // 2024-12-31 16:59:59 UTC
  EXPECT_EQ(date_vn(1735664400), "2025-01-01");
  // Second 0 is already 07:00 in UTC+7, still the first day. Times far below it are held at that
  // same date and give no earlier year.
  EXPECT_EQ(date_vn(0), "1970-01-01");
  EXPECT_EQ(date_vn(-86400 * 400), "1970-01-01");  // a clock before 1970
  // 253402300799 is the last second of year 9999 in UTC; taking off the 7 hours gives the last
  // second whose UTC+7 date still has a four-digit year.
  EXPECT_EQ(date_vn(253402300799 - 7 * 3600), "9999-12-31");
  // The current date changes, so only the length of YYYY-MM-DD is checked.
  EXPECT_EQ(today_vn().size(), 10u);
}

// ---------------------------------------------------------------- scan

struct Library {
  // `tmp` must stay the first member: `root` and `psd` are initialised from it in declaration
  // order.
  TempDir tmp;
  fs::path root = tmp.path() / "Wedding";
  fs::path psd = tmp.path() / "src.psd";
  Library() {
    put(psd, "8BPS");
    // The source path points to a file that was just written, since a scan row carries
    // `source_path` here but not for b, whose file does not exist.
    put(root / "a.json", R"({"photoSlots":[{},{},{}],"added":"2025-03-01","canvas":{"ratioWH":1.5},"source":")" +
                             psd.string() + R"("})");
    for (const char* n : {"a.thumb.jpg", "a.bg.jpg", "a.fg.png"}) put(root / n, "x");
    // Values of the wrong kind or range: an object for the slots, a zero ratio, a number as date,
    // a source that is gone. The row must survive with 0 slots and the other three empty.
    put(root / "b.json", R"({"photoSlots":{},"canvas":{"ratioWH":0},"added":7,"source":"/gone/x.psd"})");
    put(root / "b.bg.jpg", "x");
    put(root / "broken.json", "{not json");
    // Index and manifest files are skipped in any letter case, while "c.JSON" is skipped because
    // the extension itself must be lower case.
    for (const char* n : {"Index.JSON", "INDEX.json", "Manifest.json", "c.JSON", "notes.txt"}) put(root / n, "{}");
    // This file is the third level counted from the root, the deepest one listed; "deep/d.json" is
    // the fourth.
    put(root / "30x30" / "cover" / "c.json", R"({"canvas":{"ratioWH":2}})");
    put(root / "30x30" / "cover" / "c.preview.jpg", "x");
    put(root / "30x30" / "cover" / "deep" / "d.json", "{}");
  }
};

// The pointer leads into `rows`, so it is good only while that vector lives unchanged. An unknown
// id gives nullptr, which callers assert on before they use it.
const LibraryItem* find(const std::vector<LibraryItem>& rows, const std::string& id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(LayoutScan, RowsCategoriesCompanionsAndMeta) {
  Library lib;
  auto rows = scan_layout_library(lib.root.string());
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> ids;
  // After the dated row the ids decide: '3' < 'W' puts the subfolder first, then "b" is a prefix
  // of "broken".
  for (const auto& r : *rows) ids.push_back(r.id);
  // Dated first; depth 4 and the skipped names are not listed.
  EXPECT_EQ(ids, (std::vector<std::string>{"Wedding/a", "30x30/cover/c", "Wedding/b", "Wedding/broken"}));

  const auto* a = find(*rows, "Wedding/a");
  ASSERT_TRUE(a);
  // A file directly in the root takes the root folder's own name as category; one in a subfolder
  // takes the path below the root, without that name.
  EXPECT_EQ(a->category, "Wedding");
  EXPECT_EQ(a->name, "a");
  EXPECT_EQ(a->json_path, (lib.root / "a.json").string());
  EXPECT_EQ(a->thumb_path, (lib.root / "a.thumb.jpg").string());
  EXPECT_EQ(a->bg_path, (lib.root / "a.bg.jpg").string());
  EXPECT_EQ(a->fg_path, (lib.root / "a.fg.png").string());
  EXPECT_EQ(a->slot_count, 3u);
  EXPECT_EQ(a->added, "2025-03-01");
  EXPECT_EQ(a->ratio_wh, 1.5);
  EXPECT_EQ(a->source_path, lib.psd.string());

  const auto* b = find(*rows, "Wedding/b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->thumb_path, (lib.root / "b.bg.jpg").string());  // the background stands in as thumbnail
  EXPECT_EQ(b->bg_path, b->thumb_path);
  EXPECT_EQ(b->slot_count, 0u);
  EXPECT_FALSE(b->ratio_wh);
  EXPECT_FALSE(b->added);
  EXPECT_FALSE(b->source_path);

  // A layout file that does not parse still gets a row, so one damaged file neither hides itself
  // nor fails the scan.
  const auto* broken = find(*rows, "Wedding/broken");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->slot_count, 0u);
  EXPECT_FALSE(broken->thumb_path);

  const auto* c = find(*rows, "30x30/cover/c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->category, "30x30/cover");
  // With no thumb file beside it, the preview image fills the thumbnail.
  EXPECT_EQ(c->thumb_path, (lib.root / "30x30/cover/c.preview.jpg").string());
}

TEST(LayoutScan, RowJsonKeepsItsKeyOrder) {
  // The values are given by position, in the order the fields are declared. Empty optionals must
  // be written as null, not left out, and `ordered_json` is needed because plain `json` would sort
  // the keys.
  LibraryItem it{"W/a", "W", "a", "/W/a.json", std::nullopt, "/W/a.bg.jpg", std::nullopt, 2, std::nullopt, 0.75,
                 std::nullopt};
  EXPECT_EQ(nlohmann::ordered_json(it).dump(),
            R"({"id":"W/a","category":"W","name":"a","jsonPath":"/W/a.json","thumbPath":null,"bgPath":"/W/a.bg.jpg",)"
            R"("fgPath":null,"slotCount":2,"added":null,"ratioWH":0.75,"sourcePath":null})");
}

TEST(LayoutScan, LinksBelowTheRootAreNotFollowedButALinkedRootIs) {
  Library lib;
  fs::path outside = lib.tmp.path() / "outside";
  put(outside / "o.json", "{}");
  fs::create_directory_symlink(outside, lib.root / "linked");
  fs::create_symlink(outside / "o.json", lib.root / "l.json");
  // The alias stands beside the root, not in it, and its own name, not the target's, must start
  // the ids.
  fs::create_directory_symlink(lib.root, lib.tmp.path() / "Alias");
  auto rows = scan_layout_library((lib.tmp.path() / "Alias").string());
  ASSERT_TRUE(rows) << rows.error();
  // The fixture's own four rows; a followed link would add more.
  EXPECT_EQ(rows->size(), 4u);
  EXPECT_FALSE(find(*rows, "linked/o"));
  EXPECT_FALSE(find(*rows, "Alias/l"));
  EXPECT_TRUE(find(*rows, "Alias/a"));
}

TEST(LayoutScan, RootThatIsNoFolder) {
  TempDir t;
  put(t.path() / "f.json", "{}");
  // A plain file and a missing path get the same message, with the path as it was given.
  for (auto root : {(t.path() / "f.json").string(), (t.path() / "missing").string()}) {
    auto r = scan_layout_library(root);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Không phải thư mục: " + root);
  }
}

TEST(LayoutScan, PackCountsBackgroundsInAnyCase) {
  TempDir t;
  for (const char* n : {"a.bg.jpg", "B.BG.JPG", "c.bg.jpeg", "d.jpg"}) put(t.path() / n, "x");
  // A folder with a matching name must not count: the three matching files alone make the 3.
  fs::create_directory(t.path() / "e.bg.jpg");
  EXPECT_EQ(scan_layout_pack(t.path().string()), 3u);
  auto r = scan_layout_pack((t.path() / "missing").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không mở được thư mục: No such file or directory");
}

// ---------------------------------------------------------------- readers

TEST(LayoutReaders, ImagesMissingNamesRefusedAndErrors) {
  TempDir t;
  fs::path json = t.path() / "a.json";
  put(json, "{}");
  put(t.path() / "a__s0.mask.png", "PNG");
  fs::create_directory(t.path() / "dir.png");
  put(t.path() / "x.bg.jpg", "JPG");

  // The three bytes "PNG" encode to exactly four base64 characters, so there is no padding.
  EXPECT_EQ(shown(read_layout_sibling(json.string(), "a__s0.mask.png")), "data:image/png;base64,UE5H");
  EXPECT_EQ(shown(read_layout_sibling(json.string(), "missing.png")), "null");
  // Only absence is "null". Something that exists but cannot be read as a file is an error
  // carrying the system's text.
  auto dir = read_layout_sibling(json.string(), "dir.png");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "Đọc mask lỗi: Is a directory");
  // Names from layout files are one plain file name or nothing.
  put(t.path().parent_path() / (t.path().filename().string() + "-secret.png"), "S");
  // The "-secret.png" file really exists next to the temporary folder, so "null" for the first
  // name shows that the name was refused, not that nothing was found. The last name needs its
  // explicit length 3, or the string would end at the zero byte.
  for (std::string bad : {"../" + t.path().filename().string() + "-secret.png", std::string("sub/x.png"),
                          std::string(".."), std::string("."), std::string(""), std::string("a\\b"),
                          std::string("a\0b", 3)})
    EXPECT_EQ(shown(read_layout_sibling(json.string(), bad)), "null") << bad;
  // This file lies outside the folder that `t` owns, so it is removed by hand.
  fs::remove(t.path().parent_path() / (t.path().filename().string() + "-secret.png"));
  EXPECT_EQ(shown(read_layout_sibling("a.json", "a__s0.mask.png")), "null");  // no folder

  // The reader appends ".bg.jpg" itself: "x" reads x.bg.jpg.
  EXPECT_EQ(shown(read_layout_bg(t.path().string(), "x")), "data:image/jpeg;base64,SlBH");
  EXPECT_EQ(shown(read_layout_bg(t.path().string(), "../x")), "null");
  EXPECT_EQ(shown(read_layout_bg(t.path().string(), "nope")), "null");
  EXPECT_EQ(shown(read_layout_bg_path((t.path() / "x.bg.jpg").string())), "data:image/jpeg;base64,SlBH");
  // The type is fixed per command, whatever the file holds.
  EXPECT_EQ(shown(read_layout_fg_path((t.path() / "x.bg.jpg").string())), "data:image/png;base64,SlBH");
  auto fg = read_layout_fg_path(t.path().string());
  ASSERT_FALSE(fg);
  EXPECT_EQ(fg.error(), "Đọc overlay hi-res lỗi: Is a directory");
  auto bg = read_layout_bg_path(t.path().string());
  ASSERT_FALSE(bg);
  EXPECT_EQ(bg.error(), "Đọc nền hi-res lỗi: Is a directory");
}

TEST(LayoutReaders, JsonTextFullFallbackAndBadBytes) {
  TempDir t;
  put(t.path() / "a.json", R"({"a":1})");
  // These two bytes are not valid UTF-8. Only the start of the message is checked below, not the
  // detail after it.
  put(t.path() / "bad.json", "\xff\xfe");
  EXPECT_EQ(read_layout_json((t.path() / "a.json").string()), R"({"a":1})");
  // With no store reader installed, the full read serves the file from disk.
  EXPECT_EQ(read_layout_json_full((t.path() / "a.json").string()), R"({"a":1})");
  auto bad = read_layout_json((t.path() / "bad.json").string());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Đọc layout lỗi: ")) << bad.error();
  // A missing layout file is an error here, unlike a missing image, which reads as "null".
  auto missing = read_layout_json((t.path() / "none.json").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Đọc layout lỗi: No such file or directory");
}

TEST(LayoutReaders, AFifoIsRefusedWithoutWaiting) {
  TempDir t;
  fs::path fifo = t.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and none ever comes. The read runs on
  // its own thread so that the wait below can be limited.
  auto f = std::async(std::launch::async, [&] { return read_layout_json(fifo.string()); });
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto r = f.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Đọc layout lỗi: not a regular file");
}

// The store plugs its own reads in; the readers then serve store paths.
TEST(LayoutReaders, StoreReaderServesPathsAndFullFiles) {
  resource::StoreReader store;
  // The flag in `FileError` says whether the file is absent. True turns an image read into "null",
  // as for a.fg.png; false keeps it an error, as for OFFLINE.
  store.read_path = [](const std::string& path, std::uint64_t) -> resource::ReadResult {
    if (path == "/kho/layout/idx/W/a.json") return resource::Bytes{'{', '}'};
    if (path == "/kho/layout/idx/W/a.thumb.jpg") return std::unexpected(resource::FileError{false, "OFFLINE"});
    return std::unexpected(resource::FileError{true, "No such file or directory"});
  };
  // The same path answers "[]" here and "{}" above, so the result shows which function served the
  // call. For b.json the error must come through as it is: falling back to `read_path` would
  // report a missing file instead.
  store.read_full = [](const std::string& path) -> std::optional<std::expected<resource::Bytes, std::string>> {
    if (path == "/kho/layout/idx/W/a.json") return resource::Bytes{'[', ']'};
    if (path == "/kho/layout/idx/W/b.json") return std::unexpected(std::string("SERVER_ERROR"));
    return std::nullopt;
  };
  resource::install_store_reader(store);
  EXPECT_EQ(read_layout_json("/kho/layout/idx/W/a.json"), "{}");
  EXPECT_EQ(read_layout_json_full("/kho/layout/idx/W/a.json"), "[]");
  EXPECT_EQ(read_layout_json_full("/kho/layout/idx/W/b.json").error(), "Đọc layout lỗi: SERVER_ERROR");
  EXPECT_EQ(read_layout_sibling("/kho/layout/idx/W/a.json", "a.thumb.jpg").error(), "Đọc mask lỗi: OFFLINE");
  EXPECT_EQ(shown(read_layout_sibling("/kho/layout/idx/W/a.json", "a.fg.png")), "null");
  // The store reader is shared by the whole process, so it is cleared before later tests read from
  // disk. The same path then fails as an ordinary missing file.
  resource::install_store_reader({});
  EXPECT_EQ(read_layout_json("/kho/layout/idx/W/a.json").error(), "Đọc layout lỗi: No such file or directory");
}

TEST(LayoutCommands, NullAnswersAndArguments) {
  TempDir t;
  put(t.path() / "a.json", "{}");
  // An absent image is a successful command with a JSON null, which a caller can tell from a
  // failure.
  auto r = testsupport::call_command("read_layout_sibling", {{"path", (t.path() / "a.json").string()}, {"name", "m.png"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  auto scan = testsupport::call_command("scan_layout_library", {{"root", t.path().string()}});
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->size(), 1u);
  EXPECT_EQ((*scan)[0]["id"], t.path().filename().string() + "/a");
  // `name` is left out on purpose: the call must fail with the argument's name before any file is
  // read.
  auto bad = testsupport::call_command("read_layout_bg", {{"folder", t.path().string()}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `name` for command `read_layout_bg`: missing field `name`");
}

}  // namespace
}  // namespace layouts

namespace layouts {
namespace {

// Readers that come while start-up is still recovering unfinished rebuilds
// wait for its end before they look at any layout file.
TEST(ReadersAtStart, WaitForTheRecoveryOfUnfinishedRebuilds) {
  TempDir t;
  put(t.path() / "Cat/lay.json", R"({"photoSlots":[],"texts":[]})");
  const std::string root = t.path().string(), json = (t.path() / "Cat/lay.json").string();
  struct Reader {
    const char* what;
    std::function<bool()> read;
  };
  // The probes ask only whether the call succeeded. The background and the text image do not
  // exist, yet an empty optional still counts as a value, so these probes return true too.
  const Reader readers[] = {
      {"scan_layout_library", [&] { return scan_layout_library(root).has_value(); }},
      {"scan_layout_pack", [&] { return scan_layout_pack((t.path() / "Cat").string()).has_value(); }},
      {"read_layout_json", [&] { return read_layout_json(json).has_value(); }},
      {"read_layout_json_full", [&] { return read_layout_json_full(json).has_value(); }},
      {"read_layout_bg", [&] { return read_layout_bg((t.path() / "Cat").string(), "lay").has_value(); }},
      {"read_layout_sibling", [&] { return read_layout_sibling(json, "lay.t0.png").has_value(); }},
  };
  for (const auto& r : readers) {
    // Recovery must be marked as started before the thread exists, or the reader could slip
    // through before there is anything to wait for.
    recovery_started();
    // `launch::async` is required: a deferred task would not run until `get`, and `wait_for` would
    // report deferred, not timeout.
    auto done = std::async(std::launch::async, r.read);
    // Still waiting a while later (a loaded machine only makes this longer).
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << r.what;
    // This has to come before `done.get()`, which would otherwise wait for a reader that is itself
    // waiting for recovery to end.
    recovery_finished();
    EXPECT_TRUE(done.get()) << r.what;
  }
  // With no recovery under way, nothing waits.
  EXPECT_TRUE(readers[0].read());
}

}  // namespace
}  // namespace layouts
