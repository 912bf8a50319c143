#pragma once
// The studio's two logos (dark for light backgrounds, light for dark ones),
// kept in a folder of their own with a small index "logos.json".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace studiologo {

namespace fs = std::filesystem;

// The index: a file name in the logo folder per kind, or none.
struct Index {
  std::optional<std::string> dark;
  std::optional<std::string> light;
};

// Full paths of the logos that exist, per kind.
struct StudioLogos {
  std::optional<std::string> dark;
  std::optional<std::string> light;
};
void to_json(nlohmann::ordered_json& j, const StudioLogos& l);

inline constexpr std::uint64_t kMaxLogoBytes = 41943040;  // 40 MiB

// "studio-logo" in the data folder.
std::expected<fs::path, std::string> logo_dir();

// A missing, unreadable or malformed index reads as empty.
Index read_index(const fs::path& dir);
// Writes the index through a temporary file and a rename; the system's
// text on failure.
std::expected<void, std::string> write_index(const fs::path& dir, const Index& index);
// The logos an index names that are plain file names of existing files.
StudioLogos resolve(const fs::path& dir, const Index& index);

// The save in `dir` with the stamp `stamp_ms`.
std::expected<StudioLogos, std::string> save_in(const fs::path& dir, const std::string& kind, const std::string& src,
                                                std::uint64_t stamp_ms);

// Command bodies.
std::expected<StudioLogos, std::string> studio_logos();
std::expected<StudioLogos, std::string> studio_logo_save(const std::string& kind, const std::string& src);
std::expected<StudioLogos, std::string> studio_logo_clear(const std::string& kind);

}  // namespace studiologo
