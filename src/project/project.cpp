#include "project/project.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"

namespace project {

namespace fs = std::filesystem;

namespace {

std::mutex g_args_mutex;
std::vector<std::string> g_args;

// Shared by every save of the process, so two saves started together never
// write through the same temporary name.
std::atomic<std::uint64_t> g_save_seq{0};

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

bool is_album_name(const std::string& path) {
  const std::string low = ascii_lower(path);
  return low.size() > 6 && low.ends_with(".album") && low[low.size() - 7] != '/';
}

// ---------------------------------------------------------------- the file as this window knows it

// What this process last read from or wrote to a file.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string sha256;
};

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// One album under all the spellings of its path: links and "." resolved.
std::string album_key(const std::string& path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(path, ec);
  if (ec) return path;
  fs::path real = fs::weakly_canonical(abs, ec);
  return (ec ? abs.lexically_normal() : real).string();
}

std::mutex g_state_mu;
std::map<std::string, Stamp> g_stamps;
struct Held {
  int fd = -1;
  fs::path lock;
};
std::map<std::string, Held> g_held;

void remember(const std::string& path, std::string_view content) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  Stamp s{static_cast<std::uint64_t>(st.st_size), mtime_ns(st), base::sha256_hex(content)};
  std::lock_guard lk(g_state_mu);
  g_stamps[album_key(path)] = std::move(s);
}

// Whether another program changed the file since this process last read or
// wrote it. A file this process never knew, or one that is gone, holds
// nothing of anyone's that a save could lose.
bool changed_on_disk(const std::string& path) {
  const std::string key = album_key(path);
  Stamp known;
  {
    std::lock_guard lk(g_state_mu);
    auto it = g_stamps.find(key);
    if (it == g_stamps.end()) return false;
    known = it->second;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (static_cast<std::uint64_t>(st.st_size) != known.size) return true;
  // The same size, and even the same time, may hold other content (a copy
  // that kept its time): the content decides.
  auto now = base::read_file(path, kMaxProjectBytes);
  if (!now) return false;  // the write that follows meets the same trouble and says so
  if (base::sha256_hex(*now) != known.sha256) return true;
  // Touched, not changed: the same content under a new time.
  if (mtime_ns(st) != known.mtime_ns) remember(path, *now);
  return false;
}

// ---------------------------------------------------------------- the album's lock

// The album's lock file: in the data folder, which every window of this
// user shares, so that the user's folders get no file of ours.
std::optional<fs::path> lock_in_data(const std::string& key) {
  auto data = datadir::data_dir();
  if (!data) return std::nullopt;
  const fs::path dir = *data / "album-locks";
  if (!base::make_own_dir(dir, 0700)) return std::nullopt;
  return dir / (base::sha256_hex(key) + ".lock");
}

// Takes the lock file at `lock`: its descriptor, -1 when another process
// holds it, or the errno of a failure.
std::expected<int, int> take_lock(const fs::path& lock) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) return -1;
      return std::unexpected(e);
    }
    // A holder that let go removed the file after this open: the lock then
    // guards a name no longer there, so it is taken again on a new file.
    struct stat have {}, there {};
    if (::fstat(fd, &have) == 0 && ::lstat(lock.c_str(), &there) == 0 && have.st_ino == there.st_ino &&
        have.st_dev == there.st_dev)
      return fd;
    ::close(fd);
  }
  return std::unexpected(EAGAIN);
}

// The path of a new file beside `path` with the first free name that
// `candidate(i)` gives, holding `content`.
template <class Candidate>
std::expected<std::string, std::string> write_beside(const fs::path& folder, std::string_view content,
                                                     Candidate candidate, const char* failure) {
  if (auto made = base::make_own_dir(folder); !made) return std::unexpected(failure + made.error());
  for (int i = 1; i < 1000; ++i) {
    const fs::path p = folder / candidate(i);
    auto w = base::write_file(p, content, {.replace = false});
    if (w) return p.string();
    if (w.error() != base::errno_text(EEXIST)) return std::unexpected(failure + w.error());
  }
  return std::unexpected(failure + base::errno_text(EEXIST));
}

