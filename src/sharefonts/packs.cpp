/*
 * Turns a source and slug into a folder of checked font faces, and copies such a folder into the
 * install location. A fetch looks in the pack folder first and downloads only when it finds no
 * face there; what arrives is split into entries, renamed, parsed and written to a temporary
 * folder, which is then renamed into place. Install downloads nothing, so a fetch has to come
 * first. The two meet through the pack folder on disk, which both read afresh through faces_of.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <map>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "fonts/face.hpp"
#include "fonts/files.hpp"
#include "fonts/fonts.hpp"
#include "sharefonts/sharefonts.hpp"

namespace sharefonts {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Total seconds for one pack request, handed to client(); a pack may run to kPackCap bytes, ten
// times the cap of a result page.
constexpr int kPackSeconds = 90;
// The five letters a pack face must map to be marked Vietnamese.
constexpr char32_t kVietFive[] = {0x01B0, 0x1EA1, 0x1ED9, 0x1EAB, 0x0111};

// Error texts returned to the caller in Vietnamese: the font source is not valid, the font has not
// been fetched yet (preview it first), and the downloaded pack holds no usable font file.
constexpr const char* kBadSource = "Nguồn font không hợp lệ";
constexpr const char* kNotFetched = "Chưa tải font này — bấm xem thử trước";
constexpr const char* kNoUsable = "Gói tải về không có file font dùng được";

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The source goes in front so that one slug on both sites gives two folders: "dafont-abc" and
// "1001fonts-abc".
std::string pack_name(std::string_view source, std::string_view slug) {
  return std::string(source) + "-" + std::string(slug);
}

// A candidate from a download. The name is still the archive's own and must pass safe_file before
// it becomes part of a path.
struct Entry {
  std::string name;
  std::vector<std::uint8_t> data;
};

// The first bytes decide, not the address: an archive is unpacked, a bare font becomes one entry
// named after the slug, and anything else gives an empty list, which the fetch reports as
// kNoUsable.
std::vector<Entry> entries_of(const std::vector<std::uint8_t>& body, std::string_view slug) {
  std::vector<Entry> out;
  static constexpr std::uint8_t kZip[] = {0x50, 0x4B, 0x03, 0x04};
  if (body.size() >= 4 && std::memcmp(body.data(), kZip, 4) == 0) {
    for (auto& e : zip_fonts(body)) out.push_back({std::move(e.name), std::move(e.data)});
  } else if (fonts::has_font_signature(body.data(), body.size())) {
    out.push_back({std::string(slug) + ".ttf", body});
  }
  return out;
}

// Gives the unpacked folder the pack's name. A pack folder that is already
// there holds no usable face (or fetch would have answered from it) unless
// a fetch running beside this one has just placed it; that one is kept.
std::expected<std::vector<ShareFace>, std::string> place_pack(const fs::path& tmp, const fs::path& pack) {
  std::error_code ec;
  auto drop_tmp = [&] { fs::remove_all(tmp, ec); };
  // symlink_status looks at the link itself, so even a dangling link counts as present and is
  // cleared before the rename.
  if (fs::exists(fs::symlink_status(pack, ec))) {
    auto there = faces_of(pack);
    if (!there.empty()) {
      drop_tmp();
      return there;
    }
    fs::remove_all(pack, ec);  // never follows links
  }
  if (::rename(tmp.c_str(), pack.c_str()) != 0) {
    // Saved at once, because the removal in drop_tmp can overwrite errno.
    const int e = errno;
    drop_tmp();
    // The rename also fails when another fetch filled the pack folder after the check above; its
    // faces are then as good an answer.
    auto there = faces_of(pack);
    if (!there.empty()) return there;
    return std::unexpected(base::errno_text(e));
  }
  return faces_of(pack);
}

}  // namespace

void to_json(ojson& j, const ShareFace& f) {
  j = ojson::object();
  j["file"] = f.file;
  j["family"] = f.family;
  j["style"] = f.style;
  j["viet"] = f.viet;
}

// `preview` is an index into `faces`, so the array must be written in the order the vector has.
void to_json(ojson& j, const SharePack& p) {
  j = ojson::object();
  j["faces"] = p.faces;
  j["preview"] = p.preview;
  j["dataUri"] = p.data_uri;
}

// Only builds paths and creates nothing. Source and slug enter the path as given, so callers check
// them with download_url first.
std::expected<Dirs, std::string> dirs(std::string_view source, std::string_view slug) {
  auto root = datadir::data_dir();
  if (!root) return std::unexpected(root.error());
  const std::string name = pack_name(source, slug);
  return Dirs{*root / "web-fonts-preview" / "share" / name, *root / "web-fonts", *root / "web-fonts" / "share" / name};
}

// Reduces an archive name to one plain file name: "Regular/My Font!.OTF" loses its folder, "!"
// becomes "_", and the result is "My Font_.otf". Different names can end up equal, which the fetch
// settles by numbering.
std::string safe_file(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  while (name.starts_with('.')) name.remove_prefix(1);
  std::string_view stem_in = name, ext = "ttf";
  // The last dot splits the name, so "a.b.ttf" has the stem "a.b" and becomes "a_b.ttf". Without a
  // dot the whole name is the stem.
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    stem_in = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  // One "_" per character that is not a plain ASCII letter, digit, blank,
  // "_" or "-" (a multi-byte character counts once).
  std::string stem;
  for (std::size_t i = 0; i < stem_in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(stem_in[i]);
    if (c >= 0x80) {
      // UTF-8 continuation bytes have the form 10xxxxxx and are skipped; only the lead byte adds a
      // "_".
      if ((c & 0xC0) != 0x80) stem.push_back('_');
      continue;
    }
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '_' || c == '-';
    stem.push_back(keep ? char(c) : '_');
  }
  stem = std::string(base::trim_space(stem));
  if (stem.empty()) {
    stem = "font";
  } else {
    // Windows reserves these device names even with an extension, so "con.ttf" becomes "_con.ttf".
    static const char* kReserved[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                      "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                      "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    const std::string low = base::ascii_lower(stem);
    if (std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* r) { return low == r; }))
      stem = "_" + stem;
  }
  // The result ends in ".otf" or ".ttf" whatever came in; the numbering and the data URI prefix in
  // sharefont_fetch build on that.
  return stem + (base::ascii_lower(ext) == "otf" ? ".otf" : ".ttf");
}

// Also serves as the test for a usable font: bytes that do not parse, or a face without a family
// name, give nothing. A missing style name only falls back to "Regular".
std::optional<ShareFace> face_meta(const std::string& file, std::span<const std::uint8_t> bytes) {
  auto face = fonts::Face::from_bytes(bytes);
  if (!face) return std::nullopt;
  auto family = face->name(fonts::kFamilyName);
  if (!family) return std::nullopt;
  ShareFace f;
  f.file = file;
  f.family = std::move(*family);
  f.style = face->name(fonts::kSubfamilyName).value_or("Regular");
  f.viet = face->maps_all(kVietFive);
  return f;
}

// A missing folder, an empty one and one without usable faces all give an empty list, which
// callers take as "not fetched".
std::vector<ShareFace> faces_of(const fs::path& folder) {
  std::vector<ShareFace> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& n : names) {
    auto bytes = base::read_file_bytes(folder / n, kPackCap);
    if (!bytes) continue;
    // The raw name opens the file; the reported one is made valid UTF-8, as it goes into JSON.
    if (auto f = face_meta(base::utf8_lossy(n), *bytes)) out.push_back(std::move(*f));
  }
  // readdir promises no order. Sorting makes the preview index and the tie-breaks in pick_preview
  // the same on each call.
  std::stable_sort(out.begin(), out.end(), [](const ShareFace& a, const ShareFace& b) { return a.file < b.file; });
  return out;
}

// Finds the plainest face by the smallest key. For family "Foo", style "Regular" in Foo.ttf gives
// (0, 0, 3) and beats "Bold" in Foo-Bold.ttf with (1, 1, 3). An empty list also returns 0, so the
// caller must have a face.
std::size_t pick_preview(const std::vector<ShareFace>& faces) {
  static const char* kWeightWords[] = {"bold", "light", "medium", "black", "thin",
                                       "heavy", "semi", "extra", "ultra", "hairline"};
  auto key = [](const ShareFace& f) {
    const std::string style = base::ascii_lower(f.style);
    int upright = 1;
    if (style == "book" || style == "roman" || style == "normal" || style == "regular") upright = 0;
    else if (contains(style, "italic") || contains(style, "oblique")) upright = 2;
    // Style alone is not enough: Foo-Light.ttf may call its style "Regular". The word "light" in
    // the file name then ranks it behind a plain Foo.ttf.
    const std::string words = base::ascii_lower(f.family + " " + f.file);
    const bool weighted = std::any_of(std::begin(kWeightWords), std::end(kWeightWords),
                                      [&](const char* w) { return contains(words, w); });
    const int weight = weighted && !contains(words, "regular") ? 1 : 0;
    return std::tuple(upright, weight, f.family.size());
  };
  std::size_t best = 0;
  // The strict comparison keeps the earlier face on a tie.
  for (std::size_t i = 1; i < faces.size(); ++i)
    if (key(faces[i]) < key(faces[best])) best = i;
  return best;
}

std::expected<SharePack, std::string> sharefont_fetch(const std::string& source, const std::string& slug) {
  // Doubles as the check of source and slug, and so runs before either is used in a folder name.
  auto url = download_url(source, slug);
  if (!url) return std::unexpected(std::string(kBadSource));
  auto d = dirs(source, slug);
  if (!d) return std::unexpected(d.error());

  std::vector<ShareFace> faces = faces_of(d->pack);
  if (faces.empty()) {
    auto c = client(kPackSeconds);
    if (!c) return std::unexpected(c.error());
    auto r = read_capped(*c, *url, kPackCap);
    // No response at all gets its own message, asking the user to try later; a refused, oversized
    // or broken answer gets the next one.
    if (!r.sent) return std::unexpected("Không kết nối được " + source + " — thử lại sau");
    if (!r.body)
      return std::unexpected("Không tải được gói font từ " + source + " (lỗi mạng, gói quá lớn hoặc trang đổi)");
    std::vector<Entry> entries = entries_of(*r.body, slug);
    // The entries own their bytes, so the download is released here instead of staying in memory
    // beside them.
    r.body.reset();

    // Unpacked into a folder of its own and renamed into place only when
    // complete, so that a pack folder never holds a partial pack.
    const fs::path share = d->pack.parent_path();
    const std::string name = d->pack.filename().string();
    std::error_code ec;
    fs::create_directories(share, ec);
    if (ec) return std::unexpected(ec.message());
    fonts::files::sweep_stale(share, name);
    // Created for the pack's parent folder, since the later rename cannot cross file systems.
    auto tmp = fonts::files::make_temp_folder(share, name);
    if (!tmp) return std::unexpected(tmp.error());
    // Two faces of one file name in different folders of the pack (a
    // "Regular/Font.ttf" and a "Bold/Font.ttf") are both kept: the later one
    // under a numbered name. The same bytes twice are one face.
    std::map<std::string, const Entry*> taken;
    // `taken` points into `entries`, which must not change while the loop runs.
    for (const auto& e : entries) {
      std::string file = safe_file(e.name);
      if (!fonts::has_font_signature(e.data.data(), e.data.size()) || !face_meta(file, e.data)) continue;
      if (auto it = taken.find(file); it != taken.end()) {
        if (it->second->data == e.data) continue;
        const auto dot = file.rfind('.');
        // With "Font.ttf" taken, tries "Font-2.ttf", then "Font-3.ttf", until a name is free.
        for (int n = 2;; ++n) {
          std::string alt = file.substr(0, dot) + "-" + std::to_string(n) + file.substr(dot);
          if (!taken.contains(alt)) {
            file = std::move(alt);
            break;
          }
        }
      }
      taken[file] = &e;
      // One failed write gives up the whole pack; leaving the file out would place an incomplete
      // one.
      if (auto w = base::write_file(*tmp / file, base::Bytes(e.data)); !w) {
        fs::remove_all(*tmp, ec);
        return std::unexpected(w.error());
      }
    }
    if (faces_of(*tmp).empty()) {
      fs::remove_all(*tmp, ec);
      fs::remove(d->pack, ec);  // only when empty
      return std::unexpected(std::string(kNoUsable));
    }
    auto placed = place_pack(*tmp, d->pack);
    if (!placed) return std::unexpected(placed.error());
    faces = std::move(*placed);
    if (faces.empty()) return std::unexpected(std::string(kNoUsable));
  }

  const std::size_t preview = pick_preview(faces);
  const std::string& file = faces[preview].file;
  auto bytes = base::read_file_bytes(d->pack / file, kPackCap);
  if (!bytes) return std::unexpected(bytes.error());
  SharePack pack;
  pack.data_uri = file.ends_with(".otf") ? "data:font/otf;base64," : "data:font/ttf;base64,";
  base::base64_append(pack.data_uri, bytes->data(), bytes->size());
  pack.preview = std::uint32_t(preview);
  // Moved last, because `file` refers to an element of `faces`.
  pack.faces = std::move(faces);
  return pack;
}

// Copies the fetched faces and returns the install root, not the pack's own folder below it. An
// error midway leaves the files already copied.
std::expected<std::string, std::string> sharefont_install(const std::string& source, const std::string& slug) {
  if (!download_url(source, slug)) return std::unexpected(std::string(kBadSource));
  auto d = dirs(source, slug);
  if (!d) return std::unexpected(d.error());
  const std::vector<ShareFace> faces = faces_of(d->pack);
  if (faces.empty()) return std::unexpected(std::string(kNotFetched));
  std::error_code ec;
  fs::create_directories(d->install, ec);
  if (ec) return std::unexpected(ec.message());
  for (const auto& f : faces) {
    auto bytes = base::read_file_bytes(d->pack / f.file, kPackCap);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto w = fonts::files::write_swept(d->install / f.file, *bytes); !w) return std::unexpected(w.error());
  }
  return base::utf8_lossy(d->install_root.string());
}

}  // namespace sharefonts
