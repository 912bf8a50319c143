/*
 * Starts the executable behind /proc/self/exe with a filter for one test, waits for it and sorts
 * its end into three outcomes. The argument and environment lists hold raw pointers into local
 * strings, so those strings must stay alive and unmoved until the spawn call returns. A failed
 * spawn or wait counts as Failed.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

extern char** environ;

namespace testsupport {

ChildEnd run_test_in_child(const std::string& filter, const std::vector<std::string>& env) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string flag = "--gtest_filter=" + filter;
  std::vector<char*> argv{self.data(), flag.data(), nullptr};
  std::vector<std::string> extra = env;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("GTEST_OUTPUT=")) envp.push_back(*e);
  for (auto& e : extra) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Only standard output is redirected; what the child writes to standard error still shows.
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return ChildEnd::Failed;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ChildEnd::Failed;
  // Only SIGKILL counts as Killed. A crash such as SIGSEGV is not a normal exit either, so it
  // falls through to Failed.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Passed : ChildEnd::Failed;
}

}  // namespace testsupport
