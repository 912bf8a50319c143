#include "kho/pv.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <thread>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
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

// The bytes of a pack as they come: a buffer in memory or an open file,
// one piece at a time; an empty piece is the end.
using Source = std::function<std::expected<std::span<const std::uint8_t>, std::string>()>;

Source memory_source(std::span<const std::uint8_t> bytes) {
  return [bytes, pos = std::size_t(0)]() mutable -> std::expected<std::span<const std::uint8_t>, std::string> {
    const std::size_t n = std::min<std::size_t>(bytes.size() - pos, 1u << 16);
    auto piece = bytes.subspan(pos, n);
    pos += n;
    return piece;
  };
}

Source file_source(int fd) {
  auto buf = std::make_shared<std::vector<std::uint8_t>>(1u << 16);
  return [fd, buf]() -> std::expected<std::span<const std::uint8_t>, std::string> {
    for (;;) {
      const ssize_t n = ::read(fd, buf->data(), buf->size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(base::errno_text(errno));
      return std::span<const std::uint8_t>(buf->data(), static_cast<std::size_t>(n));
    }
  };
}

// A pack's bundle body, gunzipped on the way unless it begins with the
// magic, handed out in pieces and never more than `bound` bytes of it: a
// stream that would inflate further is refused as soon as it passes.
class Body {
 public:
  Body(Source src, std::uint64_t bound) : src_(std::move(src)), bound_(bound) {}
  ~Body() {
    if (gz_) inflateEnd(&zs_);
  }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Up to `n` bytes into `dst`; 0 at the end of the body.
  std::expected<std::size_t, std::string> read(std::uint8_t* dst, std::size_t n) {
    if (!started_)
      if (auto s = start(); !s) return std::unexpected(s.error());
    std::size_t got = 0;
    while (got < n && !ended_) {
      if (in_.empty() && !src_end_) {
        auto piece = src_();
        if (!piece) return std::unexpected(piece.error());
        in_ = *piece;
        if (in_.empty()) src_end_ = true;
      }
      std::size_t made = 0;
      if (!gz_) {
        made = std::min(n - got, in_.size());
        if (made) std::memcpy(dst + got, in_.data(), made);
        in_ = in_.subspan(made);
        if (made == 0 && src_end_) ended_ = true;
      } else {
        zs_.next_in = const_cast<Bytef*>(in_.data());
        zs_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_.size(), 1u << 30));
        zs_.next_out = dst + got;
        zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(n - got, 1u << 30));
        const uInt in_before = zs_.avail_in, out_before = zs_.avail_out;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        in_ = in_.subspan(in_before - zs_.avail_in);
        made = out_before - zs_.avail_out;
        if (rc == Z_STREAM_END) {
          ended_ = true;  // what follows the one member is not read
        } else if (rc == Z_BUF_ERROR) {
          if (in_.empty() && src_end_) return std::unexpected(std::string("unexpected end of stream"));
        } else if (rc != Z_OK) {
          return std::unexpected(std::string(zs_.msg ? zs_.msg : zError(rc)));
        }
      }
      total_ += made;
      if (total_ > bound_) return std::unexpected("inflates past " + std::to_string(bound_) + " bytes");
      got += made;
    }
    return got;
  }

  // `n` bytes unless the body ends first: how many there were.
  std::expected<std::size_t, std::string> fill(std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      auto r = read(dst + got, n - got);
      if (!r) return r;
      if (*r == 0) break;
      got += *r;
    }
    return got;
  }

  // How many more bytes the bound lets the body have.
  std::uint64_t room() const { return bound_ - total_; }

 private:
  // The first pieces, up to the four bytes that tell a body as it is (the
  // magic) from a gzip stream, are kept and read again from their start.
  std::expected<void, std::string> start() {
    started_ = true;
    while (head_.size() < 4 && !src_end_) {
      auto piece = src_();
      if (!piece) return std::unexpected(piece.error());
      if (piece->empty()) src_end_ = true;
      head_.insert(head_.end(), piece->begin(), piece->end());
    }
    gz_ = !packsync::has_magic(head_);
    if (gz_ && inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
      gz_ = false;
      return std::unexpected(std::string("inflate init failed"));
    }
    in_ = std::span<const std::uint8_t>(head_);
    return {};
  }

  Source src_;
  std::uint64_t bound_;
  std::uint64_t total_ = 0;
  bool started_ = false, gz_ = false, ended_ = false, src_end_ = false;
  std::vector<std::uint8_t> head_;
  std::span<const std::uint8_t> in_;
  z_stream zs_{};
};

