#pragma once
// Starting programs: always with an argument vector, never through a shell,
// in a session of their own with the default signal dispositions.
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace base {

struct SpawnOptions {
  // Standard input from /dev/null instead of the process's own.
  bool quiet_input = false;
  // Standard output to /dev/null (desktop helpers chatter with no reader).
  bool quiet_output = true;
  // Standard error: -1 to /dev/null, -2 the process's own, else this
  // descriptor.
  int error_fd = -2;
};

// Starts `argv` (argv[0] looked up in PATH): the child's pid, or the errno
// when it could not be started (ENOENT: no such program).
std::expected<pid_t, int> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for the child to end: its wait status, or -1.
int wait_status(pid_t pid);
// Whether a wait status is a normal exit with status 0.
bool exited_ok(int status);
// Reaps the child from a detached waiter, so that no caller waits for it.
void reap_later(pid_t pid);

// Hands a file, folder or URL to the desktop's default application
// (xdg-open, one argument), without waiting for it; the errno when the
// opener could not be started.
std::expected<void, int> open_with_desktop(const std::string& target);

// Whether a process with this id is running (one of another user too).
bool running(long pid);

}  // namespace base
