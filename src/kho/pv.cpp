#include "kho/pv.hpp"

#include <unistd.h>

#include <set>
#include <thread>

#include "base/file.hpp"
#include "kho/kho.hpp"

namespace kho::pv {

namespace {

using oj = nlohmann::ordered_json;

bool hex24(std::string_view s) {
  if (s.size() != 24) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<PvEntry> entry_of(const oj& v) {
  if (!v.is_object()) return std::nullopt;
  auto obj = v.find("obj");
  auto sha = v.find("sha256");
  if (obj == v.end() || !obj->is_string() || sha == v.end() || !sha->is_string()) return std::nullopt;
  PvEntry e;
  e.obj = obj->get<std::string>();
  e.sha256 = sha->get<std::string>();
  if (auto size = v.find("size"); size != v.end()) {
    if (!size->is_number_unsigned()) return std::nullopt;
    e.size = size->get<std::uint64_t>();
  }
  // The object name is also the pack's file name.
  if (!hex24(e.obj)) return std::nullopt;
  return e;
}

const oj* section(const Catalog& c) {
  auto two = c.extra.find("previews2");
  if (two != c.extra.end() && two->second.is_object() && !two->second.empty()) return &two->second;
  auto one = c.extra.find("previews");
  if (one != c.extra.end() && one->second.is_object()) return &one->second;
  return nullptr;
}

std::string group_of(const std::string& rel) {
  auto slash = rel.find('/');
  return slash == std::string::npos ? "_" : rel.substr(0, slash);
}

void unlink_all(const std::vector<std::pair<fs::path, fs::path>>& staged) {
  for (const auto& [s, _] : staged) ::unlink(s.c_str());
}

// Whether the pack file of an entry is the one the entry lists.
bool current(const fs::path& file, const PvEntry& e, const std::map<std::string, std::string>& known,
             const std::string& group) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || (e.size != 0 && size != e.size)) return false;
  if (auto it = known.find(group); it != known.end() && it->second == e.sha256) return true;
  auto bytes = base::read_file_bytes(file, kMaxReplyBytes);
  return bytes && packsync::sha256_bytes(std::span<const std::uint8_t>(*bytes)) == e.sha256;
}

}  // namespace

std::vector<std::pair<std::string, PvEntry>> entries(const Catalog& c) {
  std::vector<std::pair<std::string, PvEntry>> out;
  const oj* s = section(c);
  if (!s) return out;
  std::map<std::string, PvEntry> sorted;
  for (auto it = s->begin(); it != s->end(); ++it)
    if (auto e = entry_of(it.value())) sorted[it.key()] = std::move(*e);
  out.assign(sorted.begin(), sorted.end());
  return out;
}

fs::path pack_path(const fs::path& root, const std::string& kind, const std::string& obj) {
  return root / kind / "p" / (obj + ".vrp");
}

std::expected<Files, std::string> open_pack(std::span<const std::uint8_t> bytes, std::uint64_t max_body) {
  auto records = packsync::has_magic(bytes) ? packsync::parse_bundle(bytes) : packsync::read_bundle(bytes, max_body);
  if (!records) return std::unexpected(std::string("KHO_BAD"));
  auto out = std::make_shared<FileMap>();
  for (auto& r : *records) {
    if (!packsync::safe_rel(r.name)) return std::unexpected(std::string("KHO_BAD"));
    (*out)[packsync::listed_rel(r.name)] = std::make_shared<const Bytes>(std::move(r.data));
  }
  return Files(std::move(out));
}

bool active(const std::string& kind) {
  auto k = state();
  if (!k) return false;
  {
    std::lock_guard lk(k->pv_memo_mu);
    if (auto it = k->pv_memo.find(kind); it != k->pv_memo.end()) return it->second;
  }
  bool answer = false;
  if (auto l = load(kind)) {
    auto list = entries(l->catalog());
    answer = !list.empty();
    for (const auto& [_, e] : list) {
      std::error_code ec;
      auto size = fs::file_size(pack_path(k->root, kind, e.obj), ec);
      if (ec || (e.size != 0 && size != e.size)) {
        answer = false;
        break;
      }
    }
  }
  std::lock_guard lk(k->pv_memo_mu);
  k->pv_memo[kind] = answer;
  return answer;
}

