#include "base/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "base/buffer.hpp"
#include "base/process.hpp"

namespace base {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::generic_category().message(err); }

namespace {

// Closes the descriptor when the scope ends, whatever way it ends.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and answers 0 or the errno of a failed close.
  int close() {
    int f = fd;
    fd = -1;
    return ::close(f) == 0 ? 0 : errno;
  }
};

// Files from this size on are read in pieces side by side: on a large new
// buffer the page faults cost more than the copy, and they go side by side
// too. Answers the bytes read in full (0 when the file got shorter
// meanwhile: it is then read again in order), or an errno.
constexpr std::size_t kPiece = std::size_t(8) << 20, kPieces = std::size_t(32) << 20;

std::expected<std::size_t, int> read_pieces(int fd, unsigned char* out, std::size_t size) {
  std::atomic<int> err{0};
  std::atomic<bool> shorter{false};
  tbb::parallel_for(std::size_t(0), (size + kPiece - 1) / kPiece, [&](std::size_t i) {
    std::size_t at = i * kPiece, end = std::min(size, at + kPiece);
    while (at < end && !err.load(std::memory_order_relaxed)) {
      ssize_t n = ::pread(fd, out + at, end - at, off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        return;
      }
      if (n == 0) {
        shorter = true;
        return;
      }
      at += std::size_t(n);
    }
  });
  if (err) return std::unexpected(err.load());
  std::size_t got = shorter ? 0 : size;
  if (::lseek(fd, off_t(got), SEEK_SET) < 0) return std::unexpected(errno);
  return got;
}

