// SPDX-License-Identifier: MIT
// Console input as a DOS C library gives it, over DOS INT 21h, on the
// running machine.
#pragma once

#include "pc/machine.h"

// INT 21h AH=0Bh: nonzero if a character is waiting. Does not wait and does
// not consume it. Inline: a program's loop may test for a key at every
// step.
inline int kbhit() {
  pc::Machine& m = pc::running();
  return m.dos_held || m.keyboard.ready();
}

// INT 21h AH=07h: one character, without echo, waiting if none is there. An
// extended key reads as two characters: 0, then its scan code.
int getch();
