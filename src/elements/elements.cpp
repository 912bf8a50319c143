/*
 * Scans a root folder and its visible direct sub-folders for pictures, and reads a single picture
 * as a data URI. The scan first walks the folders on one thread, filling a row and a matching file
 * path at the same index. A parallel pass then opens the files to fill in aspect and preview by
 * that index, so neither vector may be reordered or resized before it ends. Sorting comes last.
 * Aspects come from header bytes alone, without decoding pixels.
 */
#include "elements/elements.hpp"

#include <algorithm>
#include <system_error>

#include <tbb/parallel_for.h>

#include "netpath/netpath.hpp"
#include "psd/extract.hpp"
#include "resource/files.hpp"
#include "resource/records.hpp"
#include "resource/store_read.hpp"
#include "resource/walk.hpp"

namespace elements {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {
// PNG and Photoshop store numbers high byte first. The caller must have checked that four bytes
// exist. The casts come before the shifts because a byte promoted to a signed int could overflow
// when moved up by 24.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t le24(const std::uint8_t* p) { return le16(p) | (std::uint32_t(p[2]) << 16); }

}  // namespace

void to_json(ojson& j, const ElementItem& e) {
  j = ojson::object();
  j["id"] = e.id;
  j["category"] = e.category;
  j["name"] = e.name;
  j["ratioWH"] = e.ratio_wh;
  j["path"] = e.path;
  j["isPsd"] = e.is_psd;
  j["thumbPath"] = resource::or_null(e.thumb_path);
  // An undated row has no "added" key at all, while "thumbPath" is written for every row.
  if (e.added) j["added"] = *e.added;
}

bool is_image(std::string_view name) {
  std::string ext = resource::lower_ascii(resource::extension_of(name));
  return ext == "png" || ext == "gif" || ext == "svg" || ext == "psd" || ext == "psb" || ext == "webp";
}

std::map<std::string, std::string> added_map(const fs::path& folder) {
  std::map<std::string, std::string> out;
  auto bytes = resource::read_disk(folder / "elements.json", resource::kMaxJsonBytes);
  if (!bytes) return out;
  // The last argument turns off exceptions, so broken JSON comes back as a discarded value and the
  // folder merely has no dates.
  json doc = json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const auto& [name, v] : doc.items()) {
    if (!v.is_object()) continue;
    auto a = v.find("added");
    // Keys are kept exactly as written. The scan looks them up by file stem, so an entry for
    // rose.png must be called "rose".
    if (a != v.end() && a->is_string()) out[name] = a->get<std::string>();
  }
  return out;
}

std::optional<double> psd_ratio(const fs::path& file) {
  auto head = resource::read_head(file, 26);
  if (!head || head->bytes.size() < 26) return std::nullopt;
  // Height is stored before width: a document 3000 high and 2000 wide yields 2000 / 3000, about
  // 0.67.
  std::uint32_t h = be32(&head->bytes[14]), w = be32(&head->bytes[18]);
  // A header that gives no width or no height gives no aspect.
  if (h == 0 || w == 0) return std::nullopt;
  return double(w) / double(h);
}

void newest_first(std::vector<ElementItem>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const ElementItem& a, const ElementItem& b) {
    // Dates compare as plain text, which matches time order only if they are written year first
    // with padded zeros. Two undated rows compare false both ways, so the stable sort leaves them
    // in place.
    if (a.added && b.added) return *a.added > *b.added;
    return a.added.has_value() && !b.added.has_value();
  });
}

namespace {

// Width and height from the first bytes of a PNG, GIF or WebP file, read as
// the decoder the extension names would read them: the PNG signature and
// IHDR, the GIF screen descriptor, the WebP VP8/VP8L/VP8X chunk header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> header_size(std::span<const std::uint8_t> b,
                                                                   const std::string& ext) {
  // Answers false when the text would run past the end. Characters are compared as unsigned bytes
  // because the first PNG byte, 0x89, is negative where char is signed.
  auto starts = [&](std::size_t at, std::string_view s) {
    return b.size() >= at + s.size() && std::equal(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                                                    [](char c, std::uint8_t x) { return std::uint8_t(c) == x; });
  };
  if (ext == "png") {
    if (b.size() < 24 || !starts(0, "\x89PNG\r\n\x1a\n") || !starts(12, "IHDR")) return std::nullopt;
    return std::pair{be32(&b[16]), be32(&b[20])};
  }
  if (ext == "gif") {
    if (b.size() < 10 || !(starts(0, "GIF87a") || starts(0, "GIF89a"))) return std::nullopt;
    return std::pair{le16(&b[6]), le16(&b[8])};
  }
  if (ext == "webp") {
    // The furthest byte read below is index 29, in the VP8 and VP8X branches, so this one length
    // check covers all three layouts.
    if (b.size() < 30 || !starts(0, "RIFF") || !starts(8, "WEBP")) return std::nullopt;
    const std::uint8_t* d = &b[20];  // the first chunk's data
    if (starts(12, "VP8 ")) {
      if (d[3] != 0x9d || d[4] != 0x01 || d[5] != 0x2a) return std::nullopt;
      // Only the low 14 bits are the size; the top two hold a scaling hint and are masked off.
      return std::pair{le16(d + 6) & 0x3fff, le16(d + 8) & 0x3fff};
    }
    if (starts(12, "VP8L")) {
      if (d[0] != 0x2f) return std::nullopt;
      // Both sizes are packed less one into 28 bits, width lowest. For 800 by 600 the fields hold
      // 799 and 599, and the added ones restore the size.
      std::uint32_t bits = le16(d + 1) | (std::uint32_t(le16(d + 3)) << 16);
      return std::pair{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
    }
    if (starts(12, "VP8X")) return std::pair{le24(d + 4) + 1, le24(d + 7) + 1};
  }
  return std::nullopt;
}

// The picture's aspect from its header alone; nothing when that cannot be
// read (SVG has no fixed size).
std::optional<double> header_ratio(const fs::path& file, const std::string& ext) {
  if (ext != "png" && ext != "gif" && ext != "webp") return std::nullopt;
  auto head = resource::read_head(file, 32);
  if (!head) return std::nullopt;
  auto size = header_size(head->bytes, ext);
  // A zero side counts as unreadable, since dividing by it would give no usable aspect.
  if (!size || size->first == 0 || size->second == 0) return std::nullopt;
  return double(size->first) / double(size->second);
}

struct Folder {
  fs::path dir;
  std::string category;
};

}  // namespace

