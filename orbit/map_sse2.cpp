// SPDX-License-Identifier: MIT
// Any x86-64, and a 32-bit x86 with SSE2: the fast step, the x87 for the
// rare steps.
#include "orbit/map.h"

namespace orbit {

Point map_sse2(Point p) {
  return fast::step<map_reference>(p);
}

const Form sse2_form = fast::form<map_reference>("sse2", map_sse2);

}  // namespace orbit
