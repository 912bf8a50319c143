#pragma once
// The folder walk of the library scans: a root and its sub-folders down to a
// fixed depth, symbolic links below the root not followed, each folder with
// its category and the names of its files.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tbb/parallel_for.h>

#include "base/utf8.hpp"

namespace resource {

struct LibraryFolder {
  std::filesystem::path dir;
  // The root's name for the root itself, else the folder's path relative
  // to the root with "/" between its parts.
  std::string category;
  // Entries that are regular files themselves (links are not candidates).
  std::vector<std::string> files;
  // Entries that are regular files once links are followed: what a probe
  // for a companion file finds.
  std::unordered_set<std::string> existing;

  bool has(const std::string& name) const { return existing.contains(name); }
  // The path of the first stem + suffix that `has`, suffixes in order.
  std::optional<std::string> first(const std::string& stem, std::span<const std::string_view> suffixes) const;
};

// The root's own name as a category: its last component (lossy text), or
// `fallback` when the path has none.
std::string root_name(const std::filesystem::path& root, std::string_view fallback);

// Folders whose files lie at most `max_depth` levels below `root` (files
// directly in the root are at depth 1). Unreadable entries are skipped.
std::vector<LibraryFolder> walk_library(const std::filesystem::path& root, std::string_view root_category,
                                        int max_depth);

// A file of a library folder that a scan lists.
struct LibraryFile {
  const LibraryFolder& folder;
  const std::string& name;
  std::string stem;
  std::filesystem::path path;
};

std::string_view stem_of(std::string_view name);

// One row per file (not link) of the folders whose name `keep` accepts and
// whose stem is valid UTF-8, in walk order, each made by `make(file, row)`.
// Reading the files is the whole cost of a scan and they are independent,
// so the rows are made side by side.
template <class Row, class Keep, class Make>
std::vector<Row> rows_of(const std::vector<LibraryFolder>& folders, Keep keep, Make make) {
  std::vector<std::pair<const LibraryFolder*, const std::string*>> found;
  for (const auto& f : folders)
    for (const auto& name : f.files)
      if (keep(name) && base::valid_utf8(stem_of(name))) found.emplace_back(&f, &name);
  std::vector<Row> rows(found.size());
  tbb::parallel_for(std::size_t(0), found.size(), [&](std::size_t i) {
    const auto& [f, name] = found[i];
    make(LibraryFile{*f, *name, std::string(stem_of(*name)), f->dir / *name}, rows[i]);
  });
  return rows;
}

// The part of a file name before its last ".", and the part after it.
std::string_view stem_of(std::string_view name);
std::string_view extension_of(std::string_view name);

std::string lower_ascii(std::string_view s);

}  // namespace resource
