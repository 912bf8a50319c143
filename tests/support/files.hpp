#pragma once
// Files as the tests make and check them: whole texts, folder listings, and
// a write that fails half way.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace testsupport {

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the entries directly in `dir`.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Runs `f` with every file write limited to `bytes`, so that a larger write
// fails half way with "File too large", which no permission trick does
// reliably when the tests run as root.
template <class F>
auto with_file_size_limit(rlim_t bytes, F f) {
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto result = f();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  return result;
}

// Makes `p` (not what a link points at) an hour old, as a file left by an
// earlier run would be.
inline void make_old(const std::filesystem::path& p) {
  struct timespec t[2];
  ::clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= 3600;
  t[1] = t[0];
  ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The id of a process that has ended (a crashed writer of temporary files).
inline long dead_pid() {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  char* envp[] = {nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, prog, nullptr, nullptr, argv, envp) != 0) return 0;
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<long>(child);
}

}  // namespace testsupport
