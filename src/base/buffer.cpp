/*
 * Sets a buffer to n zero bytes; when it must grow to 16 MiB or more, parallel tasks first write
 * one byte per 4096-byte step.
 */
#include "base/buffer.hpp"

#include <algorithm>

#include <tbb/parallel_for.h>

namespace base {

namespace {
template <class Buf>
void zeroed_as(Buf& buf, std::size_t n) {
  constexpr std::size_t kPage = 4096, kPiece = std::size_t(1) << 20, kLarge = std::size_t(16) << 20;
  if (n >= kLarge && buf.capacity() < n) {
    // Frees the old storage before reserving, so both blocks are not held at once and no old
    // content is copied.
    Buf().swap(buf);
    buf.reserve(n);
    auto* p = reinterpret_cast<unsigned char*>(buf.data());
    tbb::parallel_for(std::size_t(0), (n + kPiece - 1) / kPiece, [&](std::size_t i) {
      for (std::size_t at = i * kPiece; at < std::min(n, (i + 1) * kPiece); at += kPage) p[at] = 0;
    });
  }
  buf.assign(n, 0);
}
}  // namespace

void zeroed(std::vector<std::uint8_t>& buf, std::size_t n) { zeroed_as(buf, n); }
void zeroed(std::string& buf, std::size_t n) { zeroed_as(buf, n); }

}  // namespace base
