#include "orbit/map.h"

namespace orbit {

#if defined(__x86_64__) || defined(__i386__)

bool cpu_has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const Map map = cpu_has_avx2() ? map_avx2 : map_sse2;

#else

bool cpu_has_avx2() {
  return false;
}

// No x87 here: the software extended format, exact to the same bit.
const Map map = map_soft;

#endif

}  // namespace orbit
