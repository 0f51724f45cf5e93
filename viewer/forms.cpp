// SPDX-License-Identifier: MIT
// The program's entry. The viewer's loop (main.cpp) is built once for each
// instruction set that a form of the map needs, with that form inlined into
// it, so that the step costs no call and the point stays in vector
// registers from one step to the next; this runs the one for the fastest
// form that the processor has.
#include "orbit/map.h"

int main_avx2(int argc, char* argv[]);
int main_sse2(int argc, char* argv[]);
#if defined(__i386__)
int main_x87(int argc, char* argv[]);
#endif

int main(int argc, char* argv[]) {
  const orbit::Form* fastest = orbit::forms().front();
  if (fastest == &orbit::avx2_form) return main_avx2(argc, argv);
#if defined(__i386__)
  if (fastest == &orbit::reference_form) return main_x87(argc, argv);
#endif
  return main_sse2(argc, argv);
}
