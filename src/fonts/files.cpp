#include "fonts/files.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "base/file.hpp"

namespace fonts::files {

namespace fs = std::filesystem;

namespace {

// Leftovers older than this process cannot belong to a write in progress.
const fs::file_time_type kProcessStart = fs::file_time_type::clock::now();
std::atomic<unsigned> g_folder_seq{0};

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<name>.<digits>-<digits>.tmp"
bool is_temp_of(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + 5 || !entry.starts_with(name) || entry[name.size()] != '.' ||
      !entry.ends_with(".tmp"))
    return false;
  std::string_view mid = entry.substr(name.size() + 1, entry.size() - name.size() - 5);
  auto dash = mid.find('-');
  return dash != std::string_view::npos && digits(mid.substr(0, dash)) && digits(mid.substr(dash + 1));
}

}  // namespace

std::expected<fs::path, std::string> make_temp_folder(const fs::path& parent, std::string_view name) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path p = parent / (std::string(name) + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(g_folder_seq.fetch_add(1)) + ".tmp");
    if (::mkdir(p.c_str(), 0755) == 0) return p;
    if (errno != EEXIST) return std::unexpected(base::errno_text(errno));
  }
  return std::unexpected(base::errno_text(EEXIST));
}

void sweep_stale(const fs::path& dir, std::string_view name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d))
    if (is_temp_of(e->d_name, name)) stale.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& n : stale) {
    std::error_code ec;
    const fs::path p = dir / n;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    // The entry's own time (a link's, not its target's).
    const auto when = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))));
    if (when >= kProcessStart) continue;
    fs::remove_all(p, ec);  // a link is removed itself; nothing below one is touched
  }
}

std::expected<void, std::string> write_swept(const fs::path& target, std::span<const std::uint8_t> data,
                                             const base::WriteOptions& options) {
  sweep_stale(target.parent_path(), target.filename().string());
  return base::write_file(target, base::Bytes(data), options);
}

}  // namespace fonts::files
