/*
 * Creates temporary folders for font work and writes files after sweeping stale temporaries,
 * leaving naming, sweeping and writing to the base helpers.
 */
#include "fonts/files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/file.hpp"

namespace fonts::files {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> make_temp_folder(const fs::path& parent, std::string_view name) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path p = parent / base::temp_name(name);
    if (::mkdir(p.c_str(), 0755) == 0) return p;
    // Only a taken name earns another try; other failures, such as a missing parent, return at
    // once.
    if (errno != EEXIST) return std::unexpected(base::errno_text(errno));
  }
  return std::unexpected(base::errno_text(EEXIST));
}

void sweep_stale(const fs::path& dir, std::string_view name) { base::sweep_temp_files(dir, name, true); }

std::expected<void, std::string> write_swept(const fs::path& target, std::span<const std::uint8_t> data,
                                             const base::WriteOptions& options) {
  // The sweep reports nothing, so its outcome never stops the write.
  sweep_stale(target.parent_path(), target.filename().string());
  return base::write_file(target, base::Bytes(data), options);
}

}  // namespace fonts::files
