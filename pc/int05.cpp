// SPDX-License-Identifier: MIT
#include "pc/int05.h"

#include <memory>

#include "pc/int10.h"
#include "pc/printer.h"
#include "pc/scanout.h"

namespace pc::bios {

void int05(const Machine& machine) {
  if (video_mode(machine) != 0x13) return;
  auto screen = std::make_unique<monitor::Frame>();  // too big for a stack
  scan_out(machine, *screen);
  printer::print(*screen);
}

}  // namespace pc::bios
