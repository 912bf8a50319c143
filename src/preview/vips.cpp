#include "preview/vips.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <string_view>

#include <vips/vips.h>
#include <vips/vector.h>

#include "base/file.hpp"

namespace preview {

namespace {
std::once_flag vips_once;
std::atomic<bool> vips_ok{false};

// Held shared by work running side by side, alone by work run again after
// a failure. A waiting lone run goes before new shared work, so that a
// failure during a long import gets its text soon; nobody takes it twice.
struct WorkLock {
  pthread_rwlock_t lock;
  WorkLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  void lock_shared() { pthread_rwlock_rdlock(&lock); }
  void unlock_shared() { pthread_rwlock_unlock(&lock); }
  void lock_alone() { pthread_rwlock_wrlock(&lock); }
  void unlock_alone() { pthread_rwlock_unlock(&lock); }
};
WorkLock VIPS_WORK;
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
    // No run-time generated vector code: with the cache off every operation
    // compiles and frees its programs, and the code allocator of the
    // installed vector library corrupts its lists when threads do that at
    // once (the process died in it during imports beside display-image
    // work). The plain C paths give the same pixels.
    vips_vector_set_enabled(FALSE);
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

std::expected<VipsSource*, std::string> file_source(const std::string& path) {
  auto fd = base::open_regular(path);
  if (!fd) return std::unexpected(fd.error());
  // The source keeps a duplicate of the descriptor.
  VipsSource* src = vips_source_new_from_descriptor(*fd);
  ::close(*fd);
  if (!src) return std::unexpected(vips_error_text());
  return src;
}

namespace detail {

bool in_vips_work() { return work_depth > 0; }

Work::Work(bool alone) : alone_(alone) {
  if (!alone_) {
    VIPS_WORK.lock_shared();
    ++work_depth;
    return;
  }
  VIPS_WORK.lock_alone();
  ++work_depth;
  vips_error_clear();
  std::lock_guard lk(warn_mu);
  warnings.clear();
  collecting = true;
}

Work::~Work() {
  --work_depth;
  if (!alone_) {
    VIPS_WORK.unlock_shared();
    return;
  }
  {
    std::lock_guard lk(warn_mu);
    collecting = false;
    warnings.clear();
  }
  vips_error_clear();
  VIPS_WORK.unlock_alone();
}

}  // namespace detail

}  // namespace preview
