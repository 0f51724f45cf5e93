// SPDX-License-Identifier: MIT
// Baseline x86-64: the four sines in SSE2, the rest on the x87 exactly as
// the reference does it.
//
// The kernel's sines are within a unit in the last place of libm's, which
// the reference uses, but not always the same. That matters only where a
// coordinate lies so close to a point halfway between two floats that the
// difference could tip its rounding: there, about once in 2^27 steps, the
// reference is asked instead.
#define MADD(a, b, c) ((a) * (b) + (c))
#include "orbit/map.h"
#include "orbit/sine_kernel.h"
#include "pc/fpu.h"

namespace orbit {

using ext = pc::extended;
using kernel::v4d;

void sin4_sse2(const double* in, double* out) {
  v4d s = kernel::sin4(v4d{in[0], in[1], in[2], in[3]});
  for (int i = 0; i < 4; ++i) out[i] = s[i];
}

namespace {

// True where s1 + c s2 rounds to a float that another choice of the two
// sines, each within two units in their last place of these, could change.
// A double's unit in the last place is at most 2^-52 of it, so the sum can
// move by 2^-51 (|s1| + c |s2|); twice that covers the x87's roundings.
inline bool rounding_in_doubt(ext sum, double s1, double c, double s2) {
  ext slack = ext(0x1p-50) * (ext(std::fabs(s1)) + ext(c) * ext(std::fabs(s2)));
  return float(sum - slack) != float(sum + slack);
}

}  // namespace

Point map_sse2(Point p) {
  const float xn = p.x, yn = p.y;
  v4d s = kernel::sin4(v4d{double(ext(kA) * yn), double(ext(kA) * xn),
                           double(ext(kB) * xn), double(ext(kB) * yn)});
  ext x = ext(s[0]) + ext(kC) * ext(s[1]);
  ext y = ext(s[2]) + ext(kD) * ext(s[3]);
  if (rounding_in_doubt(x, s[0], kC, s[1]) ||
      rounding_in_doubt(y, s[2], kD, s[3])) [[unlikely]]
    return map_reference(p);
  return {float(x), float(y)};
}

}  // namespace orbit
