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
// An album (a name ending in ".album") is claimed for this process first
// (claim_album); a file this process read or wrote before is checked to be
// still the one it knows (its size, then its SHA-256; a new modification
// time alone is no change): if another program changed it, nothing is
// written and the save fails with kChangedOnDisk.
std::expected<void, std::string> save_project(const std::string& path, const std::string& content);

// ---------------------------------------------------------------- one album, one window

// Failure texts the page recognises: another running window edits the
// album; the file changed on disk since this window read or wrote it.
inline constexpr const char* kAlbumInUse = "ALBUM_IN_USE";
inline constexpr const char* kChangedOnDisk = "CHANGED_ON_DISK";

// The folder of an album's backups, beside it.
inline constexpr const char* kBackupFolder = "Sao lưu Velmar";

// Body of `album_claim`: makes this process the album's one editor. An
// advisory lock (flock) on a lock file of the album in the data folder
// ("album-locks/<SHA-256 of its real path>.lock") is held until
// release_album or the end of the process, whatever way it ends: the kernel
// releases it, so a crash never leaves an album locked. Claiming an album
// this process holds already succeeds; one that another running window
// holds fails with kAlbumInUse. Where no lock can be taken (no data folder,
// a file system without locks) the claim succeeds unlocked, and says so in
// the log.
std::expected<void, std::string> claim_album(const std::string& path);

// Body of `album_release`: lets another window edit the album (its lock
// file goes). Nothing when this process does not hold it.
void release_album(const std::string& path);

// Body of `album_changed`: whether another program changed the file since
// this process last read or wrote it (false for a file it never knew or one
// that is gone).
bool changed_since_known(const std::string& path);

// Body of `album_copy`: a copy of the album's file as it is on disk, beside
// it, under the first free name of "<stem> (copy).album", "<stem> (copy 2).album",
// ...; never over a file. Answers the copy's path.
std::expected<std::string, std::string> copy_album(const std::string& path);

// Body of `album_keep_mine`, after a save failed with kChangedOnDisk: the
// version now on disk goes into the album's backups folder under a new name
// ("<name> (changed <date> <time>).album") and becomes the version this
// window knows, so that the next save replaces it. Answers the backup's path.
std::expected<std::string, std::string> keep_mine(const std::string& path);

// The temporary name of one save, beside the target and hidden, with the
// system's marker: ".<name>.velmar.<pid>-<seq>.tmp".
std::string temp_path_for(const std::string& target, long pid, std::uint64_t seq);

}  // namespace project
