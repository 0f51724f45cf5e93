// SPDX-License-Identifier: MIT
#include "monitor/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using monitor::Rect;
using monitor::Extent;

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
      // 4 x 5 would fill 82%: the whole height at 4:3 instead.
      {1920, 1080, {240, 0, 1440, 1080}},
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
  };
  for (const Case& c : cases)
    EXPECT_EQ(monitor::sharp_source(c.picture), c.source)
        << c.picture.w << "x" << c.picture.h;
}

}  // namespace
