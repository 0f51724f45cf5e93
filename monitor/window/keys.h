// SPDX-License-Identifier: MIT
// Keys of an XKB keymap (an X server's or a Wayland compositor's) as PC
// keystrokes. A key is known by its place on the keyboard, as the keymap
// names it (<AC01> is the key right of Caps Lock, whatever it types), so
// that the program sees the same key as on a PC with the US layout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "monitor/host_keys.h"
#include "monitor/pc_keyboard.h"
#include "seam/monitor.h"

struct xkb_keymap;

namespace monitor::window {

class KeyTable {
 public:
  KeyTable() = default;
  // Every host key that `keymap` has, by its keycode.
  explicit KeyTable(xkb_keymap* keymap);

  bool empty() const { return by_code_.empty(); }

  // The keystroke of the key with this XKB keycode and these shifts; none
  // for a key that the PC does not have or that types nothing.
  std::optional<Key> keystroke(std::uint32_t keycode,
                               pc_keyboard::Shifts shifts) const;

  // Whether the key is Print Screen, which types nothing.
  bool print_screen(std::uint32_t keycode) const;

 private:
  std::vector<const host_keys::HostKey*> by_code_;
  std::uint32_t print_screen_ = 0;  // its keycode, none where 0
};

}  // namespace monitor::window
