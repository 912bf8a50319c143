#include "fonts/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace fonts::files {

namespace fs = std::filesystem;

namespace {
// Leftovers older than this process cannot belong to a write in progress.
const fs::file_time_type kProcessStart = fs::file_time_type::clock::now();
}  // namespace

std::expected<std::vector<std::uint8_t>, int> read_regular(const std::string& path, std::size_t cap) {
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (std::uint64_t(st.st_size) > cap) return std::unexpected(EFBIG);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (true) {
    if (done == out.size()) {
      // The file may have grown since fstat: read on, within the cap.
      if (out.size() > cap) return std::unexpected(EFBIG);
      out.resize(std::min(cap + 1, std::max<std::size_t>(out.size() * 2, 4096)));
    }
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    done += std::size_t(n);
  }
  if (done > cap) return std::unexpected(EFBIG);
  out.resize(done);
  return out;
}

std::string errno_text(int e) { return std::strerror(e); }

std::string temp_name(std::string_view name) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + std::string(name) + "." + std::to_string(rng() % 1000000000000ull) + ".tmp";
}

void sweep_stale(const fs::path& dir, std::string_view name) {
  const std::string prefix = "." + std::string(name) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (!n.starts_with(prefix) || !n.ends_with(".tmp")) continue;
    std::string_view mid = n.substr(prefix.size(), n.size() - prefix.size() - 4);
    if (mid.empty() || !std::all_of(mid.begin(), mid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    stale.emplace_back(n);
  }
  ::closedir(d);
  for (const auto& n : stale) {
    std::error_code ec;
    const fs::path p = dir / n;
    auto st = fs::symlink_status(p, ec);
    if (ec || fs::is_symlink(st)) continue;
    auto when = fs::last_write_time(p, ec);
    if (ec || when >= kProcessStart) continue;
    fs::remove_all(p, ec);  // does not follow links inside
  }
}

std::expected<void, std::string> write_replacing(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const std::string name = target.filename().string();
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  sweep_stale(dir, name);
  const fs::path tmp = dir / temp_name(name);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += std::size_t(n);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(err));
  }
  return {};
}

}  // namespace fonts::files
