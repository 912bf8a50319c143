/*
 * Turns bytes into hexadecimal text, high four bits first: 0xA7 becomes "a7", and empty input
 * gives "".
 */
#include "base/hex.hpp"

namespace base {

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace base
