// SPDX-License-Identifier: MIT
// Any sequence of port reads and writes, as a program may make: the bus
// and the DAC behind it neither fail nor keep a component wider than its
// 6 bits.
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  pc::Machine machine;
  // Four bytes an access: what (bit 0 a write, bit 1 one of the DAC's
  // ports, 3C7h + the next byte modulo 3), the port's two bytes, the value
  // written.
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    const std::uint8_t what = data[i];
    std::uint16_t port = std::uint16_t(data[i + 1] | data[i + 2] << 8);
    if (what & 2) port = std::uint16_t(0x3C7 + data[i + 1] % 3);
    if (what & 1)
      machine.ports.out(port, data[i + 3]);
    else
      (void)machine.ports.in(port);
  }
  for (const monitor::Rgb& c : machine.dac.entries())
    if (c.r > 63 || c.g > 63 || c.b > 63) __builtin_trap();
  return 0;
}
