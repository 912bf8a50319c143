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
  // other entry there fails the write. Empty: "<target>.<pid>-<n>.tmp", the
  // first such name that is free.
  std::filesystem::path temp = {};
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

// Removes, in the folder `dir`, the default temporary files of the writes
// above ("<name>.<pid>-<n>.tmp", regular files only) that are older than
// this process: what a crash left behind. Writers call it before writing
// into a folder of their own.
void sweep_temp_files(const std::filesystem::path& dir);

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

}  // namespace base
