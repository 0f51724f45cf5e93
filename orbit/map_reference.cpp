// SPDX-License-Identifier: MIT
#include "orbit/map_plain.h"
#include "pc/fpu.h"

namespace orbit {

// On the coprocessor's format: the x87 itself where there is one.
Point map_reference(Point p) {
  return map_plain<pc::extended>(p);
}

const Form reference_form =
    plain_form<pc::extended>("reference", map_reference);

}  // namespace orbit
