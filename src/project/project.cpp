#include "project/project.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace project {

namespace {

std::mutex g_args_mutex;
std::vector<std::string> g_args;

// Shared by every save of the process, so two saves started together never
// write through the same temporary name.
std::atomic<std::uint64_t> g_save_seq{0};

std::string errno_text(int err) { return std::strerror(err); }

std::string ascii_lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_candidate(const std::string& arg) {
  // Only ASCII letters occur in the patterns, so an ASCII lower-case copy
  // decides exactly like a full Unicode one.
  std::string low = ascii_lower(arg);
  if (low.size() >= 6 && low.ends_with(".album")) return true;
  return low.find(".album.backup-") != std::string::npos;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::expected<std::string, int> read_all(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

// Writes everything, syncs the data and closes; the first error wins.
int write_synced(const std::string& path, const std::string& content) {
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the
  // write; a stale file of a crashed earlier process is simply truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t put = ::write(fd, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  if (::fdatasync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  if (::close(fd) != 0) return errno;
  return 0;
}

// Makes the rename itself durable. File systems that cannot sync a folder
// say so with EINVAL; that is no failure of the save.
int sync_folder(const std::string& target) {
  std::filesystem::path parent = std::filesystem::path(target).parent_path();
  std::string dir = parent.empty() ? std::string(".") : parent.string();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int err = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  ::close(fd);
  return err;
}

}  // namespace

void set_args(std::vector<std::string> args) {
  std::lock_guard lock(g_args_mutex);
  g_args = std::move(args);
}

std::vector<std::string> args() {
  std::lock_guard lock(g_args_mutex);
  return g_args;
}

std::optional<std::string> startup_file_in(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (is_candidate(a) && is_regular_file(a)) return a;
  return std::nullopt;
}

std::optional<std::string> startup_file() { return startup_file_in(args()); }

std::expected<std::string, std::string> open_project(const std::string& path) {
  auto text = read_all(path);
  if (!text) return std::unexpected("Mở lỗi: " + errno_text(text.error()));
  if (!valid_utf8(*text)) return std::unexpected(std::string("Mở lỗi: stream did not contain valid UTF-8"));
  return std::move(*text);
}

std::string temp_path_for(const std::string& target, long pid, std::uint64_t seq) {
  std::size_t slash = target.rfind('/');
  std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = target.substr(name_start);
  std::string tail = "album." + std::to_string(pid) + "-" + std::to_string(seq) + ".tmp";
  // A leading dot names a hidden file, not an extension.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return target + "." + tail;
  return target.substr(0, name_start + dot + 1) + tail;
}

std::expected<void, std::string> save_project(const std::string& path, const std::string& content) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);  // a failure shows in the next step
  }
  std::string tmp = temp_path_for(path, static_cast<long>(::getpid()), g_save_seq.fetch_add(1));
  int err = write_synced(tmp, content);
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());  // unlink, not remove: never takes a folder of that name with it
    return std::unexpected("Lưu lỗi: " + errno_text(err));
  }
  if (int e = sync_folder(path); e != 0) return std::unexpected("Lưu lỗi: " + errno_text(e));
  return {};
}

}  // namespace project
