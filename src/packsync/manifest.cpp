// Pack manifests, sync events and the pack folder: reading by the strict
// rules, the current-file test, writing inside the folder and the mirror
// rule that finishes every sync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/fields.hpp"
#include "base/file.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "packsync/packsync.hpp"

namespace packsync {

namespace {

using json = nlohmann::json;

// Not derived from std::exception, so read_manifest needs its own handler for it.
struct DuplicateKey {
  std::string key;
};

// Parses one JSON value, refusing a key given twice in one object.
json parse_strict(std::string_view text) {
  // A stack with one key set per open object, so a key may recur at another depth: {"a":{"a":1}}
  // passes, {"a":1,"a":2} throws.
  std::vector<std::set<std::string>> keys;
  json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
          throw DuplicateKey{parsed.get<std::string>()};
        break;
      default:
        break;
    }
    return true;
  };
  // Malformed text throws here as well; read_manifest turns both kinds of exception into an error
  // string.
  return json::parse(text.begin(), text.end(), cb);
}

const json& object_of(const json& v, const char* record) {
  if (!v.is_object()) throw base::FieldError("invalid type: " + base::describe(v) + ", expected struct " + record);
  return v;
}

std::string text_field(const json& obj, const char* key) { return base::read_field<std::string>(obj, key); }

// Reads an array field by passing each element to one, whose exceptions go straight through. An
// absent field is an error only when required, but a field that is present must be an array in
// either case, so an explicit null is refused.
template <class T, class F>
std::vector<T> list_of(const json& obj, const char* key, bool required, F&& one) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) throw base::FieldError(std::string("missing field `") + key + "`");
    return {};
  }
  if (!it->is_array()) throw base::FieldError("invalid type: " + base::describe(*it) + ", expected a sequence");
  std::vector<T> out;
  out.reserve(it->size());
  for (const auto& e : *it) out.push_back(one(e));
  return out;
}

