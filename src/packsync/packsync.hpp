#pragma once
// Resource pack sync: a pack folder (<data>/packs/<kind>) made identical to
// a published manifest, from the vendor's pack server (bundles) or from a
// release page (one asset per file), with progress as SyncEvent records.
//
// Every pack folder is one the core names itself; files are written and
// removed only inside it, never through a symbolic link, and only bytes
// whose SHA-256 matches the manifest are written.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "packsync/bundle.hpp"
#include "runtime/runtime.hpp"

namespace packsync {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- manifests

struct FileV2 {
  std::string path;
  std::string sha256;
  std::string bundle;  // version 2 only; "" when absent
};
struct BundleInfo {
  std::string name;
  std::string sha256;
};
// Version 1 (`Manifest`) is the same record without bundles: its reader
// skips "bundle" and "bundles" like any unknown key.
struct ManifestV2 {
  std::string kind;
  std::string version;
  std::vector<FileV2> files;
  std::vector<BundleInfo> bundles;
};

// Reads a manifest by the strict rules (exact keys, required fields, no
// key twice, nothing but white space after the object). Failure: the
// reader's description, without prefix.
std::expected<ManifestV2, std::string> read_manifest_v1(std::string_view text);
std::expected<ManifestV2, std::string> read_manifest_v2(std::string_view text);

// The first file path that fails the relative-path rule, if any.
bool manifest_paths_safe(const ManifestV2& m);

// ---------------------------------------------------------------- events

struct SyncStarted {
  std::uint64_t total = 0;
  std::string version;
};
struct SyncFile {
  std::uint64_t done = 0, total = 0;
  std::string name;
};
struct SyncDone {
  std::uint64_t downloaded = 0, removed = 0, kept = 0;
  std::string version;
  std::string pack_kind;
};
using SyncEvent = std::variant<SyncStarted, SyncFile, SyncDone>;
// {"kind":"started",...}, keys in their fixed order.
std::string event_json(const SyncEvent& e);

// ---------------------------------------------------------------- folder

// The pack folder the core uses for `kind`: <data>/packs/<kind>. Fails
// when the kind is not one plain path component.
std::expected<fs::path, std::string> pack_dir(std::string_view kind);
// `dest` when it names a pack folder of the core (<data>/packs/<one plain
// name>), else the refusal text.
std::expected<fs::path, std::string> checked_dest(const std::string& dest);

// SHA-256 of the regular file (not a link) at dest/rel, or nothing.
std::optional<std::string> sha256_of(const fs::path& file);

// Writes `data` as dest/rel: missing folders are made, every folder on the
// way must be a real folder (a link fails the write), and the file goes in
// through a temporary file renamed over the target, so a link placed at
// the target is replaced rather than followed. Failure: "Tạo thư mục lỗi: "
// or "Ghi file lỗi: " with the system's text.
std::expected<void, std::string> write_in_pack(const fs::path& dest, const std::string& rel,
                                               std::span<const std::uint8_t> data);

// Deletes every regular file of the folder whose relative path is not
// listed (exactly, case-sensitive), except "manifest.json" and paths
// beginning with "."; never follows links. Answers the deletions tried.
std::uint64_t prune_unlisted(const fs::path& dest, const std::set<std::string>& listed);

// Prunes by the manifest's files and stores its bytes as "manifest.json"
// (a failure to store is ignored); answers the deletions tried.
std::uint64_t mirror(const fs::path& dest, const ManifestV2& m, std::string_view manifest_bytes);
// The mirror rule with the `done` event.
SyncDone finish(const fs::path& dest, const ManifestV2& m, std::string_view manifest_bytes, std::uint64_t downloaded,
                std::uint64_t kept, const runtime::Channel& on_event);

// ---------------------------------------------------------------- requests

// POST of compact JSON to base + path, up to 3 attempts; the reply body,
// or "OFFLINE", "SERVER_ERROR" or the server's "error" text.
std::expected<std::vector<std::uint8_t>, std::string> post_raw(const nlohmann::json& body, const std::string& base,
                                                               const std::string& path, std::uint64_t timeout_s);

// Release pages: the download base of a release link, the asset name of a
// manifest path, and a GET with 4 attempts.
std::expected<std::string, std::string> asset_base(std::string_view link);
std::string asset_name(std::string_view path);
std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url);

// ---------------------------------------------------------------- commands

std::expected<std::string, std::string> sync_pack_vendor(const std::string& kind, const std::string& dest,
                                                         const runtime::Channel& on_event);
std::expected<std::string, std::string> sync_pack(const std::string& release_url, const std::string& dest,
                                                  const runtime::Channel& on_event);
std::expected<std::string, std::string> local_pack_version(const std::string& dest);

// For tests: shortens the release-page fetch's time-outs.
void set_fetch_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total);

}  // namespace packsync
