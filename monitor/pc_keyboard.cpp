// SPDX-License-Identifier: MIT
#include "monitor/pc_keyboard.h"

#include <array>

namespace monitor::pc_keyboard {
namespace {

// What the BIOS stores for each key: scan code in the high byte, character
// in the low; 0 where the key types nothing in that shift state. Keys 47h-53h
// are the keypad, whose Shift column is also what Num Lock gives.
struct Row {
  std::uint16_t normal, shift, ctrl, alt;
};

constexpr std::array<Row, 0x59> kKeys = [] {
  std::array<Row, 0x59> t{};
  // Esc, Backspace, Tab, Enter, Space.
  t[0x01] = {0x011B, 0x011B, 0x011B, 0x0000};
  t[0x0E] = {0x0E08, 0x0E08, 0x0E7F, 0x0000};
  t[0x0F] = {0x0F09, 0x0F00, 0x0000, 0x0000};
  t[0x1C] = {0x1C0D, 0x1C0D, 0x1C0A, 0x0000};
  t[0x39] = {0x3920, 0x3920, 0x3920, 0x3920};

  // The digit row, 1 to =.
  constexpr char kDigits[] = "1234567890-=", kShifted[] = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i) {
    std::uint16_t s = std::uint16_t((0x02 + i) << 8);
    t[0x02 + i] = {std::uint16_t(s | kDigits[i]),
                   std::uint16_t(s | kShifted[i]), 0,
                   std::uint16_t((0x78 + i) << 8)};
  }
  t[0x03].ctrl = 0x0300;  // Ctrl-2 is NUL
  t[0x07].ctrl = 0x071E;  // Ctrl-6 is RS
  t[0x0C].ctrl = 0x0C1F;  // Ctrl-- is US

  // Letters: lower, upper, control character, Alt gives the scan code alone.
  constexpr char kLetters[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  for (int i = 0; i < int(sizeof kLetters) - 1; ++i) {
    char c = kLetters[i];
    if (!c) continue;
    std::uint16_t s = std::uint16_t((0x10 + i) << 8);
    t[0x10 + i] = {std::uint16_t(s | c), std::uint16_t(s | (c - 32)),
                   std::uint16_t(s | (c - 96)), s};
  }

  // Punctuation.
  t[0x1A] = {0x1A5B, 0x1A7B, 0x1A1B, 0x0000};  // [ {
  t[0x1B] = {0x1B5D, 0x1B7D, 0x1B1D, 0x0000};  // ] }
  t[0x27] = {0x273B, 0x273A, 0x0000, 0x0000};  // ; :
  t[0x28] = {0x2827, 0x2822, 0x0000, 0x0000};  // ' "
  t[0x29] = {0x2960, 0x297E, 0x0000, 0x0000};  // ` ~
  t[0x2B] = {0x2B5C, 0x2B7C, 0x2B1C, 0x0000};  // \ |
  t[0x33] = {0x332C, 0x333C, 0x0000, 0x0000};  // , <
  t[0x34] = {0x342E, 0x343E, 0x0000, 0x0000};  // . >
  t[0x35] = {0x352F, 0x353F, 0x0000, 0x0000};  // / ?
  t[0x37] = {0x372A, 0x372A, 0x0000, 0x0000};  // keypad *
  t[0x4A] = {0x4A2D, 0x4A2D, 0x0000, 0x0000};  // keypad -
  t[0x4E] = {0x4E2B, 0x4E2B, 0x0000, 0x0000};  // keypad +

  // F1-F10, then F11 and F12, which came later and sit elsewhere.
  for (int i = 0; i < 10; ++i)
    t[0x3B + i] = {
        std::uint16_t((0x3B + i) << 8), std::uint16_t((0x54 + i) << 8),
        std::uint16_t((0x5E + i) << 8), std::uint16_t((0x68 + i) << 8)};
  t[0x57] = {0x8500, 0x8700, 0x8900, 0x8B00};
  t[0x58] = {0x8600, 0x8800, 0x8A00, 0x8C00};

  // The keypad's cursor keys; shifted (or with Num Lock) they are digits.
  t[0x47] = {0x4700, 0x4737, 0x7700, 0x0000};  // Home 7
  t[0x48] = {0x4800, 0x4838, 0x0000, 0x0000};  // Up 8
  t[0x49] = {0x4900, 0x4939, 0x8400, 0x0000};  // PgUp 9
  t[0x4B] = {0x4B00, 0x4B34, 0x7300, 0x0000};  // Left 4
  t[0x4C] = {0x0000, 0x4C35, 0x0000, 0x0000};  // 5
  t[0x4D] = {0x4D00, 0x4D36, 0x7400, 0x0000};  // Right 6
  t[0x4F] = {0x4F00, 0x4F31, 0x7500, 0x0000};  // End 1
  t[0x50] = {0x5000, 0x5032, 0x0000, 0x0000};  // Down 2
  t[0x51] = {0x5100, 0x5133, 0x7600, 0x0000};  // PgDn 3
  t[0x52] = {0x5200, 0x5230, 0x0000, 0x0000};  // Ins 0
  t[0x53] = {0x5300, 0x532E, 0x0000, 0x0000};  // Del .
  return t;
}();

bool is_letter(std::uint16_t v) {
  char c = char(v & 0xFF);
  return c >= 'a' && c <= 'z';
}

bool is_keypad(std::uint8_t scan) {
  return scan >= 0x47 && scan <= 0x53;
}

}  // namespace

std::optional<Key> keystroke(std::uint8_t scan, Shifts s) {
  if (scan >= kKeys.size()) return std::nullopt;
  const Row& row = kKeys[scan];
  std::uint16_t v;
  if (s.alt) {
    v = row.alt;
  } else if (s.ctrl) {
    v = row.ctrl;
  } else {
    bool shifted = s.shift;
    if (is_letter(row.normal) && s.caps_lock) shifted = !shifted;
    if (is_keypad(scan) && s.num_lock) shifted = !shifted;
    v = shifted ? row.shift : row.normal;
  }
  if (v == 0) return std::nullopt;
  return Key{std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)};
}

Key for_char(std::uint8_t c) {
  for (std::uint8_t scan = 0; scan < kKeys.size(); ++scan) {
    const Row& row = kKeys[scan];
    if (is_keypad(scan) || scan == 0x37 || scan == 0x4A || scan == 0x4E)
      continue;  // prefer the main keys
    for (std::uint16_t v : {row.normal, row.shift, row.ctrl})
      if (v && (v & 0xFF) == c && (c != 0 || v == row.ctrl))
        return {c, std::uint8_t(v >> 8)};
  }
  return {c, 0};
}

}  // namespace monitor::pc_keyboard
