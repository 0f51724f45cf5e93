// SPDX-License-Identifier: MIT
// The double form for machines without an x87: the software extended
// format for the rare close roundings. Built without FMA it splits its
// products (WebAssembly, baseline x86-64); with FMA it fuses them.
#include "orbit/map_double.h"
#include "pc/soft_extended.h"

namespace orbit {

#if ORBIT_FUSED
#define map_double map_double_fma
#define double_roundings double_fma_roundings
#endif

Point map_double(Point p) {
  return double_form::step<pc::SoftExtended>(p);
}

const Roundings double_roundings{double_form::argument<pc::SoftExtended>,
                                 double_form::combination<pc::SoftExtended>,
                                 double_form::argument_error,
                                 double_form::product_error};

}  // namespace orbit
