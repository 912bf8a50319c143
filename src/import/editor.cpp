/*
 * Starts an outside program on a photo and keeps the choice of that program in a small JSON file.
 * open_in_editor checks the path first, then reads the setting afresh and starts either the
 * configured program or the desktop's opener. Settings pass through checked_editor both when they
 * are stored and when they are read back, so a file edited by hand meets the same limits. Errors
 * travel upwards as texts inside std::expected.
 */
#include "import/editor.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/process.hpp"
#include "datadir/datadir.hpp"
#include "import/files.hpp"
#include "netpath/netpath.hpp"
#include "psdwrite/psdwrite.hpp"

namespace import {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSettingMax = 64 * 1024;
constexpr std::size_t kOpenerTextMax = 4096;

// The editor stays open as long as the user works in it: it is reaped by a
// waiter of its own.
std::expected<void, std::string> start_editor(const EditorCommand& cmd, const std::string& path) {
  // The file path goes last: program `x` with argument `-n` and file /a/b.jpg runs as `x -n
  // /a/b.jpg`. Only a failure to start is reported to the caller, not how the editor ends later.
  std::vector<std::string> argv{cmd.program};
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  argv.push_back(path);
  auto pid = base::spawn(argv, {.quiet_input = true, .quiet_output = true, .error_fd = -1});
  if (!pid) return std::unexpected(cmd.program + ": " + base::errno_text(pid.error()));
  base::reap_later(*pid);
  return {};
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n')) ++a;
  return s.substr(a);
}

// The opener returns once the application runs. Its standard error goes to
// a memory file rather than a pipe: the application it starts inherits that
// descriptor and must not be killed by a closed pipe when it writes there.
std::expected<void, std::string> run_opener(const std::string& path) {
  std::vector<std::string> argv = kDefaultOpener;
  argv.push_back(path);
  // Failing to get a memory file is not fatal: the opener then runs without captured text, and an
  // error is described by its exit status alone.
  int err_fd = ::memfd_create("velmar-opener", MFD_CLOEXEC);
  auto pid = base::spawn(argv, {.quiet_input = true, .quiet_output = true, .error_fd = err_fd < 0 ? -1 : err_fd});
  if (!pid) {
    if (err_fd >= 0) ::close(err_fd);
    return std::unexpected(base::errno_text(pid.error()));
  }
  // The wait comes before the read so that everything the opener itself wrote is there.
  const int status = base::wait_status(*pid);
  std::string said;
  if (err_fd >= 0) {
    char buf[kOpenerTextMax];
    // Reading from offset 0 by name is needed because writes through the inherited descriptor
    // advance the offset shared with this one. Text beyond the buffer is left out.
    ssize_t n = ::pread(err_fd, buf, sizeof buf, 0);
    if (n > 0) said.assign(buf, static_cast<std::size_t>(n));
    ::close(err_fd);
  }
  if (base::exited_ok(status)) return {};
  said = trimmed(said);
  // A silent failure still needs a message: exit code 2 gives "gio open: exit status 2", while a
  // signal or a negative status gives "ended abnormally".
  if (said.empty()) {
    said = argv[0] + " " + argv[1] + ": ";
    said += status >= 0 && WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                             : std::string("ended abnormally");
  }
  return std::unexpected(said);
}

// stat follows symbolic links, so a link to a regular file passes, while folders, FIFOs and
// dangling links do not.
bool regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::expected<std::optional<EditorCommand>, std::string> read_editor_setting(const fs::path& file) {
  auto bad = [&](const std::string& why) {
    return std::unexpected("Cài đặt trình sửa ảnh lỗi (" + file.string() + "): " + why);
  };
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link goes on to the read instead of
  // counting as unset.
  if (!fs::exists(fs::symlink_status(file, ec))) return std::optional<EditorCommand>();
  auto text = base::read_file(file, kSettingMax);
  if (!text) return bad(text.error());
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // tests.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return bad("not a JSON object");
  EditorCommand cmd;
  // A null counts as absent, here and for `args`; any other wrong type is an error rather than
  // being ignored.
  if (auto p = j.find("program"); p != j.end() && !p->is_null()) {
    if (!p->is_string()) return bad("`program` is not a text");
    cmd.program = p->get<std::string>();
  }
  if (auto a = j.find("args"); a != j.end() && !a->is_null()) {
    if (!a->is_array()) return bad("`args` is not a list of texts");
    for (const auto& e : *a) {
      if (!e.is_string()) return bad("`args` is not a list of texts");
      cmd.args.push_back(e.get<std::string>());
    }
  }
  // Program arguments are handed over as C strings, which end at the first NUL, so the rest of
  // such a text would be lost.
  for (const auto& s : cmd.args)
    if (s.find('\0') != std::string::npos) return bad("NUL in `args`");
  if (cmd.program.find('\0') != std::string::npos) return bad("NUL in `program`");
  // A file written by hand passes the rule the settings screen applies: a
  // relative program would start whatever the start folder holds.
  auto checked = checked_editor(cmd.program, cmd.args);
  if (!checked) return bad(checked.error());
  // A program that is empty after trimming reads as unset, and its arguments are dropped with it.
  if (checked->program.empty()) return std::optional<EditorCommand>();
  return std::optional<EditorCommand>(std::move(*checked));
}

std::expected<std::optional<EditorCommand>, std::string> editor_setting() {
  auto dir = datadir::data_dir();
  // Without a data folder the editor counts as unset, so photos can still be opened by the
  // desktop's opener; editor_set reports the same condition as an error.
  if (!dir) return std::optional<EditorCommand>();
  return read_editor_setting(*dir / kEditorFile);
}

void to_json(nlohmann::ordered_json& j, const EditorCommand& c) {
  j = nlohmann::ordered_json::object();
  j["program"] = c.program;
  j["args"] = c.args;
}

std::expected<EditorCommand, std::string> checked_editor(const std::string& program, const std::vector<std::string>& args) {
  constexpr std::size_t kMaxArgs = 64;
  constexpr std::size_t kMaxText = 4096;
  EditorCommand c{datadir::trim(program), {}};
  // Returns before the arguments are looked at, so clearing the program succeeds whatever `args`
  // holds, and the result carries none.
  if (c.program.empty()) return c;
  // `x` and `/bin/x` pass, `bin/x` does not: a slash is accepted only when the text also begins
  // with one.
  if (c.program.size() > kMaxText || c.program.find_first_of("\n\r") != std::string::npos ||
      (c.program.find('/') != std::string::npos && c.program.front() != '/'))
    return std::unexpected(std::string("Chương trình sửa ảnh không hợp lệ: ") + c.program);
  if (args.size() > kMaxArgs) return std::unexpected(std::string("Quá nhiều tham số cho trình sửa ảnh"));
  for (const auto& a : args) {
    if (a.size() > kMaxText || a.find_first_of("\n\r") != std::string::npos)
      return std::unexpected(std::string("Tham số trình sửa ảnh không hợp lệ: ") + a);
  }
  c.args = args;
  return c;
}

std::expected<void, std::string> write_editor_setting(const fs::path& file, const EditorCommand& c) {
  std::error_code ec;
  if (c.program.empty()) {
    // remove returns false without an error when there is no file, so clearing an editor that was
    // never set succeeds.
    if (!fs::remove(file, ec) && ec) return std::unexpected("Lưu cài đặt trình sửa ảnh lỗi: " + ec.message());
    return {};
  }
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("Lưu cài đặt trình sửa ảnh lỗi: " + ec.message());
  nlohmann::ordered_json j = c;
  auto w = base::write_file(file, j.dump(2) + "\n");
  if (!w) return std::unexpected("Lưu cài đặt trình sửa ảnh lỗi: " + w.error());
  return {};
}

std::expected<EditorCommand, std::string> editor_get() {
  auto s = editor_setting();
  if (!s) return std::unexpected(s.error());
  return s->value_or(EditorCommand{});
}

std::expected<EditorCommand, std::string> editor_set(const std::string& program, const std::vector<std::string>& args) {
  auto c = checked_editor(program, args);
  if (!c) return c;
  auto dir = datadir::data_dir();
  if (!dir) return std::unexpected("Lưu cài đặt trình sửa ảnh lỗi: " + dir.error());
  if (auto w = write_editor_setting(*dir / kEditorFile, *c); !w) return std::unexpected(w.error());
  // Returns the checked form, so the caller sees the trimmed program that was written.
  return c;
}

std::expected<void, std::string> open_in_editor(const std::string& path) {
  static constexpr std::string_view photos[] = {"heic", "heif", "jpeg", "tiff", "webp", "bmp", "jpg", "png", "tif"};
  const std::string refusal = psdwrite::kRefusal;
  const bool photo = ext_in(path, photos);
  std::string_view folder = netpath::file_name(fs::path(path).parent_path().native());
  // Setting bit 0x20 lowers ASCII letters, so "Lop", "LOP" and "lop" all match. Only the immediate
  // parent folder is compared.
  const bool in_lop = folder.size() == 3 && (folder[0] | 0x20) == 'l' && (folder[1] | 0x20) == 'o' &&
                      (folder[2] | 0x20) == 'p';
  if (in_lop || !photo) return std::unexpected(refusal);
  if (!netpath::editor_ext_ok(path) || path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return std::unexpected(refusal);
  // This test stays ahead of regular_file, so that the stat there runs only on paths that passed
  // it.
  if (!netpath::allowed(path)) return std::unexpected(netpath::refusal(path));
  if (!regular_file(path)) return std::unexpected("File not found: " + path);

  auto setting = editor_setting();
  if (!setting) return std::unexpected(setting.error());
  // The outer value tells that reading worked, the inner one that an editor is set; a damaged
  // setting has already failed above and does not fall back to the opener.
  if (*setting) return start_editor(**setting, path);
  return run_opener(path);
}

}  // namespace import