// Shared reader for both manifest versions. The v2 flag adds the bundle fields and changes the
// record names used in error texts; a v1 manifest leaves bundle and bundles empty. Any throw on
// the way discards the partly filled result.
std::expected<ManifestV2, std::string> read_manifest(std::string_view text, bool v2) {
  try {
    const json doc = parse_strict(text);
    const json& m = object_of(doc, v2 ? "ManifestV2" : "Manifest");
    ManifestV2 out;
    out.kind = text_field(m, "kind");
    out.version = text_field(m, "version");
    out.files = list_of<FileV2>(m, "files", true, [&](const json& e) {
      const json& f = object_of(e, v2 ? "FileV2" : "ManifestFile");
      // The rule's form of the path: the need map, the current-file test,
      // the writer and the mirror rule all see one name for one file.
      FileV2 file{listed_rel(text_field(f, "path")), text_field(f, "sha256"), {}};
      // No value becomes an empty string, so an absent bundle and an empty one look the same to
      // later code.
      if (v2) file.bundle = base::read_field<std::optional<std::string>>(f, "bundle").value_or("");
      return file;
    });
    if (v2) {
      out.bundles = list_of<BundleInfo>(m, "bundles", false, [](const json& e) {
        const json& b = object_of(e, "BundleInfo");
        return BundleInfo{text_field(b, "name"), text_field(b, "sha256")};
      });
    }
    return out;
  } catch (const DuplicateKey& d) {
    return std::unexpected("duplicate field `" + d.key + "`");
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string sys_text(int err) { return base::errno_text(err); }

}  // namespace

std::expected<ManifestV2, std::string> read_manifest_v1(std::string_view text) { return read_manifest(text, false); }
std::expected<ManifestV2, std::string> read_manifest_v2(std::string_view text) { return read_manifest(text, true); }

// The paths must already be in the listed_rel form, because the stage test looks for "/" only. The
// slash in the prefix keeps the match to the folder itself: a name that merely begins with the
// same letters is not refused by it.
bool manifest_paths_safe(const ManifestV2& m) {
  // The stage folder is the sync's own: no listed file lives there.
  const std::string stage = std::string(kStageDir) + "/";
  for (const auto& f : m.files)
    if (!safe_rel(f.path) || f.path == kStageDir || f.path.starts_with(stage)) return false;
  return true;
}

// The ordered JSON type keeps the keys in the order they are assigned here. The last branch takes
// whatever is neither started nor file as SyncDone, so a new event type needs its own branch, or
// std::get throws.
std::string event_json(const SyncEvent& e) {
  nlohmann::ordered_json j;
  if (auto* s = std::get_if<SyncStarted>(&e)) {
    j["kind"] = "started";
    j["total"] = s->total;
    j["version"] = s->version;
  } else if (auto* f = std::get_if<SyncFile>(&e)) {
    j["kind"] = "file";
    j["done"] = f->done;
    j["total"] = f->total;
    j["name"] = f->name;
  } else {
    const auto& d = std::get<SyncDone>(e);
    j["kind"] = "done";
    j["downloaded"] = d.downloaded;
    j["removed"] = d.removed;
    j["kept"] = d.kept;
    j["version"] = d.version;
    j["pack_kind"] = d.pack_kind;
  }
  return j.dump();
}

// ---------------------------------------------------------------- folder

std::expected<fs::path, std::string> pack_dir(std::string_view kind) {
  // With a single plain component the result is always a direct child of the packs folder.
  if (!plain_component(kind)) return std::unexpected(std::string("Loại kho không hợp lệ"));
  auto data = datadir::data_dir();
  if (!data) return std::unexpected(data.error());
  return *data / "packs" / std::string(kind);
}

// Accepts a folder only if rebuilding it from its last name through pack_dir gives the same path.
// The comparison is on normalised text and resolves no links. A trailing slash leaves an empty
// last name, which pack_dir refuses.
std::expected<fs::path, std::string> checked_dest(const std::string& dest) {
  const fs::path d = fs::path(dest).lexically_normal();
  const std::string name = d.filename().string();
  auto own = pack_dir(name);
  if (!own || dest.find('\0') != std::string::npos || d != *own)
    return std::unexpected(std::string("Thư mục kho không hợp lệ (chỉ dùng thư mục packs của ứng dụng)"));
  return *own;
}

std::optional<std::string> sha256_of(const fs::path& file) { return base::sha256_file(file); }

// Opens the folder that holds rel and returns its descriptor, which the caller must close; leaf
// receives the last segment, which is neither opened nor checked. Segments are used as they stand,
// so rel must already satisfy safe_rel: a ".." would climb out. O_NOFOLLOW on each step makes a
// link in place of a folder an error.
std::expected<int, std::string> open_parent_in_pack(const fs::path& dest, const std::string& rel, bool create,
                                                    std::string& leaf) {
  // Walk down from the pack folder one real folder at a time.
  int dir = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The pack folder itself must exist already; create applies only to the folders below it.
  if (dir < 0) return std::unexpected("Tạo thư mục lỗi: " + sys_text(errno));
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    // The extra round at i == rel.size() stores the final segment, so "new/a.png" gives "new" and
    // "a.png", and parts is never empty.
    if (i == rel.size() || rel[i] == '/' || rel[i] == '\\') {
      parts.push_back(rel.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    const char* name = parts[k].c_str();
    // EEXIST is no failure here, because the openat below decides whether the existing entry is a
    // real folder.
    if (create && ::mkdirat(dir, name, 0777) != 0 && errno != EEXIST) {
      const int err = errno;
      ::close(dir);
      return std::unexpected("Tạo thư mục lỗi: " + sys_text(err));
    }
    int next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may overwrite errno. Closing the parent at each step leaves just
    // one descriptor open.
    const int err = errno;
    ::close(dir);
    if (next < 0) return std::unexpected("Tạo thư mục lỗi: " + sys_text(err));
    dir = next;
  }
  leaf = parts.back();
  return dir;
}

// Writes to a temporary name in the target's own folder and renames it over the leaf, so a reader
// sees either the old file or the whole new one. Missing folders are created on the way.
std::expected<void, std::string> write_in_pack(const fs::path& dest, const std::string& rel,
                                               std::span<const std::uint8_t> data) {
  std::string leaf;
  auto opened = open_parent_in_pack(dest, rel, true, leaf);
  if (!opened) return std::unexpected(opened.error());
  const int dir = *opened;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_dir{dir};
  const std::string tmp = base::temp_name(leaf);
  int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("Ghi file lỗi: " + sys_text(errno));
  int err = base::write_fd(fd, data);
  // A staged file must be whole on disk before the commit that moves it in.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // A failing close counts as a failed write, but an earlier error is kept because it is the one
  // worth reporting.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(dir, tmp.c_str(), dir, leaf.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected("Ghi file lỗi: " + sys_text(err));
  }
  return {};
}

// Lists the regular files that the mirror rule would remove, as "/"-separated paths relative to
// dest. Entries of listed must use the same form to match. A walk error ends the loop, so a
// missing folder gives an empty list.
std::vector<std::string> unlisted_files(const fs::path& dest, const std::set<std::string>& listed) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dest, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // symlink_status: a link is never taken for what it points to, and the
    // walk never descends through one.
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
    const fs::path& p = it->path();
    std::string rel = base::utf8_lossy(p.lexically_relative(dest).string());
    for (auto& c : rel)
      if (c == '\\') c = '/';
    if (rel.empty() || rel.starts_with("../")) continue;
    // Both name exemptions hold for the top of the pack only: "sub/manifest.json" and "sub/.x" are
    // reported unless listed, while everything under a top-level dot folder, the stage included,
    // is left alone.
    if (rel == "manifest.json" || rel.front() == '.' || listed.count(rel)) continue;
    out.push_back(rel);
  }
  return out;
}

// The list is complete before the first unlink, so the removals cannot disturb the walk. Emptied
// folders stay.
std::uint64_t prune_unlisted(const fs::path& dest, const std::set<std::string>& listed) {
  const auto gone = unlisted_files(dest, listed);
  for (const auto& rel : gone) ::unlink((dest / rel).c_str());
  return gone.size();
}

// Commits the staged files and announces the result only afterwards, so a done event always stands
// for a version that is in place. On failure no event is sent and the returned counts are
// defaults; the caller must look at error to tell the two apart.
SyncDone finish(const fs::path& dest, const ManifestV2& m, std::string_view manifest_bytes,
                const std::vector<std::string>& staged, std::uint64_t downloaded, std::uint64_t kept,
                const runtime::Channel& on_event, std::string* error) {
  auto removed = commit_pack(dest, m, manifest_bytes, staged);
  if (!removed) {
    if (error) *error = removed.error();
    return SyncDone{};
  }
  SyncDone done{downloaded, *removed, kept, m.version, m.kind};
  on_event.send_raw(event_json(done));
  return done;
}

}  // namespace packsync