std::expected<std::vector<ElementItem>, std::string> scan_element_folder(const std::string& root,
                                                                         const std::optional<std::string>& prefix) {
  const fs::path thumbs = psd::thumb_cache();
  std::error_code ec;
  if (root.find('\0') != std::string::npos || !fs::is_directory(root, ec))
    return std::unexpected("Không phải thư mục: " + root);
  // The root itself is the first category, so pictures lying directly in it are listed too.
  std::vector<Folder> folders{{root, resource::root_name(root, "element")}};
  fs::directory_iterator it(root, ec), end;
  if (ec) return std::unexpected(ec.message());
  for (; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps one entry with an unreadable type from ending the whole walk,
    // which stops as soon as ec is set.
    std::error_code e2;
    std::string name = it->path().filename().native();
    if (!name.starts_with(".") && it->is_directory(e2)) folders.push_back({it->path(), resource::lossy(name)});
  }

  const std::string pre = prefix.value_or("");
  std::vector<ElementItem> rows;
  // Keeps the real path of each row. The text in row.path may have been altered to fit UTF-8 and
  // might no longer open the file.
  std::vector<fs::path> files;
  for (const auto& f : folders) {
    std::error_code e3;
    fs::directory_iterator di(f.dir, e3);
    // A folder that cannot be opened is skipped and the others are still listed.
    if (e3) continue;
    auto dates = added_map(f.dir);
    for (; !e3 && di != end; di.increment(e3)) {
      std::error_code e4;
      std::string name = di->path().filename().native();
      if (!is_image(name) || !di->is_regular_file(e4)) continue;
      std::string stem(resource::stem_of(name));
      if (stem.empty()) continue;
      ElementItem row;
      row.category = f.category;
      // With prefix "my/" and category "Flowers", rose.png gets the id "my/Flowers/rose"; the
      // extension is not part of it.
      row.id = pre + f.category + "/" + resource::lossy(stem);
      row.name = resource::lossy(stem);
      row.path = resource::lossy(di->path());
      // Of the extensions is_image lets through, only psd and psb begin with "ps".
      row.is_psd = resource::lower_ascii(resource::extension_of(name)).starts_with("ps");
      if (auto d = dates.find(stem); d != dates.end()) row.added = d->second;
      rows.push_back(std::move(row));
      files.push_back(di->path());
    }
  }

  // Headers (and, for documents without a preview yet, the preview) are
  // read side by side: on a cold disk that is most of the scan.
  tbb::parallel_for(std::size_t(0), rows.size(), [&](std::size_t i) {
    // Each task writes only its own row, so no lock is needed.
    auto& row = rows[i];
    std::string ext = resource::lower_ascii(resource::extension_of(files[i].native()));
    if (row.is_psd) {
      row.ratio_wh = psd_ratio(files[i]).value_or(1.0);
      row.thumb_path = psd::thumb_for(files[i].string(), thumbs);
    } else {
      row.ratio_wh = header_ratio(files[i], ext).value_or(1.0);
    }
  });
  // Sorting by id first settles ties: newest_first is stable, so rows with equal dates, and
  // undated ones, stay in id order whatever order the disk listed them in.
  std::stable_sort(rows.begin(), rows.end(), [](const ElementItem& a, const ElementItem& b) { return a.id < b.id; });
  newest_first(rows);
  return rows;
}

std::expected<std::string, std::string> read_element_image(const std::string& path) {
  // The path is checked before the disk is touched.
  if (!netpath::allowed(path)) return std::unexpected(netpath::refusal(path));
  auto bytes = resource::read_path(path, resource::kMaxImageBytes);
  if (!bytes) return std::unexpected(bytes.error().text);
  std::string_view ext;
  std::string e = netpath::file_extension(path, ext) ? resource::lower_ascii(ext) : std::string();
  // A missing extension, or one not named here, falls through to image/png.
  const char* mime = e == "webp" ? "image/webp" : e == "svg" ? "image/svg+xml" : e == "gif" ? "image/gif" : "image/png";
  return resource::data_uri(mime, *bytes);
}

}  // namespace elements
