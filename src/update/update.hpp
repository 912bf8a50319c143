#pragma once
// Self-update: the latest-version document on the update server, the
// installer download (streamed, size-capped, SHA-256 checked, cancellable)
// and the hand-over of a checked package to the desktop's installer.
//
// On this platform the document's entry is read under "linux", installers
// are Debian packages (".deb") fetched from "<base>/linux/<version>", and
// the package is opened with the desktop's opener, whose package installer
// asks the user before anything is installed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/hex.hpp"
#include "runtime/runtime.hpp"

namespace update {

// Two lower-case hexadecimal digits per byte, in order (base::hex).
inline std::string hex(std::span<const std::uint8_t> bytes) { return base::hex(bytes); }

// This platform's entry in the document and its folder on the server.
inline constexpr const char* kPlatform = "linux";
// The configured update server: https, no trailing "/". No update server is
// published for this edition, so the address is one that never resolves
// and the check finds no offer.
inline constexpr const char* kServer = "https://download.velmar.invalid";

inline constexpr std::uint64_t kMaxSize = 1'000'000'000;
inline constexpr std::size_t kMaxNotes = 2000;

// One installer entry that passed every check.
struct LatestInfo {
  std::string version;
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::optional<std::string> notes;
};
// {"version","name","size","sha256","notes"}; notes null when absent.
void to_json(nlohmann::ordered_json& j, const LatestInfo& info);
// The record as the page passes it back: the four fields required with
// their JSON types, "notes" optional, other keys ignored. The values are
// checked again by update_download.
void from_json(const nlohmann::json& j, LatestInfo& info);

// Version rule: 1 to 20 characters, groups of digits joined by single dots
// ("0.170.2"); the version becomes a path segment of the download address.
bool version_ok(std::string_view version);
// File-name rule: 1 to 120 bytes, no "..", only ASCII letters, digits and
// " ._-()", ends in ".deb" (any case), no "noi-bo" or "internal" in any case.
bool name_ok(std::string_view name);

// The entry under `key` of a latest-version document, every field checked
// (trimmed strings, size 1..1e9 as a plain integer, 64 hex digits turned to
// lower case, notes of at most 2000 characters and never blank, taken from
// the document when the entry has no "notes" key); nothing when any fails.
std::optional<LatestInfo> parse_latest(const nlohmann::json& doc, std::string_view key);
// The same rules over a record the page sent back.
std::optional<LatestInfo> recheck(const LatestInfo& info);

// The update server's base address, read anew each time: in test mode a
// VELMAR_TEST_UPDATE_BASE that is plain http to 127.0.0.1 or localhost with
// a port (trimmed, trailing "/" removed), else kServer.
std::string base();

// Commands. Neither check ever fails: every problem answers null.
std::optional<LatestInfo> latest_installer_info();
std::optional<std::string> latest_installer_version();

// The download's cancellation flag: set by update_cancel, cleared when a
// download starts its network phase.
extern std::atomic<bool> CANCEL;

// The data folder's "updates", created with its parents.
std::expected<std::filesystem::path, std::string> updates_dir();

// At start: removes the parts of downloads a killed process left in the
// update folder (a running window's download keeps its part).
void sweep_leftovers();
// SHA-256 of a regular file (not a link), or nothing.
std::optional<std::string> file_sha(const std::filesystem::path& path);

// Progress record {"done", "total"}.
struct UpdProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
void to_json(nlohmann::ordered_json& j, const UpdProgress& p);

// Fetches the installer into the update folder through a temporary part and
// answers its path; see the texts in download.cpp.
std::expected<std::string, std::string> update_download(const LatestInfo& info, const runtime::Channel& on_event);
// Opens a checked installer of the update folder with the desktop.
std::expected<void, std::string> update_install(const std::string& path);
void update_cancel();

// A download that receives nothing for this long is given up (no total
// time-out bounds a large installer on a slow line). Tests shorten it.
void set_idle_timeout_for_tests(std::chrono::milliseconds idle);

}  // namespace update
