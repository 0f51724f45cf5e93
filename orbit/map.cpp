// SPDX-License-Identifier: MIT
#include "orbit/map.h"

namespace orbit {

#if defined(__x86_64__) || defined(__i386__)

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && cpu_has_fma();
}

bool cpu_has_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}

bool cpu_has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

// Every x86-64 has SSE2; a 32-bit x86 without it does it all on the x87.
// Chosen before main, on the program's thread, whose x87 is set as the
// forms expect it on the way.
const Map map = (pc::reset_coprocessor(), cpu_has_avx2()) ? map_avx2
                : cpu_has_sse2()                          ? map_sse2
                                                          : map_reference;

#else

bool cpu_has_avx2() {
  return false;
}

bool cpu_has_sse2() {
  return false;
}

// No x87 here: double arithmetic, and the software extended format where
// it cannot tell.
#if defined(__aarch64__)
bool cpu_has_fma() {
  return true;
}

const Map map = map_double_fma;
#else
bool cpu_has_fma() {
  return false;
}

const Map map = map_double;
#endif

#endif

}  // namespace orbit
