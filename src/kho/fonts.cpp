// Store fonts: the font catalogue's name tables for the page, and one font
// file as a data URI.
#include "base/utf8.hpp"
#include "kho/kho.hpp"
#include "resource/files.hpp"

namespace kho {

// The result is null without a font catalogue. `names` and `lookup` are not fields of Catalog, so
// they come from its extra keys, each null when the server sent none.
nlohmann::ordered_json kho_font_catalog() {
  auto l = load("font");
  if (!l) return nullptr;
  const Catalog& c = l->catalog();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = c.version;
  auto extra = [&](const char* key) -> nlohmann::ordered_json {
    auto it = c.extra.find(key);
    return it == c.extra.end() ? nlohmann::ordered_json(nullptr) : it->second;
  };
  out["names"] = extra("names");
  out["lookup"] = extra("lookup");
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& item : c.items) files.push_back({{"id", item.id}});
  out["files"] = std::move(files);
  return out;
}

// A stale download syncs the catalogue and starts over from the lookup, since the item's entry,
// and with it the object name to lock, may have changed. A second stale answer is returned as the
// error.
std::expected<std::string, std::string> kho_font_data(const std::string& file) {
  Files files;
  for (int attempt = 0;; ++attempt) {
    auto l = load("font");
    if (!l) return std::unexpected(std::string("KHO_EMPTY"));
    const KItem* found = l->item(file);
    if (!found) return std::unexpected(std::string("NOT_FOUND"));
    const KItem item = *found;
    auto lock = lock_for(item.obj);
    if (!lock) return std::unexpected(lock.error());
    std::expected<Files, std::string> got;
    {
      // The lock covers both the cache read and the download, so a task that waited here finds the
      // file the first one stored.
      std::lock_guard held(**lock);
      if (auto cached = open_cached("font", item)) got = *cached;
      else got = download("font", item);
    }
    if (got) {
      files = *got;
      break;
    }
    if (got.error() != "KHO_STALE" || attempt > 0) return std::unexpected(got.error());
    if (auto s = sync_kind("font"); !s) return std::unexpected(s.error());
  }
  // Below, begin() is dereferenced when no name matches, which needs at least one entry.
  if (files->empty()) return std::unexpected(std::string("NOT_FOUND"));
  auto it = files->find(file);
  const Buf& bytes = it != files->end() ? it->second : files->begin()->second;
  // The type follows the ending of the requested id with case ignored: "A.OTF" gives font/otf, and
  // any ending but .otf gives font/ttf.
  return resource::data_uri(base::ascii_lower(file).ends_with(".otf") ? "font/otf" : "font/ttf", *bytes);
}

}  // namespace kho
