#pragma once
// The typography preset library: folders holding a `typos.json` index and
// the images named after each preset's id, read into library rows.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace typos {

namespace fs = std::filesystem;

struct TypoItem {
  std::string id;
  std::string category;
  std::string raw_id;
  double ratio_wh = 1.0;
  nlohmann::ordered_json texts;
  std::string preview_path;
  std::optional<std::string> deco_path;
  std::optional<std::string> text_path;
  std::optional<std::string> added;
  bool parts = false;
  bool base = false;
  nlohmann::ordered_json elements;
  nlohmann::ordered_json slots;
  std::map<std::string, std::string> part_paths;  // sorted by key bytes
  std::optional<std::string> source_path;
  bool stub = false;
};
void to_json(nlohmann::ordered_json& j, const TypoItem& t);

struct TypoOut {
  std::string id;
  double ratio_wh = 1.0;
  nlohmann::ordered_json texts;
  std::string preview;
  std::optional<std::string> deco;
};
void to_json(nlohmann::ordered_json& j, const TypoOut& t);

// Answers whether the file at a path may be used.
using FileTest = std::function<bool(const fs::path&)>;

// Is the path a regular file (links followed).
bool is_file(const fs::path& p);

// Appends one row per usable entry of `typos_json` (the text of a folder's
// `typos.json`), in file order. Entries whose id is not one plain file
// name are skipped: the id names files of the folder.
void typo_items(const std::string& category, const fs::path& folder, std::string_view typos_json,
                const FileTest& preview_test, const FileTest& image_test, std::vector<TypoItem>& out);

// The presets of a root and its direct sub-folders, in library order.
std::expected<std::vector<TypoItem>, std::string> scan_typos_in(const fs::path& root, const FileTest& image_test);

// "data:image/png;base64," and the whole file; nothing when unreadable.
std::optional<std::string> png_data_uri(const fs::path& path);

// Command bodies.
std::expected<std::vector<TypoItem>, std::string> scan_typo_library(const std::string& root);
std::optional<std::string> read_typo_deco(const std::string& path);
std::expected<std::vector<TypoOut>, std::string> load_typo_folder(const std::string& path);

}  // namespace typos
