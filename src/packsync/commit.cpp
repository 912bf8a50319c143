// The crash-safe end of a pack sync: the stage, the journal, the commit
// with the manifest last, and the recovery of a killed commit.
//
// Stage layout inside the pack folder (a dot name: the mirror rule never
// lists it and readers never look there):
//   .velmar-sync/new/<path>     the verified files of the new version
//   .velmar-sync/manifest.json  the new manifest, until the commit point
//   .velmar-sync/old/<path>     backups of the files being replaced
//   .velmar-sync/journal.json   what the commit replaces and removes
// The rename of the staged manifest over manifest.json is the commit
// point: while the staged manifest exists recovery puts the backups back,
// once it is gone recovery only removes what the new version no longer
// lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/file.hpp"
#include "base/process.hpp"
#include "datadir/datadir.hpp"
#include "packsync/packsync.hpp"

namespace packsync {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxJournalBytes = 64u << 20;

const std::string kStage = kStageDir;
const std::string kNew = kStage + "/new/";
const std::string kOld = kStage + "/old/";
const std::string kStagedManifest = kStage + "/manifest.json";
const std::string kJournal = kStage + "/journal.json";

std::mutex hook_mu;
StepHook step_hook;

void step(const std::string& name) {
  StepHook h;
  {
    std::lock_guard lk(hook_mu);
    h = step_hook;
  }
  if (h) h(name);
}

// ---------------------------------------------------------------- locks

struct Locks {
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> busy;
};

Locks& locks() {
  static Locks l;
  return l;
}

// ---------------------------------------------------------------- files

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

void sync_dir(const fs::path& dir) { (void)base::sync_parent(dir / "."); }

// Renames dest/from over dest/to, both reached through real folders only.
int move_in_pack(const fs::path& dest, const std::string& from, const std::string& to, bool create) {
  std::string from_leaf, to_leaf;
  auto a = open_parent_in_pack(dest, from, false, from_leaf);
  if (!a) return ENOENT;
  auto b = open_parent_in_pack(dest, to, create, to_leaf);
  if (!b) {
    ::close(*a);
    return ENOTDIR;
  }
  int err = ::renameat(*a, from_leaf.c_str(), *b, to_leaf.c_str()) == 0 ? 0 : errno;
  if (err == 0) ::fsync(*b);
  ::close(*a);
  ::close(*b);
  return err;
}

// A second link of dest/from at dest/to (the file itself moved there where
// the file system has no links).
int keep_in_pack(const fs::path& dest, const std::string& from, const std::string& to) {
  std::string from_leaf, to_leaf;
  auto a = open_parent_in_pack(dest, from, false, from_leaf);
  if (!a) return ENOENT;
  auto b = open_parent_in_pack(dest, to, true, to_leaf);
  if (!b) {
    ::close(*a);
    return ENOTDIR;
  }
  ::unlinkat(*b, to_leaf.c_str(), 0);
  int err = ::linkat(*a, from_leaf.c_str(), *b, to_leaf.c_str(), 0) == 0 ? 0 : errno;
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS || err == EXDEV)
    err = ::renameat(*a, from_leaf.c_str(), *b, to_leaf.c_str()) == 0 ? 0 : errno;
  ::close(*a);
  ::close(*b);
  return err;
}

