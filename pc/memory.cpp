// SPDX-License-Identifier: MIT
#include "pc/memory.h"

#include <new>

namespace pc {

// From calloc, whose large blocks are fresh pages that the system zeroes
// as they are first touched; its alignment is at least 8.
Memory::Memory()
    : bytes_(static_cast<unsigned char*>(std::calloc(kMemorySize, 1))) {
  if (!bytes_) throw std::bad_alloc();
}

}  // namespace pc
