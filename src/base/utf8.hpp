#pragma once
// UTF-8: the strict check, and the one lossy reading every module uses.
// Ill-formed input is read by the Unicode recommended practice: each
// maximal subpart (the longest start of a well-formed sequence, or else a
// single byte) becomes one U+FFFD. So "\xE1\x80" is one replacement and
// "\xC0\xAF" two.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence that starts at s[i] (s[i] >= 0x80),
// or 0 when none does. No overlong forms, no surrogates, nothing above
// U+10FFFF.
inline std::size_t utf8_sequence(const unsigned char* s, std::size_t i, std::size_t n) {
  const unsigned c = s[i];
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return k < n && s[k] >= lo && s[k] <= hi;
  };
  if (c >= 0xc2 && c <= 0xdf) return cont(i + 1) ? 2 : 0;
  if (c == 0xe0) return cont(i + 1, 0xa0) && cont(i + 2) ? 3 : 0;
  if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) return cont(i + 1) && cont(i + 2) ? 3 : 0;
  if (c == 0xed) return cont(i + 1, 0x80, 0x9f) && cont(i + 2) ? 3 : 0;
  if (c == 0xf0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xf1 && c <= 0xf3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xf4) return cont(i + 1, 0x80, 0x8f) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  return 0;
}

// Whether `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);

// One step of the lossy reading: the code point at s[i] and the bytes it
// took; an ill-formed sequence gives U+FFFD over its maximal subpart (and
// `valid` false, telling it from a U+FFFD that stands in the text).
struct Utf8Step {
  char32_t cp;
  std::size_t len;
  bool valid;
};
Utf8Step utf8_next(std::string_view s, std::size_t i);

// The text with each maximal ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
// The code points of the text, read the same way.
std::u32string utf8_to_u32(std::string_view s);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view s);

// Unicode white space: the code points with the White_Space property
// (blanks, tabs and line breaks, no-break and ideographic spaces, ...).
bool is_unicode_space(char32_t c);

// The text without Unicode white space at its start, or at both ends.
// Ill-formed bytes are not white space and stay as they are.
std::string_view trim_space_start(std::string_view s);
std::string_view trim_space(std::string_view s);

// The text with A-Z turned into a-z and every other byte as it is.
std::string ascii_lower(std::string_view s);

}  // namespace base
