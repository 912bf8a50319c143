// Hostile calls through the dispatcher, as the page could make them: every
// path or name argument holding a NUL byte is refused before anything is
// read, and a FIFO, a device or a file too large for its kind, named where a
// command expects a file, gives a clear answer at once instead of a hang or
// an allocation without end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/dispatch.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

using lib::json;
namespace fs = std::filesystem;

namespace {

// Records sent through channels, by channel id.
struct Records {
  std::mutex mu;
  std::map<std::uint64_t, std::vector<json>> by_channel;
  Records() {
    runtime::set_channel_transport([this](std::uint64_t id, std::string text) {
      std::lock_guard lk(mu);
      by_channel[id].push_back(json::parse(text));
    });
  }
  ~Records() { runtime::set_channel_transport({}); }
  std::vector<json> of(std::uint64_t id) {
    std::lock_guard lk(mu);
    return by_channel[id];
  }
};

// The answer of a call, or a failure of the test when none comes in time:
// a call that waits on a FIFO never answers.
std::optional<lib::Result> answer(const std::string& cmd, const json& args) {
  auto p = std::make_shared<std::promise<lib::Result>>();
  auto f = p->get_future();
  EXPECT_TRUE(lib::invoke_handler(cmd, args, [p](lib::Result r) { p->set_value(std::move(r)); })) << cmd;
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << cmd << " " << args.dump() << " did not answer: it hangs";
    return std::nullopt;
  }
  return f.get();
}

json channel(std::uint64_t id) { return json{{"__channel", id}}; }

std::string nul_text(const std::string& cmd, const std::string& key) {
  return "invalid args `" + key + "` for command `" + cmd +
         "`: invalid value: string \"a\\u0000b\", expected a path or name without NUL";
}

}  // namespace

// Every path or name argument of every command, whatever else the call
// holds or lacks.
TEST(HostileCalls, NulInAnyPathOrNameArgumentIsRefusedFirst) {
  testsupport::TestDataDir data;
  const std::string nul("a\0b", 3);
  int rows = 0;
  for (const auto& c : lib::command_table()) {
    for (const char* key : c.keys) {
      if (!lib::is_path_key(key)) continue;
      ++rows;
      auto r = answer(std::string(c.name), json{{key, nul}});
      ASSERT_TRUE(r);
      ASSERT_FALSE(r->has_value()) << c.name << " " << key;
      EXPECT_EQ(r->error(), nul_text(std::string(c.name), key));
    }
  }
  EXPECT_GT(rows, 20);

  // Inside lists and records too.
  struct Nested {
    const char* cmd;
    json args;
    const char* key;
  };
  const Nested nested[] = {
      {"import_files", {{"paths", {"/ok.jpg", nul}}, {"onEvent", channel(1)}}, "paths"},
      {"paths_exist", {{"paths", {"/ok.jpg", nul}}}, "paths"},
      {"write_export", {{"dir", data.path() / "x"}, {"files", {{{"name", nul}, {"b64", ""}}}}}, "files"},
      {"write_export", {{"dir", data.path() / "x"}, {"files", {json::array({nul, "", nullptr})}}}, "files"},
      {"ai_gemini", {{"parts", {{{"kind", "path"}, {"path", nul}, {"max", 512}}}}, {"schema", json::object()}, {"opId", "op"}}, "parts"},
  };
  for (const auto& n : nested) {
    auto r = answer(n.cmd, n.args);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->has_value()) << n.cmd;
    EXPECT_EQ(r->error(), nul_text(n.cmd, n.key));
  }
  EXPECT_FALSE(fs::exists(data.path() / "x"));

  // Texts that are no paths keep their NUL bytes.
  auto logged = answer("app_log", {{"line", nul}});
  ASSERT_TRUE(logged);
  EXPECT_TRUE(logged->has_value());
}

