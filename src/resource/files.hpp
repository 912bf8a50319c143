#pragma once
// File primitives shared by the resource libraries: bounded whole-file reads
// of regular files, crash-safe writes through an exclusive temporary file,
// renames and copies that never replace what is already there, and the
// checks on names that come from library files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace resource {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Read limits by kind of file. A library file larger than its limit is
// refused rather than loaded.
inline constexpr std::uint64_t kMaxJsonBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxImageBytes = 512ull << 20;
inline constexpr std::uint64_t kMaxDesignBytes = 256ull << 20;

// The system's text for an errno value.
std::string errno_text(int e);

// A path or name as text; bytes that are not valid UTF-8 become U+FFFD.
std::string lossy(const fs::path& p);

// One plain file-name component: not empty, not "." or "..", without "/",
// "\" or NUL. Names read from layout, design and preset files must pass
// before they are joined to a folder.
bool plain_name(std::string_view name);

// A failed read: whether the file does not exist, and the system's text.
struct FileError {
  bool not_found = false;
  std::string text;
};
using ReadResult = std::expected<Bytes, FileError>;

// The whole file, opened without blocking and refused unless it is a
// regular file of at most `limit` bytes.
ReadResult read_disk(const fs::path& path, std::uint64_t limit);

// The first `n` bytes (fewer when the file is shorter) and the file's size.
struct Head {
  Bytes bytes;
  std::uint64_t size = 0;
};
std::expected<Head, FileError> read_head(const fs::path& path, std::size_t n);

// Reads `count` bytes at `offset`; fails unless all of them are there.
std::expected<Bytes, FileError> read_range(const fs::path& path, std::uint64_t offset, std::size_t count);

// Writes `bytes` to `target` through an exclusively created temporary file
// beside it (synced before the rename). With `replace` false an existing
// target is never replaced: the call then fails with EEXIST. A failure
// leaves no temporary file behind. Answers 0 or an errno value.
int write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes, bool replace);

// The first half of write_atomic: `bytes` written and synced to a new,
// exclusively created temporary file beside `target`, whose path is
// answered. The caller renames it or removes it.
std::expected<fs::path, int> write_temp(const fs::path& target, std::span<const std::uint8_t> bytes);

// Renames without replacing: EEXIST when something is at `to`.
int rename_noreplace(const fs::path& from, const fs::path& to);

// Copies a regular file to the new file `to` (created exclusively, synced);
// a failed copy removes what it wrote. Answers 0 or an errno value.
int copy_new(const fs::path& from, const fs::path& to);

// Removes the temporary files that write_atomic left in `dir` when a
// process was killed, provided they are older than this process.
void sweep_temps(const fs::path& dir);

// True when `name` has the form of write_atomic's temporary files.
bool is_temp_name(std::string_view name);

}  // namespace resource

namespace resource {

// "data:{mime};base64,{standard base64 of bytes}".
std::string data_uri(std::string_view mime, std::span<const std::uint8_t> bytes);

}  // namespace resource
