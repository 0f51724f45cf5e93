// Baseline x86-64: the four sines in SSE2, the rest on the x87 exactly as
// the reference does it.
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

Point map_sse2(Point p) {
  const float xn = p.x, yn = p.y;
  v4d s = kernel::sin4(v4d{double(ext(kA) * yn), double(ext(kA) * xn),
                           double(ext(kB) * xn), double(ext(kB) * yn)});
  return {float(ext(s[0]) + ext(kC) * ext(s[1])),
          float(ext(s[2]) + ext(kD) * ext(s[3]))};
}

}  // namespace orbit
