// The import pipeline, its commands and the small file commands.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "import/import.hpp"
#include "netpath/netpath.hpp"
#include "lib/dispatch.hpp"
#include "support.hpp"
#include "support/images.hpp"

namespace {
namespace fs = std::filesystem;
using importtest::Recorder;
using testsupport::TempDir;

// Keeps the records' order, so comparing the result with a literal list checks the sequence of
// events as well as their number.
std::vector<std::string> kinds(const std::vector<nlohmann::ordered_json>& recs) {
  std::vector<std::string> out;
  for (const auto& r : recs) out.push_back(r["kind"].get<std::string>());
  return out;
}

import::ImageMeta fake_meta(const std::string& path) {
  import::ImageMeta m;
  // Takes the id from the path and touches no file, so tests that pass their own ProcessFn can use
  // made-up paths such as "/slow.jpg".
  m.id = import::hash_path(path);
  m.path = path;
  m.name = "n";
  m.width = m.height = 1;
  m.captured_at = "0000-00-00 00:00:00";
  m.thumb = "t";
  return m;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder. The
// Recorder is reached through get() and shared, which is why tests ask for a channel and read back
// only the records under that channel's id.
class Pipeline : public ::testing::Test {
 protected:
  // Parent folders are created first, so a name may hold subfolders, as in
  // "top/sub/deeper/c.jpeg". The seed is fixed at 5: two photos of the same size get the same
  // source pixels and differ by path alone. The checks use EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  std::string jpeg(const std::string& name, int w = 200, int h = 150) {
    std::string p = dir.file(name);
    fs::create_directories(fs::path(p).parent_path());
    EXPECT_TRUE(testsupport::write_jpeg(p, testsupport::photo_like(w, h, 5)));
    return p;
  }
  TempDir dir;
};

// Only photo types count; every photo gets one record between "started"
// and "done", and the records carry the photo record's keys in order.
TEST_F(Pipeline, ImportFilesStreamsRecords) {
  auto a = jpeg("a.jpg");
  std::string txt = dir.file("b.txt");
  ASSERT_TRUE(testsupport::write_bytes(txt, {'x'}));
  // The upper-case extension makes this count as a photo, while its four bytes are no image. It
  // must therefore end up as a failed record and not be skipped like the text file.
  std::string heic = dir.file("c.HEIC");
  ASSERT_TRUE(testsupport::write_bytes(heic, {'n', 'o', 'p', 'e'}));
  auto ch = Recorder::get().channel();
  ASSERT_TRUE(import::import_files({a, txt, heic, "//files.remote/x.jpg"}, ch));
  auto recs = Recorder::get().parsed(ch.id());
  // "started", one record for each of the three photos, and "done" make five. The text file gets
  // no record and is missing from the total of 3; the network path counts and fails.
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs.front()["kind"], "started");
  EXPECT_EQ(recs.front()["total"], 3);
  EXPECT_EQ(recs.back()["kind"], "done");
  EXPECT_EQ(recs.back()["ok"], 1);
  EXPECT_EQ(recs.back()["failed"], 2);
  std::set<std::string> failed_paths;
  for (const auto& r : recs) {
    if (r["kind"] == "image") {
      std::vector<std::string> keys;
      // ordered_json iterates in insertion order, so this list checks the order of the keys and
      // not just their presence.
      for (auto& [k, v] : r.items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"kind", "id", "path", "name", "width", "height", "ratio", "capturedAt",
                                                "thumb", "isBw", "stamp"}));
      EXPECT_EQ(r["path"], a);
    } else if (r["kind"] == "failed") {
      failed_paths.insert(r["path"].get<std::string>());
      if (r["path"] == heic) {
        EXPECT_TRUE(r["error"].get<std::string>().starts_with("HEIC: ")) << r["error"];
      }
      if (r["path"] == "//files.remote/x.jpg") {
        EXPECT_EQ(r["error"], netpath::refusal("//files.remote/x.jpg"));
      }
    }
  }
  // Compared as a set because the photos may finish in any order.
  EXPECT_EQ(failed_paths, (std::set<std::string>{heic, "//files.remote/x.jpg"}));
}

