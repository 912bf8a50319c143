#pragma once
// The content store: the vendor's catalogue per content kind mirrored in
// `{root}/{kind}/` (catalog.json, the index folder `idx`, item packages in
// `i`, preview packs in `p`), items fetched and verified on demand and kept
// on disk and in memory, and store index files served to the web view
// through the `vrkho` scheme. Without an account every request answers
// "OFFLINE" at once.
//
// Error codes are upper-case texts ("KHO_UNAVAILABLE", "KHO_BAD",
// "KHO_STALE", "KHO_DISK: " + cause, "OFFLINE", "SERVER_ERROR",
// "NOT_FOUND", "KHO_EMPTY", "BAD_REQUEST") or the server's own reasons.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "elements/elements.hpp"
#include "kho/catalog.hpp"
#include "kho/state.hpp"
#include "layouts/library.hpp"
#include "packsync/bundle.hpp"
#include "resource/files.hpp"
#include "runtime/runtime.hpp"
#include "typos/typos.hpp"

namespace kho {

// ---------------------------------------------------------------- start

// Sets the store root (data folder + "kho3", or a private temp fallback),
// the process-wide state, the libraries' store reader, and starts the
// preview warm-up thread. Called once by setup; later calls do nothing.
void init();

// The store root, once the state is set.
std::optional<fs::path> root();

// The kind's catalogue: the loaded one, else catalog.json read once.
std::shared_ptr<const Loaded> load(const std::string& kind);

struct KhoLocal {
  bool ready = false;
  std::string version;
  std::uint64_t count = 0;
};
void to_json(nlohmann::ordered_json& j, const KhoLocal& l);
std::expected<KhoLocal, std::string> kho_local(const std::string& kind);

// ---------------------------------------------------------------- requests

// Headers of a successful reply whose names begin "x-vr-" (lower case)
// and whose values are visible ASCII or tabs.
using VrHeaders = std::map<std::string, std::string>;

struct Reply {
  Bytes body;
  VrHeaders headers;
};

// The most a reply body may hold, and the code a larger one fails with.
struct Cap {
  std::uint64_t bytes;
  const char* error;
};
// For replies whose size nothing announces.
inline constexpr std::uint64_t kMaxReplyBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxCatalogReply = 256ull << 20;
// The catalogue's size when it gives one (a longer body is not what it
// lists), else the fixed ceiling.
Cap cap_for(std::uint64_t announced);

// POST of a JSON body (keys in ascending order) to base + path: at most
// three attempts; 4xx ends at once with the server's reason; no redirect
// is followed (the body carries the token).
std::expected<Reply, std::string> post_kho(const std::string& base, const std::string& path,
                                           const nlohmann::json& body, std::chrono::seconds total_timeout,
                                           Cap cap);

// Replaces `target` through a temporary file beside it (the writers' one
// pattern, ".<name>.velmar.<pid>-<n>.tmp", base/file.hpp) and a rename. Folders are
// created as needed, never through a link inside the store. `durable` also
// syncs the file before the rename and the folder after it.
std::expected<void, std::string> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                                              bool durable = false);

// Creates the missing folders of `dir`. Below the store root no component
// may be a link: a write goes where the store says or nowhere.
std::expected<void, std::string> make_store_dirs(const fs::path& dir);

// Turns the control characters of a server text into blanks for the log.
std::string log_safe(std::string_view text);

// ---------------------------------------------------------------- sync

struct Synced {
  std::shared_ptr<const Loaded> loaded;
  bool changed = false;
};
std::expected<Synced, std::string> sync_kind(const std::string& kind);
std::expected<void, std::string> write_index(const fs::path& idx, const Catalog& cat,
                                             const std::vector<packsync::Record>& records);
void prune(const std::string& kind, const Catalog& cat);

struct KhoSynced {
  std::string version;
  bool changed = false;
  std::uint64_t count = 0;
};
void to_json(nlohmann::ordered_json& j, const KhoSynced& s);
std::expected<KhoSynced, std::string> kho_sync(const std::string& kind);

// ---------------------------------------------------------------- items

