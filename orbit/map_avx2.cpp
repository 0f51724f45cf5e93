// SPDX-License-Identifier: MIT
// AVX2 and FMA: the double form with the x87 for the rare close roundings.
#include "orbit/map_double.h"
#include "pc/fpu.h"

namespace orbit {

void sin4_avx2(const double* in, double* out) {
  kernel::v4d s = kernel::sin4(kernel::v4d{in[0], in[1], in[2], in[3]});
  for (int i = 0; i < 4; ++i) out[i] = s[i];
}

Point map_avx2(Point p) {
  return double_form::step<pc::extended>(p);
}

const Roundings avx2_roundings{
    double_form::argument<pc::extended>, double_form::combination<pc::extended>,
    double_form::argument_error, double_form::product_error};

}  // namespace orbit
