// Item packages: download and verification, the disk cache
// `{root}/{kind}/i/{obj}.vri`, the memory cache of their files and the
// per-item locks that let one task at a time fetch an item.
#include <unistd.h>

#include <algorithm>

#include "base/file.hpp"
#include "kho/kho.hpp"

namespace kho {

namespace {

std::string sha_of(const Bytes& b) { return packsync::sha256_bytes(std::span<const std::uint8_t>(b)); }

std::uint64_t bytes_of(const FileMap& m) {
  std::uint64_t n = 0;
  for (const auto& [_, b] : m) n += b->size();
  return n;
}

}  // namespace

// The object name becomes part of a file name, so anything but one plain path component is refused
// before the path is built.
std::expected<fs::path, std::string> cache_paths(const std::string& kind, const std::string& obj) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  if (!packsync::plain_component(obj)) return std::unexpected(std::string("KHO_BAD"));
  return k->root / kind / "i" / (obj + ".vri");
}

// The limit is the listed content plus a sixteenth and 64 KiB of slack. One file of 1000 bytes
// with a 10-byte path gives 4 + 12 + 10 + 1000 = 1026, then 1026 + 64 + 65536 = 66626. An empty
// list or a size of 0 says nothing about the content, so the general maximum applies.
std::uint64_t inflate_bound(const std::vector<KFile>& files) {
  if (files.empty()) return packsync::kMaxInflated;
  std::uint64_t total = 4;
  for (const auto& f : files) {
    if (f.size == 0) return packsync::kMaxInflated;
    total += 12 + f.path.size() + f.size;
    if (total >= packsync::kMaxInflated) return packsync::kMaxInflated;
  }
  return std::min<std::uint64_t>(packsync::kMaxInflated, total + total / 16 + (64u << 10));
}

// The two errors differ for callers: KHO_STALE, a hash other than the listed one, makes them sync
// the catalogue and retry, while KHO_BAD, an unreadable package or a refused name, is final.
std::expected<Files, std::string> open_blob(const std::string&, const KItem& item, std::span<const std::uint8_t> bytes) {
  // A package inflates to what its catalogue entry lists, not further.
  auto records = packsync::read_bundle(bytes, inflate_bound(item.files));
  if (!records) return std::unexpected(std::string("KHO_BAD"));
  // The first entry of a path is the one that counts.
  std::map<std::string_view, std::string_view> listed;
  for (const auto& f : item.files) listed.emplace(f.path, f.sha256);
  auto out = std::make_shared<FileMap>();
  for (auto& r : *records) {
    // The name is tested as the package gives it, before listed_rel brings it to the form used for
    // lookup.
    if (!packsync::safe_rel(r.name)) return std::unexpected(std::string("KHO_BAD"));
    const std::string name = packsync::listed_rel(r.name);
    if (auto it = listed.find(name); it != listed.end() && sha_of(r.data) != it->second)
      return std::unexpected(std::string("KHO_STALE"));
    (*out)[name] = std::make_shared<const Bytes>(std::move(r.data));
  }
  return Files(std::move(out));
}

// Callers hold the item's lock. The package is checked in full before it is written, so a refused
// reply never reaches the disk cache. What is stored is the package as received, which open_cached
// unpacks and checks again. A failed write fails the whole download.
std::expected<Files, std::string> download(const std::string& kind, const KItem& item) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto acc = k->access();
  if (!acc) return std::unexpected(acc.error());
  nlohmann::json body = {{"kind", kind}, {"obj", item.obj}, {"token", acc->token}};
  auto reply = post_kho(acc->base, "/v3/kho/item", body, std::chrono::seconds(180), cap_for(item.size));
  if (!reply) return std::unexpected(reply.error());
  if (auto it = reply->headers.find("x-vr-ph"); it != reply->headers.end() && it->second != item.ph)
    return std::unexpected(std::string("KHO_STALE"));
  // A package of another length than the catalogue lists is not the one it
  // lists: cached, it would be refused and fetched again at every read.
  if (item.size != 0 && reply->body.size() != item.size) return std::unexpected(std::string("KHO_STALE"));
  auto files = open_blob(kind, item, reply->body);
  if (!files) return files;
  auto path = cache_paths(kind, item.obj);
  if (!path) return std::unexpected(path.error());
  if (auto w = write_atomic(*path, reply->body); !w) return std::unexpected(w.error());
  return files;
}

