#pragma once
// The real paths of the files dropped onto the window. The page's own drop
// event carries no paths in this web view, so the platform layer records
// the file paths of each drop (from the drag's URI list, at the drop itself,
// never while a drag only hovers) and `drag_paths` answers them with their
// sizes, so that the web UI can import dropped photos from where they lie.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dragpaths {

struct DragItem {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const DragItem&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DragItem& d);

// The file paths of the drop that just happened, replacing those of every
// earlier drop (a drop without files leaves none). UI thread.
void set_dropped(std::vector<std::string> paths);

// The regular files among `paths` (links followed), in order, with their
// sizes; everything else (folders, devices, missing files) is skipped.
std::vector<DragItem> items_of(const std::vector<std::string>& paths);

// Body of `drag_paths`: the last drop's regular files as they are now.
// Never fails; with no drop yet the list is empty.
std::vector<DragItem> drag_paths();

}  // namespace dragpaths