std::uint64_t le_of(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

struct PackRead {
  Files files;                        // the usable records (empty when not kept)
  std::size_t usable = 0;             // how many records passed
  std::vector<std::string> skipped;   // names of the records left out
};

// Reads a pack record by record, never holding its whole body: a record
// whose name fails the relative-path rule (or is not UTF-8) is left out and
// named in the log, the others are kept (`keep`) or only checked. A pack
// that is not a bundle, passes `bound` or holds only records that are left
// out is refused.
std::expected<PackRead, std::string> read_pack_from(Source src, std::uint64_t bound, bool keep,
                                                    const std::string& label) {
  Body body(std::move(src), bound);
  PackRead out;
  auto map = std::make_shared<FileMap>();
  try {
    std::uint8_t head[12];
    auto got = body.fill(head, 4);
    if (!got) return std::unexpected(got.error());
    if (*got < 4 || !packsync::has_magic(std::span<const std::uint8_t>(head, 4)))
      return std::unexpected(std::string("not a bundle"));
    std::vector<std::uint8_t> scratch;
    for (;;) {
      got = body.fill(head, 4);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      if (*got < 4) return std::unexpected(std::string("truncated"));
      const std::uint64_t name_len = le_of(head, 4);
      if (name_len > body.room()) return std::unexpected(std::string("truncated"));
      std::string name;
      // The name grows as its bytes arrive, never to what a length claims.
      for (std::uint64_t left = name_len; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 16));
        const std::size_t at = name.size();
        name.resize(at + n);
        got = body.fill(reinterpret_cast<std::uint8_t*>(name.data() + at), n);
        if (!got) return std::unexpected(got.error());
        if (*got < n) return std::unexpected(std::string("truncated"));
        left -= n;
      }
      got = body.fill(head, 8);
      if (!got) return std::unexpected(got.error());
      if (*got < 8) return std::unexpected(std::string("truncated"));
      const std::uint64_t data_len = le_of(head, 8);
      if (data_len > body.room()) return std::unexpected("inflates past " + std::to_string(bound) + " bytes");
      const bool good = base::valid_utf8(name) && packsync::safe_rel(name);
      Bytes data;
      if (good && keep) data.reserve(static_cast<std::size_t>(data_len));
      for (std::uint64_t left = data_len; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 16));
        std::uint8_t* dst;
        if (good && keep) {
          data.resize(data.size() + n);
          dst = data.data() + data.size() - n;
        } else {
          scratch.resize(n);
          dst = scratch.data();
        }
        got = body.fill(dst, n);
        if (!got) return std::unexpected(got.error());
        if (*got < n) return std::unexpected(std::string("truncated"));
        left -= n;
      }
      if (!good) {
        out.skipped.push_back(base::utf8_lossy(name));
        continue;
      }
      ++out.usable;
      if (keep) (*map)[packsync::listed_rel(name)] = std::make_shared<const Bytes>(std::move(data));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory"));
  }
  for (const auto& name : out.skipped)
    if (!label.empty())
      applog::log("kho_pv " + log_safe(label) + " skipped record \"" + log_safe(name) + "\": not a safe relative path");
  if (out.usable == 0 && !out.skipped.empty()) return std::unexpected(std::string("no usable record"));
  out.files = std::move(map);
  return out;
}

std::expected<PackRead, std::string> read_pack(std::span<const std::uint8_t> bytes, std::uint64_t bound, bool keep,
                                               const std::string& label) {
  return read_pack_from(memory_source(bytes), bound, keep, label);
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
  // Hashed in pieces: a pack is never held whole to be compared.
  auto sha = base::sha256_file(file);
  return sha && *sha == e.sha256;
}

