/*
 * Checks that hex digits are read in either case, with -1 for anything else, and that bytes are
 * written as two lower-case digits.
 */
#include <gtest/gtest.h>

#include "base/hex.hpp"

TEST(Hex, DigitValuesOfEitherCase) {
  // '/' and ':' are the ASCII neighbours of '0' and '9', and 'g' and 'G' are the first letters
  // past the digits.
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10},
                                        {'F', 15}, {'g', -1}, {'/', -1}, {':', -1}, {'G', -1}};
  for (auto [c, v] : cases) EXPECT_EQ(base::hex_value(c), v) << c;
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xff};
  EXPECT_EQ(base::hex(bytes), "000fa0ff");
}
