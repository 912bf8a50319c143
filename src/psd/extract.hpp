#pragma once
// Files made from Photoshop documents: the cache key of a document version,
// PSD thumbnails, the PNG/JPEG writers and the extraction of visible layers
// into numbered PNGs with their description `layers.json`.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "psd/layers.hpp"

namespace psd {

// Sanitised file stem, "-", 16 hex digits of the path's SHA-256, "-",
// modification time in ms (0 when unknown). Never fails.
std::string cache_key(const std::string& path);

// The folder of PSD thumbnails (not created). Empty when no safe folder exists.
std::filesystem::path thumb_cache();
// The path of a 480-pixel PNG thumbnail of the document, made on first use;
// nothing when none could be had.
std::optional<std::string> thumb_for(const std::string& path, const std::filesystem::path& folder);

// 8-bit RGBA PNG; "Ghi PNG lỗi: {}" on failure.
std::expected<void, std::string> save_png(const std::filesystem::path& path, const Img& img);
// Baseline RGB JPEG of quality 90, laid over white; "Ghi JPG lỗi: {}".
std::expected<void, std::string> save_jpg(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                                          std::uint32_t width, std::uint32_t height);

struct OutLayer {
  std::string name;
  std::vector<std::string> groups;
  double x = 0, y = 0, w = 0, h = 0;
  double ratioWH = 1;
  double opacity = 1;
  std::optional<std::string> blend;
  std::string png;
  bool isText = false;
};

struct OutPsd {
  std::uint32_t w = 0, h = 0;
  std::vector<OutLayer> layers;
};

nlohmann::ordered_json to_ordered_json(const OutPsd& p);
void to_json(nlohmann::ordered_json& j, const OutPsd& p);
// Reads a `layers.json` record back; nothing when a key is missing or of the
// wrong type (a missing `blend` reads as null).
std::optional<OutPsd> out_psd_from_json(const nlohmann::json& j);

std::expected<OutPsd, std::string> extract_layers(const std::string& path, const std::string& out_dir);

}  // namespace psd
