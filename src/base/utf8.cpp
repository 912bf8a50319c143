/*
 * Checks, decodes and encodes UTF-8, and trims Unicode white space. valid_utf8 gives the strict
 * answer, with word-wide tests to pass over ASCII quickly. The lossy conversions and the trimmers
 * step through text with utf8_next, adding its `len` to their index; that length is at least 1, so
 * their loops end on ill-formed input too. append_utf8 goes the other way, from code point to
 * bytes.
 */
#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

namespace base {

namespace {
// The top bit of each of eight bytes: a word that shares no bit with it is pure ASCII.
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
}  // namespace

bool valid_utf8(std::string_view sv) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  std::size_t i = 0;
  while (i < n) {
    // Text is mostly ASCII: skip it a cache line half at a time.
    if (i + 32 <= n) {
      std::uint64_t w[4];
      // memcpy because s + i need not be aligned for a 64-bit load.
      std::memcpy(w, s + i, 32);
      if (!((w[0] | w[1] | w[2] | w[3]) & kHigh)) {
        i += 32;
        continue;
      }
    }
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (!(w & kHigh)) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence(s, i, n);
    if (!len) return false;
    i += len;
  }
  return true;
}

// `i` must lie inside the text; it is not checked.
Utf8Step utf8_next(std::string_view sv, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const std::size_t n = sv.size();
  const unsigned c = s[i];
  if (c < 0x80) return {c, 1, true};
  // The lead byte fixes the length and the range of the second byte.
  std::size_t len = 0;
  unsigned lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F a
    // surrogate. F0 and F4 below bar overlong forms and values above U+10FFFF.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return {kReplacement, 1, false};
  }
  // For E2 82 AC the lead leaves 2, then (2 << 6) | 2 is 0x82, and (0x82 << 6) | 0x2C is U+20AC.
  char32_t cp = c & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
  std::size_t k = 1;
  for (; k < len && i + k < n; ++k) {
    const unsigned d = s[i + k];
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xbf)) break;
    cp = (cp << 6) | (d & 0x3f);
  }
  // The byte that broke the sequence is not consumed: E1 80 41 stops with k = 2, and 41 is read as
  // a letter in the next step.
  if (k < len) return {kReplacement, k, false};
  return {cp, len, true};
}

std::string utf8_lossy(std::string_view s) {
  // Valid text (nearly all of it) is copied as it stands.
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    Utf8Step st = utf8_next(s, i);
    if (st.valid)
      out.append(s, i, st.len);
    else
      out += "\xEF\xBF\xBD";
    i += st.len;
  }
  return out;
}

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Utf8Step st = utf8_next(s, i);
    out.push_back(st.cp);
    i += st.len;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_space_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Utf8Step st = utf8_next(s, i);
    if (!st.valid || !is_unicode_space(st.cp)) break;
    i += st.len;
  }
  return s.substr(i);
}

std::string_view trim_space(std::string_view s) {
  s = trim_space_start(s);
  // The end of the last code point that is not white space.
  std::size_t end = 0;
  // Read forwards, since the lead byte gives the length. For "a b " `end` goes to 1, then 3, and
  // the last blank leaves it there; text of blanks alone is already empty here.
  for (std::size_t i = 0; i < s.size();) {
    Utf8Step st = utf8_next(s, i);
    i += st.len;
    if (!st.valid || !is_unicode_space(st.cp)) end = i;
  }
  return s.substr(0, end);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace base
