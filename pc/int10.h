// SPDX-License-Identifier: MIT
// The video BIOS, INT 10h. Only AH=00h, set video mode, is emulated.
//
// Setting a mode clears its video memory unless bit 7 of AL is set; setting
// a graphics mode also loads the default palette into the DAC. Mode numbers
// that are not in the mode table are ignored, as a VGA BIOS does.
#pragma once

#include <cstdint>

namespace pc {

struct Regs;

namespace bios {

void int10(Regs& r);

// The mode last set, as the BIOS keeps it at 40:49h.
std::uint8_t video_mode();

}  // namespace bios
}  // namespace pc
