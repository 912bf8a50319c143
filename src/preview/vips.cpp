#include "preview/vips.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include <vips/vips.h>

#include "base/file.hpp"

namespace preview {

namespace {
std::once_flag vips_once;
std::atomic<bool> vips_ok{false};
}  // namespace

bool ensure_vips() {
  if (vips_ok.load(std::memory_order_acquire)) return true;
  std::call_once(vips_once, [] {
    if (VIPS_INIT("velmar") != 0) return;
    // File loads must see the file as it is now: the operation cache keys
    // loads by file name only and would serve a photo edited on disk from
    // memory.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_ok.store(true, std::memory_order_release);
  });
  return vips_ok.load(std::memory_order_acquire);
}

std::string vips_error_text(const char* fallback) {
  char* buf = vips_error_buffer_copy();
  std::string s = buf ? buf : "";
  g_free(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = fallback;
  return s;
}

std::expected<VipsSource*, std::string> file_source(const std::string& path) {
  auto fd = base::open_regular(path);
  if (!fd) return std::unexpected(fd.error());
  // The source keeps a duplicate of the descriptor.
  VipsSource* src = vips_source_new_from_descriptor(*fd);
  ::close(*fd);
  if (!src) return std::unexpected(vips_error_text());
  return src;
}

}  // namespace preview
