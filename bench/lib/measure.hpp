#pragma once
// Time and peak memory of a command run in a fresh process, for the
// benchmarks that compare a peer with ours. A child's peak memory counts
// the memory of the process that started it, so a large parent (one that
// made or read the fixtures) starts a small runner (itself with
// "--measure FD ...") which starts the measured command.
//
// A benchmark's main begins with
//   if (argc >= 4 && std::string(argv[1]) == "--measure")
//     return benchlib::measure_child(std::atoi(argv[2]), {argv + 3, argv + argc});
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace benchlib {

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
  bool ok = false;
};

// Runs `args` as a child (stdout to /dev/null) and measures it.
inline Measure run_direct(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  Measure m;
  const auto t = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return m;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  m.peak_kb = ru.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The same through a fresh, small runner process.
inline Measure run(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::vector<std::string> full = {"/proc/self/exe", "--measure", std::to_string(fds[1])};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const auto& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  ::close(fds[1]);
  Measure m;
  if (rc == 0) {
    char buf[128] = {0};
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    int ok = 0;
    if (n > 0 && std::sscanf(buf, "%d %lf %ld", &ok, &m.seconds, &m.peak_kb) == 3) m.ok = ok == 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(fds[0]);
  return m;
}

// The runner's side: measures `args` and writes the figures to `fd`.
inline int measure_child(int fd, const std::vector<std::string>& args) {
  Measure m = run_direct(args);
  std::string out = std::to_string(m.ok ? 1 : 0) + " " + std::to_string(m.seconds) + " " + std::to_string(m.peak_kb);
  return ::write(fd, out.data(), out.size()) == ssize_t(out.size()) ? 0 : 1;
}

// The best of `n` runs (the least disturbed by the rest of the machine).
inline Measure best_of(int n, const std::vector<std::string>& args, const std::function<void()>& before = {}) {
  Measure best;
  for (int i = 0; i < n; ++i) {
    if (before) before();
    Measure m = run(args);
    if (!m.ok) return m;
    if (!best.ok || m.seconds < best.seconds) best = m;
  }
  return best;
}

}  // namespace benchlib
