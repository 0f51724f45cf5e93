// SPDX-License-Identifier: MIT
#include "monitor/window/keys.h"

#include <xkbcommon/xkbcommon.h>

#include <string>

namespace monitor::window {

KeyTable::KeyTable(xkb_keymap* keymap) {
  // Keycodes run to 255 on X and a little beyond on Wayland (the kernel's
  // codes plus 8); an absurd keymap is bounded here.
  const xkb_keycode_t last =
      std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 0xFFFF);
  by_code_.assign(std::size_t(last) + 1, nullptr);
  for (const host_keys::HostKey& k : host_keys::all()) {
    // By name or by any alias of it (<AC12> for <BKSL>, say).
    const xkb_keycode_t code =
        xkb_keymap_key_by_name(keymap, std::string(k.xkb).c_str());
    if (code != XKB_KEYCODE_INVALID && code <= last) by_code_[code] = &k;
  }
  const xkb_keycode_t print = xkb_keymap_key_by_name(
      keymap, std::string(host_keys::kPrintScreen.xkb).c_str());
  if (print != XKB_KEYCODE_INVALID) print_screen_ = print;
}

bool KeyTable::print_screen(std::uint32_t keycode) const {
  return print_screen_ != 0 && keycode == print_screen_;
}

std::optional<Key> KeyTable::keystroke(std::uint32_t keycode,
                                       pc_keyboard::Shifts shifts) const {
  if (keycode >= by_code_.size() || !by_code_[keycode]) return std::nullopt;
  return host_keys::keystroke(*by_code_[keycode], shifts);
}

}  // namespace monitor::window
