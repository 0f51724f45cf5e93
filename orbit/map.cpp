#include "orbit/map.h"

namespace orbit {

#if defined(__x86_64__) || defined(__i386__)

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool cpu_has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

// Every x86-64 has SSE2; a 32-bit x86 without it does it all on the x87.
const Map map = cpu_has_avx2()   ? map_avx2
                : cpu_has_sse2() ? map_sse2
                                 : map_reference;

#else

bool cpu_has_avx2() {
  return false;
}

bool cpu_has_sse2() {
  return false;
}

// No x87 here: the software extended format, exact to the same bit.
const Map map = map_soft;

#endif

}  // namespace orbit
