// Store virtual paths: `{root}/{kind}/idx/{rel}` names an index file (in
// the preview packs or the index folder) or a full item file (in the
// item's package, fetched on demand). The libraries read every path
// through read_path, so the same commands serve plain folders and the
// store.
#include <cerrno>

#include "base/file.hpp"
#include "kho/kho.hpp"
#include "kho/pv.hpp"

namespace kho {

namespace {

resource::FileError too_large() { return resource::FileError{false, base::errno_text(EFBIG)}; }

std::string string_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Matches whole path components, so a sibling such as `idx2` is not taken for `idx`. With the root
// in front, `{kind}/idx/a/b.json` gives the pair of the kind and `a/b.json`. The disk is not
// consulted, so a result does not mean that the file exists.
std::optional<std::pair<std::string, std::string>> virtual_of(const std::string& path) {
  auto k = state();
  if (!k) return std::nullopt;
  const fs::path p(path);
  for (const char* kind : kIndexKinds) {
    const fs::path base = idx_dir(k->root, kind);
    auto pi = p.begin();
    bool inside = true;
    for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
      if (bi->empty()) continue;  // a trailing separator of the root
      if (pi == p.end() || *pi != *bi) {
        inside = false;
        break;
      }
    }
    if (!inside) continue;
    std::string rest;
    for (; pi != p.end(); ++pi) {
      // An empty last component stands for a trailing slash, which is kept for the check below:
      // `a/b/` stays `a/b/`, and the bare folder with a slash gives `/` instead of an empty text.
      if (!rest.empty() || pi->empty()) rest += '/';
      rest += pi->native();
    }
    rest = base::utf8_lossy(rest);
    // Must come before the path check, so that `a\..\b` is judged as `a/../b`.
    for (auto& c : rest)
      if (c == '\\') c = '/';
    // No other kind is tried once the folder matched; read_path then treats the path as a plain
    // disk path.
    if (!packsync::safe_rel(rest)) return std::nullopt;
    return std::make_pair(std::string(kind), std::move(rest));
  }
  return std::nullopt;
}

// True when a pack holds the file or the catalogue has an owner for it. The item is not downloaded
// to find out, so a later read can still fail.
bool virtual_has(const std::string& path) {
  auto v = virtual_of(path);
  if (!v) return false;
  if (pv::get(v->first, v->second)) return true;
  auto l = load(v->first);
  return l && l->owner(v->second);
}

std::optional<Bytes> legacy_file(const std::string& kind, const KFile& entry) {
  auto k = state();
  if (!k) return std::nullopt;
  fs::path dir;
  {
    // Held only to copy the folder, so reading and hashing the file does not block kho_set_legacy.
    std::lock_guard lk(k->legacy_mu);
    auto it = k->legacy.find(kind);
    if (it == k->legacy.end()) return std::nullopt;
    dir = it->second;
  }
  auto file = join_rel(dir, entry.path);
  if (!file) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(*file, ec);
  // A listed size of 0 means unknown and leaves the decision to the hash.
  if (ec || (entry.size != 0 && size != entry.size)) return std::nullopt;
  auto bytes = base::read_file_bytes(*file, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  if (packsync::sha256_bytes(std::span<const std::uint8_t>(*bytes)) != entry.sha256) return std::nullopt;
  return std::move(*bytes);
}

// A folder that is absent or unusable clears the kind's entry and still counts as success.
std::expected<void, std::string> kho_set_legacy(const std::string& kind, const std::optional<std::string>& dir) {
  if (auto c = check_kind(kind); !c) return std::unexpected(c.error());
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  std::error_code ec;
  // The system call would stop at a NUL and test a shorter path than the one given.
  const bool usable = dir && dir->find('\0') == std::string::npos && fs::is_directory(*dir, ec);
  std::lock_guard lk(k->legacy_mu);
  if (usable) k->legacy[kind] = *dir;
  else k->legacy.erase(kind);
  return {};
}

std::expected<Files, std::string> ensure_item(const std::string& kind, const KItem& item) {
  if (auto hit = ram_get(item.obj)) return *hit;
  auto lock = lock_for(item.obj);
  if (!lock) return std::unexpected(lock.error());
  std::lock_guard held(**lock);
  // Another thread may have filled the memory cache while this one waited for the item's lock.
  if (auto hit = ram_get(item.obj)) return *hit;
  Files files;
  if (auto cached = open_cached(kind, item)) {
    files = *cached;
  } else {
    auto got = download(kind, item);
    if (!got) return got;
    files = *got;
  }
  ram_put(item.obj, files);
  return files;
}

std::expected<Bytes, std::string> read_rel(const std::string& kind, const std::string& rel) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto l = load(kind);
    if (!l) return std::unexpected(std::string("NOT_FOUND"));
    const KItem* owner = l->owner(rel);
    if (!owner) return std::unexpected(std::string("NOT_FOUND"));
    KItem item = *owner;
    auto entry = std::find_if(item.files.begin(), item.files.end(), [&](const KFile& f) { return f.path == rel; });
    if (entry == item.files.end()) return std::unexpected(std::string("NOT_FOUND"));
    // Tried first because a copy with the listed hash saves fetching the package.
    if (auto local = legacy_file(kind, *entry)) return std::move(*local);
    auto files = ensure_item(kind, item);
    if (files) {
      auto it = (*files)->find(rel);
      if (it == (*files)->end()) return std::unexpected(std::string("NOT_FOUND"));
      return *it->second;
    }
    if (files.error() != "KHO_STALE" || attempt == 1) return std::unexpected(files.error());
    // A stale package on the first pass refreshes the catalogue, and the second pass looks up the
    // owner again, since its object may have changed. A second stale answer goes to the caller.
    if (auto s = sync_kind(kind); !s) return std::unexpected(s.error());
  }
  return std::unexpected(std::string("KHO_STALE"));
}

