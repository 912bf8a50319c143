#include <array>

#include <fmt/format.h>

#include "export_/export.hpp"

namespace export_ {

namespace {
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
  // Padding may only close the text, at most two of it.
  std::size_t pad = 0;
  while (pad < n && pad < 2 && s[n - 1 - pad] == '=') ++pad;
  const std::size_t body = n - pad;
  for (std::size_t i = 0; i < body; ++i) {
    if (kTable[static_cast<unsigned char>(s[i])] < 0)
      return std::unexpected(fmt::format("Invalid byte {}, offset {}.", static_cast<unsigned char>(s[i]), i));
  }
  if (n % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  if (pad > 0 && (body % 4) + pad != 4) return std::unexpected(std::string("Invalid padding"));

  std::vector<std::uint8_t> out;
  out.resize(body / 4 * 3 + (body % 4 == 3 ? 2 : body % 4 == 2 ? 1 : 0));
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    const std::uint32_t v = (std::uint32_t(kTable[in[i]]) << 18) | (std::uint32_t(kTable[in[i + 1]]) << 12) |
                            (std::uint32_t(kTable[in[i + 2]]) << 6) | std::uint32_t(kTable[in[i + 3]]);
    out[o++] = static_cast<std::uint8_t>(v >> 16);
    out[o++] = static_cast<std::uint8_t>(v >> 8);
    out[o++] = static_cast<std::uint8_t>(v);
  }
  const std::size_t rest = body - i;
  if (rest == 2) {
    const std::uint32_t a = std::uint32_t(kTable[in[i]]), b = std::uint32_t(kTable[in[i + 1]]);
    if (b & 0x0F) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", in[i + 1], i + 1));
    out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  } else if (rest == 3) {
    const std::uint32_t a = std::uint32_t(kTable[in[i]]), b = std::uint32_t(kTable[in[i + 1]]),
                        c = std::uint32_t(kTable[in[i + 2]]);
    if (c & 0x03) return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", in[i + 2], i + 2));
    out[o++] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    out[o++] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
  }
  return out;
}

}  // namespace export_
