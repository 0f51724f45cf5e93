// SPDX-License-Identifier: MIT
// DOS console input over the BIOS keyboard buffer.
//
// DOS reads a keystroke from the BIOS as a character and a scan code. For an
// extended key the character is 0: DOS returns that 0 and keeps the scan code
// back as the next character, so the key reads as two. DOS's check for
// Ctrl-C and Ctrl-Break on these calls is not emulated: they are keys.
#include "pc/conio.h"
#include "pc/machine.h"

int getch() {
  pc::Machine& m = pc::running();
  if (m.dos_held) {
    int c = *m.dos_held;
    m.dos_held.reset();
    return c;
  }
  monitor::Key k = m.keyboard.take();
  if (k.ascii == 0) m.dos_held = k.scan;
  return k.ascii;
}
