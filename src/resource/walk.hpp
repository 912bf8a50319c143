#pragma once
// The folder walk of the library scans: a root and its sub-folders down to a
// fixed depth, symbolic links below the root not followed, each folder with
// its category and the names of its files.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
};

// The root's own name as a category: its last component (lossy text), or
// `fallback` when the path has none.
std::string root_name(const std::filesystem::path& root, std::string_view fallback);

// Folders whose files lie at most `max_depth` levels below `root` (files
// directly in the root are at depth 1). Unreadable entries are skipped.
std::vector<LibraryFolder> walk_library(const std::filesystem::path& root, std::string_view root_category,
                                        int max_depth);

// The part of a file name before its last ".", and the part after it.
std::string_view stem_of(std::string_view name);
std::string_view extension_of(std::string_view name);

std::string lower_ascii(std::string_view s);

}  // namespace resource
