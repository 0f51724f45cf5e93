// SPDX-License-Identifier: MIT
// What a real-mode DOS program reaches the hardware with: far pointers into
// memory, port I/O and software interrupts. Shaped after the DOS compilers'
// <dos.h>. They act on the running machine, as a DOS program's act on the
// PC it runs on.
#pragma once

#include <cstdint>

#include "pc/machine.h"

union REGS {
  struct {
    std::uint16_t ax, bx, cx, dx;
  } x;
  struct {
    std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
  } h;
};

// Raises software interrupt `intno` with the registers in `in` and leaves
// the registers it returns in `out`. Returns AX.
int int86(int intno, union REGS* in, union REGS* out);

void outportb(std::uint16_t port, std::uint8_t value);
std::uint8_t inportb(std::uint16_t port);

// A far pointer to bytes. Indexing adds a 16-bit offset to the pointer's
// offset, wrapping within the segment as the 8086 does.
class far_ptr {
 public:
  class ref {
   public:
    ref& operator=(std::uint8_t v) {
      pc::running().memory.poke(address_, v);
      return *this;
    }
    operator std::uint8_t() const {
      return pc::running().memory.peek(address_);
    }

   private:
    friend class far_ptr;
    constexpr explicit ref(std::uint32_t address) : address_(address) {}
    std::uint32_t address_;
  };

  constexpr far_ptr(std::uint16_t segment, std::uint16_t offset)
      : segment_(segment), offset_(offset) {}

  constexpr ref operator[](std::uint16_t i) const {
    return ref(pc::linear(segment_, std::uint16_t(offset_ + i)));
  }

 private:
  std::uint16_t segment_, offset_;
};

constexpr far_ptr MK_FP(std::uint16_t segment, std::uint16_t offset) {
  return far_ptr(segment, offset);
}
