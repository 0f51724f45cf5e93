#include <cmath>

#include "orbit/map.h"
#include "pc/fpu.h"

namespace orbit {

using ext = pc::extended;

Point map_reference(Point p) {
  const float xn = p.x, yn = p.y;
  return {float(ext(std::sin(double(ext(kA) * yn))) +
                ext(kC) * ext(std::sin(double(ext(kA) * xn)))),
          float(ext(std::sin(double(ext(kB) * xn))) +
                ext(kD) * ext(std::sin(double(ext(kB) * yn))))};
}

}  // namespace orbit
