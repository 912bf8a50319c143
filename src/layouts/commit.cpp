#include "layouts/commit.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "base/process.hpp"
#include "datadir/datadir.hpp"
#include "layouts/layout_file.hpp"

namespace layouts {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxJournalBytes = 1 << 20;
constexpr const char* kPendingFolder = "layout-commits";

// ---------------------------------------------------------------- locks

class Locks {
 public:
  void acquire(const std::string& key) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !busy_.contains(key); });
    busy_.insert(key);
  }
  void release(const std::string& key) {
    {
      std::lock_guard lk(mu_);
      busy_.erase(key);
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> busy_;
};

Locks& locks() {
  static Locks l;
  return l;
}

std::string lock_key(const fs::path& dir, std::string_view id) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(dir, ec);
  if (ec) key = fs::absolute(dir, ec);
  return key.string() + '\0' + std::string(id);
}

// ---------------------------------------------------------------- journal

struct Entry {
  std::string final_name;
  std::string tmp;
  std::string backup;
  bool existed = false;
};

struct Journal {
  std::string id;
  std::string tag;
  std::string json_tmp;
  std::vector<Entry> entries;
  std::vector<std::string> keep;
  std::vector<std::string> drop;
};

json journal_json(const Journal& j) {
  json out = json::object();
  out["id"] = j.id;
  out["tag"] = j.tag;
  out["json_tmp"] = j.json_tmp;
  out["entries"] = json::array();
  for (const Entry& e : j.entries)
    out["entries"].push_back({{"final", e.final_name}, {"tmp", e.tmp}, {"backup", e.backup}, {"existed", e.existed}});
  out["keep"] = j.keep;
  out["drop"] = j.drop;
  return out;
}

// A name the journal may act on: one plain component of this layout.
bool own_name(std::string_view id, const std::string& name) {
  return name.size() > id.size() && name.starts_with(id) && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "." && name != "..";
}

std::optional<Journal> read_journal(const fs::path& dir, std::string_view id) {
  auto text = base::read_file(dir / journal_name(id), kMaxJournalBytes);
  if (!text) return std::nullopt;
  auto j = json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    Journal out;
    out.id = j.at("id").get<std::string>();
    out.tag = j.at("tag").get<std::string>();
    out.json_tmp = j.at("json_tmp").get<std::string>();
    for (const auto& e : j.at("entries"))
      out.entries.push_back({e.at("final").get<std::string>(), e.at("tmp").get<std::string>(),
                             e.at("backup").get<std::string>(), e.at("existed").get<bool>()});
    out.keep = j.at("keep").get<std::vector<std::string>>();
    out.drop = j.at("drop").get<std::vector<std::string>>();
    if (out.id != id || out.tag.size() < 8 || !own_name(id, out.json_tmp)) return std::nullopt;
    for (const Entry& e : out.entries)
      if (!own_name(id, e.final_name) || !own_name(id, e.tmp) || !own_name(id, e.backup)) return std::nullopt;
    for (const auto* list : {&out.keep, &out.drop})
      for (const auto& n : *list)
        if (!own_name(id, n)) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

void sync_dir(const fs::path& dir) { (void)base::sync_parent(dir / "."); }

void step(const FaultHook& fault, const std::string& name) {
  if (fault) (void)fault(name);
}

// Removes what this build wrote under its own names: its temporary files
// and the numbered images carrying its tag.
void remove_own(const fs::path& dir, const Journal& j) {
  std::error_code ec;
  std::vector<fs::path> mine;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.starts_with(j.id) && n.find(j.tag) != std::string::npos) mine.push_back(it->path());
  }
  for (const auto& p : mine) ::unlink(p.c_str());
}

// Puts the previous layout back: each backup over the file it came from,
// each file that did not exist before removed once the new one was moved
// in. The journal goes only then (until it is gone, the layout file's
// temporary says which way recovery runs), and after it this build's own
// files.
void roll_back(const fs::path& dir, const Journal& j) {
  for (auto it = j.entries.rbegin(); it != j.entries.rend(); ++it) {
    const fs::path target = dir / it->final_name, backup = dir / it->backup;
    if (it->existed) {
      if (present(backup)) {
        ::rename(backup.c_str(), target.c_str());
        // A backup that is a second link to the file never replaced stays
        // after that rename: it goes now.
        ::unlink(backup.c_str());
      }
    } else if (!present(dir / it->tmp)) {
      ::unlink(target.c_str());
    }
  }
  sync_dir(dir);
  ::unlink((dir / journal_name(j.id)).c_str());
  sync_dir(dir);
  remove_own(dir, j);
}

