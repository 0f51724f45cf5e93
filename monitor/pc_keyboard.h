// SPDX-License-Identifier: MIT
// The PC keyboard as the BIOS sees it: which keystroke, if any, each key
// puts into the keyboard buffer, as the US layout has it. Backends use it to
// turn what they receive into PC keystrokes.
#pragma once

#include <cstdint>
#include <optional>

#include "seam/monitor.h"

namespace monitor::pc_keyboard {

struct Shifts {
  bool shift = false, ctrl = false, alt = false;
  bool caps_lock = false, num_lock = false;
};

// The keystroke for the key with set-1 make code `scan`, or nothing for a
// key that types nothing (Shift, Ctrl, Alt, the locks, an unknown code, or a
// combination the BIOS ignores).
std::optional<Key> keystroke(std::uint8_t scan, Shifts shifts);

// Whether Print Screen, pressed with these shifts, has the BIOS print the
// screen: alone or with Shift. With Alt it is SysRq, with Ctrl the switch
// of DOS's printer echo; none of them puts a keystroke into the buffer.
constexpr bool prints_screen(Shifts shifts) {
  return !shifts.alt && !shifts.ctrl;
}

// The keystroke that types character `c` (0 to 255), with the scan code of
// the key that types it, or 0 where no key does.
Key for_char(std::uint8_t c);

namespace scan {
inline constexpr std::uint8_t kEsc = 0x01, kF1 = 0x3B, kHome = 0x47, kUp = 0x48,
                              kPgUp = 0x49, kLeft = 0x4B, kCentre = 0x4C,
                              kRight = 0x4D, kEnd = 0x4F, kDown = 0x50,
                              kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace scan

}  // namespace monitor::pc_keyboard
