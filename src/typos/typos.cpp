/*
 * Reads typography presets from `typos.json` files and the images beside them, in two forms. The
 * library scan lists a root and its direct sub-folders, lets typo_items build rows holding image
 * paths, and sorts them all together. The single-folder load embeds the images as data URIs and
 * keeps file order. Both skip an entry without a usable id or preview, and both replace a missing
 * optional field with a default. They differ on a bad index: the scan passes over that folder,
 * while the load returns an error.
 */
#include "typos/typos.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "layouts/library.hpp"
#include "resource/files.hpp"
#include "resource/records.hpp"
#include "resource/store_read.hpp"
#include "resource/walk.hpp"

namespace typos {

// Entries keep their keys in file order, so the texts and element records
// reach the page as the preset stored them.
using json = nlohmann::ordered_json;
using ojson = nlohmann::ordered_json;

namespace {

// Only a JSON true counts; 1 and "true" read as false.
bool is_true(const json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_boolean() && it->get<bool>();
}

// Accepts a boolean or a non-zero integer that fits a signed 64-bit value: 1 and -1 are true,
// while 0, 1.0 and 9223372036854775808 are false.
bool stub_of(const json& e) {
  auto it = e.find("stub");
  if (it == e.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // Must come before the integer test, because is_number_integer also holds for unsigned values
  // and would skip the upper bound.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    return u != 0 && u <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
  }
  if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
  return false;
}

// A present value is copied whatever its type, null included, so code that indexes the result
// tests is_array first.
json copied_or_array(const json& e, const char* key) {
  auto it = e.find(key);
  return it == e.end() ? json::array() : *it;
}

double ratio_of(const json& e) {
  auto it = e.find("ratioWH");
  return it != e.end() && it->is_number() ? it->get<double>() : 1.0;
}

// The entry's id when it is a non-empty text that is one plain file name.
std::optional<std::string> id_of(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto it = e.find("id");
  if (it == e.end() || !it->is_string()) return std::nullopt;
  std::string id = it->get<std::string>();
  // The id becomes the start of image file names, so it must not lead out of the folder.
  if (!resource::plain_name(id)) return std::nullopt;
  return id;
}

std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = resource::read_disk(p, resource::kMaxJsonBytes);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

void to_json(ojson& j, const TypoItem& t) {
  j = ojson::object();
  j["id"] = t.id;
  j["category"] = t.category;
  j["rawId"] = t.raw_id;
  j["ratioWH"] = t.ratio_wh;
  j["texts"] = t.texts;
  j["previewPath"] = t.preview_path;
  j["decoPath"] = resource::or_null(t.deco_path);
  j["textPath"] = resource::or_null(t.text_path);
  j["added"] = resource::or_null(t.added);
  j["parts"] = t.parts;
  j["base"] = t.base;
  j["elements"] = t.elements;
  j["slots"] = t.slots;
  ojson parts = ojson::object();
  // Keys come out in byte order, not numeric order: "base", "e0", "e1", "e10", "e2", "t0".
  for (const auto& [k, v] : t.part_paths) parts[k] = v;
  j["partPaths"] = std::move(parts);
  j["sourcePath"] = resource::or_null(t.source_path);
  // The key is left out when false, unlike the other flags.
  if (t.stub) j["stub"] = true;
}

void to_json(ojson& j, const TypoOut& t) {
  j = ojson::object();
  j["id"] = t.id;
  j["ratioWH"] = t.ratio_wh;
  j["texts"] = t.texts;
  j["preview"] = t.preview;
  j["deco"] = resource::or_null(t.deco);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Rows are appended, so one vector can gather several folders; text that is not a JSON array adds
// none.
void typo_items(const std::string& category, const fs::path& folder, std::string_view typos_json,
                const FileTest& preview_test, const FileTest& image_test, std::vector<TypoItem>& out) {
  json doc = json::parse(typos_json, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return;
  for (const auto& e : doc) {
    auto id = id_of(e);
    if (!id) continue;
    // The PNG preview wins over the JPG, and an entry with neither is dropped.
    fs::path preview = folder / (*id + ".preview.png");
    if (!preview_test(preview)) {
      preview = folder / (*id + ".preview.jpg");
      if (!preview_test(preview)) continue;
    }
    TypoItem t;
    // Category "neon" and id "t1" give "neon/t1", which keeps equal ids in differently named
    // folders apart. The file names use the bare id.
    t.id = category + "/" + *id;
    t.category = category;
    t.raw_id = *id;
    t.ratio_wh = ratio_of(e);
    t.texts = copied_or_array(e, "texts");
    t.preview_path = resource::lossy(preview);
    auto image = [&](const std::string& suffix) -> std::optional<std::string> {
      fs::path p = folder / (*id + suffix);
      if (!image_test(p)) return std::nullopt;
      return resource::lossy(p);
    };
    // Both the flag and an accepted file are needed; a flag without its file leaves the path
    // empty.
    if (is_true(e, "deco")) t.deco_path = image(".deco.png");
    if (is_true(e, "textBaked")) t.text_path = image(".text.png");
    if (auto a = e.find("added"); a != e.end() && a->is_string()) t.added = a->get<std::string>();
    t.parts = is_true(e, "parts");
    t.base = is_true(e, "base");
    t.elements = copied_or_array(e, "elements");
    t.slots = copied_or_array(e, "slots");
    // Numbers follow the position in the array and gaps stay: with three elements and no
    // ".e1.png", the keys are "e0" and "e2". The base image depends on the file alone, not on the
    // `base` flag.
    if (t.parts) {
      if (auto p = image(".base.png")) t.part_paths["base"] = *p;
      if (t.elements.is_array())
        for (std::size_t i = 0; i < t.elements.size(); ++i)
          if (auto p = image(".e" + std::to_string(i) + ".png")) t.part_paths["e" + std::to_string(i)] = *p;
      if (t.texts.is_array())
        for (std::size_t i = 0; i < t.texts.size(); ++i)
          if (auto p = image(".t" + std::to_string(i) + ".png")) t.part_paths["t" + std::to_string(i)] = *p;
    }
    if (auto s = e.find("source"); s != e.end() && s->is_string()) t.source_path = layouts::usable_source(s->get<std::string>());
    t.stub = stub_of(e);
    out.push_back(std::move(t));
  }
}

// `image_test` governs the optional images only; previews are checked with is_file.
std::expected<std::vector<TypoItem>, std::string> scan_typos_in(const fs::path& root, const FileTest& image_test) {
  std::error_code ec;
  // A zero byte would cut the path short in the system call, so another folder could be tested
  // than the one named.
  if (root.native().find('\0') != std::string::npos || !fs::is_directory(root, ec))
    return std::unexpected("Không phải thư mục: " + resource::lossy(root));
  std::vector<std::pair<std::string, fs::path>> folders;
  folders.emplace_back(resource::root_name(root, "typo"), root);
  fs::directory_iterator it(root, ec), end;
  if (ec) return std::unexpected(ec.message());
  // Failing to open the root is an error, but a failure part way through the listing just ends it,
  // keeping the folders found so far.
  for (; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps one entry that cannot be examined from ending the loop through
    // `ec`.
    std::error_code e2;
    if (it->is_directory(e2)) folders.emplace_back(resource::lossy(it->path().filename()), it->path());
  }
  std::vector<TypoItem> out;
  for (const auto& [category, dir] : folders)
    if (auto text = read_text(dir / "typos.json")) typo_items(category, dir, *text, is_file, image_test, out);
  // Stable, so rows that pack_order ranks equal stay in the order they were read.
  std::stable_sort(out.begin(), out.end(), [](const TypoItem& a, const TypoItem& b) {
    return layouts::pack_order(a.added, a.id, b.added, b.id) < 0;
  });
  return out;
}

std::optional<std::string> png_data_uri(const fs::path& path) {
  auto bytes = resource::read_disk(path, resource::kMaxImageBytes);
  if (!bytes) return std::nullopt;
  return resource::data_uri("image/png", *bytes);
}

std::expected<std::vector<TypoItem>, std::string> scan_typo_library(const std::string& root) {
  return scan_typos_in(root, is_file);
}

std::optional<std::string> read_typo_deco(const std::string& path) {
  auto bytes = resource::read_path(path, resource::kMaxImageBytes);
  if (!bytes) return std::nullopt;
  return resource::data_uri("image/png", *bytes);
}

std::expected<std::vector<TypoOut>, std::string> load_typo_folder(const std::string& path) {
  fs::path dir(path);
  auto bytes = resource::read_disk(dir / "typos.json", resource::kMaxJsonBytes);
  if (!bytes) return std::unexpected("Không thấy typos.json trong thư mục: " + bytes.error().text);
  json doc;
  try {
    // This parse throws, and the parser's own text becomes the error.
    doc = json::parse(bytes->begin(), bytes->end());
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // An index holding an object answers "invalid type: object, expected a sequence".
  if (!doc.is_array()) return std::unexpected(std::string("invalid type: ") + doc.type_name() + ", expected a sequence");
  std::vector<TypoOut> out;
  for (const auto& e : doc) {
    auto id = id_of(e);
    if (!id) continue;
    // Only a PNG preview is tried, matching the fixed media type of png_data_uri; an entry with
    // just a JPG is skipped here, though typo_items takes it.
    auto preview = png_data_uri(dir / (*id + ".preview.png"));
    if (!preview) continue;
    TypoOut t;
    t.id = *id;
    t.ratio_wh = ratio_of(e);
    t.texts = copied_or_array(e, "texts");
    t.preview = std::move(*preview);
    // An unreadable deco image leaves the field empty and the entry is still kept.
    if (is_true(e, "deco")) t.deco = png_data_uri(dir / (*id + ".deco.png"));
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace typos
