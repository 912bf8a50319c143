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
#include <functional>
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

// The parent folder of dest/rel, opened one real folder at a time from the
// pack folder (a link on the way fails), its missing folders made when
// `create`; `leaf` receives the last component. Failure: "Tạo thư mục lỗi: "
// with the system's text. The caller closes the descriptor.
std::expected<int, std::string> open_parent_in_pack(const fs::path& dest, const std::string& rel, bool create,
                                                    std::string& leaf);

// Writes `data` as dest/rel: missing folders are made, every folder on the
// way must be a real folder (a link fails the write), and the file goes in
// through a temporary file (synced) renamed over the target, so a link
// placed at the target is replaced rather than followed. Failure: "Tạo thư
// mục lỗi: " or "Ghi file lỗi: " with the system's text.
std::expected<void, std::string> write_in_pack(const fs::path& dest, const std::string& rel,
                                               std::span<const std::uint8_t> data);

// Every regular file of the folder whose relative path is not listed
// (exactly, case-sensitive), except "manifest.json" and paths beginning
// with "."; never follows links.
std::vector<std::string> unlisted_files(const fs::path& dest, const std::set<std::string>& listed);
// Deletes those files; answers the deletions tried.
std::uint64_t prune_unlisted(const fs::path& dest, const std::set<std::string>& listed);

// ---------------------------------------------------------------- commit
//
// A pack is a set of files that readers take as one version: a sync is
// crash-atomic as a set. Every new file is first written into the pack
// folder's own stage ".velmar-sync/new/<path>"; only when every file of the
// new version is there does the commit begin: a journal, a backup (second
// link) of every file about to be replaced, the renames, and the new
// manifest.json last, the commit point. A killed commit is undone (before
// the commit point) or finished (after it) by the next sync, the next
// version read or the next start, so a reader finds the whole old pack or
// the whole new one. A failed sync stores no manifest; its verified
// downloads stay staged for the next sync.

inline constexpr const char* kStageDir = ".velmar-sync";

// Called before every step of a sync that writes, moves or removes a file
// ("stage:<path>", "stage:manifest.json", "journal", "backup:<path>",
// "commit:<path>", "commit:manifest.json", then after the commit point
// "finish", "remove:<path>", "remove:journal"). Tests kill the process
// there to prove the set stays whole.
using StepHook = std::function<void(std::string_view step)>;
void set_step_hook_for_tests(StepHook hook);

// Writes a verified file of the new version into the stage.
std::expected<void, std::string> stage_file(const fs::path& dest, const std::string& rel,
                                            std::span<const std::uint8_t> data);
// Whether the stage already holds `rel` with this SHA-256 (the download of
// a sync that failed later).
bool staged_current(const fs::path& dest, const std::string& rel, const std::string& sha256);

// Moves the staged files `staged` into place, the manifest last, then
// removes what the manifest does not list; answers the removals. Fails
// (with everything as it was) when a folder on the way cannot be made or
// is a link, or a move fails.
std::expected<std::uint64_t, std::string> commit_pack(const fs::path& dest, const ManifestV2& m,
                                                      std::string_view manifest_bytes,
                                                      const std::vector<std::string>& staged);

// Finishes or undoes a commit a killed sync left in the pack folder.
void recover_pack(const fs::path& dest);
// The same for every pack folder of the core (at start).
void recover_packs();

// Syncs and recoveries of one pack folder run one at a time within the
// process while one of these is held.
class PackLock {
 public:
  explicit PackLock(const fs::path& dest);
  ~PackLock();
  PackLock(const PackLock&) = delete;
  PackLock& operator=(const PackLock&) = delete;

 private:
  std::string key_;
};

// Commits the staged set and sends the `done` event; on failure sets
// `error` and sends nothing.
SyncDone finish(const fs::path& dest, const ManifestV2& m, std::string_view manifest_bytes,
                const std::vector<std::string>& staged, std::uint64_t downloaded, std::uint64_t kept,
                const runtime::Channel& on_event, std::string* error);

// ---------------------------------------------------------------- requests

// The most a manifest may hold, on the wire or in the pack folder.
inline constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

// POST of compact JSON to base + path, up to 3 attempts within one
// deadline of `timeout_s`; the reply body (at most `cap` bytes), or
// "OFFLINE" (no server answered), "TIMEOUT", "SERVER_ERROR" (an error
// status or a reply cut short), the server's "error" text, or `too_large`
// for a reply past the cap.
std::expected<std::vector<std::uint8_t>, std::string> post_raw(const nlohmann::json& body, const std::string& base,
                                                               const std::string& path, std::uint64_t timeout_s,
                                                               std::size_t cap, const std::string& too_large);

// Release pages: the download base of a release link, the asset name of a
// manifest path, and a GET with 4 attempts within one time-out, of at most
// `cap` bytes.
std::expected<std::string, std::string> asset_base(std::string_view link);
std::string asset_name(std::string_view path);
std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, std::size_t cap);

// ---------------------------------------------------------------- commands

std::expected<std::string, std::string> sync_pack_vendor(const std::string& kind, const std::string& dest,
                                                         const runtime::Channel& on_event);
std::expected<std::string, std::string> sync_pack(const std::string& release_url, const std::string& dest,
                                                  const runtime::Channel& on_event);
std::expected<std::string, std::string> local_pack_version(const std::string& dest);

// For tests: shortens the release-page fetch's time-outs.
void set_fetch_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::milliseconds total);

}  // namespace packsync
