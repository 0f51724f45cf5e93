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

// The plain form's Form: its step inlined into the loop.
template <class Ext>
Point follow_plain(Point p, long steps) {
  for (long n = 0; n < steps; ++n) p = map_plain<Ext>(p);
  return p;
}

namespace {
inline std::int16_t screen(float v, float scale, float offset) {
  return scaled(v, scale, offset);
}
}  // namespace

template <class Ext>
constexpr Form plain_form(const char* name, Map map) {
  return {name, map, follow_plain<Ext>, nullptr, nullptr, nullptr, screen};
}

}  // namespace orbit
