#pragma once
// The process's one libvips start-up and the reading of its failure texts.
// Every module that calls libvips (previews, import, PSD writing) goes
// through here so that the library is started exactly once and its
// operation cache, which would hand out stale pictures of files changed on
// disk, stays off.
#include <expected>
#include <string>

#include <vips/vips.h>

namespace preview {

// Starts libvips once (thread-safe; later calls cost an atomic load).
// Returns false when libvips could not start.
bool ensure_vips();

// The text libvips recorded for the failure that just happened, with
// trailing line breaks removed, and clears it. `fallback` when it is empty.
std::string vips_error_text(const char* fallback = "libvips error");

// A libvips source reading the regular file at `path`. The file is opened
// without blocking and its kind checked on the open descriptor, so a FIFO
// or device named like a photo is refused at once instead of holding a
// worker (and an import that cannot be cancelled). Failure: the texts of
// base::open_regular. The caller unrefs the source.
std::expected<VipsSource*, std::string> file_source(const std::string& path);

}  // namespace preview
