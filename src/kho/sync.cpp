// The catalogue sync of one kind: catalogue, preview packs, index part,
// package-cache pruning, then catalog.json and the loaded catalogue. The
// catalogue is replaced last, so a catalogue on disk never lists index
// files the sync has not written.
#include <unistd.h>

#include <set>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "kho/kho.hpp"
#include "kho/pv.hpp"

namespace kho {

namespace {

std::string sha_of(std::span<const std::uint8_t> b) { return packsync::sha256_bytes(b); }

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::expected<void, std::string> write_index(const fs::path& idx, const Catalog& cat,
                                             const std::vector<packsync::Record>& records) {
  std::map<std::string_view, std::string_view> listed;
  if (cat.index)
    for (const auto& f : cat.index->files) listed.emplace(f.path, f.sha256);
  std::error_code ec;
  // The whole part is checked before its first file is written: a part
  // that fails leaves the index folder as it was.
  std::vector<fs::path> targets;
  targets.reserve(records.size());
  std::set<std::string> names;
  for (const auto& r : records) {
    auto target = join_rel(idx, r.name);
    if (!target) return std::unexpected(std::string("KHO_BAD"));
    const std::string name = packsync::listed_rel(r.name);
    if (auto it = listed.find(name); it != listed.end() && sha_of(r.data) != it->second)
      return std::unexpected(std::string("KHO_BAD"));
    names.insert(name);
    targets.push_back(std::move(*target));
  }
  if (auto d = make_store_dirs(idx); !d) return d;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    const fs::path* target = &targets[i];
    std::error_code e2;
    if (fs::is_regular_file(fs::symlink_status(*target, e2)) && fs::file_size(*target, e2) == r.data.size() && !e2) {
      auto old = base::read_file_bytes(*target, r.data.size());
      if (old && *old == r.data) continue;  // unchanged: its time stays
    }
    if (auto w = write_atomic(*target, r.data); !w) return w;
  }
  // Files no record names go; folders stay. A temporary file of a writer
  // that is still running (another sync of this kind) is not ours to take.
  fs::recursive_directory_iterator it(idx, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->symlink_status(e2).type() != fs::file_type::regular) continue;
    std::string rel = path_text(it->path().lexically_relative(idx));
    for (auto& c : rel)
      if (c == '\\') c = '/';
    if (names.contains(rel)) continue;
    if (base::temp_owner(it->path().filename().native()) && !base::crash_leftover(it->path())) continue;
    ::unlink(it->path().c_str());
  }
  return {};
}

void prune(const std::string& kind, const Catalog& cat) {
  auto k = state();
  if (!k) return;
  const fs::path dir = k->root / kind / "i";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  std::map<std::string, std::uint64_t> wanted;
  for (const auto& item : cat.items) wanted[item.obj] = item.size;
  std::vector<std::string> gone;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string stem = name.substr(0, dot), ext = name.substr(dot + 1);
    if (base::temp_owner(name)) {
      // Only what a crash left: a download of a running writer (of this
      // or another instance) may be writing it now.
      if (base::crash_leftover(it->path())) ::unlink(it->path().c_str());
      continue;
    }
    bool drop = false;
    if (auto w = wanted.find(stem); w != wanted.end()) {
      std::error_code e2;
      if (ext == "vri" && w->second != 0) {
        auto size = it->file_size(e2);
        drop = !e2 && size != w->second;
      }
    } else {
      drop = true;
    }
    if (!drop) continue;
    std::error_code e3;
    if (it->symlink_status(e3).type() == fs::file_type::directory) continue;
    ::unlink(it->path().c_str());
    gone.push_back(stem);
  }
  ram_remove(gone);
}

