// The store's items of one kind as library rows, from the kind's index (its
// preview packs or its index folder) and its loaded catalogue, without any
// download. Every path in a row is a store virtual path.
#include <vips/vips.h>

#include <algorithm>
#include <cctype>

#include "base/utf8.hpp"
#include "kho/kho.hpp"
#include "kho/pv.hpp"
#include "preview/vips.hpp"
#include "resource/records.hpp"

namespace kho {

namespace {

using typos::FileTest;

// The index path of a relative path, as text.
std::optional<std::string> index_path(const fs::path& idx, std::string_view rel) {
  auto p = join_rel(idx, rel);
  if (!p) return std::nullopt;
  return path_text(*p);
}

// These four tests tell the typo code which files count as present. `pack_test` accepts only what
// the preview packs hold; the combined ones also accept files on disk. The paths given to the
// store tests must be store virtual paths.
bool pack_test(const fs::path& p) {
  auto v = virtual_of(p.native());
  return v && pv::get(v->first, v->second).has_value();
}
bool store_test(const fs::path& p) { return virtual_has(p.native()); }
bool disk_or_store(const fs::path& p) { return typos::is_file(p) || store_test(p); }
bool pack_or_disk(const fs::path& p) { return pack_test(p) || typos::is_file(p); }

template <class Row>
void by_pack_order(std::vector<Row>& rows) {
  // A stable sort, so rows that `pack_order` calls equal keep the order they were found in.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return layouts::pack_order(a.added, a.id, b.added, b.id) < 0;
  });
}

// Width over height from an image's header; nothing when it cannot be read.
std::optional<double> ratio_of_image(VipsImage* im) {
  if (!im) {
    // libvips collects messages in a shared error buffer; clearing it keeps this expected failure
    // out of a later, unrelated report.
    vips_error_clear();
    return std::nullopt;
  }
  const int w = vips_image_get_width(im), h = vips_image_get_height(im);
  // This function owns the reference it is given, so the size is read before it is released and
  // callers must not use the image again.
  g_object_unref(im);
  if (h <= 0 || w <= 0) return std::nullopt;
  return double(w) / double(h);
}

std::optional<double> ratio_of_bytes(const Bytes& b) {
  if (b.empty() || !preview::ensure_vips()) return std::nullopt;
  // libvips reads from the caller's buffer without copying it. That holds here because the image
  // is released before `b` can go away.
  return ratio_of_image(vips_image_new_from_buffer(b.data(), b.size(), "", nullptr));
}

std::optional<double> ratio_of_file(const fs::path& p) {
  if (!preview::ensure_vips()) return std::nullopt;
  return ratio_of_image(vips_image_new_from_file(p.c_str(), nullptr));
}

// What a listing needs before it builds rows. Holding both pointers keeps the state and the
// catalogue alive for the whole scan, even if another thread replaces them.
struct Start {
  std::shared_ptr<Kho> k;
  std::shared_ptr<const Loaded> loaded;
  fs::path idx;
};

// Tells the two empty cases apart: no store at all gives "KHO_UNAVAILABLE", a store without a
// readable catalogue for the kind gives "KHO_EMPTY".
std::expected<Start, std::string> start(const std::string& kind) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto l = load(kind);
  if (!l) return std::unexpected(std::string("KHO_EMPTY"));
  return Start{k, l, idx_dir(k->root, kind)};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const KhoDesign& d) {
  j = nlohmann::ordered_json::object();
  j["id"] = d.id;
  j["category"] = d.category;
  j["name"] = d.name;
  j["path"] = d.path;
  j["thumbPath"] = resource::or_null(d.thumb_path);
  j["added"] = resource::or_null(d.added);
}

