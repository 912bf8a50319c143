#include "preview/vips.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include <vips/vips.h>

namespace preview {

namespace {
std::once_flag vips_once;
std::atomic<bool> vips_ok{false};

// Held shared by work running side by side, alone by work run again after
// a failure.
std::shared_mutex VIPS_WORK;
thread_local int work_depth = 0;

// The libvips warnings logged while work runs alone.
std::mutex warn_mu;
bool collecting = false;
std::string warnings;

void on_vips_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  {
    std::lock_guard lk(warn_mu);
    if (collecting && message) {
      std::string_view m(message);
      // The same reason is often logged once per attempt of the loader.
      if (warnings.find(m) == std::string::npos) {
        if (!warnings.empty()) warnings.push_back('\n');
        warnings.append(m);
      }
    }
  }
  g_log_default_handler(domain, level, message, nullptr);
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}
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
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), on_vips_log,
                      nullptr);
    vips_ok.store(true, std::memory_order_release);
  });
  return vips_ok.load(std::memory_order_acquire);
}

std::string vips_error_text(const char* fallback) {
  char* buf = vips_error_buffer_copy();
  std::string s = trimmed(buf ? buf : "");
  g_free(buf);
  if (s.empty()) {
    std::lock_guard lk(warn_mu);
    s = trimmed(std::move(warnings));
    warnings.clear();
  }
  if (s.empty()) s = fallback;
  return s;
}

namespace detail {

bool in_vips_work() { return work_depth > 0; }

SharedWork::SharedWork() {
  VIPS_WORK.lock_shared();
  ++work_depth;
}
SharedWork::~SharedWork() {
  --work_depth;
  VIPS_WORK.unlock_shared();
}

AloneWork::AloneWork() {
  VIPS_WORK.lock();
  ++work_depth;
  vips_error_clear();
  std::lock_guard lk(warn_mu);
  warnings.clear();
  collecting = true;
}
AloneWork::~AloneWork() {
  {
    std::lock_guard lk(warn_mu);
    collecting = false;
    warnings.clear();
  }
  vips_error_clear();
  --work_depth;
  VIPS_WORK.unlock();
}

}  // namespace detail

}  // namespace preview
