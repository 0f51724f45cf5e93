// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "orbit/map.h"
#include "pc/int10.h"
#include "pc/vga_dac.h"
#include "tests/orbit_frame.h"
#include "tests/pc_fixture.h"
#ifdef __linux__
#include "host/thread_state.h"
#endif

int viewer_main(int argc, char* argv[]);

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
  machine.keyboard.type_at(9, kLetterA);
  viewer_main(0, nullptr);

  const std::set<Pixel> expected{{230, 170}, {191, 0},  {270, 121}, {161, 14},
                                 {186, 147}, {273, 43}, {56, 66},   {139, 192}};
  EXPECT_EQ(black_pixels(screen->last()), expected);
  EXPECT_FALSE(kbhit()) << "the key that ended the run is consumed";
  EXPECT_FALSE(screen->open());
  EXPECT_EQ(pc::bios::video_mode(machine), 0x03);
}

TEST_F(ViewerTest, AKeyWaitingBeforeTheRunEndsItBeforeAnyPoint) {
  machine.keyboard.press(kLetterA);
  viewer_main(0, nullptr);

  EXPECT_TRUE(black_pixels(screen->last()).empty());
  EXPECT_FALSE(kbhit());
  EXPECT_FALSE(screen->open());
  EXPECT_EQ(pc::bios::video_mode(machine), 0x03);
}

TEST_F(ViewerTest, AnExtendedKeyEndsTheRunAndLeavesItsScanCodeUnread) {
  machine.keyboard.type_at(1000, kF1);
  viewer_main(0, nullptr);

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
  viewer_main(0, nullptr);
  typist.join();
  EXPECT_FALSE(kbhit());
  EXPECT_FALSE(screen->open());
}

// The frame of a run that never looks for repeats, over more points than
// the orbit from (1, 1) has before it goes round again.
const monitor::Frame& frame_of_two_million_points() {
  static const monitor::Frame frame = [] {
    monitor::Frame f;
    f.index = *orbit_frame::draw(orbit::map, 2'000'000);
    f.palette = pc::vga::dac::kDefaultPalette;
    return f;
  }();
  return frame;
}

TEST_F(ViewerTest, OnceTheOrbitRepeatsItRestsOnTheFinalPictureUntilAKey) {
  struct Case {
    const char* name;
    monitor::Key key;
    int left;  // the character that getch still has, or -1
  };
  const Case cases[] = {{"a letter", kLetterA, -1}, {"F1", kF1, 0x3B}};
  const monitor::Frame& expected = frame_of_two_million_points();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh screen, so that the last run's final picture is not taken
    // for this one's.
    screen = std::make_shared<monitor::HeadlessScreen>();
    machine.crt.plug(monitor::headless(screen, std::chrono::milliseconds(1)));
    std::atomic<long> tid{0};
    std::thread viewer([&] {
#ifdef __linux__
      tid = gettid();
#endif
      viewer_main(0, nullptr);
    });
    test::eventually([&] { return screen->last().index == expected.index; },
                     std::chrono::seconds(30));
#ifdef __linux__
    // The loop makes no system call: asleep now, the viewer is in getch.
    test::eventually([&] { return host::thread_state(tid) == 'S'; });
    EXPECT_EQ(host::thread_state(tid), 'S') << "still computing";
#endif

    screen->type(c.key);
    viewer.join();
    EXPECT_TRUE(screen->last() == expected);
    EXPECT_FALSE(screen->open());
    EXPECT_EQ(pc::bios::video_mode(machine), 0x03);
    if (c.left >= 0) {
      ASSERT_TRUE(kbhit());
      EXPECT_EQ(getch(), c.left);
    }
    EXPECT_FALSE(kbhit());
  }
}

}  // namespace