std::expected<Synced, std::string> sync_kind(const std::string& kind) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto acc = k->access();
  if (!acc) return std::unexpected(acc.error());
  nlohmann::json req = {{"kind", kind}, {"token", acc->token}};
  auto reply = post_kho(acc->base, "/v3/kho/catalog", req, std::chrono::seconds(90), Cap{kMaxCatalogReply, "KHO_BAD"});
  if (!reply) return std::unexpected(reply.error());
  auto parsed = read_catalog(std::string_view(reinterpret_cast<const char*>(reply->body.data()), reply->body.size()));
  if (!parsed || parsed->kind != kind) return std::unexpected(std::string("KHO_BAD"));
  Catalog next = std::move(*parsed);
  auto old = load(kind);
  const fs::path idx = idx_dir(k->root, kind);

  auto preview = pv::sync(kind, acc->base, acc->token, old ? &old->catalog() : nullptr, next);
  if (old && !preview && preview.error() != "PV_OFF" && pv::active(kind)) return std::unexpected(preview.error());

  // Packs the catalogue lists but that could not be brought leave a kind
  // with neither packs nor an index to serve it: that is the sync's
  // failure, not a success that shows nothing.
  const bool no_packs = !preview && (preview.error() == "NO_PREVIEWS" || preview.error() == "PV_OFF");
  const bool need_index = !preview.has_value() && next.index &&
                          !(old && old->catalog().index && old->catalog().index->sha256 == next.index->sha256 && is_dir(idx));
  if (need_index) {
    nlohmann::json ireq = {{"kind", kind}, {"part", "index"}, {"token", acc->token}};
    auto part = post_kho(acc->base, "/v3/kho/catalog", ireq, std::chrono::seconds(600), cap_for(next.index->size));
    if (!part) return std::unexpected(part.error());
    if (sha_of(part->body) != next.index->sha256) return std::unexpected(std::string("KHO_STALE"));
    auto records = packsync::read_bundle(part->body, inflate_bound(next.index->files));
    if (!records) return std::unexpected(std::string("KHO_BAD"));
    part->body = Bytes();
    if (auto w = write_index(idx, next, *records); !w) return std::unexpected(w.error());
  }
  // (Fonts are served from their packages, never from an index.)
  if (!preview && !no_packs && kind != "font" && !is_dir(idx)) return std::unexpected(preview.error());

  prune(kind, next);

  auto text = write_catalog(next);
  if (!text) return std::unexpected(std::string("KHO_BAD"));
  // The catalogue file must survive a crash whole: synced before and after
  // its rename. What a killed sync left beside it goes first.
  base::sweep_temp_files(k->root / kind);
  if (auto w = write_atomic(k->root / kind / "catalog.json",
                            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()),
                            true);
      !w)
    return std::unexpected(w.error());

  const bool changed = !old || old->catalog().version != next.version;
  auto loaded = Loaded::make(std::move(next));
  {
    std::lock_guard lk(k->loaded_mu);
    k->loaded[kind] = loaded;
  }
  pv::invalidate(kind);
  if (preview) {
    if (pv::all_open(kind)) {
      std::error_code ec;
      if (is_dir(idx)) fs::remove_all(idx, ec);
    } else if (!is_dir(idx)) {
      pv::reset(kind);
      auto again = pv::sync(kind, acc->base, acc->token, nullptr, loaded->catalog());
      pv::invalidate(kind);
      if (!again || !pv::all_open(kind)) return std::unexpected(std::string("KHO_STALE"));
    }
  }
  return Synced{loaded, changed};
}

void to_json(nlohmann::ordered_json& j, const KhoSynced& s) {
  j = nlohmann::ordered_json::object();
  j["version"] = s.version;
  j["changed"] = s.changed;
  j["count"] = s.count;
}

std::expected<KhoSynced, std::string> kho_sync(const std::string& kind) {
  if (auto c = check_kind(kind); !c) return std::unexpected(c.error());
  auto r = sync_kind(kind);
  if (!r) {
    applog::log("kho_sync " + kind + " LỖI " + log_safe(r.error()));
    return std::unexpected(r.error());
  }
  KhoSynced out{r->loaded->catalog().version, r->changed, r->loaded->catalog().items.size()};
  applog::log("kho_sync " + kind + " ok v=" + log_safe(out.version) + " changed=" + (out.changed ? "true" : "false") +
              " n=" + std::to_string(out.count));
  return out;
}

}  // namespace kho
