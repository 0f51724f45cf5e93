// SPDX-License-Identifier: MIT
// The numeric coprocessor's 80-bit extended format: 64-bit significand,
// rounding to nearest. Where `long double` is exactly that format (x86 and
// x86-64), the x87 itself holds and rounds it; elsewhere (WebAssembly, whose
// long double has 113 bits) the software form stands in for it, exact to
// the same bit.
#pragma once

#include <cfloat>

#include "pc/soft_extended.h"

namespace pc {

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define PC_HAS_X87 1
using extended = long double;
#else
#define PC_HAS_X87 0
using extended = SoftExtended;
#endif

// Sets this thread's x87 as it comes out of reset: 64-bit precision,
// rounding to nearest, every exception masked. A host can start a program
// with 53-bit precision (Windows's default, and what a runtime linked with
// it sets), under which the x87 rounds every product to a double's width.
// Nothing where there is no x87.
void reset_coprocessor();

}  // namespace pc