std::string stem_of(const fs::path& p) {
  std::string name = p.filename().string();
  if (is_album_name(name)) name.resize(name.size() - 6);
  return name;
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
  auto text = base::read_file(path, kMaxProjectBytes);
  if (!text) return std::unexpected("Mở lỗi: " + text.error());
  if (!base::valid_utf8(*text)) return std::unexpected(std::string("Mở lỗi: stream did not contain valid UTF-8"));
  remember(path, *text);
  return std::move(*text);
}

std::string temp_path_for(const std::string& target, long pid, std::uint64_t seq) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, name_start) + "." + target.substr(name_start) + "." + std::string(base::kTempMark) + "." +
         std::to_string(pid) + "-" + std::to_string(seq) + ".tmp";
}

std::expected<void, std::string> save_project(const std::string& path, const std::string& content) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);  // a failure shows in the next step
  }
  // One window writes an album; a file another program changed is never
  // written over unasked.
  if (is_album_name(path))
    if (auto c = claim_album(path); !c) return std::unexpected(c.error());
  if (changed_on_disk(path)) {
    applog::log("save: changed on disk by another program: " + base::utf8_lossy(path));
    return std::unexpected(std::string(kChangedOnDisk));
  }
  // Saves killed half way left their temporary files beside the album.
  base::sweep_temp_files(parent.empty() ? std::filesystem::path(".") : parent);
  base::WriteOptions how;
  how.temp = temp_path_for(path, static_cast<long>(::getpid()), g_save_seq.fetch_add(1));
  if (auto w = base::write_file(path, content, how); !w) return std::unexpected("Lưu lỗi: " + w.error());
  remember(path, content);
  return {};
}

std::expected<void, std::string> claim_album(const std::string& path) {
  const std::string key = album_key(path);
  std::lock_guard lk(g_state_mu);
  if (g_held.contains(key)) return {};
  // Without a place for the lock the album is still edited and saved: a
  // lock that cannot be taken must never cost the user's work.
  auto lock = lock_in_data(key);
  if (!lock) {
    applog::log("album lock: no data folder for " + base::utf8_lossy(path));
    return {};
  }
  auto fd = take_lock(*lock);
  if (!fd) {
    applog::log("album lock: " + base::errno_text(fd.error()) + " for " + base::utf8_lossy(path));
    return {};
  }
  if (*fd < 0) {
    applog::log("album in use by another window: " + base::utf8_lossy(path));
    return std::unexpected(std::string(kAlbumInUse));
  }
  g_held[key] = Held{*fd, *lock};
  return {};
}

bool changed_since_known(const std::string& path) { return changed_on_disk(path); }

void release_album(const std::string& path) {
  const std::string key = album_key(path);
  std::lock_guard lk(g_state_mu);
  auto it = g_held.find(key);
  if (it == g_held.end()) return;
  // Removed while still held, so no other window ever locks a file that is
  // about to go.
  ::unlink(it->second.lock.c_str());
  ::close(it->second.fd);
  g_held.erase(it);
  g_stamps.erase(key);
}

std::expected<std::string, std::string> copy_album(const std::string& path) {
  auto text = base::read_file(path, kMaxProjectBytes);
  if (!text) return std::unexpected("Mở lỗi: " + text.error());
  const fs::path album(path);
  const std::string stem = stem_of(album);
  return write_beside(
      album.parent_path().empty() ? fs::path(".") : album.parent_path(), *text,
      [&](int i) { return i == 1 ? stem + " copy.album" : fmt::format("{} copy {}.album", stem, i); }, "Lưu lỗi: ");
}

std::expected<std::string, std::string> keep_mine(const std::string& path) {
  auto theirs = base::read_file(path, kMaxProjectBytes);
  if (!theirs) return std::unexpected("Lưu lỗi: " + theirs.error());
  const fs::path album(path);
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H.%M.%S", &local);
  const std::string stem = stem_of(album);
  auto kept = write_beside(
      (album.parent_path().empty() ? fs::path(".") : album.parent_path()) / kBackupFolder, *theirs,
      [&](int i) { return i == 1 ? fmt::format("{} {}.album", stem, when) : fmt::format("{} {} ({}).album", stem, when, i); },
      "Lưu lỗi: ");
  if (!kept) return kept;
  remember(path, *theirs);
  return kept;
}

}  // namespace project