// The new layout is in place: the backups and what it no longer uses go.
void roll_forward(const fs::path& dir, const Journal& j, const FaultHook& fault) {
  for (const Entry& e : j.entries) {
    if (!present(dir / e.backup)) continue;
    step(fault, "remove:" + e.backup);
    ::unlink((dir / e.backup).c_str());
  }
  for (const auto& n : j.drop) {
    if (!present(dir / n)) continue;
    step(fault, "remove:" + n);
    ::unlink((dir / n).c_str());
  }
  step(fault, "remove:stale");
  clean_stale(dir, j.id, std::set<std::string>(j.keep.begin(), j.keep.end()));
  sync_dir(dir);
  step(fault, "remove:" + journal_name(j.id));
  ::unlink((dir / journal_name(j.id)).c_str());
  sync_dir(dir);
}

void recover_locked(const fs::path& dir, std::string_view id) {
  auto j = read_journal(dir, id);
  if (!j) {
    // A journal that cannot be read was never completed: it was written
    // through a temporary file, so nothing was replaced after it.
    ::unlink((dir / journal_name(id)).c_str());
    return;
  }
  if (present(dir / j->json_tmp))
    roll_back(dir, *j);
  else
    roll_forward(dir, *j, {});
}

// ---------------------------------------------------------------- pending commits in the data folder

std::optional<fs::path> pending_folder() {
  auto data = datadir::data_dir();
  if (!data) return std::nullopt;
  return *data / kPendingFolder;
}

// Records the build or commit under way, so that start-up finds its folder.
std::optional<fs::path> record_pending(const fs::path& dir, std::string_view id, std::string_view tag) {
  auto folder = pending_folder();
  if (!folder || !base::make_own_dir(*folder)) return std::nullopt;
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  if (ec) return std::nullopt;
  fs::path entry = *folder / (std::string(tag) + ".json");
  json rec = {{"dir", abs.string()}, {"id", id}, {"pid", static_cast<long>(::getpid())}, {"tag", tag}};
  if (!base::write_file(entry, rec.dump())) return std::nullopt;
  return entry;
}

std::optional<fs::path> record_pending(const fs::path& dir, const Journal& j) {
  return record_pending(dir, j.id, j.tag);
}

// After the recovery of a killed build of `id` with `tag`: what it wrote
// before its journal. Its temporary files go; the images carrying its tag
// go too unless the layout file names the tag (the build got past its
// commit point).
void remove_killed_build(const fs::path& dir, const std::string& id, const std::string& tag) {
  auto layout = base::read_file(dir / (id + ".json"), kMaxJournalBytes * 64);
  const bool committed = layout && layout->find(tag) != std::string::npos;
  const std::string tmp = id + "__tmp" + tag;
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (!n.starts_with(id)) continue;
    if (n.starts_with(tmp) || (!committed && n.find("." + tag + ".") != std::string::npos)) gone.push_back(it->path());
  }
  for (const auto& p : gone) ::unlink(p.c_str());
}

bool is_build_tag(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The start-up recovery: readers of layouts wait for its end.
std::mutex g_recovery_mu;
std::condition_variable g_recovery_cv;
bool g_recovering = false;

}  // namespace

std::string journal_name(std::string_view id) { return std::string(id) + "__tmp.commit"; }

std::optional<fs::path> record_build(const fs::path& dir, std::string_view id, std::string_view tag) {
  return record_pending(dir, id, tag);
}

void forget_build(const std::optional<fs::path>& record) {
  if (record) ::unlink(record->c_str());
}

void recovery_started() {
  std::lock_guard lk(g_recovery_mu);
  g_recovering = true;
}

void recovery_finished() {
  {
    std::lock_guard lk(g_recovery_mu);
    g_recovering = false;
  }
  g_recovery_cv.notify_all();
}

void wait_for_recovery() {
  std::unique_lock lk(g_recovery_mu);
  // Bounded: a layout folder on a share that stopped answering must not
  // keep every reader waiting.
  g_recovery_cv.wait_for(lk, std::chrono::seconds(30), [] { return !g_recovering; });
}

