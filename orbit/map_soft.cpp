// SPDX-License-Identifier: MIT
// What machines with no x87 run, and what the tests hold against the x87.
#include "orbit/map_plain.h"
#include "pc/soft_extended.h"

namespace orbit {

Point map_soft(Point p) {
  return map_plain<pc::SoftExtended>(p);
}

const Form soft_form = plain_form<pc::SoftExtended>("soft", map_soft);

}  // namespace orbit