// libvips keeps one error buffer for the process: photos failing together
// must still each get their own codec reason, the one they get alone.
TEST_F(Pipeline, PhotosFailingTogetherKeepTheirOwnTexts) {
  std::vector<std::string> paths;
  // With 90 files there are 30 of each extension, enough for many failures to overlap.
  for (int i = 0; i < 90; ++i) {
    // Text whose first two bytes name the file, under three photo names.
    const char* ext = i % 3 == 0 ? ".jpg" : i % 3 == 1 ? ".png" : ".tif";
    // The two letters are unique to each file: 0 gives "Aa", 27 gives "Bb" and 89 gives "Dl". An
    // error text that quotes the leading bytes can thus be traced to one file.
    std::string text = {char('A' + i / 26), char('a' + i % 26)};
    text += " is not a photo\n";
    std::string p = dir.file("bad" + std::to_string(i) + ext);
    ASSERT_TRUE(testsupport::write_bytes(p, std::vector<std::uint8_t>(text.begin(), text.end())));
    paths.push_back(p);
  }
  // Reference texts, gathered by processing one photo at a time so that no other failure can mix
  // into them. The rounds below compare against this map.
  std::map<std::string, std::string> alone;
  for (const auto& p : paths) {
    auto r = import::process_one(p);
    ASSERT_FALSE(r);
    // The generic text would be equal for all the files and would make the comparison below pass
    // without proving anything.
    EXPECT_NE(r.error(), "libvips error") << p;
    alone[p] = r.error();
  }
  // Files 0 and 3 are both .jpg and start with "Aa" and "Ad", so only their content can make the
  // texts differ.
  EXPECT_NE(alone[paths[0]], alone[paths[3]]);  // the reason names the bytes
  EXPECT_NE(alone[paths[1]].find("Not a PNG file"), std::string::npos) << alone[paths[1]];
  // Which failures overlap depends on thread timing, so the whole batch is run three times to give
  // a mix-up more chances to show.
  for (int round = 0; round < 3; ++round) {
    auto ch = Recorder::get().channel();
    ASSERT_TRUE(import::import_files(paths, ch));
    std::size_t failed = 0;
    for (const auto& r : Recorder::get().parsed(ch.id())) {
      if (r["kind"] != "failed") continue;
      ++failed;
      // Looked up by the record's own path, since records come in finishing order and not in the
      // order of the list.
      EXPECT_EQ(r["error"], alone[r["path"].get<std::string>()]) << r["path"];
    }
    // Without this count, a run that sent no failed records would pass, because the loop above
    // would have compared nothing.
    EXPECT_EQ(failed, paths.size());
  }
}

// Repeated paths are not merged: the total is 2 and each mention is processed. Both records carry
// the same id because the id comes from the path, so a receiver cannot use it to tell them apart.
TEST_F(Pipeline, SamePathTwiceGivesTwoRecords) {
  auto a = jpeg("a.jpg");
  auto ch = Recorder::get().channel();
  ASSERT_TRUE(import::import_files({a, a}, ch));
  auto recs = Recorder::get().parsed(ch.id());
  ASSERT_EQ(kinds(recs), (std::vector<std::string>{"started", "image", "image", "done"}));
  EXPECT_EQ(recs[0]["total"], 2);
  EXPECT_EQ(recs[1]["id"], recs[2]["id"]);
}

// A record reaches the page while other photos are still being processed,
// in the order the photos finish.
TEST_F(Pipeline, RecordsArriveAsPhotosFinish) {
  auto ch = Recorder::get().channel();
  // Atomic because the ProcessFn sets it while running on behalf of process_files, and the test
  // reads it afterwards.
  std::atomic<bool> fast_seen{false};
  import::ProcessFn fn = [&](const std::string& p) -> std::expected<import::ImageMeta, std::string> {
    // The slow photo holds its place until the fast photo's record has reached the channel. If
    // records were held back until the end of the import, or photos were handled strictly one
    // after another, the wait would give up and leave fast_seen false.
    if (p == "/slow.jpg") fast_seen = Recorder::get().wait_for(ch.id(), "/fast.jpg", 5000);
    return fake_meta(p);
  };
  import::process_files({"/slow.jpg", "/fast.jpg"}, ch, import::cancel_seq(), fn);
  EXPECT_TRUE(fast_seen.load());
  auto recs = Recorder::get().parsed(ch.id());
  ASSERT_EQ(recs.size(), 4u);
  // The list names the slow photo first, yet its record comes second: records follow the order of
  // finishing.
  EXPECT_EQ(recs[1]["path"], "/fast.jpg");
  EXPECT_EQ(recs[2]["path"], "/slow.jpg");
}

