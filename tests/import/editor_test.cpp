// Opening a photo in the external editor: the refusals, the editor
// setting, a set editor and the desktop's default application.
#include "import/editor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "psdwrite/psdwrite.hpp"
#include "support/dispatch_call.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Replaces any earlier content and makes missing parent folders. The mode is set after the stream
// has closed and replaces all permission bits, so a script needs kExec passed explicitly.
void write(const fs::path& p, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

// The editor runs as a separate process, so its output may arrive after the open call has
// returned. Polls up to 100 times at 50 ms, about 5 seconds, and gives up with an empty string.
// The stub writes its newline last, so a trailing newline means the line is complete.
std::string wait_for_file(const fs::path& p) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream in(p);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

constexpr fs::perms kExec = fs::perms::owner_all;

class Editor : public ::testing::Test {
 protected:
  // Points both the program's data folder and the desktop's lookup folders into the temporary
  // folder, so neither the user's settings nor installed applications decide a result.
  void SetUp() override {
    env.set("VELMAR_TEST_TITLE", "[editor]");
    env.set("VELMAR_TEST_DATA_DIR", data().string());
    // The desktop's applications come from this folder only.
    env.set("HOME", (dir.path() / "home").string());
    env.set("XDG_DATA_HOME", (dir.path() / "home/share").string());
    env.set("XDG_CONFIG_HOME", (dir.path() / "home/config").string());
    env.set("XDG_DATA_DIRS", (dir.path() / "system").string());
    fs::create_directories(dir.path() / "system");
    photo = (dir.path() / "shoot/a.jpg").string();
    write(photo, "not really a JPEG");
    // A stub program that notes its arguments, one per line.
    write(stub(), "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + noted().string() + "'\necho >> '" +
                      noted().string() + "'\n",
          kExec);
  }
  // Must match VELMAR_TEST_DATA_DIR above, because tests place the setting file here directly.
  fs::path data() const { return dir.path() / "data"; }
  // The script run in place of an editor. It ends each argument with a bar and each run with a
  // newline, so "--flag" and "p" are noted as "--flag|p|". Spaces inside an argument stay visible
  // that way. It appends, so a second run adds a second line.
  fs::path stub() const { return dir.path() / "bin/stub"; }
  fs::path noted() const { return dir.path() / "noted.txt"; }
  // Goes through the command dispatcher by name, so argument parsing and error passing are covered
  // along with the opener.
  lib::Result open(const std::string& path) { return testsupport::call_command("open_in_editor", {{"path", path}}); }

  testsupport::EnvGuard env;
  testsupport::TempDir dir;
  std::string photo;
};

TEST_F(Editor, Refusals) {
  const std::string refused = psdwrite::kRefusal;
  const std::string lop = (dir.path() / "Album - Ảnh/Lop/a.jpg").string();
  // This file and a.psd really exist, so their refusal must come from the path rule and not from a
  // failed lookup.
  write(lop, "x");
  write(dir.path() / "a.psd", "x");
  struct Case {
    std::string path;
    std::string error;
  };
  // Several refused paths, such as x/lOP/b.png and notes.txt, are never created. They must still
  // give the refusal text and not "File not found", which fixes the order: path rules first,
  // existence second.
  const Case cases[] = {
      {lop, refused},                                     // inside a "Lop" folder, though a JPEG
      {(dir.path() / "x/lOP/b.png").string(), refused},   // any case
      {"shoot/a.jpg", refused},                           // relative
      {(dir.path() / "a.psd").string(), refused},         // not a photo
      {(dir.path() / "notes.txt").string(), refused},
      {(dir.path() / "noext").string(), refused},
      {"//files.remote/share/a.jpg", "Không mở đường dẫn mạng ngoài mạng nội bộ: //files.remote/share/a.jpg"},
      {(dir.path() / "missing.jpg").string(), "File not found: " + (dir.path() / "missing.jpg").string()},
      {(dir.path() / "shoot").string() + "/dir.JPG", "File not found: " + (dir.path() / "shoot").string() + "/dir.JPG"},
  };
  // A folder with a photo's extension passes the name check, so the opener also has to see that it
  // isn't a regular file.
  fs::create_directories(dir.path() / "shoot/dir.JPG");
  for (const auto& c : cases) {
    auto r = open(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  EXPECT_FALSE(fs::exists(noted()));
}

TEST_F(Editor, Setting) {
  const fs::path file = data() / import::kEditorFile;
  // Three outcomes are told apart: a command, an empty optional for "not set", and an error. A
  // null error pointer marks the rows where reading must succeed.
  struct Case {
    const char* text;
    std::optional<import::EditorCommand> want;
    const char* error;  // part of the error text
  };
  // A bare name such as krita is accepted, while bin/gimp has a slash without being absolute and
  // is refused. Spaces around the program are trimmed, so a blank one counts as not set.
  const Case cases[] = {
      {R"({"program": "/usr/bin/gimp", "args": ["-n", "--as new"]})", import::EditorCommand{"/usr/bin/gimp", {"-n", "--as new"}}, nullptr},
      {R"({"program": "krita"})", import::EditorCommand{"krita", {}}, nullptr},
      {R"({"program": ""})", std::nullopt, nullptr},
      {R"({})", std::nullopt, nullptr},
      {R"({"program": 3})", std::nullopt, "`program` is not a text"},
      {R"({"program": "x", "args": "-n"})", std::nullopt, "`args` is not a list of texts"},
      {R"({"program": "x", "args": [1]})", std::nullopt, "`args` is not a list of texts"},
      {R"(["x"])", std::nullopt, "not a JSON object"},
      {"{", std::nullopt, "not a JSON object"},
      // Written by hand: the settings screen's rule holds for the file too.
      {R"({"program": "  /usr/bin/gimp  "})", import::EditorCommand{"/usr/bin/gimp", {}}, nullptr},
      {R"({"program": "   "})", std::nullopt, nullptr},
      {R"({"program": "bin/gimp"})", std::nullopt, "Chương trình sửa ảnh không hợp lệ: bin/gimp"},
      {R"({"program": "./edit.sh"})", std::nullopt, "Chương trình sửa ảnh không hợp lệ: ./edit.sh"},
      {R"({"program": "/usr/bin/gimp\n--x"})", std::nullopt, "Chương trình sửa ảnh không hợp lệ"},
      {R"({"program": "gimp", "args": ["a\nb"]})", std::nullopt, "Tham số trình sửa ảnh không hợp lệ"},
  };
  EXPECT_EQ(import::read_editor_setting(file).value(), std::nullopt);  // no file
  for (const auto& c : cases) {
    write(file, c.text);
    auto r = import::read_editor_setting(file);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      // Matches part of the text, so the wording around the reason may change freely.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->has_value(), c.want.has_value()) << c.text;
    // Both optionals must hold a value before they are dereferenced; a mismatch has already been
    // reported by the line above.
    if (*r && c.want) {
      EXPECT_EQ((*r)->program, c.want->program);
      EXPECT_EQ((*r)->args, c.want->args);
    }
  }
  // A broken setting fails the open rather than starting something else.
  auto r = open(photo);
  // The file still holds the last row of the table, whose argument contains a line break. The
  // error must name the setting file so the user can find it.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(file.string()), std::string::npos) << r.error();
}

TEST_F(Editor, TheSetEditorGetsItsArgumentsAndThePathLast) {
  // The last two arguments would be split, expanded or cut at the semicolon if a shell were
  // involved. They must arrive unchanged, each as one argument.
  write(data() / import::kEditorFile,
        nlohmann::json{{"program", stub().string()}, {"args", {"--flag", "two words", "$HOME;x"}}}.dump());
  auto r = open(photo);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  // The photo's path comes after the configured arguments.
  EXPECT_EQ(wait_for_file(noted()), "--flag|two words|$HOME;x|" + photo + "|\n");

  // A program that doesn't exist has to fail the call itself, with the system's reason, and not
  // vanish in the background.
  write(data() / import::kEditorFile, R"({"program": "no-such-editor-velmar"})");
  r = open(photo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no-such-editor-velmar: No such file or directory");
}

TEST_F(Editor, TheDefaultApplicationOrTheOpenersText) {
  // No application for the file: the opener fails and says why.
  auto r = open(photo);
  // No setting file is written here, so the desktop's default is used, and SetUp left its
  // application folders empty.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("gio: file://"), std::string::npos) << r.error();

  // A default application for plain text (the type the opener sees here).
  write(dir.path() / "home/share/applications/velmar-stub.desktop",
        "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + stub().string() +
            " %f\nMimeType=text/plain;application/octet-stream;\n");
  // Maps both types the stub claims, so the result doesn't hinge on whether the photo's content is
  // taken for text or for unknown bytes.
  write(dir.path() / "home/config/mimeapps.list",
        "[Default Applications]\ntext/plain=velmar-stub.desktop\napplication/octet-stream=velmar-stub.desktop\n");
  r = open(photo);
  ASSERT_TRUE(r) << r.error();
  // %f in the desktop entry stands for the file's path, so the stub sees that single argument.
  EXPECT_EQ(wait_for_file(noted()), photo + "|\n");
}

}  // namespace

TEST(EditorSetting, CheckedBeforeItIsStored) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want_program;  // when accepted
    const char* error;         // part of the error text when refused
  };
  // The rules match those for the file read above, here applied to values passed in directly. 65
  // arguments are over the limit, although each one alone would be fine.
  const Case cases[] = {
      {"  /usr/bin/gimp ", {"-n", "two words"}, "/usr/bin/gimp", nullptr},
      {"krita", {}, "krita", nullptr},            // found on the search path when started
      {"   ", {"-n"}, "", nullptr},               // not set: the arguments go too
      {"bin/gimp", {}, "", "không hợp lệ"},       // relative: would depend on the start folder
      {"/usr/bin/gimp\n--x", {}, "", "không hợp lệ"},
      {"gimp", {"a\nb"}, "", "không hợp lệ"},
      {"gimp", std::vector<std::string>(65, "-x"), "", "Quá nhiều"},
  };
  for (const auto& c : cases) {
    auto r = import::checked_editor(c.program, c.args);
    if (c.error) {
      ASSERT_FALSE(r) << c.program;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->program, c.want_program);
    // A blank program drops its arguments too: "   " with "-n" gives an empty list, so no stray
    // arguments remain for a later editor.
    EXPECT_EQ(r->args, c.want_program.empty() ? std::vector<std::string>{} : c.args);
  }
}

TEST_F(Editor, SetThroughTheCommandsAndReadBackByTheOpener) {
  auto got = testsupport::call_command("editor_get", nlohmann::json::object());
  ASSERT_TRUE(got) << got.error();
  // An unset editor reads as empty fields and not as an error or null.
  EXPECT_EQ(got->dump(), R"({"program":"","args":[]})");

  auto set = testsupport::call_command("editor_set", {{"program", stub().string()}, {"args", {"--flag"}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["program"], stub().string());
  // Opening right after the change must already use the new setting.
  ASSERT_TRUE(open(photo));
  EXPECT_EQ(wait_for_file(noted()), "--flag|" + photo + "|\n");

  // A refused setting leaves the stored one as it was.
  EXPECT_FALSE(testsupport::call_command("editor_set", {{"program", "rel/gimp"}, {"args", nlohmann::json::array()}}));
  // Read back through the command, since a refused change could otherwise have emptied or
  // overwritten the file.
  EXPECT_EQ((*testsupport::call_command("editor_get", nlohmann::json::object()))["program"], stub().string());
  // The explicit length keeps the zero byte in the string. Built from a plain literal it would end
  // at "gimp", which is a valid program name, and the check would prove nothing.
  EXPECT_FALSE(testsupport::call_command("editor_set", {{"program", std::string("gimp\0x", 6)}, {"args", nlohmann::json::array()}}));

  // Clearing removes the file: the desktop's default application again.
  ASSERT_TRUE(testsupport::call_command("editor_set", {{"program", ""}, {"args", nlohmann::json::array()}}));
  // Without the file the opener falls back to the desktop, the same state as before anything was
  // set.
  EXPECT_FALSE(fs::exists(data() / import::kEditorFile));

  // A broken file is reported, not read as "not set".
  write(data() / import::kEditorFile, "{");
  EXPECT_FALSE(testsupport::call_command("editor_get", nlohmann::json::object()));
}
