#include "cache/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "datadir/datadir.hpp"
#include "preview/preview.hpp"

namespace cache {
namespace fs = std::filesystem;

namespace {

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Measures (and with `remove` deletes) what lies in the open folder `dfd`,
// never following a link; `keep` chooses which top-level names count.
void walk_fd(int dfd, bool remove, bool owned_only, CacheInfo& out,
             const std::function<bool(std::string_view)>& keep = {}) {
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  const uid_t me = ::getuid();
  // Collect names first: deleting while reading a directory may skip entries.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (keep && !keep(e->d_name)) continue;
    names.emplace_back(e->d_name);
  }
  for (const auto& name : names) {
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (owned_only && st.st_uid != me) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk_fd(sub, remove, owned_only, out);
      if (remove) ::unlinkat(dfd, name.c_str(), AT_REMOVEDIR);
      continue;
    }
    if (remove && ::unlinkat(dfd, name.c_str(), 0) != 0) continue;
    out.bytes += static_cast<std::uint64_t>(st.st_size);
    out.files += 1;
  }
  ::closedir(d);
}

// True when `path` is a real folder (not a link), and owned by this user
// when asked.
bool real_dir(const fs::path& path, bool owned) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return !owned || st.st_uid == ::getuid();
}

constexpr const char* kTempPrefixes[] = {"velmar-heic-", "velmar-psd-thumbs", "velmar-design-thumbs"};

// Leftovers with the application's prefixes directly inside `dir`. The
// shared temp folder is writable by everyone: only this user's own entries
// are touched, and a link is never followed.
void scan_temp(const fs::path& dir, bool remove, CacheInfo& out) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  walk_fd(dfd, remove, true, out, [](std::string_view n) {
    return std::any_of(std::begin(kTempPrefixes), std::end(kTempPrefixes),
                       [&](const char* p) { return n.starts_with(p); });
  });
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const CacheInfo& c) { j = nlohmann::ordered_json{{"bytes", c.bytes}, {"files", c.files}}; }

// ---------------------------------------------------------------- photo thumbnails

std::optional<fs::path> photo_thumb_dir() {
  auto base = datadir::cache_dir();
  if (!base) return std::nullopt;
  fs::path dir = *base / "photo-thumbs";
  if (!base::make_own_dir(dir, 0700)) return std::nullopt;
  return dir;
}

// ---------------------------------------------------------------- spread thumbnails

std::optional<fs::path> spread_thumb_dir() {
  auto base = datadir::cache_dir();
  if (!base) return std::nullopt;
  fs::path dir = *base / "spread-thumbs";
  // A link in its place is never followed: pruning would delete whatever
  // it points at.
  if (!base::make_own_dir(dir)) return std::nullopt;
  return dir;
}

std::optional<std::string> thumb_name(const std::string& key) {
  if (key.size() > 80) return std::nullopt;
  std::string kept;
  for (unsigned char c : key)
    if (is_alnum(c)) kept.push_back(static_cast<char>(c));
  if (kept.empty() || kept.size() > 64) return std::nullopt;
  return kept + ".jpg";
}

std::optional<std::string> spread_thumb_get(const std::string& key) {
  auto dir = spread_thumb_dir();
  if (!dir) return std::nullopt;
  auto name = thumb_name(key);
  if (!name) return std::nullopt;
  auto bytes = base::read_file_bytes(*dir / *name, kMaxThumbBytes);
  if (!bytes) return std::nullopt;
  std::string out = "data:image/jpeg;base64,";
  base::base64_append(out, bytes->data(), bytes->size());
  return out;
}

std::expected<void, std::string> spread_thumb_put(const std::string& key, const std::string& data_url) {
  auto dir = spread_thumb_dir();
  if (!dir) return std::unexpected(std::string("no cache dir"));
  auto name = thumb_name(key);
  if (!name) return std::unexpected(std::string("bad key"));
  static constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  if (!std::string_view(data_url).starts_with(kPrefix)) return std::unexpected(std::string("not jpeg"));
  auto bytes = base::base64_decode(std::string_view(data_url).substr(kPrefix.size()));
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kMaxThumbBytes) return std::unexpected(std::string("too big"));
  // A thumbnail is drawn again when it is missing: not worth a sync.
  if (auto w = base::write_file(*dir / *name, *bytes, {.sync = false}); !w) return w;
  // The data decides when to prune, so roughly one write in fifty pays for
  // listing the folder.
  if (bytes->size() % 50 == 0) prune(*dir, kMaxThumbFiles);
  return {};
}

void prune(const fs::path& dir, std::size_t keep) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  std::vector<std::pair<std::int64_t, std::string>> entries;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st{};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(mtime_ns(st), e->d_name);
  }
  if (entries.size() > keep) {
    std::sort(entries.begin(), entries.end());
    std::size_t drop = entries.size() - keep;
    for (std::size_t i = 0; i < drop; ++i) ::unlinkat(dfd, entries[i].second.c_str(), 0);
  }
  ::closedir(d);
}

// ---------------------------------------------------------------- measuring and clearing

CacheInfo walk(const fs::path& dir, bool remove, bool owned_only) {
  CacheInfo out;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd >= 0) walk_fd(dfd, remove, owned_only, out);
  return out;
}

CacheInfo scan(bool remove) {
  CacheInfo out;
  if (auto base = datadir::cache_dir()) {
    for (const char* name : {"design-thumbs", "psd-thumbs", "photo-thumbs", "spread-thumbs"}) {
      fs::path dir = *base / name;
      // A cache folder replaced by a link is skipped: clearing must never
      // reach into whatever the link points at.
      if (!real_dir(dir, false)) continue;
      CacheInfo w = walk(dir, remove);
      out.bytes += w.bytes;
      out.files += w.files;
    }
  }
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return out;
  scan_temp(tmp, remove, out);
  // The private per-user folder that holds the fallback folders.
  fs::path own = tmp / ("velmar-" + std::to_string(::getuid()));
  if (real_dir(own, true)) scan_temp(own, remove, out);
  return out;
}

CacheInfo cache_info() {
  CacheInfo info;
  try {
    info = scan(false);
  } catch (...) {
    info = {};
  }
  info.bytes += preview::export_cache_bytes();
  return info;
}

CacheInfo clear_cache() {
  std::uint64_t freed = preview::clear_export_cache();
  CacheInfo info;
  try {
    info = scan(true);
  } catch (...) {
    info = {};
  }
  info.bytes += freed;
  return info;
}

}  // namespace cache
