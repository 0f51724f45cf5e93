// SPDX-License-Identifier: MIT
// The video BIOS, INT 10h. Only AH=00h, set video mode, is emulated.
//
// Setting a mode clears its video memory unless bit 7 of AL is set; setting
// a graphics mode also loads the default palette into the DAC. Mode numbers
// that are not in the mode table are ignored, as a VGA BIOS does.
#pragma once

#include <atomic>
#include <cstdint>

namespace pc {

class Machine;
struct Regs;

namespace bios {

// What the video BIOS keeps of its own: the mode last set, as at 40:49h.
struct VideoData {
  std::atomic<std::uint8_t> mode{0x03};
};

void int10(Machine& machine, Regs& r);

std::uint8_t video_mode(const Machine& machine);

}  // namespace bios
}  // namespace pc
