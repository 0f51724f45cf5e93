// SPDX-License-Identifier: MIT
// The PC's real-mode address space, as far pointers reach it.
//
// A segment:offset pair names linear address segment * 16 + offset. With the
// A20 line enabled that reaches 10FFEFh, 64 KiB - 16 past the first megabyte,
// so the memory is that large and no address needs wrapping. Only the VGA's
// graphics window at A0000h-AFFFFh is read by any device here; the rest is
// plain RAM that nothing else looks at.
//
// Video memory is written by the program's thread and read by the monitor's,
// so every access goes through a relaxed atomic byte. On x86 that is a plain
// byte move: no fence and no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pc {

inline constexpr std::uint32_t kMemorySize = 0x10FFF0;

inline constexpr std::uint32_t linear(std::uint16_t segment,
                                      std::uint16_t offset) {
  return std::uint32_t{segment} * 16 + offset;
}

class Memory {
 public:
  // Zero-filled and untouched until used, so only the pages a program
  // writes (here, the 64000 bytes of the mode 13h frame) ever become
  // resident.
  Memory();

  // The compilers' atomic builtins, which std::atomic_ref is made of, and
  // which every toolchain here has.
  void poke(std::uint32_t address, std::uint8_t value) {
    __atomic_store_n(&bytes_[address], value, __ATOMIC_RELAXED);
  }
  std::uint8_t peek(std::uint32_t address) const {
    return __atomic_load_n(&bytes_[address], __ATOMIC_RELAXED);
  }

  // Aligned to 8, so that the monitor's thread can compare video memory
  // eight bytes at a time.
  const unsigned char* bytes() const { return bytes_.get(); }

 private:
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char[], Free> bytes_;
};

}  // namespace pc
