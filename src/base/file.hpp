#pragma once
// Whole-file reads and crash-safe writes, with the C library's error texts.
// Every module reads and writes files through these, so that each file is
// opened the one safe way: reads never block on a FIFO or device and are
// bounded; writes go through a temporary file created exclusively beside
// the target, synced and renamed, so that a crash leaves the old file or
// the whole new one.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using Bytes = std::span<const std::uint8_t>;

// The C library's text for an errno value ("No such file or directory").
std::string errno_text(int err);

// The refusal of a path that names neither a regular file nor a folder (a
// FIFO, a device, a socket).
inline constexpr const char* kNotRegularFile = "not a regular file";

// ---------------------------------------------------------------- reading

// Opens the regular file at `path` for reading, without blocking: the
// descriptor (the caller closes it), or the refusals and texts of read_file.
// For readers that take only parts of a file.
std::expected<int, std::string> open_regular(const std::filesystem::path& path);

// The whole content of the regular file at `path`, at most `max_bytes`. It
// is opened without blocking and refused unless it is a regular file: a
// folder fails with "Is a directory", a FIFO or device with
// kNotRegularFile, a longer file with "File too large"; other failures carry
// the system's text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);
std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const std::filesystem::path& path,
                                                                     std::size_t max_bytes);

// ---------------------------------------------------------------- writing

struct WriteOptions {
  // False: an existing file at the target is never replaced; the write then
  // fails with "File exists" and leaves nothing behind.
  bool replace = true;
  // False for caches that may be lost in a crash but must never be torn:
  // the file and its folder are not synced.
  bool sync = true;
  // The temporary file's full path, when the caller's file kind fixes its
  // name. A regular file left there by an earlier crash is replaced; any
  // other entry there fails the write. Empty: temp_path(target),
  // the first such name that is free.
  std::filesystem::path temp = {};
  // Permission bits of the new file (before the umask): 0600 for files
  // that hold secrets.
  unsigned mode = 0666;
};

// Writes `data` as the file `path`: into a new temporary file beside it,
// synced, renamed over the target, then the folder synced. Any failure
// removes the temporary file and leaves the target as it was. Failure: the
// system's text.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view data,
                                            const WriteOptions& options = {});
std::expected<void, std::string> write_file(const std::filesystem::path& path, Bytes data,
                                            const WriteOptions& options = {});

// Writes all of `data` to the descriptor; 0 or the errno.
int write_fd(int fd, Bytes data);

// The same for content that is streamed rather than held: `fill` writes it
// into the temporary file's descriptor and answers 0 or an errno.
std::expected<void, std::string> write_file_from(const std::filesystem::path& path,
                                                 const std::function<int(int fd)>& fill,
                                                 const WriteOptions& options = {});

// Creates `path` (never over an existing entry, never through a link),
// writes `pieces` in order, syncs and closes it. Answers 0, or the errno of
// the failure (EEXIST: the name is taken); a partly written file is removed.
// The building block of writers that pick the final name themselves.
int create_file(const std::filesystem::path& path, std::span<const Bytes> pieces);
// The same for one piece of text, with the system's text on failure.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view data);

// Renames `from` over `to`; failure: the system's text.
std::expected<void, std::string> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// How a file gets a name without replacing what is there, strongest first:
// an atomic no-replace rename; a hard link (then `from` is dropped); claiming
// the name with an exclusive create and renaming over that claim, for file
// systems with neither.
enum class NoReplace { Rename, Link, Claim };

// Moves `from` to `to` unless an entry exists there. Answers 0, EEXIST when
// the name is taken, otherwise the errno of the failure. Lowers `method`
// when the file system refuses it, so that a loop over candidate names
// probes the file system only once.
int rename_new(const std::filesystem::path& from, const std::filesystem::path& to, NoReplace& method);

// Makes the entries of the folder holding `path` durable (after a rename).
// Answers 0 or the errno; file systems that cannot sync a folder count as
// success.
int sync_parent(const std::filesystem::path& path);

// Tests watch the durability steps through this: `watch` is called after
// every file sync with the file's path, and after every folder sync with
// the path whose folder was synced (`folder` true). An empty function stops
// watching. Nothing but tests sets it.
using SyncWatch = std::function<void(const std::filesystem::path& path, bool folder)>;
void watch_syncs(SyncWatch watch);

// ---------------------------------------------------------------- folders

// Creates the folder `path` with its missing parents and makes sure that
// `path` itself is a real folder: a link there is refused, never followed,
// so that a cache or data folder replaced by a link sends no write and no
// deletion elsewhere. `mode`, when given, is set on the folder (0700 for
// private folders). Failure: the system's text.
std::expected<void, std::string> make_own_dir(const std::filesystem::path& path,
                                              std::optional<unsigned> mode = std::nullopt);

// ---------------------------------------------------------------- leftovers of a crash

// Every temporary file or folder our writers create carries the system's
// marker: a leading dot, the name of what it stands for, "velmar", the
// writing process's id and a number of its own:
// ".<target>.velmar.<pid>-<n>.tmp", or ".velmar.<pid>-<n>.part" when it
// stands for no one name. Only names of that form are ever swept, so a
// user's file that merely looks temporary ("Budget.2023-2024.tmp",
// "movie.mkv.88888-3.part") is never taken.
inline constexpr std::string_view kTempMark = "velmar";

// The next temporary name of this process for the file named `target` (a
// bare file name, no folder), with `ext` (".tmp" or ".part").
std::string temp_name(std::string_view target = {}, std::string_view ext = ".tmp");
// The same beside `target`: its folder joined with temp_name of its name.
std::filesystem::path temp_path(const std::filesystem::path& target, std::string_view ext = ".tmp");

// The writer's process id in a name of that form; nothing for other names.
std::optional<long> temp_owner(std::string_view name);

// Removes the temporary files a crash left directly in `dir`: regular files
// with names of the form above whose writer is no longer running and that
// are older than this process (a writer of this process id that is older
// than the process itself is an earlier process with the same id). Files of
// another running instance stay; links are never followed and folders never
// entered. Every writer calls it before it writes into a folder; start-up
// calls it for the folders it owns. With `of`, only the temporaries of
// targets whose names end in `of` go ("Wedding.vrmau" for ".vrmau"): in a
// folder the user owns, a writer sweeps its own kind of file only. With
// `folders`, temporary folders of that form go too, with all they hold
// (links inside are removed, never followed).
void sweep_temp_files(const std::filesystem::path& dir, std::string_view of = {}, bool folders = false);

// The same test for one file: a temporary file of that name form that a
// crash left (its writer not running, older than this process). For
// cleaners that walk a folder themselves and must spare the files of a
// writer still at work.
bool crash_leftover(const std::filesystem::path& path);

}  // namespace base
