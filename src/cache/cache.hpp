#pragma once
// The application's disk caches: the spread-thumbnail store, and the
// measuring and clearing of every cache folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace cache {

// ---- photo thumbnails

// The folder "photo-thumbs" in the cache base folder (the import's photo
// cache), created on use and private to the user (0700, like the other
// caches: its entries name the user's photos); nothing when no base folder
// resolves, it cannot be made, or a link stands in its place.
std::optional<std::filesystem::path> photo_thumb_dir();

// ---- spread thumbnails

inline constexpr std::uint64_t kMaxThumbBytes = 4194304;
inline constexpr std::size_t kMaxThumbFiles = 3000;

// The folder "spread-thumbs" in the cache base folder, created on use;
// nothing when no base folder resolves or it cannot be created.
std::optional<std::filesystem::path> spread_thumb_dir();

// The file name of a key: its ASCII letters and digits plus ".jpg"; nothing
// when none survive, more than 64 survive, or the key is over 80 bytes.
std::optional<std::string> thumb_name(const std::string& key);

// Body of `spread_thumb_get`: the stored JPEG as a data URI, or nothing.
std::optional<std::string> spread_thumb_get(const std::string& key);

// Body of `spread_thumb_put`. Failures: "no cache dir", "bad key",
// "not jpeg", the base64 decoder's text, "too big", or the system's text.
std::expected<void, std::string> spread_thumb_put(const std::string& key, const std::string& data_url);

// Keeps the newest `keep` entries of `dir` (by modification time, equal
// times by path), deleting the rest.
void prune(const std::filesystem::path& dir, std::size_t keep);

// ---- measuring and clearing

struct CacheInfo {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};
void to_json(nlohmann::ordered_json& j, const CacheInfo& c);

// Measures (or deletes and measures) one folder tree without following
// links; the folder itself stays. With `owned_only`, entries of other
// users are neither counted nor deleted.
CacheInfo walk(const std::filesystem::path& dir, bool remove, bool owned_only = false);

// Every cache folder and temp-folder leftover of the application.
CacheInfo scan(bool remove);

// Bodies of `cache_info` and `clear_cache` (the export-preview memory
// cache included).
CacheInfo cache_info();
CacheInfo clear_cache();

}  // namespace cache
