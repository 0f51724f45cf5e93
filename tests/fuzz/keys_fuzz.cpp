// SPDX-License-Identifier: MIT
// Keys as a backend passes them on from outside: any scan code with any
// shifts, any DOM code and USB usage. Each names only itself, and every
// keystroke has the scan code of a key.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "monitor/host_keys.h"
#include "monitor/pc_keyboard.h"

using namespace monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 6) return 0;
  pc_keyboard::Shifts s;
  s.shift = data[1] & 1;
  s.ctrl = data[1] & 2;
  s.alt = data[1] & 4;
  s.caps_lock = data[1] & 8;
  s.num_lock = data[1] & 16;
  if (auto k = pc_keyboard::keystroke(data[0], s); k && k->scan == 0)
    __builtin_trap();
  std::uint32_t usage;
  std::memcpy(&usage, data + 2, 4);
  if (const host_keys::HostKey* k = host_keys::by_usb(usage)) {
    if (k->usb != usage) __builtin_trap();
    if (auto typed = host_keys::keystroke(*k, s); typed && typed->scan == 0)
      __builtin_trap();
  }
  const std::string_view code(reinterpret_cast<const char*>(data + 6),
                              size - 6);
  if (const host_keys::HostKey* k = host_keys::by_dom(code);
      k && k->dom != code)
    __builtin_trap();
  (void)pc_keyboard::for_char(data[0]);
  return 0;
}
