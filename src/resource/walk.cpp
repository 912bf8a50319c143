/*
 * Lists a library's folders by recursive descent and offers the name helpers that scans use on the
 * result. Each folder is recorded before its sub-folders, so parents come first in the output.
 */
#include "resource/walk.hpp"

#include <system_error>

#include "netpath/netpath.hpp"
#include "resource/files.hpp"

namespace resource {

namespace fs = std::filesystem;

std::string root_name(const fs::path& root, std::string_view fallback) {
  std::string_view name = netpath::file_name(root.native());
  if (name.empty() || name == ".") return std::string(fallback);
  return lossy(fs::path(std::string(name)));
}

namespace {

void walk(const fs::path& dir, const std::string& category, int depth, int max_depth,
          std::vector<LibraryFolder>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // A folder that cannot be opened adds no entry, and nothing below it is visited.
  if (ec) return;
  LibraryFolder folder;
  folder.dir = dir;
  folder.category = category;
  std::vector<std::string> subdirs;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    std::string name = it->path().filename().native();
    // Tested before the type: a link to a file counts only as existing, and a link to a folder is
    // never entered, so links cannot make the walk loop.
    if (it->is_symlink(e2)) {
      if (it->is_regular_file(e2)) folder.existing.insert(std::move(name));
      continue;
    }
    if (e2) continue;
    auto type = it->symlink_status(e2).type();
    if (e2) continue;
    if (type == fs::file_type::regular) {
      folder.existing.insert(name);
      folder.files.push_back(std::move(name));
    } else if (type == fs::file_type::directory && depth + 1 < max_depth) {
      // With max_depth 2 the root (depth 0) passes, as 1 < 2, but its sub-folders do not descend
      // further, as 2 < 2 fails.
      subdirs.push_back(std::move(name));
    }
  }
  out.push_back(std::move(folder));
  for (const auto& s : subdirs) {
    // The root's own category is not a prefix: folder b inside a gets "a/b".
    std::string rel = depth == 0 ? lossy(fs::path(s)) : category + "/" + lossy(fs::path(s));
    for (auto& c : rel)
      if (c == '\\') c = '/';
    // Descends by the raw name, since the lossy category text may no longer match the name on
    // disk.
    walk(dir / s, rel, depth + 1, max_depth, out);
  }
}

}  // namespace

std::optional<std::string> LibraryFolder::first(const std::string& stem,
                                                std::span<const std::string_view> suffixes) const {
  for (auto suffix : suffixes) {
    std::string name = stem + std::string(suffix);
    if (has(name)) return lossy(dir / name);
  }
  return std::nullopt;
}

std::vector<LibraryFolder> walk_library(const fs::path& root, std::string_view root_category, int max_depth) {
  std::vector<LibraryFolder> out;
  if (max_depth >= 1) walk(root, std::string(root_category), 0, max_depth, out);
  return out;
}

std::string_view stem_of(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot starts no extension: ".png" is all stem, while "a.tar.gz" gives "a.tar".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string_view extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // Bytes outside A-Z stay as they are, so UTF-8 sequences survive intact.
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace resource
