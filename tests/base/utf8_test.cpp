// UTF-8: one strict check and one lossy reading, where each maximal
// ill-formed subpart becomes one U+FFFD, whichever module asks.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"
#include "kho/kho.hpp"
#include "psdtext/psdtext.hpp"

namespace {

// A macro and not a constant, so that it joins with the string literals beside it. It is undefined
// again after its last use.
#define R "\xEF\xBF\xBD"  // U+FFFD

struct Row {
  const char* what;
  std::string in;
  std::string lossy;
  std::size_t code_points;
};

// The count is taken after replacement. "\xE2\x82" is a good start cut short and gives one mark
// for two bytes; in "\xE0\x80\xAF" the second byte cannot follow the first, so each byte gets its
// own. Literals such as "\xFF" "b" are split because the escape would otherwise take the b as
// another hex digit.
const Row kRows[] = {
    {"ascii", "plain", "plain", 5},
    {"well-formed", "Ảnh – “quoted” 😀", "Ảnh – “quoted” 😀", 16},
    {"a U+FFFD in the text stays", R, R, 1},
    {"stray continuation", "a\xFF" "b", "a" R "b", 3},
    {"cut two-byte", "\xC3" "x", R "x", 2},
    {"cut three-byte", "\xE2\x82", R, 1},
    {"cut four-byte", "\xF0\x9F\x98" "!", R "!", 2},
    {"overlong two-byte", "\xC0\xAF", R R, 2},
    {"overlong three-byte", "\xE0\x80\xAF", R R R, 3},
    {"surrogate", "\xED\xA0\x80", R R R, 3},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R R R R, 4},
    {"five-byte form", "\xF8\x88\x80\x80\x80", R R R R R, 5},
    // The Unicode Standard's own example of maximal subparts.
    {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" R R R "b" R "c" R R "d", 10},
    {"cut sequences in a row", "\xF0\x9F\xE2\x82\xC3", R R R, 3},
};

TEST(Utf8, OneLossyRuleForEveryModule) {
  for (const auto& r : kRows) {
    EXPECT_EQ(base::utf8_lossy(r.in), r.lossy) << r.what;
    EXPECT_EQ(kho::utf8_lossy(r.in), r.lossy) << r.what;
    EXPECT_EQ(psdtext::utf8_lossy(r.in), r.lossy) << r.what;
    const std::u32string cps = base::utf8_to_u32(r.in);
    EXPECT_EQ(cps.size(), r.code_points) << r.what;
    EXPECT_EQ(base::to_utf8(cps), r.lossy) << r.what;
    // Text is valid exactly when the lossy reading leaves it unchanged. This also holds for a real
    // U+FFFD in the input.
    EXPECT_EQ(base::valid_utf8(r.in), r.in == r.lossy) << r.what;
  }
}

// In the row that is valid and not empty, 31 letters come before a three-byte character, which
// thus fills bytes 31 to 33 and crosses the boundary at 32.
TEST(Utf8, StrictCheckAcrossAsciiBlocks) {
  // Long ASCII runs are skipped in blocks: faults right after one, and
  // sequences that straddle a block's end, must still be seen.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {std::string("12345678\xff"), false},
      {std::string(40, 'a') + "\xff" + std::string(40, 'b'), false},
      {std::string(33, 'a') + "\xc0\xaf" + std::string(40, 'c'), false},
      {std::string(31, 'a') + "\xe2\x82\xac" + std::string(64, 'b'), true},
      {std::string(64, 'a') + "\xe2\x82", false},
  };
  for (const auto& [s, ok] : cases) EXPECT_EQ(base::valid_utf8(s), ok) << s;
}

TEST(Utf8, AppendWritesReplacementForNonCharacters) {
  std::string out;
  // The last two values, a surrogate and one past U+10FFFF, cannot be encoded, and each gives one
  // U+FFFD.
  for (char32_t c : {char32_t(0x41), char32_t(0xE9), char32_t(0x20AC), char32_t(0x1F600), char32_t(0xD800),
                     char32_t(0x110000)})
    base::append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" R R);
}

#undef R

}  // namespace

// Ill-formed bytes count as text and stop the trimming, so spaces inside them stay.
TEST(Utf8, TrimsUnicodeWhiteSpaceAndKeepsIllFormedBytes) {
  struct Case {
    std::string_view in, both, start;
  };
  const Case cases[] = {
      {" \t\nabc \r", "abc", "abc \r"},
      {"\u00a0\u3000a b\u2029", "a b", "a b\u2029"},
      {"\xff a \xfe", "\xff a \xfe", "\xff a \xfe"},
      {" \u200b", "\u200b", "\u200b"},  // a zero-width space is not white space
      {"\u2003\u00a0", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::trim_space(c.in), c.both) << c.in;
    EXPECT_EQ(base::trim_space_start(c.in), c.start) << c.in;
  }
}
