#pragma once
// Files the core writes or removes on the web UI's behalf: dropped files
// staged from their bytes, photo and resource copies, and the removal of
// pack folders. Every file is written through a temporary file beside its
// target, synced and renamed over it, so a reader never sees half a file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace import {

// A dropped file whose path the web UI does not know: its name as the web
// view reports it and its bytes in standard base64.
struct DroppedFile {
  std::string name;
  std::string data;
};
void from_json(const nlohmann::json& j, DroppedFile& out);

// The staging folder's name inside the data folder.
inline constexpr const char* kStagingFolder = "dropped-imports";

// Character clean-up of a file name: control characters (below 32, 127 to
// 159) and \ / : * ? " < > | become "_"; everything else stays.
std::string safe_leaf(std::string_view name);
// The file name a dropped file is staged under: the part of `name` after its
// last "/" or "\", cleaned, without trailing dots and blanks or leading white
// space; "img.jpg" when that is empty or hidden, ".jpg" added when it has no
// extension.
std::string staged_leaf(std::string_view name);
// The sub-folder of a staged file whose name is taken by other bytes: the
// first 8 bytes of the SHA-256 of its bytes, lower-case hex.
std::string staged_path(std::span<const std::uint8_t> bytes);

// Whether the extension of the last component of `path` is one of `kinds`
// (lower-case; ASCII case ignored). An extension that is not UTF-8 or longer
// than 15 bytes is none of them.
bool ext_in(std::string_view path, std::span<const std::string_view> kinds);

// Whether `copy_files` may read or write `path`: allowed by the network-path
// rule and with one of the picture and resource extensions.
bool copyable(std::string_view path);

// Body of `stage_dropped`: one staged path per file, in order; fails as a
// whole on bad base64, an unresolvable data folder or a failed write.
std::expected<std::vector<std::string>, std::string> stage_dropped(const std::vector<DroppedFile>& files);

// Body of `copy_files`: the targets that were not copied. A target that is
// the source itself (same device and inode), or that already has the
// source's size and modification time, counts as done.
std::vector<std::string> copy_files(const std::vector<std::pair<std::string, std::string>>& pairs);

// Body of `delete_pack_cache`: removes folders that lie inside the data
// folder's "packs" (after resolving links of the parents; a link itself is
// removed, never followed); answers the paths that were refused or could
// not be removed. A path that is already gone is not reported.
std::vector<std::string> delete_pack_cache(const std::vector<std::string>& paths);

}  // namespace import
