#pragma once
// Photo import: photo records, the parallel import with progress and
// cancellation, the on-disk metadata cache, file stamps, photo ids,
// existence checks, folder listing and the reload of one photo.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/exif.hpp"
#include "preview/preview.hpp"
#include "runtime/runtime.hpp"

namespace import {

// The decoder and encoder every photo goes through.
using preview::decode_image;
using preview::encode_jpeg_data_uri;

// The photo record the album keeps for each photo.
struct ImageMeta {
  std::string id;
  std::string path;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float ratio = 1.0f;
  std::string captured_at;
  std::string thumb;
  bool is_bw = false;
  std::string stamp;
  bool operator==(const ImageMeta&) const = default;
};

// The record as JSON, keys in field order, `ratio` written as the shortest
// decimal of the 32-bit float with a fraction part.
nlohmann::ordered_json meta_json(const ImageMeta& m);
// The record for command replies.
void to_json(nlohmann::ordered_json& j, const ImageMeta& m);
// Compact JSON text of meta_json.
std::string meta_text(const ImageMeta& m);
// Reads a record back: every key but `stamp` required, unknown keys
// ignored. Nothing when the text is not such a record.
std::optional<ImageMeta> parse_meta(const std::string& text);

// The progress records of an import.
std::string started_event(std::uint64_t total);
std::string image_event(const ImageMeta& m);
std::string failed_event(const std::string& path, const std::string& error);
std::string done_event(std::uint64_t ok, std::uint64_t failed);

inline constexpr const char* kPanicText = "Không đọc được ảnh (lỗi giải mã)";

// ---- ids and stamps

// "img_" + 16 hex digits of SipHash-1-3 (zero keys) over the path's bytes
// and one 0xFF byte.
std::string hash_path(const std::string& path);
// "<size>-<modification time in ns>", links followed; "" when the metadata
// cannot be read.
std::string stamp_of(const std::string& path);

// ---- the metadata cache

// Creates `folder` (and parents) and records it once for the process;
// nothing is recorded when `folder` is a link or not a folder.
void init_meta_cache(const std::filesystem::path& folder);
std::optional<std::filesystem::path> meta_cache_dir();
// The entry file of a photo as it is on disk now; nothing without a cache
// folder or readable metadata.
std::optional<std::filesystem::path> meta_entry_path(const std::string& path);

// ---- one photo

// The grey test over 8-bit RGB pixels: mean saturation below 0.06.
bool is_bw_pixels(const std::uint8_t* rgb, std::size_t pixels);

// Turns one photo path into its record (metadata cache, decoding, capture
// date, 320-px thumbnail, grey test).
std::expected<ImageMeta, std::string> process_one(const std::string& path);

// ---- import

// CANCEL_SEQ: raised by one on every cancel_import; an import whose
// generation differs skips the photos it has not begun.
std::uint64_t cancel_seq();

bool has_supported_ext(const std::string& path);

// Appends the photo files under `dir` in walk order: depth first in the
// order the file system lists entries, hidden entries included, links
// neither followed nor listed. `stop` is asked before every entry; the
// walk ends for good when it answers true (the result is then false).
bool walk_photos(const std::string& dir, std::vector<std::string>& out, const std::function<bool()>& stop);

using ProcessFn = std::function<std::expected<ImageMeta, std::string>(const std::string&)>;

// Runs one import: "started", one record per photo in the order they are
// done, "done". `process` is process_one except in tests.
void process_files(const std::vector<std::string>& paths, const runtime::Channel& channel, std::uint64_t generation,
                   const ProcessFn& process = process_one);

// Bodies of the commands.
std::expected<void, std::string> import_files(const std::vector<std::string>& paths, const runtime::Channel& on_event);
std::expected<void, std::string> import_folder(const std::string& path, const runtime::Channel& on_event);
void cancel_import();

std::vector<std::string> file_stamps(const std::vector<std::string>& paths);
std::vector<std::string> path_ids(const std::vector<std::string>& paths);
std::vector<bool> paths_exist(const std::vector<std::string>& paths);
std::vector<std::string> list_image_files(const std::string& path);
std::expected<double, std::string> file_mtime_ms(const std::string& path);
std::expected<ImageMeta, std::string> reload_image(const std::string& path);

}  // namespace import