// The most a bundle listed as `files` may inflate to: the records those
// files make (names, lengths, bytes) and a little room for what the list
// leaves out, or the fixed ceiling when a listed size is unknown (0) or
// nothing is listed.
std::uint64_t inflate_bound(const std::vector<KFile>& files);

std::expected<Files, std::string> download(const std::string& kind, const KItem& item);
std::expected<Files, std::string> open_blob(const std::string& kind, const KItem& item,
                                            std::span<const std::uint8_t> bytes);
std::expected<fs::path, std::string> cache_paths(const std::string& kind, const std::string& obj);
bool has_cache(const std::string& kind, const KItem& item);
std::optional<Files> open_cached(const std::string& kind, const KItem& item);
std::optional<Files> ram_get(const std::string& obj);
void ram_put(const std::string& obj, Files files);
void ram_remove(const std::vector<std::string>& objs);
std::expected<std::shared_ptr<std::mutex>, std::string> lock_for(const std::string& obj);
bool is_stub_json(std::string_view text);

// Limits of the memory cache of item files.
inline constexpr std::size_t kRamEntries = 64;
inline constexpr std::uint64_t kRamBytes = 209715200;

// ---------------------------------------------------------------- reads

std::optional<std::pair<std::string, std::string>> virtual_of(const std::string& path);
bool virtual_has(const std::string& path);
resource::ReadResult read_path(const std::string& path, std::uint64_t limit = kMaxFileBytes);
std::expected<Bytes, std::string> read_rel(const std::string& kind, const std::string& rel);
std::expected<Files, std::string> ensure_item(const std::string& kind, const KItem& item);
std::optional<Bytes> legacy_file(const std::string& kind, const KFile& entry);
std::expected<void, std::string> kho_set_legacy(const std::string& kind, const std::optional<std::string>& dir);

// The full layout file behind a store path (the libraries' full read):
// nothing when the preview packs hold no entry at the path.
std::optional<std::expected<Bytes, std::string>> read_full(const std::string& path);

// ---------------------------------------------------------------- listings

struct KhoDesign {
  std::string id;
  std::string category;
  std::string name;
  std::string path;
  std::optional<std::string> thumb_path;
  std::optional<std::string> added;
};
void to_json(nlohmann::ordered_json& j, const KhoDesign& d);

std::vector<layouts::LibraryItem> scan_layouts_pv(const fs::path& idx);
std::expected<std::vector<layouts::LibraryItem>, std::string> kho_scan_layouts();
std::expected<std::vector<typos::TypoItem>, std::string> kho_scan_typos();
std::expected<std::optional<typos::TypoItem>, std::string> kho_typo_full(const std::string& id);
std::expected<std::vector<elements::ElementItem>, std::string> kho_scan_elements();
std::expected<std::vector<KhoDesign>, std::string> kho_scan_designs();
nlohmann::ordered_json kho_featured();

// ---------------------------------------------------------------- ensure

struct KhoFail {
  std::string id;
  std::string error;
};
void to_json(nlohmann::ordered_json& j, const KhoFail& f);

std::expected<void, std::string> prefetch_item(const std::string& kind, const KItem& item);
std::expected<std::vector<KhoFail>, std::string> kho_ensure(const std::string& kind,
                                                            const std::vector<std::string>& ids,
                                                            const runtime::Channel& on_event);

// ---------------------------------------------------------------- vrkho

// Replaces each "%XX" by its byte; other bytes stay; the result is read as
// UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode(const std::string& path);

// Bytes and MIME type of a store index file (preview packs first, then the
// index folder), or nothing: only store virtual paths are served, never a
// path holding NUL or a ".." segment.
std::optional<std::pair<std::vector<unsigned char>, std::string>> serve(const std::string& path);

// "image/jpeg", ... by the extension (ASCII case ignored).
std::string mime_of(const std::string& path);

// Replaces each maximal invalid UTF-8 subpart by U+FFFD (base::utf8_lossy).
inline std::string utf8_lossy(const std::string& bytes) { return base::utf8_lossy(bytes); }

// ---------------------------------------------------------------- fonts, hub

nlohmann::ordered_json kho_font_catalog();
std::expected<std::string, std::string> kho_font_data(const std::string& file);

// The hub links document from the vendor's server, or null.
nlohmann::ordered_json hub_links();

}  // namespace kho
