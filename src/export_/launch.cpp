// Handing folders and files to the desktop: programs are started with an
// argument vector (never a shell), in a session of their own, and reaped
// by a detached waiter so that no caller waits for the file manager.
#include <expected>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/process.hpp"

namespace export_ {

namespace {

std::expected<pid_t, int> start(const std::vector<std::string>& args) { return base::spawn(args); }

bool wait_success(pid_t pid) { return base::exited_ok(base::wait_status(pid)); }

std::string start_error(int e) { return "Mở thư mục lỗi: " + base::errno_text(e); }

// A file URI whose text needs no quoting inside a D-Bus argument literal.
std::string file_uri(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain)
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::expected<void, std::string> launch_open(const std::string& path) {
  if (auto r = base::open_with_desktop(path); !r) return std::unexpected(start_error(r.error()));
  return {};
}

std::expected<void, std::string> launch_reveal(const std::string& path) {
  const std::string parent = parent_of(path);
  auto pid = start({"gdbus", "call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
                    "--object-path", "/org/freedesktop/FileManager1", "--method",
                    "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(path) + "']", "''"});
  if (!pid) return launch_open(parent);
  // No file manager on the bus (or it refused): show the enclosing folder.
  std::thread([gd = *pid, parent] {
    if (wait_success(gd)) return;
    if (auto p = start({"xdg-open", parent})) wait_success(*p);
  }).detach();
  return {};
}

}  // namespace export_
