// The numeric coprocessor's 80-bit extended format: 64-bit significand,
// rounding to nearest. On x86 `long double` is exactly that format, held and
// rounded by the x87 itself.
#pragma once

#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "this build needs long double to be the x87 80-bit extended "
              "format (64-bit significand), as on x86 and x86-64; this "
              "target's long double is something else");

namespace pc {

using extended = long double;

}  // namespace pc
