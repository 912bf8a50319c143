#pragma once
// Temporary folders of the font modules and the sweep of what a crash
// left. A temporary entry of `name` carries the system's marker, the form
// base::write_file gives its temporary files, so the shared sweep clears
// both; neither form is a font file name, so a font scan never lists one.
#include <cstdint>
#include <expected>
#include <span>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file.hpp"

namespace fonts::files {

// A new, empty folder ".<name>.velmar.<pid>-<n>.tmp" in `parent`.
std::expected<std::filesystem::path, std::string> make_temp_folder(const std::filesystem::path& parent,
                                                                  std::string_view name);

// Removes temporary files and folders of `name` in `dir` that a crash left:
// their writer no longer runs (another window's stay) and they are older
// than this process. Links are never followed.
void sweep_stale(const std::filesystem::path& dir, std::string_view name);

// base::write_file of `data` as `target`, after the sweep of the
// temporaries an earlier process left for that target.
std::expected<void, std::string> write_swept(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                                             const base::WriteOptions& options = {});

}  // namespace fonts::files
