#pragma once
// The element library: decorative images (and Photoshop documents) directly
// in a folder and in its first-level sub-folders, one category per folder,
// with optional dates from each folder's `elements.json`.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace elements {

namespace fs = std::filesystem;

struct ElementItem {
  std::string id;
  std::string category;
  std::string name;
  double ratio_wh = 1.0;
  std::string path;
  bool is_psd = false;
  std::optional<std::string> thumb_path;
  std::optional<std::string> added;
};
void to_json(nlohmann::ordered_json& j, const ElementItem& e);

// png, gif, svg, psd, psb or webp (ASCII case ignored).
bool is_image(std::string_view file_name);

// Stem → date text from the folder's `elements.json`; empty when missing or
// broken.
std::map<std::string, std::string> added_map(const fs::path& folder);

// Width over height from a Photoshop header; nothing for a short file or a
// zero height.
std::optional<double> psd_ratio(const fs::path& file);

// Dated rows first, the larger date first; undated rows keep their order.
void newest_first(std::vector<ElementItem>& rows);

// Command bodies.
std::expected<std::vector<ElementItem>, std::string> scan_element_folder(const std::string& root,
                                                                         const std::optional<std::string>& prefix);
std::expected<std::string, std::string> read_element_image(const std::string& path);

}  // namespace elements
