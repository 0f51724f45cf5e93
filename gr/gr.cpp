// SPDX-License-Identifier: MIT
#include "gr/gr.h"

#include "pc/dos.h"

namespace {

void setmode(std::uint8_t mode) {
  union REGS r;
  r.h.ah = 0x00;  // set video mode
  r.h.al = mode;
  int86(0x10, &r, &r);
}

}  // namespace

void initg() {
  setmode(0x13);
}

void doneg() {
  setmode(0x03);
}

void setpal(std::int16_t n, std::int16_t r, std::int16_t g, std::int16_t b) {
  outportb(0x3C8, std::uint8_t(n));  // DAC write index
  outportb(0x3C9, std::uint8_t(r));  // then red, green, blue
  outportb(0x3C9, std::uint8_t(g));
  outportb(0x3C9, std::uint8_t(b));
}