// An exception thrown while processing one photo must cost only that photo. The other two still
// succeed, and the closing counts include the thrown one as failed.
TEST_F(Pipeline, PanicBecomesFailedRecord) {
  auto ch = Recorder::get().channel();
  import::ProcessFn fn = [](const std::string& p) -> std::expected<import::ImageMeta, std::string> {
    if (p == "/bad.jpg") throw std::runtime_error("decoder blew up");
    return fake_meta(p);
  };
  import::process_files({"/a.jpg", "/bad.jpg", "/c.jpg"}, ch, import::cancel_seq(), fn);
  auto recs = Recorder::get().parsed(ch.id());
  ASSERT_EQ(recs.size(), 5u);
  // The whole object is compared, so an extra key in "done" would also fail here.
  EXPECT_EQ(recs.back(), nlohmann::ordered_json::parse(R"({"kind":"done","ok":2,"failed":1})"));
  bool found = false;
  for (const auto& r : recs)
    if (r["kind"] == "failed") {
      found = true;
      EXPECT_EQ(r["path"], "/bad.jpg");
      // The page gets a fixed message; the exception's own text, "decoder blew up", is not passed
      // on.
      EXPECT_EQ(r["error"], "Không đọc được ảnh (lỗi giải mã)");
    }
  EXPECT_TRUE(found);
}

// A cancellation stops new photos at once; photos in flight finish, "done"
// is still sent and nothing follows it.
TEST_F(Pipeline, CancelStopsNewWork) {
  auto ch = Recorder::get().channel();
  std::vector<std::string> paths;
  // Far more photos than can be in flight at once, so that a cancellation has plenty left to stop.
  for (int i = 0; i < 500; ++i) paths.push_back("/p" + std::to_string(i) + ".jpg");
  std::atomic<int> started{0};
  import::ProcessFn fn = [&](const std::string& p) -> std::expected<import::ImageMeta, std::string> {
    // fetch_add returns the value before the addition, so only the very first call sees 0 and
    // cancels. The import took its generation when process_files was called, before this point,
    // and so becomes stale here.
    if (started.fetch_add(1) == 0) import::cancel_import();
    // The short sleep keeps the other photos that have begun in flight around the cancellation, so
    // the test covers work that must still finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fake_meta(p);
  };
  import::process_files(paths, ch, import::cancel_seq(), fn);
  auto recs = Recorder::get().parsed(ch.id());
  ASSERT_GE(recs.size(), 2u);
  // The total is announced before any photo is processed, so it stays 500 however few are handled
  // in the end.
  EXPECT_EQ(recs.front()["total"], 500);
  EXPECT_EQ(recs.back()["kind"], "done");
  auto done = recs.back();
  std::uint64_t handled = done["ok"].get<std::uint64_t>() + done["failed"].get<std::uint64_t>();
  // All records except "started" and "done" belong to a photo, hence the 2. Photos skipped by the
  // cancellation get no record and are in neither count.
  EXPECT_EQ(handled, recs.size() - 2);
  // Each photo that entered the function was also reported; none was dropped halfway.
  EXPECT_EQ(handled, std::uint64_t(started.load()));
  // Only photos that had begun before the cancellation were processed.
  EXPECT_LE(handled, 2 * std::thread::hardware_concurrency() + 2);
  // An import started after the cancellation is not affected.
  auto ch2 = Recorder::get().channel();
  import::process_files({"/x.jpg"}, ch2, import::cancel_seq(), fn);
  // The function does not cancel again, because the counter is past 0 by now. With a generation
  // read after the cancellation, the import runs normally.
  EXPECT_EQ(Recorder::get().parsed(ch2.id()).back()["ok"], 1);
}

