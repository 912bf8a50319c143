/*
 * Bytes enter through write, which packs them little-endian into 64-bit words and compresses each
 * full word; up to seven left-over bytes wait in tail_ for the next call. The result therefore
 * depends on the byte stream alone, not on how it was split over calls. finish folds in the tail
 * and the length on a copy, so a hasher can take more bytes after a digest was read.
 */
#pragma once
// SipHash with c compression and d finalisation rounds over a byte stream.
// SipHash-1-3 with both keys zero is the hash behind photo ids and the
// metadata cache keys; stored album files depend on its exact output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace import {

template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ull),
        v1_(k1 ^ 0x646f72616e646f6dull),
        v2_(k0 ^ 0x6c7967656e657261ull),
        v3_(k1 ^ 0x7465646279746573ull) {}

  void write(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    len_ += n;
    // A tail left by an earlier call is completed first, so word boundaries stay at multiples of
    // eight from the start of the stream.
    if (ntail_) {
      while (n && ntail_ < 8) {
        tail_ |= std::uint64_t(*p++) << (8 * ntail_++);
        --n;
      }
      if (ntail_ < 8) return;
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
    while (n >= 8) {
      std::uint64_t m = 0;
      for (int i = 0; i < 8; ++i) m |= std::uint64_t(p[i]) << (8 * i);
      compress(m);
      p += 8;
      n -= 8;
    }
    while (n--) tail_ |= std::uint64_t(*p++) << (8 * ntail_++);
  }
  void write(std::string_view s) { write(s.data(), s.size()); }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u32(std::uint32_t v) { write_le(v, 4); }
  void write_u64(std::uint64_t v) { write_le(v, 8); }
  void write_u128(unsigned __int128 v) {
    write_le(static_cast<std::uint64_t>(v), 8);
    write_le(static_cast<std::uint64_t>(v >> 64), 8);
  }

  std::uint64_t finish() const {
    SipHasher s = *this;
    // The last word is the length modulo 256 in the top byte over the tail: the bytes 01 02 03
    // give 0x0300000000030201.
    std::uint64_t b = (std::uint64_t(len_ & 0xff) << 56) | tail_;
    s.v3_ ^= b;
    for (int i = 0; i < C; ++i) s.round();
    s.v0_ ^= b;
    s.v2_ ^= 0xff;
    for (int i = 0; i < D; ++i) s.round();
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }
  // Bytes are cut off by shifting, so an integer hashes the same on either byte order.
  void write_le(std::uint64_t v, int bytes) {
    std::uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    write(b, static_cast<std::size_t>(bytes));
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned ntail_ = 0;
  std::uint64_t len_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace import
