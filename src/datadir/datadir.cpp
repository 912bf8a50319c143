/*
 * Works out where data, caches and temporary files go from environment variables, and reports the
 * machine's memory. data_dir and cache_dir ask override_dir first, so a test run sends both to the
 * same folder; otherwise xdg_dir builds the path. These lookups only compute a path and create
 * nothing, while private_temp_dir makes its folders on disk. No result is kept, so each call reads
 * the environment again.
 */
#include "datadir/datadir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/file.hpp"
#include "base/utf8.hpp"

namespace datadir {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate the pointer getenv
  // returned.
  std::string s(v);
  // A value that is not valid Unicode counts as unset.
  if (!base::valid_utf8(s)) return std::nullopt;
  return s;
}

// An empty or relative variable is passed over, and HOME is used instead. With HOME=/home/u and
// fallback ".cache" the result is /home/u/.cache joined with kIdentifier.
std::expected<fs::path, std::string> xdg_dir(const char* var, const char* fallback) {
  if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v) / kIdentifier;
  auto home = env("HOME");
  if (!home || home->empty()) return std::unexpected(std::string("No such file or directory: home folder not set"));
  return fs::path(*home) / fallback / kIdentifier;
}

}  // namespace

// Unicode white space, as a title or a folder pasted from anywhere may
// carry no-break or ideographic spaces around it.
std::string trim_start(const std::string& s) { return std::string(base::trim_space_start(s)); }

std::string trim(const std::string& s) { return std::string(base::trim_space(s)); }

bool test_mode() {
  auto t = env("VELMAR_TEST_TITLE");
  return t && trim_start(*t).starts_with("[");
}

std::optional<std::string> test_title() {
  auto t = env("VELMAR_TEST_TITLE");
  if (!t) return std::nullopt;
  auto v = trim(*t);
  if (v.empty()) return std::nullopt;
  return v;
}

std::optional<fs::path> override_dir() {
  if (!test_mode()) return std::nullopt;
  auto d = env("VELMAR_TEST_DATA_DIR");
  if (!d) return std::nullopt;
  auto v = trim(*d);
  if (v.empty()) return std::nullopt;
  return fs::path(v);
}

std::expected<fs::path, std::string> platform_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::expected<fs::path, std::string> platform_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::expected<fs::path, std::string> data_dir() {
  if (auto o = override_dir()) return *o;
  return platform_data_dir();
}

std::expected<fs::path, std::string> cache_dir() {
  if (auto o = override_dir()) return *o;
  return platform_cache_dir();
}

std::expected<fs::path, std::string> private_temp_dir(const std::string& name) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  fs::path root = tmp / ("velmar-" + std::to_string(::getuid()));
  // EEXIST is the normal case from the second call on; the lstat check below then decides whether
  // the existing entry may be used.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("Không tạo được thư mục tạm: " + base::errno_text(errno));
  struct stat st{};
  // Someone else may have created the name first: use it only if it is our
  // own real folder, never a link planted by another user.
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected(std::string("Thư mục tạm không an toàn: ") + root.string());
  // A mode of 0755 leaves 055 under this mask, so the folder is narrowed to 0700.
  if ((st.st_mode & 077) != 0) ::chmod(root.c_str(), 0700);
  fs::path dir = root / name;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(std::string("Không tạo được thư mục tạm: ") + ec.message());
  return dir;
}

std::expected<std::string, std::string> app_data_dir() {
  auto d = data_dir();
  if (!d) return std::unexpected(d.error());
  return d->string();
}

std::uint64_t total_memory_mb() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page = ::sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for an unknown value, which the unsigned casts below would turn into a huge
  // number.
  if (pages <= 0 || page <= 0) return 0;
  // Multiplied in 64 bits before dividing: 4194304 pages of 4096 bytes give 16384.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 1048576ull;
}

}  // namespace datadir
