#include "resource/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "preview/base64.hpp"
#include "psdtext/psdtext.hpp"

namespace resource {

namespace {

// Taken when the library is loaded, that is when the process starts: a
// temporary file older than this belongs to a process that has ended.
const fs::file_time_type kProcessStart = fs::file_time_type::clock::now();

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempTagLen = 16;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

FileError err(int e) { return FileError{e == ENOENT, errno_text(e)}; }

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// Opens for reading without blocking (a FIFO never hangs the caller) and
// refuses anything but a regular file.
std::expected<std::pair<int, std::uint64_t>, FileError> open_regular(const fs::path& path) {
  if (has_nul(path)) return std::unexpected(FileError{false, errno_text(EINVAL)});
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(err(errno));
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(err(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(err(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError{false, "Not a regular file"});
  // Back to blocking reads for the file's data.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::pair{guard.release(), static_cast<std::uint64_t>(st.st_size)};
}

// Reads up to `n` bytes into `out` (appending); fewer only at end of file.
int read_into(int fd, Bytes& out, std::size_t n) {
  std::size_t start = out.size();
  out.resize(start + n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out.data() + start + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      out.resize(start + got);
      return e;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(start + got);
  return 0;
}

int write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

std::string temp_tag() {
  static std::atomic<std::uint64_t> seq{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{:016x}", rng() ^ (seq.fetch_add(1) * 0x9E3779B97F4A7C15ull));
}

// "." + target name + "." + 16 hex digits + ".tmp", beside the target.
fs::path temp_beside(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().native() + "." + temp_tag() + std::string(kTempSuffix));
}

}  // namespace

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string lossy(const fs::path& p) { return psdtext::utf8_lossy(p.native()); }

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

ReadResult read_disk(const fs::path& path, std::uint64_t limit) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(opened->first);
  if (opened->second > limit) return std::unexpected(err(EFBIG));
  Bytes out;
  try {
    out.reserve(static_cast<std::size_t>(opened->second));
    // The size may change while we read: read to the end, within the limit.
    for (;;) {
      std::size_t want = out.size() < opened->second ? static_cast<std::size_t>(opened->second - out.size()) : 65536;
      std::size_t before = out.size();
      if (int e = read_into(fd.get(), out, want)) return std::unexpected(err(e));
      if (out.size() > limit) return std::unexpected(err(EFBIG));
      if (out.size() - before < want) break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(err(ENOMEM));
  }
  return out;
}

std::expected<Head, FileError> read_head(const fs::path& path, std::size_t n) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(opened->first);
  Head h;
  h.size = opened->second;
  if (int e = read_into(fd.get(), h.bytes, n)) return std::unexpected(err(e));
  return h;
}

std::expected<Bytes, FileError> read_range(const fs::path& path, std::uint64_t offset, std::size_t count) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  Fd fd(opened->first);
  if (offset > opened->second || count > opened->second - offset) return std::unexpected(err(EIO));
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(err(errno));
  Bytes out;
  try {
    if (int e = read_into(fd.get(), out, count)) return std::unexpected(err(e));
  } catch (const std::bad_alloc&) {
    return std::unexpected(err(ENOMEM));
  }
  if (out.size() != count) return std::unexpected(err(EIO));
  return out;
}

int rename_noreplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // File systems without the flag: a hard link fails when the name is
  // taken, which gives the same guarantee.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  return errno;
}

std::expected<fs::path, int> write_temp(const fs::path& target, std::span<const std::uint8_t> bytes) {
  if (has_nul(target)) return std::unexpected(EINVAL);
  fs::path tmp = temp_beside(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  int e = write_all(fd, bytes.data(), bytes.size());
  // A flush the file system cannot do (EINVAL) is no failure of the write.
  if (!e && ::fdatasync(fd) != 0 && errno != EINVAL) e = errno;
  if (::close(fd) != 0 && !e) e = errno;
  if (e) {
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  return tmp;
}

int write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes, bool replace) {
  auto tmp = write_temp(target, bytes);
  if (!tmp) return tmp.error();
  int e = 0;
  if (replace) {
    if (::rename(tmp->c_str(), target.c_str()) != 0) e = errno;
  } else {
    e = rename_noreplace(*tmp, target);
  }
  if (e) ::unlink(tmp->c_str());
  return e;
}

int copy_new(const fs::path& from, const fs::path& to) {
  auto opened = open_regular(from);
  if (!opened) {
    if (opened.error().not_found) return ENOENT;
    return EINVAL;
  }
  Fd in(opened->first);
  if (has_nul(to)) return EINVAL;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return errno;
  int e = 0;
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(in.get(), buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      e = errno;
      break;
    }
    if (r == 0) break;
    if ((e = write_all(out, buf, static_cast<std::size_t>(r)))) break;
  }
  if (!e && ::fsync(out) != 0 && errno != EINVAL) e = errno;
  if (::close(out) != 0 && !e) e = errno;
  if (e) ::unlink(to.c_str());
  return e;
}

bool is_temp_name(std::string_view name) {
  if (name.size() < 1 + 1 + 1 + kTempTagLen + kTempSuffix.size() || name.front() != '.') return false;
  if (!name.ends_with(kTempSuffix)) return false;
  std::string_view rest = name.substr(0, name.size() - kTempSuffix.size());
  if (rest.size() < kTempTagLen + 2 || rest[rest.size() - kTempTagLen - 1] != '.') return false;
  for (char c : rest.substr(rest.size() - kTempTagLen))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void sweep_temps(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!is_temp_name(it->path().filename().native())) continue;
    std::error_code e2;
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
    auto t = fs::last_write_time(it->path(), e2);
    if (!e2 && t < kProcessStart) fs::remove(it->path(), e2);
  }
}

std::string data_uri(std::string_view mime, std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(5 + mime.size() + 8 + (bytes.size() + 2) / 3 * 4);
  out += "data:";
  out += mime;
  out += ";base64,";
  preview::base64_append(out, bytes.data(), bytes.size());
  return out;
}

}  // namespace resource
