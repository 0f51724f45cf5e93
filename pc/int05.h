// SPDX-License-Identifier: MIT
// INT 05h, the print-screen service. The keyboard BIOS calls it when Print
// Screen is pressed, instead of buffering a keystroke: the screen goes to
// the printer while the program runs on. In graphics modes a PC needed a
// resident driver for that (DOS's GRAPHICS); this one prints mode 13h
// itself, the picture as the adapter shows it at that moment.
#pragma once

namespace pc {

class Machine;

namespace bios {

// Prints the screen, or nothing in a mode without a picture to print (text
// mode's cells are not emulated).
void int05(const Machine& machine);

}  // namespace bios
}  // namespace pc