resource::ReadResult read_path(const std::string& path, std::uint64_t limit) {
  auto v = virtual_of(path);
  if (v) {
    if (auto b = pv::get(v->first, v->second)) {
      if ((*b)->size() > limit) return std::unexpected(too_large());
      return **b;
    }
  }
  auto disk = resource::read_disk(path, limit);
  // Only a missing file inside the store goes on to the package; any other disk error is returned
  // as it is.
  if (disk || !disk.error().not_found || !v) return disk;
  auto full = read_rel(v->first, v->second);
  if (full) {
    if (full->size() > limit) return std::unexpected(too_large());
    return std::move(*full);
  }
  // The disk's own error is kept, so the caller still sees a file that was not found.
  if (full.error() == "NOT_FOUND") return disk;
  return std::unexpected(resource::FileError{false, full.error()});
}

// An empty optional means that the path is outside the store or its index file could not be read;
// an error inside it means that the full file could not be fetched.
std::optional<std::expected<Bytes, std::string>> read_full(const std::string& path) {
  auto v = virtual_of(path);
  if (!v) return std::nullopt;
  Bytes index;
  if (auto b = pv::get(v->first, v->second)) {
    index = **b;
  } else {
    // Without preview packs the index folder holds the same stubs.
    auto disk = base::read_file_bytes(path, kMaxFileBytes);
    if (!disk) return std::nullopt;
    index = std::move(*disk);
  }
  if (!is_stub_json(string_of(index))) return std::expected<Bytes, std::string>(std::move(index));
  auto full = read_rel(v->first, v->second);
  if (full) return std::expected<Bytes, std::string>(std::move(*full));
  // A stub without a full file behind it is itself the answer.
  if (full.error() == "NOT_FOUND") return std::expected<Bytes, std::string>(std::move(index));
  return std::expected<Bytes, std::string>(std::unexpected(full.error()));
}

}  // namespace kho
