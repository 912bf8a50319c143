#include "fonts/fonts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/sha.h>
#include <tbb/parallel_for.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/base64.hpp"
#include "base/file.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "fonts/face.hpp"
#include "fonts/files.hpp"
#include "netpath/netpath.hpp"

namespace fonts {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Fonts larger than this are refused by the loader (they would cross the
// bridge as a third more of base64); the index file is far smaller.
constexpr std::size_t kMaxFontFile = std::size_t(64) << 20;
constexpr std::size_t kMaxIndexFile = std::size_t(64) << 20;

// The lower-cased extension, empty when there is none or it is not UTF-8.
std::string extension_of(std::string_view path) {
  std::string_view ext;
  if (!netpath::file_extension(path, ext) || !base::valid_utf8(ext)) return {};
  return base::ascii_lower(ext);
}

// Depth first, entries in the order the file system lists them; links
// below the folder are neither followed nor listed. Each folder is listed
// whole before its subfolders are entered, so one folder is open at a time.
void walk(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::string base = dir;
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.emplace_back(base + e->d_name, e->d_type);
  }
  ::closedir(d);
  for (auto& [child, type] : entries) {
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::lstat(child.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) walk(child, out);
    else if (type == DT_REG && is_font_file(child)) out.push_back(std::move(child));
  }
}

std::string folder_prefix(const std::string& folder) {
  std::string base = folder;
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base;
}

// A path of the index lies below the folder: the folder's own prefix, then
// only plain segments.
bool below(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return false;
  std::string_view rest = path.substr(prefix.size());
  if (rest.empty()) return false;
  while (true) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

bool read_entry(const nlohmann::json& j, ScannedFont& f) {
  if (!j.is_object()) return false;
  auto family = j.find("family");
  auto postscript = j.find("postscript");
  auto path = j.find("path");
  auto viet = j.find("hasVietnamese");
  if (family == j.end() || postscript == j.end() || path == j.end() || viet == j.end()) return false;
  if (!family->is_string() || !postscript->is_string() || !path->is_string() || !viet->is_boolean()) return false;
  f.family = family->get<std::string>();
  f.postscript = postscript->get<std::string>();
  f.path = path->get<std::string>();
  f.has_vietnamese = viet->get<bool>();
  return true;
}

// Where the index of a folder that cannot hold its own is kept: a file
// named by the folder path's digest in "font-index" of the cache folder.
std::optional<fs::path> cached_index_path(const std::string& folder) {
  fs::path dir;
  if (auto c = datadir::cache_dir()) dir = *c / "font-index";
  else if (auto t = datadir::private_temp_dir("velmar-font-index")) dir = *t;
  else return std::nullopt;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(folder.data()), folder.size(), digest);
  return dir / (base::hex(std::span<const std::uint8_t>(digest, 16)) + ".json");
}

const char* mime_of(const std::string& ext) {
  if (ext == "otf") return "font/otf";
  if (ext == "woff") return "font/woff";
  if (ext == "woff2") return "font/woff2";
  return "font/ttf";
}

}  // namespace

void to_json(ojson& j, const ScannedFont& f) {
  j = ojson::object();
  j["family"] = f.family;
  j["postscript"] = f.postscript;
  j["path"] = f.path;
  j["hasVietnamese"] = f.has_vietnamese;
}

void to_json(ojson& j, const LoadedFont& f) {
  j = ojson::object();
  j["family"] = f.family;
  j["postscript"] = f.postscript;
  j["dataUri"] = f.data_uri;
  j["hasVietnamese"] = f.has_vietnamese;
  j["file"] = f.file;
  if (f.error) j["error"] = *f.error;
}

bool has_font_signature(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return false;
  static constexpr std::uint8_t kTrueType[] = {0x00, 0x01, 0x00, 0x00};
  return std::memcmp(data, kTrueType, 4) == 0 || std::memcmp(data, "true", 4) == 0 ||
         std::memcmp(data, "OTTO", 4) == 0;
}

bool is_plain_font_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool is_font_file(std::string_view path) {
  const std::string ext = extension_of(path);
  return ext == "ttf" || ext == "otf" || ext == "ttc";
}

std::string file_name_of(std::string_view path) { return base::utf8_lossy(std::string(netpath::file_name(path))); }

