// SPDX-License-Identifier: MIT
#include "pc/memory.h"

namespace pc {

// Zero-filled and untouched until used, so only the pages a program writes
// (here, the 64000 bytes of the mode 13h frame) ever become resident.
alignas(8) unsigned char memory[kMemorySize];

}  // namespace pc
