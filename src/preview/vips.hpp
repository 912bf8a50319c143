#pragma once
// The process's one libvips start-up and the reading of its failure texts.
// Every module that calls libvips (previews, import, PSD writing) goes
// through here so that the library is started exactly once and its
// operation cache, which would hand out stale pictures of files changed on
// disk, stays off.
#include <string>

namespace preview {

// Starts libvips once (thread-safe; later calls cost an atomic load).
// Returns false when libvips could not start.
bool ensure_vips();

// The text libvips recorded for the failure that just happened, with
// trailing line breaks removed, and clears it. `fallback` when it is empty.
std::string vips_error_text(const char* fallback = "libvips error");

}  // namespace preview
