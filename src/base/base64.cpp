/*
 * Converts bytes to base64 and back, three bytes against four symbols at a time, with the short
 * tail handled apart. Both directions size the output first and then write through a raw pointer,
 * so the size formulas must match exactly what the loops and tails store. Decoding settles the
 * padding first, then the full groups, then the tail, and returns at the first fault it meets.
 */
#include "base/base64.hpp"

#include <optional>

#include <array>

#include <fmt/format.h>

namespace base {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  // -1 marks a byte outside the alphabet; valid symbols map to 0 to 63.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();
}  // namespace

void base64_append(std::string& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t start = out.size();
  // Each started group of three takes four characters: n = 4 gives (4 + 2) / 3 * 4 = 8. The resize
  // may move the storage, so the write pointer is taken after it and the input must not lie inside
  // out.
  out.resize(start + (n + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
    o += 4;
  }
  // One byte fills two symbols: 0x4D gives 19 and 16, hence "TQ==".
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t(p[i]) << 16;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = '=';
    o[3] = '=';
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = '=';
  }
}

std::string base64_encode(const void* data, std::size_t n) {
  std::string s;
  base64_append(s, data, n);
  return s;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view s) {
  // Padding: at most two "=" and only at the very end of a full quantum.
  std::size_t pad = 0;
  while (pad < s.size() && pad < 3 && s[s.size() - 1 - pad] == '=') ++pad;
  const std::size_t body = s.size() - pad;
  if (pad > 2) return std::unexpected(fmt::format("Invalid padding at offset {}.", body));
  // Padded text must fill whole groups of four, so "TQ=" with its length of 3 is refused here.
  if (pad > 0 && s.size() % 4 != 0) return std::unexpected(fmt::format("Invalid padding at offset {}.", body));
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  auto bad_symbol = [&](std::size_t from) -> std::optional<std::string> {
    for (std::size_t k = from; k < body; ++k)
      if (kTable[in[k]] < 0) return fmt::format("Invalid symbol {}, offset {}.", unsigned(in[k]), k);
    return std::nullopt;
  };

  // Export payloads run to tens of megabytes: decode in one pass into a
  // buffer of the final size, validating each group as it goes.
  std::vector<std::uint8_t> out(body / 4 * 3 + (body % 4 == 3 ? 2 : body % 4 == 2 ? 1 : 0));
  std::uint8_t* o = out.data();
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    const std::int32_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
    // Since -1 has all bits set, one bad symbol makes the combined value negative. The rescan then
    // finds its exact place, and its result is never empty here.
    if ((a | b | c | d) < 0) return std::unexpected(*bad_symbol(i));
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
  }
  // The tail must be checked before its table values are turned into unsigned numbers below.
  if (auto err = bad_symbol(i)) return std::unexpected(*err);
  const std::size_t rest = body - i;
  // One symbol carries six bits, too few for a byte.
  if (rest == 1) return std::unexpected(fmt::format("Invalid input length {}.", s.size()));
  if (pad == 0 && rest != 0) return std::unexpected(fmt::format("Invalid padding at offset {}.", body));
  if (rest == 2) {
    const std::uint32_t a = std::uint32_t(kTable[in[i]]), b = std::uint32_t(kTable[in[i + 1]]);
    // Two symbols hold 12 bits, of which the last four must be zero. "TR==" ends in 17, and 17 &
    // 15 is 1, so it is refused; otherwise several texts would decode to the same byte.
    if (b & 0x0f) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", unsigned(in[i + 1]), i + 1));
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  } else if (rest == 3) {
    const std::uint32_t a = std::uint32_t(kTable[in[i]]), b = std::uint32_t(kTable[in[i + 1]]),
                        c = std::uint32_t(kTable[in[i + 2]]);
    if (c & 0x03) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", unsigned(in[i + 2]), i + 2));
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    o[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
  }
  return out;
}

}  // namespace base