std::string stem_of(std::string_view path) {
  std::string_view name = netpath::file_name(path);
  std::string_view ext;
  if (netpath::file_extension(name, ext)) name.remove_suffix(ext.size() + 1);
  return base::utf8_lossy(std::string(name));
}

std::optional<ScannedFont> read_font_meta(const std::string& path) {
  auto face = Face::from_file(path);
  if (!face) return std::nullopt;
  ScannedFont f;
  const std::string stem = stem_of(path);
  f.family = face->name(kFamilyName).value_or(stem);
  f.postscript = face->name(kPostScriptName).value_or(stem);
  f.path = base::utf8_lossy(path);
  f.has_vietnamese = face->maps_all(kVietnamese);
  return f;
}

std::string index_text(const FontIndexCache& index) {
  ojson j = ojson::object();
  j["count"] = index.count;
  j["fonts"] = index.fonts;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<FontIndexCache> parse_index(std::string_view text, const std::string& folder) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto count = j.find("count");
  auto list = j.find("fonts");
  if (count == j.end() || list == j.end() || !count->is_number_unsigned() || !list->is_array()) return std::nullopt;
  FontIndexCache out;
  out.count = count->get<std::uint64_t>();
  const std::string prefix = base::utf8_lossy(folder_prefix(folder));
  for (const auto& e : *list) {
    ScannedFont f;
    if (!read_entry(e, f)) return std::nullopt;
    // An index is only trusted for the files of its own folder: entries
    // that point elsewhere (a copied or tampered index) are dropped.
    if (below(f.path, prefix) && is_font_file(f.path)) out.fonts.push_back(std::move(f));
  }
  return out;
}

std::expected<std::vector<ScannedFont>, std::string> scan_font_folder(const std::string& path) {
  struct stat st{};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("Không phải thư mục: " + path);

  std::vector<std::string> found;
  walk(path, found);
  const fs::path index_path = fs::path(path) / kIndexName;
  const std::optional<fs::path> kept = cached_index_path(path);

  // The folder's own index first; the kept copy serves a folder that could
  // not take one (or holds one it cannot update).
  for (const fs::path* where : {&index_path, kept ? &*kept : nullptr}) {
    if (!where) continue;
    auto text = base::read_file(*where, kMaxIndexFile);
    if (!text) continue;
    if (auto index = parse_index(*text, path); index && index->count == found.size() && !index->fonts.empty())
      return std::move(index->fonts);
  }

  std::vector<std::optional<ScannedFont>> metas(found.size());
  tbb::parallel_for(std::size_t(0), found.size(), [&](std::size_t i) { metas[i] = read_font_meta(found[i]); });
  FontIndexCache index;
  index.count = found.size();
  for (auto& m : metas)
    if (m) index.fonts.push_back(std::move(*m));
  // The index is a cache: a folder that cannot take it (a system folder)
  // has it kept in the cache folder instead; failing both, it is scanned
  // each time.
  base::WriteOptions cache;
  cache.sync = false;
  const std::string text = index_text(index);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!files::write_swept(index_path, bytes, cache) && kept) {
    std::error_code ec;
    fs::create_directories(kept->parent_path(), ec);
    (void)files::write_swept(*kept, bytes, cache);
  }
  return std::move(index.fonts);
}

std::vector<LoadedFont> load_fonts(const std::vector<std::string>& paths) {
  std::vector<LoadedFont> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    LoadedFont f;
    f.family = f.postscript = stem_of(path);
    f.file = file_name_of(path);
    const std::string ext = extension_of(path);
    // A NUL byte would cut the path short and name another file.
    auto bytes = path.find('\0') == std::string::npos
                     ? base::read_file_bytes(path, kMaxFontFile)
                     : std::expected<std::vector<std::uint8_t>, std::string>(std::unexpect, base::errno_text(EINVAL));
    if (!bytes) {
      f.error = path + ": " + bytes.error();
      out.push_back(std::move(f));
      continue;
    }
    if (ext == "ttf" || ext == "otf") {
      if (auto face = Face::from_bytes(*bytes)) {
        if (auto n = face->name(kFamilyName)) f.family = *n;
        if (auto n = face->name(kPostScriptName)) f.postscript = *n;
        f.has_vietnamese = face->maps_all(kVietnamese);
      }
    }
    f.data_uri = std::string("data:") + mime_of(ext) + ";base64,";
    base::base64_append(f.data_uri, bytes->data(), bytes->size());
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace fonts