// A walk that is told to stop keeps what it found so far; an import whose
// generation is already stale announces those photos and skips them all.
TEST_F(Pipeline, CancelledWalkAndStaleGeneration) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(testsupport::write_bytes(dir.file("w" + std::to_string(i) + ".jpg"), {'x'}));
  std::vector<std::string> found;
  int asked = 0;
  // The callback answers false four times and true on the fifth call. The walk asks before it
  // keeps each photo, so four are kept, and it does not ask again once told to stop, so asked ends
  // at 5. The false result tells the caller that the walk was cut short.
  EXPECT_FALSE(import::walk_photos(dir.path().string(), found, [&] { return ++asked > 4; }));
  EXPECT_EQ(found.size(), 4u);
  EXPECT_EQ(asked, 5);

  auto ch = Recorder::get().channel();
  std::atomic<int> calls{0};
  import::ProcessFn fn = [&](const std::string& p) -> std::expected<import::ImageMeta, std::string> {
    ++calls;
    return fake_meta(p);
  };
  // Must be read before cancel_import(): the cancellation moves the sequence on, which leaves this
  // value out of date. Reading it afterwards would give a current generation, and all four photos
  // would be processed.
  const auto stale = import::cancel_seq();
  import::cancel_import();
  import::process_files(found, ch, stale, fn);
  // The function is not entered even once, so a stale import does no decoding. The "started"
  // record still gives the 4 photos found, and "done" counts none of them.
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(Recorder::get().records(ch.id()),
            (std::vector<std::string>{R"({"kind":"started","total":4})", R"({"kind":"done","ok":0,"failed":0})"}));
}

