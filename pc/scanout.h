// What the adapter sends down the cable each refresh: the mode 13h frame
// from video memory and the DAC's palette.
#pragma once

#include "monitor/monitor.h"
#include "pc/memory.h"
#include "pc/vga_dac.h"

namespace pc {

inline void scan_out(monitor::Frame& f) {
  constexpr std::uint32_t kFrameStart = 0xA0000;
  for (std::uint32_t i = 0; i < f.index.size(); ++i)
    f.index[i] = peek(kFrameStart + i);
  f.palette = vga::dac::entries();
}

}  // namespace pc