void unlink_in_pack(const fs::path& dest, const std::string& rel) {
  std::string leaf;
  auto d = open_parent_in_pack(dest, rel, false, leaf);
  if (!d) return;
  struct stat st {};
  // Only regular files and links go; a folder is never removed this way.
  if (::fstatat(*d, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
    ::unlinkat(*d, leaf.c_str(), 0);
  ::close(*d);
}

// Removes the stage folder's backups and journal, never through a link.
void remove_tree(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(dir.c_str());
    return;
  }
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  for (const auto& c : children) remove_tree(c);
  ::rmdir(dir.c_str());
}

// ---------------------------------------------------------------- journal

struct Journal {
  long pid = 0;
  std::vector<std::string> replace;
  std::vector<std::string> drop;
};

bool own_rel(const std::string& rel) { return safe_rel(rel) && !rel.starts_with('.'); }

std::optional<Journal> read_journal(const fs::path& dest) {
  auto text = base::read_file(dest / kJournal, kMaxJournalBytes);
  if (!text) return std::nullopt;
  auto j = json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    Journal out;
    out.pid = j.at("pid").get<long>();
    out.replace = j.at("replace").get<std::vector<std::string>>();
    out.drop = j.at("drop").get<std::vector<std::string>>();
    for (const auto* list : {&out.replace, &out.drop})
      for (const auto& r : *list)
        if (!own_rel(r)) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Puts the previous version back: each file moved in goes back to the
// stage (so a later sync need not fetch it again), each backup over the
// file it came from. The journal goes last.
void roll_back(const fs::path& dest, const Journal& j) {
  for (auto it = j.replace.rbegin(); it != j.replace.rend(); ++it) {
    const std::string& rel = *it;
    if (!present(dest / (kNew + rel)) && present(dest / rel)) move_in_pack(dest, rel, kNew + rel, true);
    if (present(dest / (kOld + rel))) {
      move_in_pack(dest, kOld + rel, rel, false);
      // A backup that is a second link of the file never replaced stays
      // after that rename: it goes now.
      unlink_in_pack(dest, kOld + rel);
    }
  }
  sync_dir(dest);
  ::unlink((dest / kJournal).c_str());
  ::unlink((dest / kStagedManifest).c_str());
  remove_tree(dest / (kStage + "/old"));
  sync_dir(dest / kStage);
}

// The new version is in place: what it no longer lists, the backups and
// the stage go.
void roll_forward(const fs::path& dest, const Journal& j) {
  step("finish");
  for (const auto& rel : j.drop) {
    if (!present(dest / rel)) continue;
    step("remove:" + rel);
    unlink_in_pack(dest, rel);
  }
  sync_dir(dest);
  step("remove:journal");
  ::unlink((dest / kJournal).c_str());
  remove_tree(dest / kStage);
  sync_dir(dest);
}

void recover_locked(const fs::path& dest) {
  if (!present(dest / kJournal)) return;
  auto j = read_journal(dest);
  if (!j) {
    // A journal that cannot be read was never completed: it is written
    // through a temporary file, so nothing was moved after it.
    ::unlink((dest / kJournal).c_str());
    ::unlink((dest / kStagedManifest).c_str());
    return;
  }
  // Another instance still running its commit keeps it.
  if (j->pid != static_cast<long>(::getpid()) && base::running(j->pid)) return;
  if (present(dest / kStagedManifest))
    roll_back(dest, *j);
  else
    roll_forward(dest, *j);
}

}  // namespace

void set_step_hook_for_tests(StepHook hook) {
  std::lock_guard lk(hook_mu);
  step_hook = std::move(hook);
}

PackLock::PackLock(const fs::path& dest) : key_(fs::path(dest).lexically_normal().string()) {
  auto& l = locks();
  std::unique_lock lk(l.mu);
  l.cv.wait(lk, [&] { return !l.busy.contains(key_); });
  l.busy.insert(key_);
}

PackLock::~PackLock() {
  auto& l = locks();
  {
    std::lock_guard lk(l.mu);
    l.busy.erase(key_);
  }
  l.cv.notify_all();
}

std::expected<void, std::string> stage_file(const fs::path& dest, const std::string& rel,
                                            std::span<const std::uint8_t> data) {
  step("stage:" + rel);
  return write_in_pack(dest, kNew + rel, data);
}

bool staged_current(const fs::path& dest, const std::string& rel, const std::string& sha256) {
  std::string leaf;
  auto d = open_parent_in_pack(dest, kNew + rel, false, leaf);
  if (!d) return false;
  ::close(*d);
  auto have = sha256_of(dest / (kNew + rel));
  return have && *have == sha256;
}

std::expected<std::uint64_t, std::string> commit_pack(const fs::path& dest, const ManifestV2& m,
                                                      std::string_view manifest_bytes,
                                                      const std::vector<std::string>& staged) {
  // Every folder the new files go into is made (and checked to be a real
  // folder) before anything is replaced: a refusal leaves the old version.
  for (const auto& rel : staged) {
    std::string leaf;
    auto d = open_parent_in_pack(dest, rel, true, leaf);
    if (!d) return std::unexpected(d.error());
    ::close(*d);
  }
  step("stage:manifest.json");
  if (auto w = write_in_pack(dest, kStagedManifest,
                             std::span(reinterpret_cast<const std::uint8_t*>(manifest_bytes.data()), manifest_bytes.size()));
      !w)
    return std::unexpected(w.error());

  std::set<std::string> listed;
  for (const auto& f : m.files) listed.insert(f.path);
  Journal j;
  j.pid = static_cast<long>(::getpid());
  j.replace = staged;
  j.drop = unlisted_files(dest, listed);
  step("journal");
  {
    json out = {{"pid", j.pid}, {"replace", j.replace}, {"drop", j.drop}};
    if (auto w = base::write_file(dest / kJournal, std::string_view(out.dump())); !w) {
      ::unlink((dest / kStagedManifest).c_str());
      return std::unexpected("Ghi file lỗi: " + w.error());
    }
  }
  auto undo = [&](int err) -> std::expected<std::uint64_t, std::string> {
    roll_back(dest, j);
    return std::unexpected("Ghi file lỗi: " + base::errno_text(err));
  };
  for (const auto& rel : j.replace) {
    if (!present(dest / rel)) continue;
    step("backup:" + rel);
    if (int e = keep_in_pack(dest, rel, kOld + rel); e != 0) return undo(e);
  }
  sync_dir(dest);
  for (const auto& rel : j.replace) {
    step("commit:" + rel);
    if (int e = move_in_pack(dest, kNew + rel, rel, true); e != 0) return undo(e);
  }
  step("commit:manifest.json");
  if (int e = move_in_pack(dest, kStagedManifest, "manifest.json", false); e != 0) return undo(e);
  sync_dir(dest);
  // Committed: from here on nothing undoes the sync.
  roll_forward(dest, j);
  return j.drop.size();
}

void recover_pack(const fs::path& dest) { recover_locked(dest); }

void recover_packs() {
  auto data = datadir::data_dir();
  if (!data) return;
  std::error_code ec;
  std::vector<fs::path> dirs;
  for (fs::directory_iterator it(*data / "packs", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->symlink_status(e2).type() == fs::file_type::directory) dirs.push_back(it->path());
  }
  for (const auto& d : dirs) {
    PackLock lock(d);
    recover_locked(d);
  }
}

}  // namespace packsync
