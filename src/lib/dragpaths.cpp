/*
 * Keeps the paths of the latest drop behind a mutex and, when asked, turns them into path and size
 * entries by looking at the disk at that moment.
 */
#include "lib/dragpaths.hpp"

#include <sys/stat.h>

#include <mutex>

namespace dragpaths {

namespace {

// DROPPED: the paths of the last drop.
std::mutex dropped_mu;
std::vector<std::string> dropped;

}  // namespace

void to_json(nlohmann::ordered_json& j, const DragItem& d) {
  j = nlohmann::ordered_json::object();
  j["path"] = d.path;
  j["size"] = d.size;
}

void set_dropped(std::vector<std::string> paths) {
  std::lock_guard lk(dropped_mu);
  dropped = std::move(paths);
}

std::vector<DragItem> items_of(const std::vector<std::string>& paths) {
  std::vector<DragItem> out;
  for (const auto& p : paths) {
    struct stat st{};
    // An embedded NUL would cut the name short in c_str(), so stat would examine a different path
    // from the one reported.
    if (p.empty() || p.find('\0') != std::string::npos) continue;
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({p, static_cast<std::uint64_t>(st.st_size)});
  }
  return out;
}

std::vector<DragItem> drag_paths() {
  std::vector<std::string> paths;
  {
    // Only the copy is made under the lock; the stat calls run after it is released.
    std::lock_guard lk(dropped_mu);
    paths = dropped;
  }
  return items_of(paths);
}

}  // namespace dragpaths
