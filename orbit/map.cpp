#include "orbit/map.h"

namespace orbit {

bool cpu_has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const Map map = cpu_has_avx2() ? map_avx2 : map_sse2;

}  // namespace orbit
