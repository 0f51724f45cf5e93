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

#else

bool cpu_has_avx2() {
  return false;
}

bool cpu_has_sse2() {
  return false;
}

bool cpu_has_fma() {
#if defined(__aarch64__)
  return true;
#else
  return false;
#endif
}

#endif

#if !PC_HAS_X87
std::int16_t scaled_soft(float v, float scale, float offset) {
  return scaled_extended(v, scale, offset);
}
#endif

namespace {

std::vector<const Form*> runnable() {
#if defined(__x86_64__) || defined(__i386__)
  // Every x86-64 has SSE2; a 32-bit x86 without it does it all on the x87.
  std::vector<const Form*> all;
  if (cpu_has_avx2()) all.push_back(&avx2_form);
  if (cpu_has_sse2()) all.push_back(&sse2_form);
  all.push_back(&reference_form);
  if (cpu_has_fma()) all.push_back(&double_fma_form);
  if (cpu_has_sse2()) all.push_back(&double_form);
  all.push_back(&soft_form);
  return all;
#elif defined(__aarch64__)
  // No x87: the reference is the soft form itself.
  return {&double_fma_form, &reference_form, &soft_form};
#else
  return {&double_form, &soft_form};
#endif
}

// Chosen before main, on the program's thread, whose x87 is set as the
// forms expect it on the way.
const std::vector<const Form*> runnable_forms =
    (pc::reset_coprocessor(), runnable());

}  // namespace

const std::vector<const Form*>& forms() {
  return runnable_forms;
}

}  // namespace orbit
