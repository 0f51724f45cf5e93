// SPDX-License-Identifier: MIT
// DOS console input over the BIOS keyboard buffer.
//
// DOS reads a keystroke from the BIOS as a character and a scan code. For an
// extended key the character is 0: DOS returns that 0 and keeps the scan code
// back as the next character, so the key reads as two. DOS's check for
// Ctrl-C and Ctrl-Break on these calls is not emulated: they are keys.
#include <optional>

#include "pc/conio.h"
#include "pc/keyboard.h"

namespace {

// The second character of an extended key, read but not yet delivered. Only
// the program's thread touches it.
std::optional<unsigned char> held;

}  // namespace

int kbhit() {
  return held || pc::keyboard::ready();
}

int getch() {
  if (held) {
    int c = *held;
    held.reset();
    return c;
  }
  monitor::Key k = pc::keyboard::take();
  if (k.ascii == 0) held = k.scan;
  return k.ascii;
}
