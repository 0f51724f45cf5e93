// SPDX-License-Identifier: MIT
// The I/O port bus: IN and OUT of one byte.
//
// A write to a port that no device decodes goes nowhere; a read from one
// returns FFh, the value of an undriven ISA data bus. Which device answers
// which port is a fixed wiring table in ports.cpp.
#pragma once

#include <cstdint>

namespace pc {

namespace vga {
class Dac;
}

class Ports {
 public:
  // Sees every OUT on the bus before the device does, as a bus analyser
  // would.
  class Listener {
   public:
    virtual void out(std::uint16_t port, std::uint8_t value) = 0;

   protected:
    ~Listener() = default;
  };

  explicit Ports(vga::Dac& dac) : dac_(dac) {}

  void out(std::uint16_t port, std::uint8_t value);
  std::uint8_t in(std::uint16_t port);

  // One listener at most, nullptr for none. Set from the program's thread,
  // which makes every OUT: the bus takes no lock for it.
  void listen(Listener* listener) { listener_ = listener; }

 private:
  vga::Dac& dac_;
  Listener* listener_ = nullptr;
};

}  // namespace pc
