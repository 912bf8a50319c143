// Bringing store items into the disk cache before the page needs their
// full files: four at a time, a progress record per finished item, and no
// further request once the server proved unreachable.
#include <future>
#include <set>

#include "kho/kho.hpp"

namespace kho {

void to_json(nlohmann::ordered_json& j, const KhoFail& f) {
  j = nlohmann::ordered_json::object();
  j["id"] = f.id;
  j["error"] = f.error;
}

// The cheap answers come first: a cache file of the right size, the files in memory, or a legacy
// file for each listed file. Only then is the item's lock taken and the package downloaded.
std::expected<void, std::string> prefetch_item(const std::string& kind, const KItem& item) {
  if (has_cache(kind, item)) return {};
  if (ram_get(item.obj)) return {};
  // The check for an empty list is needed because all_of is true for no elements, and an item
  // without listed files would count as present.
  if (!item.files.empty() &&
      std::all_of(item.files.begin(), item.files.end(), [&](const KFile& f) { return legacy_file(kind, f).has_value(); }))
    return {};
  auto lock = lock_for(item.obj);
  if (!lock) return std::unexpected(lock.error());
  std::lock_guard held(**lock);
  // Another task may have fetched the item while this one waited for the lock; asking again avoids
  // a second download.
  if (has_cache(kind, item)) return {};
  auto got = download(kind, item);
  if (!got) return std::unexpected(got.error());
  return {};
}

namespace {

// A stale answer means the catalogue and the server disagree, so the catalogue is synced and the
// item tried once more with its new entry. If the sync fails or the id is gone, the first error is
// returned.
std::expected<void, std::string> ensure_one(const std::string& kind, const std::string& id, const KItem& item) {
  auto r = prefetch_item(kind, item);
  if (r || r.error() != "KHO_STALE") return r;
  auto synced = sync_kind(kind);
  if (!synced) return r;
  const KItem* fresh = synced->loaded->item(id);
  if (!fresh) return r;
  return prefetch_item(kind, *fresh);
}

nlohmann::json progress(std::uint64_t done, std::uint64_t total) { return {{"done", done}, {"total", total}}; }

}  // namespace

// Ids the catalogue does not list are dropped without a failure and do not count in the total.
// Without a catalogue the only record is 0 of 0 and the result is empty.
std::expected<std::vector<KhoFail>, std::string> kho_ensure(const std::string& kind,
                                                            const std::vector<std::string>& ids,
                                                            const runtime::Channel& on_event) {
  if (auto c = check_kind(kind); !c) return std::unexpected(c.error());
  std::vector<std::pair<std::string, KItem>> work;
  if (auto l = load(kind)) {
    std::set<std::string> seen;
    for (const auto& id : ids) {
      if (!seen.insert(id).second) continue;
      if (const KItem* item = l->item(id)) work.emplace_back(id, *item);
    }
  }
  const std::uint64_t total = work.size();
  on_event.send(progress(0, total));
  std::vector<KhoFail> fails;
  std::uint64_t done = 0;
  bool offline = false;
  // Ten items run as groups of 4, 4 and 2. If the first group meets OFFLINE, its four results are
  // still collected one by one, then progress jumps from 4 to 8 to 10.
  for (std::size_t at = 0; at < work.size(); at += 4) {
    const std::size_t end = std::min(work.size(), at + 4);
    if (offline) {
      for (std::size_t i = at; i < end; ++i) fails.push_back({work[i].first, "OFFLINE"});
      done += end - at;
      on_event.send(progress(done, total));
      continue;
    }
    // The items' downloads block on the network: they run on the blocking
    // workers, so that waiting here never holds up the tasks it waits for.
    std::vector<std::future<std::expected<void, std::string>>> tasks;
    for (std::size_t i = at; i < end; ++i) {
      auto p = std::make_shared<std::promise<std::expected<void, std::string>>>();
      tasks.push_back(p->get_future());
      // The task owns copies of its item and a share of the promise, so it can finish after this
      // function has returned early.
      runtime::spawn_blocking([p, kind, id = work[i].first, item = work[i].second] {
        try {
          p->set_value(ensure_one(kind, id, item));
        } catch (...) {
          // Handing the exception to the future lets the waiting side below report it instead of
          // losing it in the worker.
          p->set_exception(std::current_exception());
        }
      });
    }
    std::optional<std::string> broken;
    // Results are awaited in list order, so failures keep the order of `ids` whichever download
    // ends first.
    for (std::size_t i = at; i < end; ++i) {
      try {
        auto r = tasks[i - at].get();
        if (!r) {
          fails.push_back({work[i].first, r.error()});
          if (r.error() == "OFFLINE") offline = true;
        }
      } catch (const std::exception& e) {
        broken = std::string("task failed: ") + e.what();
      } catch (...) {
        broken = std::string("task failed");
      }
      if (broken) return std::unexpected(*broken);
      ++done;
      on_event.send(progress(done, total));
    }
  }
  return fails;
}

}  // namespace kho
