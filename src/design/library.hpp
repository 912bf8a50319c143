#pragma once
// The design library: folder trees of saved designs (containers and older
// plain album templates), listed with their previews, read and written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace design {

namespace fs = std::filesystem;

struct DesignItem {
  std::string id;
  std::string category;
  std::string name;
  std::string kind;
  std::string path;
  std::optional<std::string> thumb_path;
  std::uint64_t modified = 0;
  std::optional<std::string> size;
};
void to_json(nlohmann::ordered_json& j, const DesignItem& d);

// The folder of preview images cut from containers: `design-thumbs` in the
// test data folder or the cache folder, else a private temp folder. Empty
// when none can be had.
fs::path thumb_dir();

// A user-typed name as a file name: \ / : * ? " < > | become "_", white
// space trimmed at both ends, "mau" when nothing is left.
std::string safe_name(std::string_view name);

// The container's clear preview, copied once into the preview folder;
// nothing when the file has none.
std::optional<std::string> cached_thumb(const fs::path& thumbs, const fs::path& file, std::uint64_t modified);

// The album size id stored in an album design, remembered per file version.
std::optional<std::string> size_of(const fs::path& file, std::uint64_t modified);

// Command bodies.
std::expected<std::vector<DesignItem>, std::string> scan_design_library(const std::string& root);
std::expected<std::string, std::string> read_design_file(const std::string& path);
std::expected<std::string, std::string> write_design_file(const std::string& dir, const std::string& name,
                                                          const std::string& kind, const std::string& json,
                                                          const std::optional<std::string>& thumb_b64);

}  // namespace design
