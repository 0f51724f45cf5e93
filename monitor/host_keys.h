// SPDX-License-Identifier: MIT
// The keys of a host keyboard by where they sit, and the PC key in the same
// place: one table for every backend that is told which physical key went
// down (an X server or a Wayland compositor by the XKB name of its key, the
// browser by the DOM event's `code`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "monitor/pc_keyboard.h"
#include "seam/monitor.h"

namespace monitor::host_keys {

struct HostKey {
  std::uint16_t usb;         // USB HID usage, keyboard page
  std::string_view dom;      // the DOM's KeyboardEvent.code
  std::string_view xkb;      // the XKB key name, as in <AC01>
  std::uint8_t scan;         // the PC's set-1 make code
  bool gray_cursor = false;  // the cursor block beside the keypad
};

// Print Screen, which has no keystroke (see pc_keyboard::prints_screen).
inline constexpr HostKey kPrintScreen{0x46, "PrintScreen", "PRSC", 0x37};

// Every host key that has a PC key, the letters, digits and F1-F12 included.
std::span<const HostKey> all();

// The key with this USB usage or DOM code, or nullptr for one the PC does
// not have (Shift, Ctrl, Alt, the locks, the Windows keys, media keys).
const HostKey* by_usb(std::uint32_t usage);
const HostKey* by_dom(std::string_view code);

// The keystroke the key types with these shifts held. The gray cursor keys
// share the keypad's scan codes but ignore Shift and Num Lock, as on the PC.
std::optional<Key> keystroke(const HostKey& key, pc_keyboard::Shifts shifts);

}  // namespace monitor::host_keys
