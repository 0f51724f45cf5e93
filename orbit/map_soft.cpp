// The reference form on the software extended format: what machines with
// no x87 run, and what the tests hold against the x87.
#include <cmath>

#include "orbit/map.h"
#include "pc/soft_extended.h"

namespace orbit {

using ext = pc::SoftExtended;

Point map_soft(Point p) {
  const float xn = p.x, yn = p.y;
  return {float(ext(std::sin(double(ext(kA) * yn))) +
                ext(kC) * ext(std::sin(double(ext(kA) * xn)))),
          float(ext(std::sin(double(ext(kB) * xn))) +
                ext(kD) * ext(std::sin(double(ext(kB) * yn))))};
}

}  // namespace orbit
