// SPDX-License-Identifier: MIT
#include "monitor/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using monitor::Extent;
using monitor::Rect;

// The largest 4:3 rectangle on the screen, for the fill figure.
double largest_four_by_three_area(int w, int h) {
  double w43 = std::min<double>(w, h * 4.0 / 3);
  return w43 * w43 * 3 / 4;
}

TEST(FitPicture, WholeBlocksOnlyWhereTheyAreNearlyFourByThreeAndFillTheScreen) {
  struct Case {
    int w, h;
    Rect r;
  };
  const Case cases[] = {
      // Whole blocks: 4 x 5 and 6 x 7 within 5% of 4:3 and filling 95%.
      {1280, 1024, {0, 12, 1280, 1000}},    // 4 x 5, 104% of 1280 x 960
      {2560, 1440, {320, 20, 1920, 1400}},  // 6 x 7, 97% of 1920 x 1440
      {1600, 1200, {0, 0, 1600, 1200}},     // 5 x 6, exact
      {1920, 1200, {160, 0, 1600, 1200}},   // 5 x 6, exact
      // 4 x 5 would fill 82%, or 92%: the largest 4:3 instead.
      {1920, 1080, {240, 0, 1440, 1080}},
      {1360, 1060, {0, 20, 1360, 1020}},
      // 8 x 10 would fill 82%, 9 x 10 is 8% off 4:3.
      {3840, 2160, {480, 0, 2880, 2160}},
      // 3 x 4 is 10% off 4:3.
      {1440, 900, {120, 0, 1200, 900}},
      {1366, 768, {171, 0, 1024, 768}},
      {1600, 900, {200, 0, 1200, 900}},
      {1024, 768, {0, 0, 1024, 768}},
      {1280, 800, {106, 0, 1067, 800}},
      {800, 1280, {0, 340, 800, 600}},  // portrait
      {200, 150, {0, 0, 200, 150}},     // smaller than the frame
  };
  for (const Case& c : cases) {
    Rect r = monitor::fit_picture(c.w, c.h);
    EXPECT_EQ(r, c.r) << c.w << "x" << c.h;
    EXPECT_NEAR(double(r.w) / r.h / (4.0 / 3), 1, 0.05) << c.w << "x" << c.h;
    EXPECT_GE(double(r.w) * r.h / largest_four_by_three_area(c.w, c.h), 0.95)
        << c.w << "x" << c.h;
  }
}

// The rule as it reads, block pair by block pair: what fit_picture must
// give without walking them.
Rect every_block_pair(int width, int height) {
  const int w43 = std::min(width, int(std::lround(height * 4.0 / 3)));
  const int h43 = std::min(height, int(std::lround(w43 * 3.0 / 4)));
  int best_w = w43, best_h = h43;
  double best_area = 0;
  for (int sx = 1; 320 * sx <= width; ++sx)
    for (int sy = 1; 200 * sy <= height; ++sy) {
      const double w = 320 * sx, h = 200 * sy;
      if (std::abs(w / h / (4.0 / 3) - 1) > 0.05 || w * h < 0.95 * w43 * h43 ||
          w * h <= best_area)
        continue;
      best_w = int(w), best_h = int(h), best_area = w * h;
    }
  return {(width - best_w) / 2, (height - best_h) / 2, best_w, best_h};
}

TEST(FitPicture, AgreesWithEveryBlockPairOnEverySize) {
  // Every size up to 2000 x 1500 in steps that meet every remainder, then
  // screens far larger than any made.
  int checked = 0;
  for (int w = 1; w <= 2000; w += 3)
    for (int h = 1; h <= 1500; h += 7, ++checked)
      ASSERT_EQ(monitor::fit_picture(w, h), every_block_pair(w, h))
          << w << "x" << h;
  std::uint32_t random = 12345;
  for (int i = 0; i < 3000; ++i) {
    random = random * 1664525 + 1013904223;
    const int w = 1 + int(random >> 8) % 30000;
    random = random * 1664525 + 1013904223;
    const int h = 1 + int(random >> 8) % 30000;
    ASSERT_EQ(monitor::fit_picture(w, h), every_block_pair(w, h))
        << w << "x" << h;
  }
  EXPECT_GT(checked, 100000);
}

TEST(FitPicture, AnySizeAnIntHoldsGivesAPictureInsideIt) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{INT_MAX, 200},
                        {INT_MAX, INT_MAX},
                        {200, INT_MAX},
                        {INT_MAX, 1},
                        {0, 0},
                        {0, 1080},
                        {-1920, 1080},
                        {1920, -1},
                        {INT_MIN, INT_MIN},
                        {1 << 30, 3 << 28},
                        {319, 199}};
  for (const Case& c : cases) {
    Rect r = monitor::fit_picture(c.w, c.h);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_GE(r.w, 0);
    EXPECT_GE(r.h, 0);
    EXPECT_LE(std::int64_t(r.x) + r.w, std::max(c.w, 0));
    EXPECT_LE(std::int64_t(r.y) + r.h, std::max(c.h, 0));
    if (r.w > 1000 && r.h > 1000) {
      EXPECT_NEAR(double(r.w) / r.h / (4.0 / 3), 1, 0.05);
    }
  }
  // Wide without end, 200 high: the whole height, 4:3.
  EXPECT_EQ(monitor::fit_picture(INT_MAX, 200).h, 200);
  EXPECT_EQ(monitor::fit_picture(INT_MAX, 200).w, 267);
}

TEST(SharpSource, TheSmallestWholeMultipleThatCoversThePicture) {
  struct Case {
    Rect picture;
    Extent source;
  };
  const Case cases[] = {
      {{240, 0, 1440, 1080}, {1600, 1200}},  // 5 x 6 down to 4.5 x 5.4
      {{171, 0, 1024, 768}, {1280, 800}},    // 4 x 4 down to 3.2 x 3.84
      {{120, 0, 1200, 900}, {1280, 1000}},   // 4 x 5 down to 3.75 x 4.5
      {{0, 12, 1280, 1000}, {1280, 1000}},   // whole blocks: as it is
      {{0, 0, 200, 150}, {320, 200}},
      // As far as an int goes.
      {{0, 0, INT_MAX, INT_MAX}, {INT_MAX / 320 * 320, INT_MAX / 200 * 200}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(monitor::sharp_source(c.picture), c.source)
        << c.picture.w << "x" << c.picture.h;
}

}  // namespace
