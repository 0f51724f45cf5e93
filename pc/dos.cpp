// SPDX-License-Identifier: MIT
#include "pc/dos.h"

#include "pc/int10.h"
#include "pc/regs.h"

int int86(int intno, union REGS* in, union REGS* out) {
  // All four registers are copied before `out` is written, so `in` and `out` may be the same
  // union.
  pc::Regs r{in->x.ax, in->x.bx, in->x.cx, in->x.dx};
  switch (intno) {
    case 0x10:
      pc::bios::int10(pc::running(), r);
      break;
    default:  // no other interrupt has a handler here
      break;
  }
  // After an interrupt without a handler, these are the caller's own values, unchanged.
  out->x.ax = r.ax;
  out->x.bx = r.bx;
  out->x.cx = r.cx;
  out->x.dx = r.dx;
  return r.ax;
}

void outportb(std::uint16_t port, std::uint8_t value) {
  pc::running().ports.out(port, value);
}

std::uint8_t inportb(std::uint16_t port) {
  return pc::running().ports.in(port);
}