LayoutLock::LayoutLock(const fs::path& dir, std::string_view id) : key_(lock_key(dir, id)) { locks().acquire(key_); }
LayoutLock::~LayoutLock() { locks().release(key_); }

std::expected<void, CommitError> commit_layout(const fs::path& dir, const CommitPlan& plan, const FaultHook& fault) {
  auto failed = [&](std::string_view s) -> std::optional<std::string> {
    if (fault) return fault(s);
    return std::nullopt;
  };
  Journal j;
  j.id = plan.id;
  j.tag = plan.tag;
  j.json_tmp = plan.json_tmp;
  j.keep = plan.keep;
  j.drop = plan.drop;
  for (const Replace& r : plan.replaces)
    j.entries.push_back({r.final_name, r.tmp, plan.id + "__tmp" + plan.tag + ".old." + r.final_name,
                         present(dir / r.final_name)});

  if (auto e = failed("journal")) return std::unexpected(CommitError{"", *e});
  const auto pending = record_pending(dir, j);
  auto forget_pending = [&] {
    if (pending) ::unlink(pending->c_str());
  };
  if (auto w = base::write_file(dir / journal_name(j.id), journal_json(j).dump()); !w) {
    forget_pending();
    return std::unexpected(CommitError{"", w.error()});
  }
  std::string file;  // the file of the step under way
  auto undo = [&](std::string text) -> std::expected<void, CommitError> {
    roll_back(dir, j);
    forget_pending();
    return std::unexpected(CommitError{file, std::move(text)});
  };

  // Every file about to be replaced is kept first: a second link where the
  // file system has links, else the file itself moved aside.
  for (const Entry& e : j.entries) {
    if (!e.existed) continue;
    file = e.final_name;
    if (auto f = failed("backup:" + e.final_name)) return undo(*f);
    const fs::path target = dir / e.final_name, backup = dir / e.backup;
    if (::link(target.c_str(), backup.c_str()) != 0) {
      const int err = errno;
      if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS)
        return undo(base::errno_text(err));
      if (::rename(target.c_str(), backup.c_str()) != 0) return undo(base::errno_text(errno));
    }
  }
  sync_dir(dir);
  for (const Entry& e : j.entries) {
    file = e.final_name;
    if (auto f = failed("commit:" + e.final_name)) return undo(*f);
    if (auto r = base::rename_over(dir / e.tmp, dir / e.final_name); !r) return undo(r.error());
  }
  const std::string json_name = plan.id + ".json";
  file = json_name;
  if (auto f = failed("commit:" + json_name)) return undo(*f);
  if (auto r = base::rename_over(dir / j.json_tmp, dir / json_name); !r) return undo(r.error());
  sync_dir(dir);

  // Committed: nothing from here on can undo the build.
  step(fault, "finish");
  roll_forward(dir, j, fault);
  forget_pending();
  return {};
}

void recover_layout(const fs::path& dir, std::string_view id) {
  if (present(dir / journal_name(id))) recover_locked(dir, id);
}

void recover_pending_layouts() {
  auto folder = pending_folder();
  if (!folder) return;
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") entries.push_back(it->path());
  for (const auto& p : entries) {
    auto text = base::read_file(p, kMaxJournalBytes);
    auto rec = text ? json::parse(*text, nullptr, false) : json();
    if (rec.is_object() && rec.contains("dir") && rec["dir"].is_string() && rec.contains("id") &&
        rec["id"].is_string()) {
      const fs::path dir = rec["dir"].get<std::string>();
      const std::string id = rec["id"].get<std::string>();
      const long pid = rec.contains("pid") && rec["pid"].is_number_integer() ? rec["pid"].get<long>() : 0;
      // Another instance still running its commit keeps it.
      if (pid != static_cast<long>(::getpid()) && base::running(pid)) continue;
      const std::string tag = rec.contains("tag") && rec["tag"].is_string() ? rec["tag"].get<std::string>() : "";
      if (dir.is_absolute() && check_id(id)) {
        LayoutLock lock(dir, id);
        recover_layout(dir, id);
        if (is_build_tag(tag)) remove_killed_build(dir, id, tag);
      }
    }
    ::unlink(p.c_str());
  }
  base::sweep_temp_files(*folder);
}

}  // namespace layouts
