// SPDX-License-Identifier: MIT
#include "seam/monitor.h"

#include <gtest/gtest.h>

namespace {

TEST(EightBit, SpreadsTheDacLevelsEvenlyFromBlackToFullWhite) {
  struct Case {
    std::uint8_t level, eight_bit;
  };
  // Each value is four times the level plus its top two bits: 16 gives 64 + 1, and 15 gives 60,
  // not the rounded 61.
  const Case cases[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65},
                        {32, 130}, {42, 170}, {62, 251}, {63, 255}};
  for (const Case& c : cases)
    EXPECT_EQ(monitor::eight_bit(c.level), c.eight_bit) << int(c.level);
}

}  // namespace