// Builds a row from each layout JSON in the packs. For `A/b/x.json` the category is `A/b`, the
// name `x` and the id `A/b/x`, the form in which the caller looks the item up in the catalogue.
std::vector<layouts::LibraryItem> scan_layouts_pv(const fs::path& idx) {
  // Order is preference: the first suffix found wins.
  static constexpr std::string_view kThumbs[] = {".thumb.jpg", ".thumb.png", ".preview.jpg"};
  std::vector<layouts::LibraryItem> rows;
  for (const auto& [group, files] : pv::groups("layout")) {
    if (group == "_") continue;
    for (const auto& [rel, bytes] : *files) {
      auto slash = rel.rfind('/');
      // A file at the top level has no folder to serve as its category, so it gives no row.
      if (slash == std::string::npos) continue;
      std::string_view name = std::string_view(rel).substr(slash + 1);
      if (!name.ends_with(".json")) continue;
      std::string stem(name.substr(0, name.size() - 5));
      const std::string lower = base::ascii_lower(stem);
      if (lower == "manifest" || lower == "index") continue;
      const std::string dir = rel.substr(0, slash);
      auto json_path = index_path(idx, rel);
      if (!json_path) continue;
      auto meta = layouts::meta_of(base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
      layouts::LibraryItem r;
      for (auto suffix : kThumbs) {
        const std::string t = dir + "/" + stem + std::string(suffix);
        // Only the same group is searched, so a thumbnail has to be packed in the group of its
        // layout.
        if (files->contains(t)) {
          r.thumb_path = index_path(idx, t);
          break;
        }
      }
      r.id = dir + "/" + stem;
      r.category = dir;
      r.name = stem;
      r.json_path = *json_path;
      r.slot_count = meta.slots;
      r.added = meta.added;
      r.ratio_wh = meta.ratio;
      rows.push_back(std::move(r));
    }
  }
  // Rows arrive group by group, so the order across groups is only set here.
  by_pack_order(rows);
  return rows;
}

std::expected<std::vector<layouts::LibraryItem>, std::string> kho_scan_layouts() {
  auto s = start("layout");
  if (!s) return std::unexpected(s.error());
  std::vector<layouts::LibraryItem> rows;
  if (pv::active("layout")) {
    rows = scan_layouts_pv(s->idx);
  } else {
    auto scanned = layouts::scan_layout_library(path_text(s->idx));
    if (!scanned) return std::unexpected(scanned.error());
    rows = std::move(*scanned);
  }
  // The index may hold items the catalogue does not list. Dropping them first is also what allows
  // the unchecked dereference of `item(r.id)` in the loop below.
  std::erase_if(rows, [&](const layouts::LibraryItem& r) { return !s->loaded->item(r.id); });
  for (auto& r : rows) {
    const KItem& k = *s->loaded->item(r.id);
    auto companion = [&](const char* suffix) -> std::optional<std::string> {
      const std::string rel = k.cat + "/" + k.id + suffix;
      // The catalogue's file list decides, not the disk, so the path can be set before the file
      // has been fetched. Item `x` in category `A` gets a background only if `A/x.bg.jpg` is
      // listed.
      bool listed = std::any_of(k.files.begin(), k.files.end(), [&](const KFile& f) { return f.path == rel; });
      return listed ? index_path(s->idx, rel) : std::nullopt;
    };
    r.bg_path = companion(".bg.jpg");
    r.fg_path = companion(".fg.png");
    // A date found in the layout itself wins over the catalogue's.
    if (!r.added) r.added = k.added;
    r.source_path.reset();
  }
  return rows;
}

std::expected<std::vector<typos::TypoItem>, std::string> kho_scan_typos() {
  auto s = start("typo");
  if (!s) return std::unexpected(s.error());
  std::vector<typos::TypoItem> rows;
  if (pv::active("typo")) {
    for (const auto& [group, files] : pv::groups("typo")) {
      // A group is expected to carry its rows in its own `typos.json`: group `A` needs
      // `A/typos.json`, and a group without it is skipped.
      auto it = files->find(group + "/typos.json");
      auto folder = join_rel(s->idx, group);
      if (it == files->end() || !folder) continue;
      std::string_view text(reinterpret_cast<const char*>(it->second->data()), it->second->size());
      typos::typo_items(group, *folder, base::utf8_lossy(text), pack_test, store_test, rows);
    }
    by_pack_order(rows);
  } else {
    auto scanned = typos::scan_typos_in(s->idx, disk_or_store);
    if (!scanned) return std::unexpected(scanned.error());
    rows = std::move(*scanned);
  }
  // As with layouts, this must come before the loop, which dereferences the catalogue item
  // unchecked.
  std::erase_if(rows, [&](const typos::TypoItem& r) { return !s->loaded->item(r.id); });
  for (auto& r : rows) {
    r.source_path.reset();
    if (!r.added) r.added = s->loaded->item(r.id)->added;
  }
  // Sorted again because dates taken from the catalogue can move rows that had none.
  by_pack_order(rows);
  return rows;
}

// Builds one row from the item's complete file instead of its index entry. An id without a slash,
// an unsafe path or a file that is not found gives an empty optional; other read errors and broken
// JSON are returned as errors. Id `A/b/c` reads `A/b/c.typo.json`.
std::expected<std::optional<typos::TypoItem>, std::string> kho_typo_full(const std::string& id) {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto slash = id.rfind('/');
  if (slash == std::string::npos) return std::optional<typos::TypoItem>();
  const std::string cat = id.substr(0, slash), name = id.substr(slash + 1);
  const std::string rel = cat + "/" + name + ".typo.json";
  if (!packsync::safe_rel(rel)) return std::optional<typos::TypoItem>();
  auto bytes = read_rel("typo", rel);
  if (!bytes) {
    if (bytes.error() == "NOT_FOUND") return std::optional<typos::TypoItem>();
    return std::unexpected(bytes.error());
  }
  nlohmann::ordered_json v;
  try {
    v = nlohmann::ordered_json::parse(bytes->begin(), bytes->end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // `erase` by key throws on a value that is not an object, hence the check. The mark is removed
  // before the row is built from this text.
  if (v.is_object()) v.erase("stub");
  // `typo_items` is fed a list, as in the scan above, so the single object is wrapped in an array.
  const std::string text = nlohmann::ordered_json::array({v}).dump();
  auto folder = join_rel(idx_dir(k->root, "typo"), cat);
  if (!folder) return std::optional<typos::TypoItem>();
  std::vector<typos::TypoItem> rows;
  // The tests are wider than in the pack scan: files on disk count here too.
  typos::typo_items(cat, *folder, text, pack_or_disk, disk_or_store, rows);
  if (rows.empty()) return std::optional<typos::TypoItem>();
  rows.front().source_path.reset();
  return std::optional<typos::TypoItem>(std::move(rows.front()));
}

std::expected<std::vector<elements::ElementItem>, std::string> kho_scan_elements() {
  auto s = start("element");
  if (!s) return std::unexpected(s.error());
  std::vector<elements::ElementItem> rows;
  for (const auto& k : s->loaded->catalog().items) {
    // The first listed file becomes the element's path. Checking it here guarantees that
    // `index_path` has a value when it is dereferenced below.
    if (k.files.empty() || !packsync::safe_rel(k.files.front().path)) continue;
    elements::ElementItem r;
    // The thumbnail's name comes from the catalogue: joined only when it
    // passes the relative-path rule.
    const std::string thumb_rel = (k.cat.empty() ? "" : k.cat + "/") + k.id + ".thumb.png";
    auto thumb = join_rel(s->idx, thumb_rel);
    std::optional<double> ratio;
    if (thumb) {
      // A packed thumbnail is listed even if its size cannot be read. One on disk is listed only
      // if the file exists.
      if (auto b = pv::get("element", thumb_rel)) {
        ratio = ratio_of_bytes(**b);
        r.thumb_path = path_text(*thumb);
      } else {
        ratio = ratio_of_file(*thumb);
        if (typos::is_file(*thumb)) r.thumb_path = path_text(*thumb);
      }
    }
    // Without a readable thumbnail the element counts as square; a 300 by 200 one gives 1.5.
    r.ratio_wh = ratio.value_or(1.0);
    r.id = k.cat + "/" + k.id;
    r.category = k.cat;
    r.name = k.id;
    r.path = *index_path(s->idx, k.files.front().path);
    r.is_psd = false;
    r.added = k.added;
    rows.push_back(std::move(r));
  }
  elements::newest_first(rows);
  return rows;
}

std::expected<std::vector<KhoDesign>, std::string> kho_scan_designs() {
  auto k = state();
  if (!k) return std::unexpected(std::string("KHO_UNAVAILABLE"));
  auto l = load("design");
  std::vector<KhoDesign> rows;
  // Unlike the scans that go through `start`, a missing catalogue gives an empty list, not
  // "KHO_EMPTY".
  if (!l) return rows;
  const fs::path idx = idx_dir(k->root, "design");
  for (const auto& item : l->catalog().items) {
    auto container = std::find_if(item.files.begin(), item.files.end(),
                                  [](const KFile& f) { return base::ascii_lower(f.path).ends_with(".vrmau"); });
    // The path check also covers the dereference of `index_path` below. Designs without a category
    // are left out.
    if (container == item.files.end() || !packsync::safe_rel(container->path) || item.cat.empty()) continue;
    KhoDesign d;
    const std::string thumb = item.thumb.value_or(item.cat + "/" + item.id + ".thumb.jpg");
    // Only a thumbnail held by the preview packs is offered; otherwise the row has none, even if
    // the catalogue names one.
    if (packsync::safe_rel(thumb) && pv::get("design", thumb)) d.thumb_path = index_path(idx, thumb);
    // A name of blanks only counts as missing, and the id is shown instead. The `unsigned char`
    // parameter matters: `isspace` is undefined for negative values, which UTF-8 bytes can be as
    // plain `char`.
    const bool has_name =
        item.name && std::any_of(item.name->begin(), item.name->end(), [](unsigned char c) { return !std::isspace(c); });
    d.id = item.cat + "/" + item.id;
    d.category = item.cat;
    d.name = has_name ? *item.name : item.id;
    d.path = *index_path(idx, container->path);
    d.added = item.added;
    rows.push_back(std::move(d));
  }
  return rows;
}

// Groups the featured values by kind and then by item, as in `{"layout": {"A/x": ...}}`. Kinds
// without a catalogue or a featured item are left out, and without a store the object is empty.
nlohmann::ordered_json kho_featured() {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!state()) return out;
  for (const char* kind : kIndexKinds) {
    auto l = load(kind);
    if (!l) continue;
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    for (const auto& item : l->catalog().items)
      if (item.featured) m[item.cat + "/" + item.id] = *item.featured;
    if (!m.empty()) out[kind] = std::move(m);
  }
  return out;
}

}  // namespace kho
