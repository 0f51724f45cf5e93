// SPDX-License-Identifier: MIT
// The stand-in PC as one machine: its memory, its port bus and the DAC on
// it, the BIOS keyboard buffer and video data, and the adapter's output.
//
// Whoever runs a program builds the machine it runs on: the program's plug
// one on the real display, a test or the benchmark one on a monitor of its
// own, fresh each time. The DOS-side routines reach it as a DOS program
// reaches its hardware, without knowing who built it: through the running
// machine, which a machine becomes when it is built.
#pragma once

#include <optional>

#include "pc/crt.h"
#include "pc/int10.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/vga_dac.h"
#include "seam/monitor.h"

namespace pc {

class Machine {
 public:
  // Switched on in text mode, its memory clear, its adapter to be plugged
  // into the monitor that `opener` opens at the first graphics mode set.
  // It becomes the running machine.
  explicit Machine(monitor::Opener opener = {});
  // Stops the adapter; if it is the running machine, there is none after.
  ~Machine();

  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory memory;
  vga::Dac dac;
  Ports ports{dac};
  Keyboard keyboard{crt};
  bios::VideoData video;
  // DOS's own, in its data in memory on a PC: the second character of an
  // extended key, read from the BIOS but not yet given to the program. The
  // program's thread only.
  std::optional<unsigned char> dos_held;
  // Last, so that it is built after what it scans out and stopped before.
  Crt crt;
};

namespace detail {
extern Machine* running;
}

// The machine the program runs on: the one built last, while it lasts.
inline Machine& running() {
  return *detail::running;
}

}  // namespace pc
