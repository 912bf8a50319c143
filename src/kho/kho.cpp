/*
 * Keeps the one process-wide store state and answers the store's basic questions from it. The
 * pointer is swapped and copied only under `state_mu`, and callers work on their own shared copy
 * afterwards. `load` fills the per-kind catalogue map in that state, and `kho_local` reports from
 * what it returns. `serve` refuses unsafe paths first, then looks in the preview packs and last on
 * disk.
 */
#include "base/utf8.hpp"
#include "kho/kho.hpp"

#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/file.hpp"
#include "base/hex.hpp"
#include "datadir/datadir.hpp"
#include "kho/pv.hpp"
#include "resource/store_read.hpp"

namespace kho {

namespace {

std::mutex state_mu;
std::shared_ptr<Kho> KHO;

std::shared_ptr<Kho> make_state(fs::path root, AccessFn access) {
  auto k = std::make_shared<Kho>();
  k->root = std::move(root);
  k->access = std::move(access);
  return k;
}

}  // namespace

// The copy keeps the state alive for the caller even if the global is replaced meanwhile. Null
// means there is no store, which callers must test.
std::shared_ptr<Kho> state() {
  std::lock_guard lk(state_mu);
  return KHO;
}

namespace {
void install_reader() {
  resource::install_store_reader(resource::StoreReader{
      [](const std::string& path, std::uint64_t limit) { return read_path(path, limit); },
      [](const std::string& path) { return read_full(path); }});
}
}  // namespace

// Replaces whatever state is set, where `init` keeps an existing one, and starts no warm-up. The
// new state begins with no loaded catalogues.
void reset_for_tests(const fs::path& root, AccessFn access) {
  auto k = make_state(root, std::move(access));
  {
    std::lock_guard lk(state_mu);
    KHO = std::move(k);
  }
  install_reader();
}

void init() {
  std::optional<fs::path> root;
  if (auto d = datadir::data_dir()) root = *d / "kho3";
  else if (auto t = datadir::private_temp_dir("velmar-kho3")) root = *t;
  // A store folder that cannot be one (a file stands in its place) leaves
  // the store unset: the libraries then come from the saved folders
  // instead of a store whose every write would fail.
  std::error_code ec;
  // `symlink_status` does not follow links while `is_directory` does: a link to a folder is kept,
  // a dangling link drops the root, and a path that does not exist yet is kept.
  if (root && fs::exists(fs::symlink_status(*root, ec)) && !fs::is_directory(*root, ec)) root.reset();
  {
    std::lock_guard lk(state_mu);
    if (KHO) return;
    // Without any folder the store stays unset: every operation then
    // answers nothing or "KHO_UNAVAILABLE".
    if (root) KHO = make_state(*root, [] { return account::access(); });
  }
  install_reader();
  // The state and the reader are already in place here and stay so when the thread cannot be
  // started.
  try {
    pv::warm();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

std::optional<fs::path> root() {
  auto k = state();
  if (!k) return std::nullopt;
  return k->root;
}

fs::path idx_dir(const fs::path& root, const std::string& kind) { return root / kind / "idx"; }

// Splits at both separators, so `a\b/c` becomes the three components a, b and c under the base.
// Nothing is returned when the text fails the relative-path rule.
std::optional<fs::path> join_rel(const fs::path& base, std::string_view rel) {
  if (!packsync::safe_rel(rel)) return std::nullopt;
  fs::path p = base;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = rel.find_first_of("/\\", start);
    p /= std::string(rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return p;
    start = end + 1;
  }
}

std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

// The file is read and parsed without the lock, so a slow read of one kind does not hold up
// others. Two threads may both parse the same kind; the later one replaces the map entry and each
// keeps a valid pointer. Failures are not remembered, so the next call reads again.
std::shared_ptr<const Loaded> load(const std::string& kind) {
  auto k = state();
  if (!k) return nullptr;
  {
    std::lock_guard lk(k->loaded_mu);
    if (auto it = k->loaded.find(kind); it != k->loaded.end()) return it->second;
  }
  auto text = base::read_file(k->root / kind / "catalog.json", kMaxCatalogBytes);
  if (!text) return nullptr;
  auto cat = read_catalog(*text);
  if (!cat) return nullptr;
  auto loaded = Loaded::make(std::move(*cat));
  std::lock_guard lk(k->loaded_mu);
  k->loaded[kind] = loaded;
  return loaded;
}

void to_json(nlohmann::ordered_json& j, const KhoLocal& l) {
  j = nlohmann::ordered_json::object();
  j["ready"] = l.ready;
  j["version"] = l.version;
  j["count"] = l.count;
}

std::expected<KhoLocal, std::string> kho_local(const std::string& kind) {
  if (auto c = check_kind(kind); !c) return std::unexpected(c.error());
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto l = load(kind);
  // A missing or unreadable catalogue is no error here: the answer is not ready, with an empty
  // version and count 0.
  if (!l) return KhoLocal{};
  KhoLocal out;
  out.version = l->catalog().version;
  out.count = l->catalog().items.size();
  std::error_code ec;
  // Fonts count as ready with the catalogue alone; other kinds also need active preview packs or
  // an index folder.
  out.ready = kind == "font" || pv::active(kind) || fs::is_directory(idx_dir(k->root, kind), ec);
  return out;
}

// ---------------------------------------------------------------- vrkho

std::string percent_decode(const std::string& path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must be present, so a trailing `%4` stays as it is. Decoding is a single pass:
    // `%2541` gives `%41`, not `A`.
    if (path[i] == '%' && i + 2 < path.size()) {
      int h = base::hex_value(path[i + 1]), l = base::hex_value(path[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return base::utf8_lossy(bytes);
}

std::string mime_of(const std::string& path) {
  // Cutting to the last segment first keeps a dot in a folder name, as in `a.b/c`, from being
  // taken for an extension.
  auto slash = path.rfind('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext = base::ascii_lower(name.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

namespace {
// Compares whole segments, so `a..b` passes while `a/../b` and `a\..\b` do not.
bool has_dotdot(std::string_view p) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = p.find_first_of("/\\", start);
    if (p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}
}  // namespace

std::optional<std::pair<std::vector<unsigned char>, std::string>> serve(const std::string& path) {
  // The page may only read the store's index files: anything that could
  // walk out of them is refused before the path is looked at.
  if (path.find('\0') != std::string::npos || has_dotdot(path)) return std::nullopt;
  auto v = virtual_of(path);
  if (!v) return std::nullopt;
  std::vector<unsigned char> bytes;
  if (auto b = pv::get(v->first, v->second)) {
    bytes.assign((*b)->begin(), (*b)->end());
  } else {
    // Reached only for a path that `virtual_of` accepted, because the path itself is opened here.
    auto r = base::read_file_bytes(path, kMaxFileBytes);
    if (!r) return std::nullopt;
    bytes = std::move(*r);
  }
  return std::make_pair(std::move(bytes), mime_of(path));
}

}  // namespace kho
