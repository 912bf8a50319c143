/*
 * Starts programs with posix_spawnp and reads how they ended from waitpid. A pid from spawn has to
 * be waited for once, through wait_status or reap_later, or the ended child stays behind as a
 * zombie; open_with_desktop passes its child to reap_later. The raw wait status is meant for
 * exited_ok, which takes the -1 of a failed wait as not ok.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace base {

std::expected<pid_t, int> spawn(const std::vector<std::string>& args, const SpawnOptions& o) {
  if (args.empty()) return std::unexpected(EINVAL);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers borrow the strings in `args`, which outlive the spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (o.quiet_input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (o.quiet_output) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (o.error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, o.error_fd, STDERR_FILENO);
  else if (o.error_fd == -1) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Blocked and ignored signals survive an exec, so the child gets an empty mask and the default
  // SIGPIPE, which ends it when its reader is gone.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The error number is the return value here, not errno.
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

bool exited_ok(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void reap_later(pid_t pid) { std::thread([pid] { wait_status(pid); }).detach(); }

std::expected<void, int> open_with_desktop(const std::string& target) {
  auto pid = spawn({"xdg-open", target});
  if (!pid) return std::unexpected(pid.error());
  reap_later(*pid);
  return {};
}

// Signal 0 only tests for existence, and EPERM means the process exists under another user. Zero
// and negative ids would address process groups.
bool running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace base
