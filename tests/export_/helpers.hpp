/*
 * Turns test data into the forms the export tests send: byte vectors, base64 text and content that
 * starts like a PNG. The string overload of b64 converts through bytes, so NUL and high bytes are
 * encoded like the rest. Shared file helpers are brought into the same namespace.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace exporttest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using testsupport::TempDir;

using testsupport::names_in;
using testsupport::read_text;
using testsupport::write_text;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string b64(const Bytes& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Three bytes make 24 bits, cut into four 6-bit indexes: "abc" becomes YWJj.
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += a[v & 63];
  }
  // One byte left gives two characters and two equals signs: "a" becomes YQ==.
  if (in.size() - i == 1) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    out += a[v >> 18], out += a[(v >> 12) & 63], out += "==";
  } else if (in.size() - i == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += '=';
  }
  return out;
}

inline std::string b64(const std::string& s) { return b64(bytes(s)); }

// The first bytes of a PNG file, enough for the writers' format check.
inline std::string png_bytes(const std::string& tail = "payload") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + tail;
}

}  // namespace exporttest
