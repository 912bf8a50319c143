#pragma once
// The process's one libvips start-up, the running of libvips work and the
// reading of its failure texts. Every module that calls libvips (previews,
// import, PSD layers) goes through here so that the library is started
// exactly once and its operation cache, which would hand out stale pictures
// of files changed on disk, stays off.
//
// libvips keeps one error buffer for the whole process, and some codec
// reasons ("Not a PNG file") reach only its warning log. When work on many
// threads fails at once, their texts would mix: one photo would get another
// one's reason, or none. So libvips work runs through vips_call: side by
// side with other work as long as it succeeds; when it fails it runs once
// more alone, with the buffer emptied and the warnings collected, and the
// text read then belongs to that work only.
#include <expected>
#include <string>

#include <vips/vips.h>

namespace preview {

// Starts libvips once (thread-safe; later calls cost an atomic load).
// Returns false when libvips could not start.
bool ensure_vips();

// The text libvips recorded for the failure that just happened, with
// trailing line breaks removed, and clears it: the error buffer, else the
// warnings collected while the work ran alone. `fallback` when both are
// empty.
std::string vips_error_text(const char* fallback = "libvips error");

// A libvips source reading the regular file at `path`. The file is opened
// without blocking and its kind checked on the open descriptor, so a FIFO
// or device named like a photo is refused at once instead of holding a
// worker (and an import that cannot be cancelled). Failure: the texts of
// base::open_regular. The caller unrefs the source.
std::expected<VipsSource*, std::string> file_source(const std::string& path);

namespace detail {
// Whether the current thread is inside vips_call or vips_quiet already.
bool in_vips_work();
// Holds the right to run libvips work: beside other work, or alone (the
// error buffer emptied and warnings collected meanwhile).
class Work {
 public:
  explicit Work(bool alone);
  ~Work();
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

 private:
  bool alone_;
};
}  // namespace detail

// Runs libvips work `f` that answers a std::expected whose error is
// vips_error_text(): once beside other work, and on failure once more
// alone, whose answer is then the result. Work nested inside other
// libvips work runs as part of it.
template <class F>
auto vips_call(F&& f) -> decltype(f()) {
  if (detail::in_vips_work()) return f();
  {
    detail::Work side_by_side(false);
    auto r = f();
    if (r) return r;
  }
  detail::Work alone(true);
  return f();
}

// Runs libvips work whose failure needs no text: once, beside other work.
template <class F>
auto vips_quiet(F&& f) -> decltype(f()) {
  if (detail::in_vips_work()) return f();
  detail::Work side_by_side(false);
  return f();
}

}  // namespace preview