std::optional<Files> group(const std::string& kind, const std::string& name) {
  auto k = state();
  if (!k) return std::nullopt;
  const std::string key = kind + "/" + name;
  {
    std::lock_guard lk(k->pv_groups_mu);
    if (auto it = k->pv_groups.find(key); it != k->pv_groups.end()) return it->second;
  }
  std::lock_guard load_lock(k->pv_load_mu);
  {
    std::lock_guard lk(k->pv_groups_mu);
    if (auto it = k->pv_groups.find(key); it != k->pv_groups.end()) return it->second;
  }
  auto l = load(kind);
  if (!l) return std::nullopt;
  for (const auto& [g, e] : entries(l->catalog())) {
    if (g != name) continue;
    auto bytes = base::read_file_bytes(pack_path(k->root, kind, e.obj), e.size ? e.size : kMaxReplyBytes);
    if (!bytes) return std::nullopt;
    auto files = open_pack(*bytes, packsync::kMaxInflated);
    if (!files) return std::nullopt;
    std::lock_guard lk(k->pv_groups_mu);
    k->pv_groups[key] = *files;
    return *files;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, Files>> groups(const std::string& kind) {
  std::vector<std::pair<std::string, Files>> out;
  auto l = load(kind);
  if (!l) return out;
  for (const auto& [g, _] : entries(l->catalog()))
    if (auto f = group(kind, g)) out.emplace_back(g, *f);
  return out;
}

bool all_open(const std::string& kind) {
  auto l = load(kind);
  if (!l) return false;
  auto list = entries(l->catalog());
  if (list.empty() || !active(kind)) return false;
  return groups(kind).size() == list.size();
}

std::optional<Buf> get(const std::string& kind, const std::string& rel) {
  if (!active(kind)) return std::nullopt;
  auto g = group(kind, group_of(rel));
  if (!g) return std::nullopt;
  auto it = (*g)->find(rel);
  if (it == (*g)->end()) return std::nullopt;
  return it->second;
}

void invalidate(const std::string& kind) {
  auto k = state();
  if (!k) return;
  {
    std::lock_guard lk(k->pv_memo_mu);
    k->pv_memo.erase(kind);
  }
  const std::string prefix = kind + "/";
  std::vector<Files> dropped;  // released after the lock
  std::lock_guard lk(k->pv_groups_mu);
  for (auto it = k->pv_groups.begin(); it != k->pv_groups.end();) {
    if (it->first.starts_with(prefix)) {
      dropped.push_back(std::move(it->second));
      it = k->pv_groups.erase(it);
    } else {
      ++it;
    }
  }
}

void reset(const std::string& kind) { invalidate(kind); }

std::expected<void, std::string> sync(const std::string& kind, const std::string& base, const std::string& token,
                                      const Catalog* previous, const Catalog& next) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto list = entries(next);
  if (list.empty()) return std::unexpected(std::string("NO_PREVIEWS"));
  std::map<std::string, std::string> known;
  if (previous)
    for (const auto& [g, e] : entries(*previous)) known[g] = e.sha256;

  std::vector<std::pair<fs::path, fs::path>> staged;
  for (const auto& [g, e] : list) {
    const fs::path final_path = pack_path(k->root, kind, e.obj);
    if (current(final_path, e, known, g)) continue;
    nlohmann::json body = {{"token", token}, {"kind", kind}, {"obj", e.obj}};
    auto reply = post_kho(base, "/v3/kho/preview", body, std::chrono::seconds(300), cap_for(e.size));
    std::string failure;
    if (!reply) failure = reply.error();
    else if (packsync::sha256_bytes(std::span<const std::uint8_t>(reply->body)) != e.sha256) failure = "KHO_STALE";
    else if (!open_pack(reply->body, packsync::kMaxInflated)) failure = "KHO_BAD";
    if (failure.empty()) {
      // Staged as a temporary file of the writers' one pattern beside the
      // pack: a crash leaves nothing the next sweep does not know.
      const fs::path staged_path = base::temp_path(final_path);
      const base::Bytes pieces[] = {base::Bytes(reply->body)};
      if (auto d = make_store_dirs(final_path.parent_path()); !d) failure = d.error();
      else if (int e = base::create_file(staged_path, pieces); e != 0) failure = "KHO_DISK: " + base::errno_text(e);
      else staged.emplace_back(staged_path, final_path);
    }
    if (!failure.empty()) {
      unlink_all(staged);
      return std::unexpected(failure);
    }
  }
  for (const auto& [s, f] : staged) {
    if (::rename(s.c_str(), f.c_str()) != 0) {
      std::string err = "KHO_DISK: " + base::errno_text(errno);
      unlink_all(staged);
      return std::unexpected(err);
    }
  }
  // Clean the folder: what no entry lists goes, except the files a sync
  // still running (of this kind, in this or another instance) stages.
  std::set<std::string> wanted;
  for (const auto& [_, e] : list) wanted.insert(e.obj + ".vrp");
  const fs::path dir = k->root / kind / "p";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (wanted.contains(name)) continue;
    if (base::temp_owner(name) && !base::crash_leftover(it->path())) continue;
    std::error_code e2;
    if (it->symlink_status(e2).type() == fs::file_type::directory) continue;
    ::unlink(it->path().c_str());
  }
  return {};
}

void warm() {
  std::thread([] {
    for (const char* kind : kIndexKinds)
      if (state() && active(kind)) groups(kind);
  }).detach();
}

}  // namespace kho::pv
