// SPDX-License-Identifier: MIT
// AVX2 and FMA: the fast step with fused multiply-adds, the x87 for the
// rare steps.
#include "orbit/map.h"

namespace orbit {

Point map_avx2(Point p) {
  return fast::step<map_reference>(p);
}

const Form avx2_form = fast::form<map_reference>("avx2", map_avx2);

}  // namespace orbit
