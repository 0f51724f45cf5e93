#include <cmath>

#include "orbit/map.h"
#include "pc/fpu.h"

namespace orbit {

using ext = pc::extended;

void map_reference(float xn, float yn, float& x, float& y) {
  x = float(ext(std::sin(double(ext(kA) * yn))) +
            ext(kC) * ext(std::sin(double(ext(kA) * xn))));
  y = float(ext(std::sin(double(ext(kB) * xn))) +
            ext(kD) * ext(std::sin(double(ext(kB) * yn))));
}

}  // namespace orbit
