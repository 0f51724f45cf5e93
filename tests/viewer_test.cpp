#include <set>
#include <utility>

#include "pc/int10.h"
#include "tests/pc_fixture.h"

int viewer_main();

namespace {

using ViewerTest = PcTest;
using Pixel = std::pair<int, int>;

constexpr monitor::Key kLetterA{'a', 0x1E};
constexpr monitor::Key kF1{0, 0x3B};

std::set<Pixel> black_pixels(const monitor::Frame& f) {
  std::set<Pixel> black;
  for (int i = 0; i < 64000; ++i) {
    if (f.index[i] == 0)
      black.insert({i % 320, i / 320});
    else
      EXPECT_EQ(f.index[i], 15) << "pixel " << i;
  }
  return black;
}

TEST_F(ViewerTest, DrawsTheFirstEightPointsOfTheOrbit) {
  // The ninth keyboard test finds the key: eight points are drawn.
  pc::keyboard::press_after_polls(9, kLetterA);
  viewer_main();

  const std::set<Pixel> expected{{230, 170}, {191, 0},  {270, 121}, {161, 14},
                                 {186, 147}, {273, 43}, {56, 66},   {139, 192}};
  EXPECT_EQ(black_pixels(screen->last()), expected);
  EXPECT_FALSE(kbhit()) << "the key that ended the run is consumed";
  EXPECT_FALSE(screen->open());
  EXPECT_EQ(pc::bios::video_mode(), 0x03);
}

TEST_F(ViewerTest, AKeyWaitingBeforeTheRunEndsItBeforeAnyPoint) {
  pc::keyboard::press(kLetterA);
  viewer_main();

  EXPECT_TRUE(black_pixels(screen->last()).empty());
  EXPECT_FALSE(kbhit());
  EXPECT_FALSE(screen->open());
  EXPECT_EQ(pc::bios::video_mode(), 0x03);
}

TEST_F(ViewerTest, AnExtendedKeyEndsTheRunAndLeavesItsScanCodeUnread) {
  pc::keyboard::press_after_polls(1000, kF1);
  viewer_main();

  EXPECT_FALSE(black_pixels(screen->last()).empty());
  ASSERT_TRUE(kbhit());
  EXPECT_EQ(getch(), 0x3B);
  EXPECT_FALSE(kbhit());
}

TEST_F(ViewerTest, AKeyTypedOnTheMonitorEndsTheRun) {
  std::thread typist([this] {
    while (screen->frames() < 3) std::this_thread::yield();
    screen->type(kLetterA);
  });
  viewer_main();
  typist.join();
  EXPECT_FALSE(kbhit());
  EXPECT_FALSE(screen->open());
}

}  // namespace