template <class Out>
std::expected<Out, std::string> read_whole(const fs::path& path, std::size_t max_bytes) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  Fd fd(*opened);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(errno_text(EFBIG));
  Out out;
  try {
    zeroed(out, static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    if (out.size() >= kPieces) {
      auto r = read_pieces(fd.fd, reinterpret_cast<unsigned char*>(out.data()), out.size());
      if (!r) return std::unexpected(errno_text(r.error()));
      got = *r;
    }
    for (;;) {
      if (got == out.size()) {
        // The size was only a hint: a file that grew since is read on,
        // within the bound.
        char more[16384];
        ssize_t n = ::read(fd.fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno_text(errno));
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return std::unexpected(errno_text(EFBIG));
        out.insert(out.end(), more, more + n);
        got = out.size();
        continue;
      }
      ssize_t n = ::read(fd.fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno_text(errno));
      if (n == 0) {
        out.resize(got);  // the file shrank while it was read
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(errno_text(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(errno_text(ENOMEM));
  }
  return out;
}

int write_all(int fd, std::span<const Bytes> pieces) {
  for (const Bytes& piece : pieces) {
    const std::uint8_t* p = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return 0;
}

std::mutex g_watch_mu;
SyncWatch g_watch;

void report_sync(const fs::path& path, bool folder) {
  SyncWatch w;
  {
    std::lock_guard lock(g_watch_mu);
    if (!g_watch) return;
    w = g_watch;
  }
  w(path, folder);
}

// A file system that cannot sync at all (EINVAL) still keeps the file.
int sync_fd(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

using Fill = std::function<int(int fd)>;

// Creates `path` exclusively and fills it; 0 or the errno. The partial
// file goes on failure.
int create_and_fill(const fs::path& path, const Fill& fill, bool sync, unsigned mode = 0666) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.fd < 0) return errno;
  int err = fill(fd.fd);
  if (err == 0 && sync) {
    err = sync_fd(fd.fd);
    if (err == 0) report_sync(path, false);
  }
  int closed = fd.close();
  if (err == 0) err = closed;
  if (err != 0) ::unlink(path.c_str());  // unlink, not remove: never takes a folder of that name with it
  return err;
}

int create_and_write(const fs::path& path, std::span<const Bytes> pieces, bool sync) {
  return create_and_fill(path, [&](int fd) { return write_all(fd, pieces); }, sync);
}

std::atomic<std::uint64_t> g_temp_seq{0};

fs::path default_temp(const fs::path& target) { return temp_path(target); }

// Writes the temporary file for `target`; answers its path or the errno.
std::expected<fs::path, int> write_temp(const fs::path& target, const Fill& fill, const WriteOptions& o) {
  if (!o.temp.empty()) {
    int err = create_and_fill(o.temp, fill, o.sync, o.mode);
    if (err == EEXIST) {
      // A name fixed by the caller is unique within the process: what lies
      // there was left by a crash. Only a plain file is taken away; a link
      // planted at the name fails the write as a followed link would.
      struct stat st {};
      if (::lstat(o.temp.c_str(), &st) != 0) return std::unexpected(errno);
      if (!S_ISREG(st.st_mode)) return std::unexpected(S_ISLNK(st.st_mode) ? ELOOP : EEXIST);
      if (::unlink(o.temp.c_str()) != 0) return std::unexpected(errno);
      err = create_and_fill(o.temp, fill, o.sync, o.mode);
    }
    if (err != 0) return std::unexpected(err);
    return o.temp;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = default_temp(target);
    int err = create_and_fill(tmp, fill, o.sync, o.mode);
    if (err == 0) return tmp;
    if (err != EEXIST) return std::unexpected(err);
  }
  return std::unexpected(EEXIST);
}

bool unsupported_rename(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP; }
// vfat and exfat answer EPERM to link(); some network file systems others.
bool unsupported_link(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EMLINK; }

std::expected<void, std::string> write_filled(const fs::path& path, const Fill& fill, const WriteOptions& o) {
  auto tmp = write_temp(path, fill, o);
  if (!tmp) return std::unexpected(errno_text(tmp.error()));
  int err = 0;
  if (o.replace) {
    if (::rename(tmp->c_str(), path.c_str()) != 0) err = errno;
  } else {
    NoReplace method = NoReplace::Rename;
    err = rename_new(*tmp, path, method);
  }
  if (err != 0) {
    ::unlink(tmp->c_str());
    return std::unexpected(errno_text(err));
  }
  if (o.sync)
    if (int e = sync_parent(path); e != 0) return std::unexpected(errno_text(e));
  return {};
}

}  // namespace

std::expected<int, std::string> open_regular(const fs::path& path) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for
  // one; the file kind is checked on the open descriptor, never by name.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  // Reads of a regular file never block anyway; the flag goes so that the
  // descriptor behaves as an ordinary one in the caller's hands.
  ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  int out = fd.fd;
  fd.fd = -1;
  return out;
}

std::expected<std::string, std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const fs::path& path, std::size_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view data, const WriteOptions& o) {
  return write_file(path, Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), o);
}

std::expected<void, std::string> write_file(const fs::path& path, Bytes data, const WriteOptions& o) {
  const Bytes one[] = {data};
  return write_filled(path, [&](int fd) { return write_all(fd, one); }, o);
}

int write_fd(int fd, Bytes data) {
  const Bytes one[] = {data};
  return write_all(fd, one);
}

std::expected<void, std::string> write_file_from(const fs::path& path, const Fill& fill, const WriteOptions& o) {
  return write_filled(path, fill, o);
}

int create_file(const fs::path& path, std::span<const Bytes> pieces) { return create_and_write(path, pieces, true); }

std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view data) {
  const Bytes one[] = {Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())};
  if (int e = create_file(path, one); e != 0) return std::unexpected(errno_text(e));
  return {};
}

std::expected<void, std::string> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_text(errno));
  return {};
}

int rename_new(const fs::path& from, const fs::path& to, NoReplace& method) {
  if (method == NoReplace::Rename) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int e = errno;
    if (!unsupported_rename(e)) return e;
    method = NoReplace::Link;
  }
  if (method == NoReplace::Link) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    const int e = errno;
    if (!unsupported_link(e)) return e;
    method = NoReplace::Claim;
  }
  // The exclusive create is the clash test; the rename then only replaces
  // the empty file this call has just claimed.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int e = errno;
  ::unlink(to.c_str());
  return e;
}