// Looks at the file's length only, or at its mere presence when the catalogue gives size 0; the
// content is checked when open_cached reads it.
bool has_cache(const std::string& kind, const KItem& item) {
  auto path = cache_paths(kind, item.obj);
  if (!path) return false;
  std::error_code ec;
  auto size = fs::file_size(*path, ec);
  return !ec && (item.size == 0 || size == item.size);
}

std::optional<Files> open_cached(const std::string& kind, const KItem& item) {
  auto path = cache_paths(kind, item.obj);
  if (!path) return std::nullopt;
  auto bytes = base::read_file_bytes(*path, kMaxReplyBytes);
  if (!bytes) return std::nullopt;
  // A cache file that does not fit its entry is deleted, so that has_cache stops counting it and
  // the next request downloads it again.
  if (item.size != 0 && bytes->size() != item.size) {
    ::unlink(path->c_str());
    return std::nullopt;
  }
  auto files = open_blob(kind, item, *bytes);
  if (!files) {
    ::unlink(path->c_str());
    return std::nullopt;
  }
  return *files;
}

// The list runs from least to most recently used. A hit moves to the back, which keeps it furthest
// from eviction in ram_put.
std::optional<Files> ram_get(const std::string& obj) {
  auto k = state();
  if (!k) return std::nullopt;
  std::lock_guard lk(k->ram_mu);
  auto it = std::find_if(k->ram.begin(), k->ram.end(), [&](const RamEntry& e) { return e.obj == obj; });
  if (it == k->ram.end()) return std::nullopt;
  RamEntry e = std::move(*it);
  k->ram.erase(it);
  k->ram.push_back(std::move(e));
  return k->ram.back().files;
}

void ram_put(const std::string& obj, Files files) {
  auto k = state();
  if (!k || !files) return;
  const std::uint64_t n = bytes_of(*files);
  std::vector<RamEntry> evicted;  // released after the lock
  std::lock_guard lk(k->ram_mu);
  // Dropping the old entry first keeps one entry per object, so its bytes are not counted twice.
  std::erase_if(k->ram, [&](const RamEntry& e) { return e.obj == obj; });
  k->ram.push_back(RamEntry{obj, std::move(files), n});
  std::uint64_t total = 0;
  for (const auto& e : k->ram) total += e.bytes;
  // Eviction goes from the front until both limits hold. The size limit needs at least two
  // entries, so a single package larger than kRamBytes is still kept.
  while (k->ram.size() > kRamEntries || (k->ram.size() >= 2 && total > kRamBytes)) {
    total -= k->ram.front().bytes;
    evicted.push_back(std::move(k->ram.front()));
    k->ram.erase(k->ram.begin());
  }
}

void ram_remove(const std::vector<std::string>& objs) {
  auto k = state();
  if (!k || objs.empty()) return;
  std::lock_guard lk(k->ram_mu);
  std::erase_if(k->ram, [&](const RamEntry& e) { return std::find(objs.begin(), objs.end(), e.obj) != objs.end(); });
}

// locks_mu guards only the map and is released on return; the caller then locks the item's own
// mutex, so a long download does not block other items. Callers asking for the same object share
// one mutex.
std::expected<std::shared_ptr<std::mutex>, std::string> lock_for(const std::string& obj) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  std::lock_guard lk(k->locks_mu);
  auto& m = k->locks[obj];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

// The length test and the text search come first, so that most texts without the key are never
// parsed.
bool is_stub_json(std::string_view text) {
  if (text.size() <= 5) return false;
  if (text.find("\"stub\"") == std::string_view::npos) return false;
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object()) return false;
  auto it = j.find("stub");
  if (it == j.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // Integers count as true when they are not 0 and fit a signed 64-bit value: 1 and -1 are stubs,
  // 0 and 9223372036854775808 are not. Fractions and texts fall through to false.
  if (it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      auto u = it->get<std::uint64_t>();
      return u != 0 && u <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    }
    return it->get<std::int64_t>() != 0;
  }
  return false;
}

}  // namespace kho
