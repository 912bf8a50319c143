// The export commands as the page calls them.
#include <gtest/gtest.h>

#include <future>

#include "helpers.hpp"
#include "lib/dispatch.hpp"
#include "support/dispatch_call.hpp"

namespace {

using namespace exporttest;
using lib::json;

// A test passes the arguments as one JSON object, and a refusal comes back as a text inside the
// result, so the tests read r.error() instead of catching an exception.
lib::Result call(const std::string& name, const json& args) { return testsupport::call_command(name, args); }

TEST(ExportCommands, MakeDirThenWriteExport) {
  TempDir t;
  // The parent folder out does not exist yet; the command must create it along with the export
  // folder.
  auto dir = call("make_export_dir", {{"parent", t / "out"}, {"base", "Export_2026-01-05"}});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, json(t / "out/Export_2026-01-05"));
  const std::string d = dir->get<std::string>();
  // One batch mixes both accepted forms of a file: an object without dpi, and an array of name,
  // data and dpi by position, where null means no resolution.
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
  // Each row fails on the shape of its arguments, not on its paths. The first shows that a fault
  // inside the list is reported under the outer argument `files`. The last two set an absent
  // argument apart from one that is null: "missing field" against "invalid type: null".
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

// Unlike write_export, both commands answer the full path of the file they wrote. Each is given
// the folder name it requires: Lop for layers, element for user elements.
TEST(ExportCommands, LayerPngAnswersThePath) {
  TempDir t;
  auto r = call("write_layer_png", {{"dir", t / "Lop"}, {"name", "m.png"}, {"b64", b64(png_bytes())}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json(t / "Lop/m.png"));
  auto e = call("write_user_element", {{"dir", t / "element"}, {"name", "m.png"}, {"b64", b64(png_bytes())}});
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(*e, json(t / "element/m.png"));
}

// A file that arrives in parts: each part appended where the last ended, the
// whole named by the never-overwrite rule, nothing under its name before the
// commit, and only this process's uploads in the folder accepted.
TEST(ExportCommands, UploadInPartsThenCommit) {
  TempDir t;
  const std::string d = t / "Export_2026-01-05";
  // A null upload starts a new one: the command creates the folder and answers the temporary name
  // that later calls must send back.
  auto first = call("export_upload", {{"dir", d}, {"upload", nullptr}, {"offset", 0}, {"b64", b64("%PDF-1.7\n")}});
  ASSERT_TRUE(first) << first.error();
  const std::string up = first->get<std::string>();
  EXPECT_TRUE(up.starts_with(".velmar.")) << up;
  // The offset counts decoded bytes, not base64 characters: "%PDF-1.7\n" is 9 bytes, so the second
  // part starts at 9.
  auto second = call("export_upload", {{"dir", d}, {"upload", up}, {"offset", 9}, {"b64", b64("body\n")}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, json(up));
  EXPECT_EQ(names_in(d), (std::set<std::string>{up}));

  // The name gets taken after the upload began, so the free name has to be chosen at the commit:
  // To_album.pdf keeps "older" and the upload becomes To_album (2).pdf.
  write_text(fs::path(d) / "To_album.pdf", "older");
  auto done = call("export_upload_commit", {{"dir", d}, {"upload", up}, {"name", "To_album.pdf"}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, json(d));
  EXPECT_EQ(read_text(fs::path(d) / "To_album.pdf"), "older");
  EXPECT_EQ(read_text(fs::path(d) / "To_album (2).pdf"), "%PDF-1.7\nbody\n");
  // The temporary name must be gone after the commit.
  EXPECT_EQ(names_in(d), (std::set<std::string>{"To_album.pdf", "To_album (2).pdf"}));
}

TEST(ExportCommands, UploadRefusals) {
  TempDir t;
  const std::string d = t / "out";
  auto first = call("export_upload", {{"dir", d}, {"upload", nullptr}, {"offset", 0}, {"b64", b64("abc")}});
  ASSERT_TRUE(first) << first.error();
  const std::string up = first->get<std::string>();
  // Both foreign files really exist, and the table gives their true lengths, 14 and 1, as offsets,
  // so those upload rows can be refused for the name alone.
  write_text(fs::path(d) / ".velmar.1-1.part", "someone else's");
  write_text(fs::path(d) / "plain.pdf", "x");
  struct Row {
    const char* command;
    json args;
    std::string text;
  };
  // The upload stands at 3 bytes throughout: offset 5 leaves a gap, 0 repeats a part, and 3 is
  // right but carries text that is no base64. A row with an empty text has to fail, whatever the
  // message. A commit is refused when either name, the upload's or the final one, leads out of the
  // folder.
  const Row rows[] = {
      // A gap or a part sent twice would corrupt the file.
      {"export_upload", {{"dir", d}, {"upload", up}, {"offset", 5}, {"b64", b64("z")}},
       up + ": phần dữ liệu ở vị trí 5 không nối tiếp 3 byte đã nhận"},
      {"export_upload", {{"dir", d}, {"upload", up}, {"offset", 0}, {"b64", b64("z")}},
       up + ": phần dữ liệu ở vị trí 0 không nối tiếp 3 byte đã nhận"},
      {"export_upload", {{"dir", d}, {"upload", nullptr}, {"offset", 4}, {"b64", b64("z")}},
       "PDF: phần đầu phải bắt đầu ở 0, không phải 4"},
      {"export_upload", {{"dir", d}, {"upload", up}, {"offset", 3}, {"b64", "**"}}, ""},
      // Only this process's uploads, and only in the folder itself.
      {"export_upload", {{"dir", d}, {"upload", ".velmar.1-1.part"}, {"offset", 14}, {"b64", b64("z")}},
       "Tên file không hợp lệ: .velmar.1-1.part"},
      {"export_upload", {{"dir", d}, {"upload", "plain.pdf"}, {"offset", 1}, {"b64", b64("z")}}, "Tên file không hợp lệ: plain.pdf"},
      {"export_upload_commit", {{"dir", d}, {"upload", "../" + up}, {"name", "a.pdf"}}, "Tên file không hợp lệ: ../" + up},
      {"export_upload_commit", {{"dir", d}, {"upload", up}, {"name", "../a.pdf"}}, "Tên file không hợp lệ: ../a.pdf"},
      {"export_upload_discard", {{"dir", d}, {"upload", "plain.pdf"}}, "Tên file không hợp lệ: plain.pdf"},
  };
  for (const auto& row : rows) {
    auto r = call(row.command, row.args);
    ASSERT_FALSE(r) << row.command << " " << row.args.dump();
    if (!row.text.empty()) {
      EXPECT_EQ(r.error(), row.text);
    }
  }
  // None of the refused calls may have changed the upload, not even the one with the right offset
  // and undecodable data or the commit with a bad final name.
  EXPECT_EQ(read_text(fs::path(d) / up), "abc");
  EXPECT_EQ(read_text(fs::path(d) / ".velmar.1-1.part"), "someone else's");

  // A cancelled export takes its unfinished upload away.
  ASSERT_TRUE(call("export_upload_discard", {{"dir", d}, {"upload", up}}));
  EXPECT_EQ(names_in(d), (std::set<std::string>{".velmar.1-1.part", "plain.pdf"}));
}

// Bytes as they come in a binary call (every byte value, NUL and high bytes
// included) land in the file unchanged, as one export file or as an upload's
// parts; the binary upload keeps the offset and name rules of the text one.
TEST(ExportCommands, BinaryWritesLandUnchanged) {
  TempDir t;
  const std::string d = t / "Export_2026-01-05";
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // Built from iterators because the data starts with a zero byte and would be empty if read as a
  // C string.
  const std::string all_text(all.begin(), all.end());
  // Wraps the bytes in the JSON library's binary type; a plain vector would turn into an array of
  // numbers.
  auto bin = [](const std::vector<std::uint8_t>& v) { return json::binary(v); };

  auto w = call("write_export_bytes", {{"dir", d}, {"name", "a.bin"}, {"bytes", bin(all)}});
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(*w, json(d));
  EXPECT_EQ(read_text(fs::path(d) / "a.bin"), all_text);
  // A taken name gets a numbered variant, as with the text form.
  ASSERT_TRUE(call("write_export_bytes", {{"dir", d}, {"name", "a.bin"}, {"bytes", bin({1, 2})}, {"dpi", nullptr}}));
  EXPECT_EQ(read_text(fs::path(d) / "a (2).bin"), std::string("\x01\x02"));

  auto first = call("export_upload_bytes", {{"dir", d}, {"upload", nullptr}, {"offset", 0}, {"bytes", bin(all)}, {"file", "To_album.pdf"}});
  ASSERT_TRUE(first) << first.error();
  const std::string up = first->get<std::string>();
  // The first part held 256 bytes, so the second starts at 256. The file argument goes along with
  // each part and names the upload in error texts.
  auto second = call("export_upload_bytes", {{"dir", d}, {"upload", up}, {"offset", 256}, {"bytes", bin(all)}, {"file", "To_album.pdf"}});
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(call("export_upload_commit", {{"dir", d}, {"upload", up}, {"name", "To_album.pdf"}}));
  EXPECT_EQ(read_text(fs::path(d) / "To_album.pdf"), all_text + all_text);

  auto again = call("export_upload_bytes", {{"dir", d}, {"upload", nullptr}, {"offset", 0}, {"bytes", bin({7, 7, 7})}});
  ASSERT_TRUE(again) << again.error();
  const std::string up2 = again->get<std::string>();
  write_text(fs::path(d) / ".velmar.1-1.part", "someone else's");
  struct Row {
    const char* command;
    json args;
    std::string text;
  };
  // The offset errors name the upload by the file argument when one is given, else by its
  // temporary name, and as PDF when neither is there. up2 holds 3 bytes, so offsets 5 and 0 fail,
  // while the ../ row has the right offset 3 and fails on its name.
  const Row rows[] = {
      {"export_upload_bytes", {{"dir", d}, {"upload", up2}, {"offset", 5}, {"bytes", bin({1})}, {"file", "To_album.pdf"}},
       "To_album.pdf: phần dữ liệu ở vị trí 5 không nối tiếp 3 byte đã nhận"},
      {"export_upload_bytes", {{"dir", d}, {"upload", up2}, {"offset", 0}, {"bytes", bin({1})}},
       up2 + ": phần dữ liệu ở vị trí 0 không nối tiếp 3 byte đã nhận"},
      {"export_upload_bytes", {{"dir", d}, {"upload", nullptr}, {"offset", 4}, {"bytes", bin({1})}},
       "PDF: phần đầu phải bắt đầu ở 0, không phải 4"},
      {"export_upload_bytes", {{"dir", d}, {"upload", ".velmar.1-1.part"}, {"offset", 14}, {"bytes", bin({1})}},
       "Tên file không hợp lệ: .velmar.1-1.part"},
      {"export_upload_bytes", {{"dir", d}, {"upload", "../" + up2}, {"offset", 3}, {"bytes", bin({1})}},
       "Tên file không hợp lệ: ../" + up2},
      {"write_export_bytes", {{"dir", d}, {"name", "../b.bin"}, {"bytes", bin({1})}}, "Tên file không hợp lệ: ../b.bin"},
      // Bytes come only as binary: a text in their place is no file.
      {"write_export_bytes", {{"dir", d}, {"name", "b.bin"}, {"bytes", "AAEC"}},
       "invalid args `bytes` for command `write_export_bytes`: invalid type: string \"AAEC\", expected bytes"},
  };
  for (const auto& row : rows) {
    auto r = call(row.command, row.args);
    ASSERT_FALSE(r) << row.command << " " << row.args.dump();
    EXPECT_EQ(r.error(), row.text);
  }
  // The upload still holds its three bytes, and the row with text in place of bytes left no b.bin.
  EXPECT_EQ(read_text(fs::path(d) / up2), std::string("\x07\x07\x07"));
  EXPECT_EQ(read_text(fs::path(d) / ".velmar.1-1.part"), "someone else's");
  EXPECT_FALSE(fs::exists(fs::path(d) / "b.bin"));
}

TEST(ExportCommands, OpenFolderOfAMissingPath) {
  // A missing folder is an ordinary error result that repeats the path.
  auto r = call("open_folder", {{"path", "/nonexistent/velmar"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Không thấy thư mục: /nonexistent/velmar");
}

}  // namespace
