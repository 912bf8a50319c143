#pragma once
// Where the core keeps its data and caches, and the test environment that
// redirects them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace datadir {

inline constexpr const char* kIdentifier = "com.dovra.pagemora2";

// True when VELMAR_TEST_TITLE, after leading white space, begins with "[".
bool test_mode();

// The trimmed, non-blank VELMAR_TEST_TITLE, when set.
std::optional<std::string> test_title();

// The test data folder: VELMAR_TEST_DATA_DIR trimmed, in test mode only.
std::optional<std::filesystem::path> override_dir();

// The platform's data folder of the application ($XDG_DATA_HOME or
// ~/.local/share, joined with the identifier), or an error text.
std::expected<std::filesystem::path, std::string> platform_data_dir();
// The platform's cache folder ($XDG_CACHE_HOME or ~/.cache + identifier).
std::expected<std::filesystem::path, std::string> platform_cache_dir();

// override_dir, else the platform data folder.
std::expected<std::filesystem::path, std::string> data_dir();
// override_dir, else the platform cache folder.
std::expected<std::filesystem::path, std::string> cache_dir();

// A private per-user folder in the system temp folder (mode 0700, created
// on demand and refused when it is a link or owned by someone else), joined
// with `name`. Used as the last-resort fallback of every module.
std::expected<std::filesystem::path, std::string> private_temp_dir(const std::string& name);

// Body of the command `app_data_dir`.
std::expected<std::string, std::string> app_data_dir();

// Installed physical memory in MiB, 0 when unknown.
std::uint64_t total_memory_mb();

// Text helpers shared by the environment readers.
std::string trim(const std::string& s);
std::string trim_start(const std::string& s);

}  // namespace datadir