// The save that used to write straight into "a.album", without a temporary
// file, because the system reads the path only up to the NUL.
TEST(HostileCalls, SaveToAPathCutShortByANulWritesNothing) {
  testsupport::TempDir d;
  testsupport::write_text(d.path() / "a.album", "the album");
  auto r = answer("save_project", {{"path", d.file("a.album") + std::string("\0/../b", 6)}, {"content", "{}"}});
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(testsupport::read_text(d.path() / "a.album"), "the album");
  EXPECT_EQ(testsupport::names_in(d.path()), std::set<std::string>{"a.album"});
}

// A FIFO (no writer will ever come), a device, and a sparse file larger than
// its kind allows, each named like what the command reads.
TEST(HostileCalls, FifosDevicesAndHugeFilesAnswerAtOnce) {
  testsupport::TestDataDir data;
  Records records;
  const fs::path d = data.path() / "in";
  fs::create_directories(d / "folder");
  for (const char* sub : {"typos", "fonts", "lib"}) fs::create_directories(d / sub);
  for (const char* n : {"fifo.album", "fifo.jpg", "fifo.psd", "fifo-dir", "folder/fifo.jpg", "fonts/fifo.ttf",
                        "lib/fifo.json", "lib/fifo.png", "lib/fifo.vrmau", "lib/fifo.bg.jpg", "typos/typos.json"})
    ASSERT_EQ(::mkfifo((d / n).c_str(), 0600), 0) << n;
  for (const char* n : {"zero.album", "zero.jpg", "zero.psd", "folder/zero.jpg", "zero.ttf", "zero.json", "zero.png"})
    fs::create_symlink("/dev/zero", d / n);
  auto sparse = [&](const char* name, std::uint64_t size) {
    const int fd = ::open((d / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  };
  sparse("huge.album", (std::uint64_t(1) << 30) + 1);
  sparse("huge.psd", (std::uint64_t(4) << 30) + 1);
  fs::create_directories(data.path() / "spread-thumbs");
  ASSERT_EQ(::mkfifo((data.path() / "spread-thumbs" / "fifo.jpg").c_str(), 0600), 0);
  auto p = [&](const char* n) { return (d / n).string(); };

  using Check = std::function<void(const lib::Result&)>;
  auto fails = [](std::string want) -> Check {
    return [want](const lib::Result& r) {
      ASSERT_FALSE(r.has_value()) << r->dump();
      EXPECT_EQ(r.error(), want);
    };
  };
  auto gives = [](json want) -> Check {
    return [want](const lib::Result& r) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(json::parse(r->dump()), want);  // key order aside
    };
  };
  // An import answers null; its records tell what became of each path
  // (photo records in the order the photos are done).
  auto import_gives = [&](std::uint64_t ch, std::vector<json> want) -> Check {
    return [&records, ch, want](const lib::Result& r) {
      ASSERT_TRUE(r.has_value()) << r.error();
      auto got = records.of(ch);
      ASSERT_EQ(got.size(), want.size());
      std::sort(got.begin() + 1, got.end() - 1);
      auto sorted = want;
      std::sort(sorted.begin() + 1, sorted.end() - 1);
      EXPECT_EQ(got, sorted);
    };
  };
  auto failed_rec = [](const std::string& path) {
    return json{{"kind", "failed"}, {"path", path}, {"error", "not a regular file"}};
  };
  const std::string fifo_jpg = p("fifo.jpg"), zero_jpg = p("zero.jpg");
  struct Row {
    std::string cmd;
    json args;
    Check check;
  };
  const Row rows[] = {
      {"open_project", {{"path", p("fifo.album")}}, fails("Mở lỗi: not a regular file")},
      {"open_project", {{"path", p("zero.album")}}, fails("Mở lỗi: not a regular file")},
      {"open_project", {{"path", p("huge.album")}}, fails("Mở lỗi: File too large")},
      {"get_display_image", {{"path", p("fifo.jpg")}}, fails("not a regular file")},
      {"get_display_image", {{"path", p("zero.jpg")}}, fails("not a regular file")},
      {"get_export_image", {{"path", p("fifo.jpg")}}, fails("not a regular file")},
      {"get_export_image", {{"path", p("zero.jpg")}, {"maxPx", 600}}, fails("not a regular file")},
      {"reload_image", {{"path", p("fifo.jpg")}}, fails("not a regular file")},
      {"reload_image", {{"path", p("zero.jpg")}}, fails("not a regular file")},
      {"import_files",
       {{"paths", {fifo_jpg, zero_jpg}}, {"onEvent", channel(11)}},
       import_gives(11, {{{"kind", "started"}, {"total", 2}}, failed_rec(fifo_jpg), failed_rec(zero_jpg),
                         {{"kind", "done"}, {"ok", 0}, {"failed", 2}}})},
      // Only regular files are listed: the FIFO and the link stay out.
      {"import_folder",
       {{"path", p("folder")}, {"onEvent", channel(12)}},
       import_gives(12, {{{"kind", "started"}, {"total", 0}}, {{"kind", "done"}, {"ok", 0}, {"failed", 0}}})},
      {"import_folder", {{"path", p("fifo-dir")}, {"onEvent", channel(13)}}, fails("Không phải thư mục: " + p("fifo-dir"))},
      {"list_image_files", {{"path", p("folder")}}, gives(json::array())},
      {"list_image_files", {{"path", p("fifo-dir")}}, gives(json::array())},
      {"paths_exist", {{"paths", {fifo_jpg, zero_jpg}}}, gives({false, false})},
      {"psd_extract_layers", {{"path", p("fifo.psd")}, {"outDir", p("out")}}, fails("Không đọc được PSD: not a regular file")},
      {"psd_extract_layers", {{"path", p("zero.psd")}, {"outDir", p("out")}}, fails("Không đọc được PSD: not a regular file")},
      {"psd_extract_layers", {{"path", p("huge.psd")}, {"outDir", p("out")}}, fails("Không đọc được PSD: File too large")},
      {"import_psd_layout", {{"psd", p("fifo.psd")}, {"outDir", p("out")}, {"id", "x"}}, fails("Không đọc được PSD: not a regular file")},
      {"import_psd_layout", {{"psd", p("zero.psd")}, {"outDir", p("out")}, {"id", "x"}}, fails("Không đọc được PSD: not a regular file")},
      {"import_psd_layout", {{"psd", p("huge.psd")}, {"outDir", p("out")}, {"id", "x"}}, fails("Không đọc được PSD: File too large")},
      {"spread_thumb_get", {{"key", "fifo"}}, gives(nullptr)},
      // Folders expected, a FIFO found: nothing is written into it.
      {"write_export", {{"dir", p("fifo-dir")}, {"files", json::array()}}, fails("Tạo thư mục lỗi: Not a directory")},
      {"make_export_dir", {{"parent", p("fifo-dir")}, {"base", "Export"}}, fails("Tạo thư mục lỗi: Not a directory")},
      {"open_folder", {{"path", p("fifo-dir")}}, fails("Không thấy thư mục: " + p("fifo-dir"))},
      {"copy_files",
       {{"pairs", json::array({json::array({fifo_jpg, p("copy/a.jpg")}), json::array({zero_jpg, p("copy/b.jpg")})})}},
       gives({p("copy/a.jpg"), p("copy/b.jpg")})},  // the copies not made
      {"load_fonts", {{"paths", {p("fonts/fifo.ttf"), p("zero.ttf")}}},
       gives({{{"family", "fifo"}, {"postscript", "fifo"}, {"dataUri", ""}, {"hasVietnamese", false}, {"file", "fifo.ttf"},
               {"error", p("fonts/fifo.ttf") + ": not a regular file"}},
              {{"family", "zero"}, {"postscript", "zero"}, {"dataUri", ""}, {"hasVietnamese", false}, {"file", "zero.ttf"},
               {"error", p("zero.ttf") + ": not a regular file"}}})},
      {"scan_font_folder", {{"path", p("fonts")}}, gives(json::array())},
      {"read_layout_json", {{"path", p("lib/fifo.json")}}, fails("Đọc layout lỗi: not a regular file")},
      {"read_layout_json_full", {{"path", p("zero.json")}}, fails("Đọc layout lỗi: not a regular file")},
      {"read_layout_bg_path", {{"path", p("lib/fifo.json")}}, fails("Đọc nền hi-res lỗi: not a regular file")},
      {"read_layout_bg", {{"folder", p("lib")}, {"name", "fifo"}}, fails("Đọc nền hi-res lỗi: not a regular file")},
      {"read_layout_sibling", {{"path", p("lib/fifo.json")}, {"name", "fifo.png"}}, fails("Đọc mask lỗi: not a regular file")},
      {"read_element_image", {{"path", p("lib/fifo.png")}}, fails("not a regular file")},
      {"read_element_image", {{"path", p("zero.png")}}, fails("not a regular file")},
      {"read_typo_deco", {{"path", p("lib/fifo.png")}}, gives(nullptr)},
      {"read_design_file", {{"path", p("lib/fifo.vrmau")}}, fails("Không đọc được mẫu: not a regular file")},
      {"load_typo_folder", {{"path", p("typos")}}, fails("Không thấy typos.json trong thư mục: not a regular file")},
      {"scan_typo_library", {{"root", p("typos")}}, gives(json::array())},
      {"scan_element_folder", {{"root", p("lib")}}, gives(json::array())},
      {"scan_design_library", {{"root", p("lib")}}, gives(json::array())},
      {"scan_layout_library", {{"root", p("lib")}}, gives(json::array())},
      {"studio_logo_save", {{"kind", "light"}, {"src", p("lib/fifo.png")}}, fails("Không đọc được ảnh logo: not a regular file")},
      {"studio_logo_save", {{"kind", "light"}, {"src", p("zero.png")}}, fails("Không đọc được ảnh logo: not a regular file")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd + " " + row.args.dump());
    auto r = answer(row.cmd, row.args);
    if (r) row.check(*r);
  }
  // The stamps and times of a FIFO are read without opening it.
  auto stamps = answer("file_stamps", {{"paths", {fifo_jpg}}});
  ASSERT_TRUE(stamps && stamps->has_value());
  EXPECT_TRUE((**stamps)[0].get<std::string>().starts_with("0-"));
  auto mtime = answer("file_mtime_ms", {{"path", fifo_jpg}});
  ASSERT_TRUE(mtime && mtime->has_value());
  // And nothing was made of them.
  EXPECT_FALSE(fs::exists(d / "out"));
  EXPECT_FALSE(fs::exists(d / "copy/a.jpg") || fs::exists(d / "copy/b.jpg"));
}

// An import of many photos among FIFOs ends quickly, and a cancel while it
// runs is heard: the photos not yet begun are skipped.
TEST(HostileCalls, AnImportAmongFifosCanBeCancelled) {
  testsupport::TestDataDir data;
  Records records;
  const fs::path d = data.path() / "in";
  fs::create_directories(d);
  ASSERT_TRUE(testsupport::write_jpeg((d / "photo.jpg").string(), testsupport::quadrants(1200, 900)));
  std::vector<std::string> paths;
  for (int i = 0; i < 400; ++i) {
    // Every path is a photo of its own to the import, links of one file.
    const fs::path f = d / ("p" + std::to_string(i) + ".jpg");
    if (i % 2) {
      ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    } else {
      fs::create_hard_link(d / "photo.jpg", f);
    }
    paths.push_back(f.string());
  }
  auto p = std::make_shared<std::promise<lib::Result>>();
  auto done = p->get_future();
  ASSERT_TRUE(lib::invoke_handler("import_files", {{"paths", paths}, {"onEvent", channel(21)}},
                                  [p](lib::Result r) { p->set_value(std::move(r)); }));
  // Cancel once the import has begun.
  for (int i = 0; i < 500 && records.of(21).size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto cancelled = answer("cancel_import", json::object());
  ASSERT_TRUE(cancelled && cancelled->has_value());
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the import hangs";
  auto recs = records.of(21);
  ASSERT_FALSE(recs.empty());
  const json& last = recs.back();
  EXPECT_EQ(last["kind"], "done");
  EXPECT_LT(last["ok"].get<int>() + last["failed"].get<int>(), 400) << "the cancel was not heard";
  for (const auto& r : recs) {
    if (r["kind"] == "failed") {
      EXPECT_EQ(r["error"], "not a regular file");
    }
  }
}
