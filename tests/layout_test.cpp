#include "monitor/layout.h"

#include <gtest/gtest.h>

namespace {

TEST(FitPicture, PrefersWholePixelsNearFiveBySixThenSharpFit) {
  struct Case {
    int w, h;
    monitor::Rect r;
  };
  const Case cases[] = {
      {1920, 1080, {320, 40, 1280, 1000}},   // 4 x 5
      {1280, 1024, {0, 12, 1280, 1000}},     // 4 x 5
      {1600, 1200, {0, 0, 1600, 1200}},      // 5 x 6, exact
      {2560, 1440, {320, 20, 1920, 1400}},   // 6 x 7
      {2880, 1800, {320, 100, 2240, 1600}},  // 7 x 8
      {3840, 2160, {640, 80, 2560, 2000}},   // 8 x 10
      {1024, 768, {0, 0, 1024, 768}},        // no pair fits: 4:3
      {1600, 900, {200, 0, 1200, 900}},     {1366, 768, {171, 0, 1024, 768}},
      {800, 1280, {0, 340, 800, 600}},  // portrait
  };
  for (const Case& c : cases)
    EXPECT_EQ(monitor::fit_picture(c.w, c.h), c.r) << c.w << "x" << c.h;
}

}  // namespace