// Covers which entries a folder import takes: hidden folders and mixed-case extensions count,
// links found during the walk do not. Following them would bring in top/link.jpg and
// top/linkdir/deeper/c.jpeg and raise the total from 3 to 5.
TEST_F(Pipeline, ImportFolder) {
  auto a = jpeg("top/a.jpg");
  auto b = jpeg("top/.hidden/b.JPEG");
  auto c = jpeg("top/sub/deeper/c.jpeg");
  ASSERT_TRUE(testsupport::write_bytes(dir.file("top/notes.txt"), {'x'}));
  fs::create_symlink(a, dir.file("top/link.jpg"));
  fs::create_directory_symlink(dir.file("top/sub"), dir.file("top/linkdir"));
  auto ch = Recorder::get().channel();
  ASSERT_TRUE(import::import_folder(dir.file("top"), ch));
  auto recs = Recorder::get().parsed(ch.id());
  EXPECT_EQ(recs.front()["total"], 3);
  std::set<std::string> got;
  for (const auto& r : recs)
    if (r["kind"] == "image") got.insert(r["path"].get<std::string>());
  EXPECT_EQ(got, (std::set<std::string>{a, b, c}));
  EXPECT_EQ(recs.back()["ok"], 3);

  // Empty folder: started 0, done 0/0.
  fs::create_directories(dir.file("empty"));
  auto ch2 = Recorder::get().channel();
  ASSERT_TRUE(import::import_folder(dir.file("empty"), ch2));
  EXPECT_EQ(Recorder::get().records(ch2.id()),
            (std::vector<std::string>{R"({"kind":"started","total":0})", R"({"kind":"done","ok":0,"failed":0})"}));

  // A file or a missing path is refused before any record.
  auto ch3 = Recorder::get().channel();
  // The path names an existing photo, but import_folder accepts folders only. The refusal comes
  // back as the return value, and the channel stays empty, without even a "started" record.
  auto r = import::import_folder(a, ch3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không phải thư mục: " + a);
  EXPECT_FALSE(import::import_folder(dir.file("missing"), ch3));
  EXPECT_TRUE(Recorder::get().records(ch3.id()).empty());
  // A link to a folder counts as a folder.
  auto ch4 = Recorder::get().channel();
  // Only the starting path may be a link. The same link was passed over when the walk met it
  // inside "top". The one photo found is deeper/c.jpeg.
  EXPECT_TRUE(import::import_folder(dir.file("top/linkdir"), ch4));
  EXPECT_EQ(Recorder::get().parsed(ch4.id()).front()["total"], 1);
}

TEST_F(Pipeline, ListImageFiles) {
  // The names cover the accepted extensions in mixed case, plus four that must be left out: a
  // .gif, a .txt, a name without an extension, and ".jpg", which is all name and has no extension.
  for (const char* n : {"a.jpg", "b.JPEG", "c.png", "d.tif", "e.TIFF", "f.heic", "g.HEIF", "h.gif", "i.txt", ".jpg",
                        "noext", ".hidden/j.jpg", "sub/k.png", "sub/sub2/l.Tif"}) {
    fs::path f = dir.file(std::string("lib/") + n);
    fs::create_directories(f.parent_path());
    ASSERT_TRUE(testsupport::write_bytes(f.string(), {'x'}));
  }
  // A link with a photo name, left out of the expected set because linked files are not listed.
  fs::create_symlink(dir.file("lib/a.jpg"), dir.file("lib/m.jpg"));
  auto list = import::list_image_files(dir.file("lib"));
  std::set<std::string> got(list.begin(), list.end());
  std::set<std::string> want;
  for (const char* n : {"a.jpg", "b.JPEG", "c.png", "d.tif", "e.TIFF", "f.heic", "g.HEIF", ".hidden/j.jpg", "sub/k.png",
                        "sub/sub2/l.Tif"})
    want.insert(dir.file(std::string("lib/") + n));
  EXPECT_EQ(got, want);
  // A set hides repeats, so the sizes are compared too: a path listed twice would show only here.
  EXPECT_EQ(list.size(), want.size());
  // A folder's photos come before its siblings' (depth first).
  auto pos = [&](const std::string& n) { return std::find(list.begin(), list.end(), dir.file("lib/" + n)) - list.begin(); };
  // The order inside a folder is not fixed, so the test asks only that the two photos under "sub"
  // be neighbours, with nothing from outside "sub" between them.
  EXPECT_LE(std::abs(pos("sub/k.png") - pos("sub/sub2/l.Tif")), 1);

  // A file, a missing path and a network path give an empty list, with no error to tell them apart
  // from an empty folder.
  EXPECT_TRUE(import::list_image_files(dir.file("lib/a.jpg")).empty());
  EXPECT_TRUE(import::list_image_files(dir.file("missing")).empty());
  EXPECT_TRUE(import::list_image_files("//files.remote/share").empty());
  EXPECT_TRUE(import::has_supported_ext("/x/IMG.HeIc"));
  // The dot must be in the last part of the path; one in a folder name does not make a photo.
  EXPECT_FALSE(import::has_supported_ext("/x.jpg/noext"));
}

// A stamp is the file size, a dash and the modification time in nanoseconds. Here 512 bytes at 1 s
// plus 500000000 ns gives "512-1500000000".
TEST_F(Pipeline, StampsAndExistence) {
  std::string f = dir.file("s.bin");
  ASSERT_TRUE(testsupport::write_bytes(f, std::vector<std::uint8_t>(512, 1)));
  ASSERT_TRUE(testsupport::set_mtime(f, 1, 500000000));
  EXPECT_EQ(import::stamp_of(f), "512-1500000000");
  std::string old = dir.file("old.bin");
  ASSERT_TRUE(testsupport::write_bytes(old, std::vector<std::uint8_t>(3, 1)));
  // A time before 1970 is written as 0, so this 3-byte file gets "3-0".
  ASSERT_TRUE(testsupport::set_mtime(old, -1000));
  auto stamps = import::file_stamps({f, dir.file("missing"), old, "//files.remote/x"});
  // One entry per input, in input order. A missing file and a network path hold their place with
  // an empty string, so results can be matched to paths by position.
  EXPECT_EQ(stamps, (std::vector<std::string>{"512-1500000000", "", "3-0", ""}));

  // Touching changes the stamp, never the id.
  auto id = import::path_ids({f})[0];
  ASSERT_TRUE(testsupport::set_mtime(f, 2, 0));
  EXPECT_EQ(import::stamp_of(f), "512-2000000000");
  EXPECT_EQ(import::path_ids({f})[0], id);

  std::string link = dir.file("link.bin");
  fs::create_symlink(f, link);
  // Only files count as existing: the folder gives false, while a link to a file is followed and
  // gives true.
  EXPECT_EQ(import::paths_exist({f, dir.path().string(), dir.file("missing"), "//files.remote/x", link}),
            (std::vector<bool>{true, false, false, false, true}));
}

TEST_F(Pipeline, FileMtimeMs) {
  std::string f = dir.file("m.bin");
  ASSERT_TRUE(testsupport::write_bytes(f, {1}));
  ASSERT_TRUE(testsupport::set_mtime(f, 1700000000, 500250000));
  auto ms = import::file_mtime_ms(f);
  ASSERT_TRUE(ms);
  // 1700000000 s is 1700000000000 ms, and 500250000 ns adds 500.25 ms. The fraction survives
  // because a double represents this value exactly.
  EXPECT_DOUBLE_EQ(*ms, 1700000000500.25);
  auto missing = import::file_mtime_ms(dir.file("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(import::file_mtime_ms("//files.remote/x").error(), netpath::refusal("//files.remote/x"));
  // A time before 1970 is an error here, unlike in file_stamps, which writes it as 0.
  ASSERT_TRUE(testsupport::set_mtime(f, -5));
  EXPECT_FALSE(import::file_mtime_ms(f));
}

TEST_F(Pipeline, ReloadImage) {
  auto p = jpeg("r.jpg", 300, 100);
  auto first = import::reload_image(p);
  ASSERT_TRUE(first);
  ASSERT_TRUE(testsupport::write_jpeg(p, testsupport::photo_like(100, 300, 9)));
  // Moves the file to a modification time far from that of the first load. The cache entry depends
  // on the state of the file, so the reload has to decode the new picture; the old record would
  // still say 300 x 100.
  ASSERT_TRUE(testsupport::set_mtime(p, 1600000000));
  auto second = import::reload_image(p);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->width, 100u);
  EXPECT_EQ(second->height, 300u);
}

TEST_F(Pipeline, Commands) {
  auto a = jpeg("a.jpg");
  // The reply may come from another thread, so it travels through a promise, and get() waits for
  // it. The callback holds the promise by reference, so the wait must come before the promise goes
  // out of scope.
  std::promise<lib::Result> done;
  // A channel argument is an object with the key "__channel" and a number. The records are later
  // read from the Recorder under that same number.
  ASSERT_TRUE(lib::invoke_handler("import_files", {{"paths", {a}}, {"onEvent", {{"__channel", 4242}}}},
                                  [&](lib::Result r) { done.set_value(std::move(r)); }));
  auto r = done.get_future().get();
  ASSERT_TRUE(r) << r.error();
  // The command's own result is null; what was imported is reported through the channel only.
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(kinds(Recorder::get().parsed(4242)), (std::vector<std::string>{"started", "image", "done"}));

  std::promise<lib::Result> folder;
  ASSERT_TRUE(lib::invoke_handler("import_folder", {{"path", a}, {"onEvent", {{"__channel", 4243}}}},
                                  [&](lib::Result r) { folder.set_value(std::move(r)); }));
  // A refused import_folder reaches the caller as the command's error, with the same text the
  // direct call gives.
  auto fr = folder.get_future().get();
  ASSERT_FALSE(fr);
  EXPECT_EQ(fr.error(), "Không phải thư mục: " + a);

  std::promise<lib::Result> reload;
  ASSERT_TRUE(lib::invoke_handler("reload_image", {{"path", a}}, [&](lib::Result r) { reload.set_value(std::move(r)); }));
  auto rr = reload.get_future().get();
  ASSERT_TRUE(rr) << rr.error();
  EXPECT_EQ((*rr)["path"], a);
  EXPECT_EQ((*rr)["width"], 200);

  // No promise here: the result is read straight after invoke_handler, so these short commands
  // must reply before it returns. Moving one to a background thread would break these checks.
  lib::Result ids;
  ASSERT_TRUE(lib::invoke_handler("path_ids", {{"paths", {"/a/b.jpg"}}}, [&](lib::Result r) { ids = std::move(r); }));
  EXPECT_EQ((*ids)[0], import::hash_path("/a/b.jpg"));
  lib::Result cancelled;
  // Read before the command so that the test checks a step of exactly one. The absolute value
  // depends on the cancellations made by other tests in the process.
  auto before = import::cancel_seq();
  ASSERT_TRUE(lib::invoke_handler("cancel_import", lib::json::object(), [&](lib::Result r) { cancelled = std::move(r); }));
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(import::cancel_seq(), before + 1);
  lib::Result mt;
  ASSERT_TRUE(lib::invoke_handler("file_mtime_ms", {{"path", dir.file("missing")}}, [&](lib::Result r) { mt = std::move(r); }));
  EXPECT_EQ(mt.error(), "No such file or directory");
}

}  // namespace
