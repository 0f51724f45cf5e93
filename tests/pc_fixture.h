// SPDX-License-Identifier: MIT
// A stand-in PC whose monitor is headless, fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "gr/gr.h"
#include "monitor/headless.h"
#include "pc/conio.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "tests/eventually.h"

class PcTest : public ::testing::Test {
 protected:
  // The frame as the program sees it, through a far pointer.
  static std::array<std::uint8_t, 64000> video_memory() {
    constexpr far_ptr vmem = MK_FP(0xA000, 0);
    std::array<std::uint8_t, 64000> bytes;
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = vmem[i];
    return bytes;
  }

  // A DAC entry read back through ports 3C7h and 3C9h.
  static monitor::Rgb dac_entry(std::uint8_t n) {
    outportb(0x3C7, n);
    std::uint8_t r = inportb(0x3C9), g = inportb(0x3C9), b = inportb(0x3C9);
    return {r, g, b};
  }

  // Waits until the monitor has been shown a frame for which `ok` holds.
  template <class Pred>
  bool monitor_shows(Pred ok) {
    return test::eventually([&] { return ok(screen->last()); },
                            std::chrono::seconds(10),
                            std::chrono::milliseconds(1));
  }

  std::shared_ptr<monitor::HeadlessScreen> screen =
      std::make_shared<monitor::HeadlessScreen>();
  // The machine the test's program runs on, switched on for it alone.
  pc::Machine machine{monitor::headless(screen, std::chrono::milliseconds(1))};
};
