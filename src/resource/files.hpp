#pragma once
// What the resource libraries add to the file helpers of base: reads that
// tell a missing file from other failures (a missing image is no image, a
// broken one an error), partial reads of headers, the copy road of a move,
// the sweep of temporary files a crash left, and the check on names that
// come from library files.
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

// A path as text; bytes that are not valid UTF-8 become U+FFFD.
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

// The whole regular file, at most `limit` bytes (base::read_file_bytes).
ReadResult read_disk(const fs::path& path, std::uint64_t limit);

// The first `n` bytes (fewer when the file is shorter) and the file's size.
struct Head {
  Bytes bytes;
  std::uint64_t size = 0;
};
std::expected<Head, FileError> read_head(const fs::path& path, std::size_t n);

// `count` bytes at `offset`; fails unless the file holds all of them.
std::expected<Bytes, FileError> read_range(const fs::path& path, std::uint64_t offset, std::size_t count);

// Copies a regular file to the new file `to` (created exclusively and
// synced; a failed copy leaves nothing). Answers 0 or an errno value.
int copy_new(const fs::path& from, const fs::path& to);

// "data:{mime};base64,{standard base64 of bytes}".
std::string data_uri(std::string_view mime, std::span<const std::uint8_t> bytes);

}  // namespace resource
