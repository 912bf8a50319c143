// Handing folders and files to the desktop: programs are started with an
// argument vector (never a shell), in a session of their own, and reaped
// by a detached waiter so that no caller waits for the file manager.
#include <cerrno>
#include <csignal>
#include <expected>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file.hpp"

extern char** environ;

namespace export_ {

namespace {

std::expected<pid_t, int> start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Their chatter ("()" from a successful D-Bus call) has no reader.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

// True when the child ended with status 0.
bool wait_success(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void reap_later(pid_t pid) { std::thread([pid] { wait_success(pid); }).detach(); }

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
  auto pid = start({"xdg-open", path});
  if (!pid) return std::unexpected(start_error(pid.error()));
  reap_later(*pid);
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
