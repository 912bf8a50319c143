#pragma once
// The content store's process-wide entry points. Until the store itself is
// built, `serve` answers nothing and `init` only fixes the root folder.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace kho {

// Sets the store root (data folder + "kho3", or a private temp fallback)
// and starts the preview warm-up thread. Called once by setup.
void init();

// The store root fixed by init(), if init() ran.
std::optional<std::filesystem::path> root();

// Replaces each "%XX" by its byte; other bytes stay; the result is read as
// UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode(const std::string& path);

// Bytes and MIME type of a store index file, or nothing.
std::optional<std::pair<std::vector<unsigned char>, std::string>> serve(const std::string& path);

// Replaces each maximal invalid UTF-8 subpart by U+FFFD (base::utf8_lossy).
inline std::string utf8_lossy(const std::string& bytes) { return base::utf8_lossy(bytes); }

}  // namespace kho
