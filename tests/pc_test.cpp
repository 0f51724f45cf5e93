// SPDX-License-Identifier: MIT
// The stand-in PC's devices as a DOS program reaches them: the video BIOS's
// mode set, far pointers into memory, and the adapter's output thread.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/int10.h"
#include "pc/memory.h"
#include "tests/eventually.h"
#include "tests/pc_fixture.h"

namespace {

using VideoBios = PcTest;

void set_mode(std::uint8_t al) {
  union REGS r;
  r.h.ah = 0x00;
  r.h.al = al;
  int86(0x10, &r, &r);
}

TEST_F(VideoBios, Mode93hKeepsVideoMemoryButLoadsTheDefaultPalette) {
  initg();
  putpix(10, 10, 5);
  putpix(319, 199, 200);
  setpal(15, 1, 2, 3);
  set_mode(0x93);

  EXPECT_EQ(pc::bios::video_mode(machine), 0x13)
      << "bit 7 is no part of the mode";
  auto bytes = video_memory();
  EXPECT_EQ(bytes[10 * 320 + 10], 5);
  EXPECT_EQ(bytes[63999], 200);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 63998);
  EXPECT_EQ(dac_entry(15), (monitor::Rgb{63, 63, 63}));
  EXPECT_TRUE(screen->open());
  EXPECT_TRUE(monitor_shows([](const monitor::Frame& f) {
    return f.index[10 * 320 + 10] == 5 &&
           f.palette[15] == monitor::Rgb{63, 63, 63};
  }));

  set_mode(0x13);  // and without bit 7, the same mode clears it
  bytes = video_memory();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 64000);
}

TEST_F(VideoBios, AModeItDoesNotHaveChangesNothing) {
  initg();
  putpix(1, 1, 9);
  for (std::uint8_t al : {0x12, 0x14, 0x7F, 0xFF}) set_mode(al);
  EXPECT_EQ(pc::bios::video_mode(machine), 0x13);
  EXPECT_EQ(video_memory()[321], 9);
  EXPECT_TRUE(screen->open());
}

TEST(FarPointer, ReachesSegmentTimes16PlusOffsetWrappingWithinTheSegment) {
  pc::Machine machine;
  struct Case {
    std::uint16_t segment, offset, index;
    std::uint32_t linear;
  };
  const Case cases[] = {
      {0xA000, 0x0000, 0, 0xA0000},      {0xA000, 0x0010, 0, 0xA0010},
      {0xA001, 0x0000, 0x10, 0xA0020},   {0x9FFF, 0x0010, 0, 0xA0000},
      {0xA000, 0x1234, 0x0100, 0xA1334}, {0xA000, 0xFFFF, 1, 0xA0000},
      {0xA000, 0xFF00, 0x0200, 0xA0100}, {0x1234, 0x5678, 0, 0x179B8},
      {0xFFFF, 0x0010, 0, 0x100000},     {0xFFFF, 0xFFFF, 0, 0x10FFEF},
  };
  std::uint8_t value = 1;
  for (const Case& c : cases) {
    far_ptr p = MK_FP(c.segment, c.offset);
    p[c.index] = value;
    EXPECT_EQ(machine.memory.peek(c.linear), value)
        << std::hex << c.segment << ":" << c.offset << "[" << c.index << "]";
    machine.memory.poke(c.linear, std::uint8_t(value + 100));
    EXPECT_EQ(p[c.index], value + 100) << std::hex << c.linear;
    machine.memory.poke(c.linear, 0);
    ++value;
  }
}

// With a refresh an hour apart, a key typed on the monitor still reaches the
// keyboard buffer at once, and leaving graphics mode still returns at once:
// the output thread hands keys over as they come and is woken to stop. Had
// it waited out its period, this would hang until ctest's timeout.
TEST_F(VideoBios, KeysAndTheStopDoNotWaitForTheNextRefresh) {
  machine.crt.plug(monitor::headless(screen, std::chrono::hours(1)));
  set_mode(0x13);
  ASSERT_TRUE(screen->open());
  screen->type({'a', 0x1E});
  EXPECT_EQ(getch(), 'a');
  set_mode(0x03);
  EXPECT_FALSE(screen->open());
}

