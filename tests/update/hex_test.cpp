#include <gtest/gtest.h>

#include "update/update.hpp"

TEST(Hex, WritesLowerCaseDigitPairs) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0};
  EXPECT_EQ(update::hex(bytes), "000fa0");
  const std::uint8_t ff[] = {0xff, 0x0a};
  EXPECT_EQ(update::hex(ff), "ff0a");
  EXPECT_EQ(update::hex({}), "");
}
