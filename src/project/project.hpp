#pragma once
// Project files: the core never parses an album; it finds the project named
// on the command line, reads a project file as text and writes one safely.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace project {

// The process's command-line arguments without the program itself, handed
// over once by start-up. `startup_file` looks at them on every call.
void set_args(std::vector<std::string> args);
std::vector<std::string> args();

// The first argument that looks like a project file or one of its backups
// (".album" at the end or ".album.backup-" anywhere, ignoring case) and names
// an existing regular file, exactly as it was passed; nothing otherwise.
std::optional<std::string> startup_file_in(const std::vector<std::string>& args);
// Body of the command `startup_file`.
std::optional<std::string> startup_file();

// Album files are JSON text for the page; a larger file is refused.
inline constexpr std::size_t kMaxProjectBytes = std::size_t(1) << 30;

// Body of `open_project`: the whole file as UTF-8 text. Only a regular file
// is read (a FIFO or device named like an album is refused, never waited on).
std::expected<std::string, std::string> open_project(const std::string& path);

// Body of `save_project`: writes `content` to a temporary file beside the
// target (created exclusively: whatever lies at its name is never written
// through), syncs it, renames it over the target and syncs the folder. The
// temporary files of earlier, killed saves in that folder are swept first.
std::expected<void, std::string> save_project(const std::string& path, const std::string& content);

// The temporary name of one save, beside the target and hidden, with the
// system's marker: ".<name>.velmar.<pid>-<seq>.tmp".
std::string temp_path_for(const std::string& target, long pid, std::uint64_t seq);

}  // namespace project
