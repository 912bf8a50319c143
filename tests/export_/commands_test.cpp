// The export commands as the page calls them.
#include <gtest/gtest.h>

#include <future>

#include "helpers.hpp"
#include "lib/dispatch.hpp"
#include "support/dispatch_call.hpp"

namespace {

using namespace exporttest;
using lib::json;

lib::Result call(const std::string& name, const json& args) { return testsupport::call_command(name, args); }

TEST(ExportCommands, MakeDirThenWriteExport) {
  TempDir t;
  auto dir = call("make_export_dir", {{"parent", t / "out"}, {"base", "Export_2026-01-05"}});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, json(t / "out/Export_2026-01-05"));
  const std::string d = dir->get<std::string>();
  auto w = call("write_export", {{"dir", d},
                                 {"files", json::array({json{{"name", "a.txt"}, {"b64", b64("hello")}},
                                                        json::array({"b.txt", b64("bye"), nullptr})})}});
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(*w, json(d));
  EXPECT_EQ(read_text(fs::path(d) / "a.txt"), "hello");
  EXPECT_EQ(read_text(fs::path(d) / "b.txt"), "bye");
}

TEST(ExportCommands, ArgumentErrors) {
  struct Row {
    const char* command;
    json args;
    const char* text;
  };
  const Row rows[] = {
      {"write_export", json{{"dir", "/tmp/x"}, {"files", json::array({json{{"b64", ""}}})}},
       "invalid args `files` for command `write_export`: missing field `name`"},
      {"write_export", json{{"files", json::array()}}, "invalid args `dir` for command `write_export`: missing field `dir`"},
      {"make_export_dir", json{{"parent", "/tmp"}}, "invalid args `base` for command `make_export_dir`: missing field `base`"},
      {"write_layer_png", json{{"dir", "/tmp/Lop"}, {"name", 3}, {"b64", ""}},
       "invalid args `name` for command `write_layer_png`: invalid type: integer `3`, expected a string"},
      {"write_user_element", json{{"dir", "/tmp/element"}, {"name", "a.png"}},
       "invalid args `b64` for command `write_user_element`: missing field `b64`"},
      {"reveal_in_folder", json::object(), "invalid args `path` for command `reveal_in_folder`: missing field `path`"},
      {"open_folder", json{{"path", nullptr}}, "invalid args `path` for command `open_folder`: invalid type: null, expected a string"},
  };
  for (const auto& row : rows) {
    auto r = call(row.command, row.args);
    ASSERT_FALSE(r) << row.command;
    EXPECT_EQ(r.error(), row.text);
  }
}

TEST(ExportCommands, LayerPngAnswersThePath) {
  TempDir t;
  auto r = call("write_layer_png", {{"dir", t / "Lop"}, {"name", "m.png"}, {"b64", b64(png_bytes())}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json(t / "Lop/m.png"));
  auto e = call("write_user_element", {{"dir", t / "element"}, {"name", "m.png"}, {"b64", b64(png_bytes())}});
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(*e, json(t / "element/m.png"));
}

TEST(ExportCommands, OpenFolderOfAMissingPath) {
  auto r = call("open_folder", {{"path", "/nonexistent/velmar"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không thấy thư mục: /nonexistent/velmar");
}

}  // namespace
