#include "orbit/map_plain.h"

namespace orbit {

// On the x87 itself.
Point map_reference(Point p) {
  return map_plain<long double>(p);
}

}  // namespace orbit
