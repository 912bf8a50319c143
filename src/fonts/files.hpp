#pragma once
// File helpers of the font modules: bounded whole-file reads of regular
// files, and writes that give a file its name only once it is complete.
// Temporary names are "." + target name + "." + number + ".tmp", so that a
// crash leaves nothing a font scan lists, and the next write of the same
// target sweeps what an earlier process left.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fonts::files {

// Reads a regular file whole (opened without blocking, so a FIFO or device
// never hangs); errno on failure, EFBIG when it is larger than `cap`.
std::expected<std::vector<std::uint8_t>, int> read_regular(const std::string& path, std::size_t cap);

// The system's description of an errno value.
std::string errno_text(int e);

// A fresh temporary name for `name` in the same folder.
std::string temp_name(std::string_view name);

// Removes temporary files and folders of `name` in `dir` that are older
// than this process (never following links).
void sweep_stale(const std::filesystem::path& dir, std::string_view name);

// Writes `bytes` to a temporary file beside `target` and renames it over
// the target. Fails with the system's description.
std::expected<void, std::string> write_replacing(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace fonts::files