// Whether the entry's pack file is there with the length the entry lists.
bool present(const fs::path& root, const std::string& kind, const PvEntry& e) {
  std::error_code ec;
  auto size = fs::file_size(pack_path(root, kind, e.obj), ec);
  return !ec && (e.size == 0 || size == e.size);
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
  auto read = read_pack(bytes, max_body, true, "");
  if (!read) return std::unexpected(std::string("KHO_BAD"));
  return std::move(read->files);
}

std::uint64_t pack_bound(const Catalog& c, const std::string& group) {
  if (!c.index) return packsync::kMaxInflated;
  std::vector<KFile> listed;
  for (const auto& f : c.index->files)
    if (group_of(packsync::listed_rel(f.path)) == group) listed.push_back(f);
  return inflate_bound(listed);
}

bool active(const std::string& kind) {
  auto k = state();
  if (!k) return false;
  {
    std::lock_guard lk(k->pv_memo_mu);
    if (auto it = k->pv_memo.find(kind); it != k->pv_memo.end()) return it->second;
  }
  // Each group stands for itself: a pack file that is missing or of
  // another length takes out its own group, never the kind's others.
  bool answer = false;
  if (auto l = load(kind))
    for (const auto& [_, e] : entries(l->catalog()))
      if (present(k->root, kind, e)) {
        answer = true;
        break;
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
    // Read from the file as it inflates: only the pack's files stay in
    // memory, never its bytes or its whole body beside them.
    auto fd = base::open_regular(pack_path(k->root, kind, e.obj));
    if (!fd) return std::nullopt;
    struct Close {
      int fd;
      ~Close() { ::close(fd); }
    } close{*fd};
    struct stat st {};
    if (::fstat(*fd, &st) != 0 || std::uint64_t(st.st_size) > (e.size ? e.size : kMaxReplyBytes)) return std::nullopt;
    auto read = read_pack_from(file_source(*fd), pack_bound(l->catalog(), g), true, kind + "/" + g);
    if (!read) {
      applog::log("kho_pv " + kind + "/" + log_safe(g) + " not loaded: " + read.error());
      return std::nullopt;
    }
    std::lock_guard lk(k->pv_groups_mu);
    k->pv_groups[key] = read->files;
    return read->files;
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
  auto k = state();
  if (!k) return false;
  std::size_t there = 0;
  for (const auto& [_, e] : list) there += present(k->root, kind, e);
  return groups(kind).size() == there;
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
  // A pack that is not a readable bundle of usable records takes out its
  // own group only; the kind fails with it when no group is left.
  std::vector<fs::path> refused;
  std::size_t usable = 0;
  for (const auto& [g, e] : list) {
    const fs::path final_path = pack_path(k->root, kind, e.obj);
    if (current(final_path, e, known, g)) {
      ++usable;
      continue;
    }
    nlohmann::json body = {{"token", token}, {"kind", kind}, {"obj", e.obj}};
    auto reply = post_kho(base, "/v3/kho/preview", body, std::chrono::seconds(300), cap_for(e.size));
    std::string failure;
    if (!reply) failure = reply.error();
    else if (packsync::sha256_bytes(std::span<const std::uint8_t>(reply->body)) != e.sha256) failure = "KHO_STALE";
    if (failure.empty()) {
      // Checked as it inflates, within what the index lists for the group;
      // nothing of it is kept but the bytes to write.
      auto checked = read_pack(reply->body, pack_bound(next, g), false, kind + "/" + g);
      if (!checked) {
        applog::log("kho_pv " + kind + "/" + log_safe(g) + " pack " + e.obj + " refused: " + checked.error());
        refused.push_back(final_path);
        continue;
      }
      ++usable;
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
  if (usable == 0) return std::unexpected(std::string("KHO_BAD"));
  // A refused group's file is not the pack its entry lists.
  for (const auto& f : refused) ::unlink(f.c_str());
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