// A monitor that notes when each frame reaches it and, once, holds up the
// thread that shows them for a while, as a stopped process or a slow screen
// would.
class Stopwatch final : public monitor::Monitor {
 public:
  struct Record {
    std::mutex mutex;
    std::vector<monitor::Clock::time_point> shown;
    monitor::Clock::time_point stall_over{};
    // When waits began that were to end a period or more before: the
    // refreshes that the thread makes up for.
    std::vector<monitor::Clock::time_point> late_waits;
  };
  Stopwatch(Record& r, monitor::Clock::duration period, std::size_t stall_at,
            monitor::Clock::duration stall)
      : record_(r), period_(period), stall_at_(stall_at), stall_(stall) {}

  monitor::Clock::duration refresh_period() const override { return period_; }
  void show(const monitor::Frame&) override {
    std::unique_lock lock(record_.mutex);
    record_.shown.push_back(monitor::Clock::now());
    if (record_.shown.size() != stall_at_) return;
    lock.unlock();
    std::this_thread::sleep_for(stall_);  // the stall itself
    lock.lock();
    record_.stall_over = monitor::Clock::now();
  }
  std::vector<monitor::Key> wait(monitor::Clock::time_point deadline) override {
    {
      std::lock_guard lock(record_.mutex);
      const auto now = monitor::Clock::now();
      if (deadline + period_ < now) record_.late_waits.push_back(now);
    }
    std::this_thread::sleep_until(deadline);
    return {};
  }

 private:
  Record& record_;
  monitor::Clock::duration period_;
  std::size_t stall_at_;
  monitor::Clock::duration stall_;
};

// A picture that changes all the time goes out once a refresh period, at
// the monitor's rate; refreshes missed in a stall are skipped, not rushed
// through once it is over.
TEST_F(VideoBios, RefreshesOncePerPeriodAndSkipsThoseAStallMissed) {
  using namespace std::chrono_literals;
  constexpr auto kPeriod = 20ms;
  constexpr std::size_t kStallAt = 15;
  Stopwatch::Record record;
  machine.crt.plug([&](std::string&) -> std::unique_ptr<monitor::Monitor> {
    return std::make_unique<Stopwatch>(record, kPeriod, kStallAt, kPeriod * 20);
  });
  set_mode(0x13);
  auto frames = [&] {
    std::lock_guard lock(record.mutex);
    return record.shown.size();
  };
  // Changes far faster than refreshes, until enough frames have gone out.
  int n = 0;
  const bool enough = test::eventually(
      [&] {
        putpix(0, 0, std::uint8_t(n++));
        return frames() >= kStallAt + 20;
      },
      std::chrono::seconds(30), 1ms);
  set_mode(0x03);
  ASSERT_TRUE(enough) << frames() << " frames";

  std::lock_guard lock(record.mutex);
  std::vector<double> periods;
  for (std::size_t i = 2; i < kStallAt; ++i)
    periods.push_back(
        std::chrono::duration<double>(record.shown[i] - record.shown[i - 1]) /
        kPeriod);
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2,
                   periods.end());
  const double median = periods[periods.size() / 2];
  EXPECT_GT(median, 0.5) << "frames faster than the monitor refreshes";
  EXPECT_LT(median, 1.5) << "frames slower than the monitor refreshes";
  // One refresh at once after the stall, then on time again.
  const auto rushed = std::count_if(
      record.late_waits.begin(), record.late_waits.end(), [&](auto t) {
        return t >= record.stall_over && t < record.stall_over + kPeriod;
      });
  EXPECT_LE(rushed, 1) << "missed refreshes made up in a rush";
}

}  // namespace
