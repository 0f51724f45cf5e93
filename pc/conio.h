// SPDX-License-Identifier: MIT
// Console input as a DOS C library gives it, over DOS INT 21h.
#pragma once

// INT 21h AH=0Bh: nonzero if a character is waiting. Does not wait and does
// not consume it.
int kbhit();

// INT 21h AH=07h: one character, without echo, waiting if none is there. An
// extended key reads as two characters: 0, then its scan code.
int getch();
