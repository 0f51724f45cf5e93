// SPDX-License-Identifier: MIT
#include "pc/fpu.h"

namespace pc {

void reset_coprocessor() {
#if PC_HAS_X87
  // FNINIT's control word, without FNINIT's emptying of the register stack.
  const unsigned short control = 0x037F;
  asm volatile("fldcw %0" : : "m"(control));
#endif
}

}  // namespace pc
