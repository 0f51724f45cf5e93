// SPDX-License-Identifier: MIT
// The fast step for machines without an x87: the software extended format
// for the rare steps. Built without FMA (WebAssembly, and baseline x86-64
// to test it), and with it (aarch64, and x86 with FMA).
#include "orbit/map.h"

namespace orbit {

#if defined(__FMA__) || defined(__aarch64__)
Point map_double_fma(Point p) {
  return fast::step<map_soft>(p);
}

const Form double_fma_form = fast::form<map_soft>("double fma", map_double_fma);
#else
Point map_double(Point p) {
  return fast::step<map_soft>(p);
}

const Form double_form = fast::form<map_soft>("double", map_double);
#endif

}  // namespace orbit
