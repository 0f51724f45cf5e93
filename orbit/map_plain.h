// SPDX-License-Identifier: MIT
// The map in its plain form, on any type that does the coprocessor's
// extended arithmetic: libm's sine of each argument, every intermediate
// held in `Ext`, each conversion one rounding where it is written.
#pragma once

#include <cmath>

#include "orbit/map.h"

namespace orbit {

template <class Ext>
Point map_plain(Point p) {
  const float xn = p.x, yn = p.y;
  return {float(Ext(std::sin(double(Ext(kA) * Ext(yn)))) +
                Ext(kC) * Ext(std::sin(double(Ext(kA) * Ext(xn))))),
          float(Ext(std::sin(double(Ext(kB) * Ext(xn)))) +
                Ext(kD) * Ext(std::sin(double(Ext(kB) * Ext(yn)))))};
}

}  // namespace orbit
