/*
 * Converts bytes to padded base64 text and back, with both directions sharing one alphabet, from
 * which the reverse lookup table is built at compile time. Encoding cannot report failure and
 * appends to a string the caller owns. Decoding is strict: it checks padding, symbols and length
 * before it converts anything, then rejects a final symbol with stray bits, so each accepted text
 * is exactly what the encoder gives for those bytes.
 */
#include "preview/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace preview {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, "=" and white space included. The loop stops at 64
// to leave out the string's terminating zero.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();
}  // namespace

// Existing text in `out` is kept. `data` must not point into `out`, since the resize may move its
// buffer.
void base64_append(std::string& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t start = out.size();
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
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
  // One byte left fills two symbols, the second padded with zero bits: 0x41 becomes "QQ==".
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
  std::vector<std::uint8_t> out;
  // Padding: at most two "=" and only at the very end of a full quantum.
  std::size_t pad = 0;
  while (pad < s.size() && pad < 3 && s[s.size() - 1 - pad] == '=') ++pad;
  std::size_t body = s.size() - pad;
  if (pad > 2) return std::unexpected(fmt::format("Invalid padding at offset {}.", body));
  if (pad > 0 && s.size() % 4 != 0) return std::unexpected(fmt::format("Invalid padding at offset {}.", body));
  // Runs before the table values are used as unsigned numbers, where -1 would spill over the
  // neighbouring bits. An "=" before the trailing run fails here as a symbol.
  for (std::size_t i = 0; i < body; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (kTable[c] < 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", unsigned(c), i));
  }
  if (pad == 0 && body % 4 == 1) return std::unexpected(fmt::format("Invalid input length {}.", s.size()));
  // Unpadded text is refused even when its bits would suffice, such as "QQ".
  if (pad == 0 && body % 4 != 0) return std::unexpected(fmt::format("Invalid padding at offset {}.", body));
  out.reserve(body / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    std::uint32_t v = (std::uint32_t(kTable[static_cast<unsigned char>(s[i])]) << 18) |
                      (std::uint32_t(kTable[static_cast<unsigned char>(s[i + 1])]) << 12) |
                      (std::uint32_t(kTable[static_cast<unsigned char>(s[i + 2])]) << 6) |
                      std::uint32_t(kTable[static_cast<unsigned char>(s[i + 3])]);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  std::size_t rest = body - i;
  if (rest == 2) {
    std::uint32_t a = kTable[static_cast<unsigned char>(s[i])], b = kTable[static_cast<unsigned char>(s[i + 1])];
    // The low four bits belong to no byte. "QQ==" gives 65, while "QR==" has b = 17 and fails.
    if (b & 0x0f) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", unsigned(static_cast<unsigned char>(s[i + 1])), i + 1));
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
  } else if (rest == 3) {
    std::uint32_t a = kTable[static_cast<unsigned char>(s[i])], b = kTable[static_cast<unsigned char>(s[i + 1])],
                  c = kTable[static_cast<unsigned char>(s[i + 2])];
    if (c & 0x03) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", unsigned(static_cast<unsigned char>(s[i + 2])), i + 2));
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    out.push_back(static_cast<std::uint8_t>((b << 4) | (c >> 2)));
  } else if (rest == 1) {
    return std::unexpected(fmt::format("Invalid input length {}.", s.size()));
  }
  return out;
}

}  // namespace preview
