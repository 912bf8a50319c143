/*
 * Decodes base64 text strictly, answering either the bytes or an error text. Full groups of four
 * symbols go through a fast loop, then the remaining two or three are handled apart. Space and
 * line breaks are refused like other foreign symbols, so callers trim first.
 */
#include <array>

#include <fmt/format.h>

#include "export_/export.hpp"

namespace export_ {

namespace {
// Maps a byte to its value 0 to 63, or to -1 outside the alphabet. "=" is also -1, so padding in
// mid-text is refused.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();
}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view s) {
  const std::size_t n = s.size();
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  // Padding may only close the text, at most two of it.
  std::size_t pad = 0;
  while (pad < n && pad < 2 && s[n - 1 - pad] == '=') ++pad;
  const std::size_t body = n - pad;
  auto bad_symbol = [&](std::size_t from) -> std::string {
    for (std::size_t i = from; i < body; ++i)
      if (kTable[in[i]] < 0) return fmt::format("Invalid byte {}, offset {}.", in[i], i);
    return {};
  };

  // Sized exactly up front: "TWE=" has three body symbols and needs two bytes. A single leftover
  // symbol adds none and is refused by the length check.
  std::vector<std::uint8_t> out(body / 4 * 3 + (body % 4 == 3 ? 2 : body % 4 == 2 ? 1 : 0));
  std::uint8_t* o = out.data();
  std::size_t i = 0;
  // One pass: a symbol outside the alphabet turns the group negative.
  for (; i + 4 <= body; i += 4) {
    const std::int32_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
    if ((a | b | c | d) < 0) return std::unexpected(bad_symbol(i));
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
    o += 3;
  }
  // The tail is checked before the length, so a foreign symbol there is reported first.
  if (std::string err = bad_symbol(i); !err.empty()) return std::unexpected(err);
  if (n % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  if (pad > 0 && (body % 4) + pad != 4) return std::unexpected(std::string("Invalid padding"));

  const std::size_t rest = body - i;
  if (rest == 2) {
    const std::uint32_t a = std::uint32_t(kTable[in[i]]), b = std::uint32_t(kTable[in[i + 1]]);
    // Two symbols carry 12 bits for one byte, so the low four must be zero. "QQ==" gives 16 and
    // 16, hence 64 + 1 = 65, while "QR==" is refused.
    if (b & 0x0F) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", in[i + 1], i + 1));
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  } else if (rest == 3) {
    const std::uint32_t a = std::uint32_t(kTable[in[i]]), b = std::uint32_t(kTable[in[i + 1]]),
                        c = std::uint32_t(kTable[in[i + 2]]);
    // Three symbols carry 18 bits for two bytes, leaving two that must be zero.
    if (c & 0x03) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", in[i + 2], i + 2));
    o[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    o[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
  }
  return out;
}

}  // namespace export_
