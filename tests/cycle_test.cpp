// SPDX-License-Identifier: MIT
#include "orbit/cycle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Orbits of every shape, made of points 0, 1, ..., T + L - 1 that go back to
// point T after the last: a tail of T points, then a cycle of L. Point T + L
// is the first that was passed before. Short cycles, which may hold no
// distinguished state, are found by Brent's bound; long ones within a few
// thousand points of coming back, also after tails long enough for the
// table to fill and its bar to be raised more than once.
TEST(Cycle, IsFoundOnceTheOrbitComesBackAndNotBefore) {
  struct Shape {
    long tail, length;
  };
  const Shape shapes[] = {{0, 1},           {0, 2},
                          {0, 7},           {1, 1},
                          {1, 8},           {7, 1},
                          {8, 1},           {5, 100},
                          {100, 5},         {1023, 1},
                          {1024, 1},        {3000, 4000},
                          {0, 100'000},     {1, 100'000},
                          {100'000, 1},     {836'186, 475'045},
                          {9'000'000, 3},   {9'000'000, 300'000},
                          {500, 12'000'000}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(::testing::Message() << s.tail << " + " << s.length);
    auto point = [](long k) { return orbit::Point{float(k), -1.0f}; };
    orbit::Cycle cycle(point(0));
    long k = 0, step = 0;
    const long returns = s.tail + s.length;
    const long brent = 2 * std::max(s.tail + 1, s.length) + s.length;
    // The bar halves each time the table fills with kSlots / 2 states.
    const long spacing =
        std::max(1024L, 4 * returns / long(orbit::Cycle::kSlots));
    const long bound =
        s.length >= 50 * spacing ? returns + 10 * spacing : brent;
    for (;;) {
      k = k + 1 < returns ? k + 1 : s.tail;
      ++step;
      if (cycle.closed(point(k))) break;
      ASSERT_LT(step, bound) << "not found in time";
    }
    EXPECT_GE(step, returns);
  }
}

TEST(Cycle, TellsStatesApartByEveryBit) {
  // 0 and -0 compare equal as floats but are different states.
  orbit::Cycle cycle({0.0f, 1.0f});
  EXPECT_FALSE(cycle.closed({-0.0f, 1.0f}));
  EXPECT_FALSE(cycle.closed({-0.0f, 1.0f + 0x1p-23f}));
  EXPECT_TRUE(cycle.closed({-0.0f, 1.0f}));
}

}  // namespace