int sync_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  Fd fd(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return 0;
  // File systems that cannot sync a folder say so with EINVAL (or EROFS).
  if (::fsync(fd.fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
  report_sync(path, true);
  return 0;
}

void watch_syncs(SyncWatch watch) {
  std::lock_guard lock(g_watch_mu);
  g_watch = std::move(watch);
}

// ---------------------------------------------------------------- folders

std::expected<void, std::string> make_own_dir(const fs::path& path, std::optional<unsigned> mode) {
  std::error_code ec;
  fs::create_directories(path, ec);  // a failure shows in the check below
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected(errno_text(ELOOP));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(errno_text(ENOTDIR));
  if (mode && (st.st_mode & 07777) != *mode && ::chmod(path.c_str(), *mode) != 0)
    return std::unexpected(errno_text(errno));
  return {};
}

// ---------------------------------------------------------------- leftovers of a crash

namespace {

// Taken while the program loads: every file this process writes is newer.
const std::time_t g_process_start = std::time(nullptr);

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string temp_name(std::string_view target, std::string_view ext) {
  std::string out = ".";
  if (!target.empty()) out.append(target).push_back('.');
  out.append(kTempMark).push_back('.');
  out += std::to_string(::getpid()) + "-" + std::to_string(g_temp_seq.fetch_add(1));
  out.append(ext);
  return out;
}

fs::path temp_path(const fs::path& target, std::string_view ext) {
  return target.parent_path() / temp_name(target.filename().native(), ext);
}

namespace {

// The target's name in a temporary name of our form (empty for one that
// stands for no name), and the writer's process id.
std::optional<std::pair<std::string_view, long>> parse_temp(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  if (name.ends_with(".tmp")) name.remove_suffix(4);
  else if (name.ends_with(".part")) name.remove_suffix(5);
  else return std::nullopt;
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(dash + 1))) return std::nullopt;
  const auto dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || !all_digits(name.substr(dot + 1, dash - dot - 1))) return std::nullopt;
  // Up to the pid: "." + kTempMark + "." alone, or "." + target + "." + kTempMark + ".".
  const std::string_view head = name.substr(0, dot + 1);
  const std::string mark = "." + std::string(kTempMark) + ".";
  std::string_view target;
  if (head != mark) {
    if (head.size() <= mark.size() + 1 || !head.ends_with(mark)) return std::nullopt;
    target = head.substr(1, head.size() - 1 - mark.size());
  }
  return std::pair{target, std::stol(std::string(name.substr(dot + 1, dash - dot - 1)))};
}

}  // namespace

std::optional<long> temp_owner(std::string_view name) {
  if (auto t = parse_temp(name)) return t->second;
  return std::nullopt;
}

namespace {

// The test of a leftover, on an entry of an open folder: a regular file (or,
// with `folders`, a real folder) older than this process whose writer no
// longer runs.
bool leftover_at(int dfd, const char* name, long owner, bool folders = false) {
  struct stat st {};
  if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) && !(folders && S_ISDIR(st.st_mode))) return false;
  if (st.st_mtime >= g_process_start) return false;
  return owner == static_cast<long>(::getpid()) || !running(owner);
}

}  // namespace

bool crash_leftover(const fs::path& path) {
  const auto owner = temp_owner(path.filename().native());
  return owner && leftover_at(AT_FDCWD, path.c_str(), *owner);
}

void sweep_temp_files(const fs::path& dir, std::string_view of, bool folders) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  std::vector<std::string> old_folders;
  while (dirent* e = ::readdir(d)) {
    const auto temp = parse_temp(e->d_name);
    if (!temp || !temp->first.ends_with(of)) continue;
    if (!leftover_at(dfd, e->d_name, temp->second, folders)) continue;
    if (::unlinkat(dfd, e->d_name, 0) != 0 && errno == EISDIR) old_folders.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : old_folders) {
    std::error_code ec;
    fs::remove_all(dir / name, ec);  // links below are removed themselves, never followed
  }
}

}  // namespace base
