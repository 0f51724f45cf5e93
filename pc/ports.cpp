// SPDX-License-Identifier: MIT
#include "pc/ports.h"

#include <array>

#include "pc/vga_dac.h"

namespace pc {
namespace {

// Routes one-byte port reads and writes to the DAC through a constant table of member function
// pointers. Both directions look the port up in the same table, so a new port needs only a new
// row.
struct Wiring {
  std::uint16_t port;
  std::uint8_t (vga::Dac::*read)();
  void (vga::Dac::*write)(std::uint8_t);
};

// Only the devices the stand-in has; everything else floats.
constexpr std::array kWiring{
    Wiring{0x3C7, &vga::Dac::read_3c7, &vga::Dac::write_3c7},
    Wiring{0x3C8, &vga::Dac::read_3c8, &vga::Dac::write_3c8},
    Wiring{0x3C9, &vga::Dac::read_3c9, &vga::Dac::write_3c9},
};

constexpr const Wiring* find(std::uint16_t port) {
  for (const Wiring& w : kWiring)
    if (w.port == port) return &w;
  return nullptr;
}

}  // namespace

void Ports::out(std::uint16_t port, std::uint8_t value) {
  // The listener is told even of ports that no device decodes.
  if (listener_) listener_->out(port, value);
  if (const Wiring* w = find(port); w && w->write) (dac_.*w->write)(value);
}

std::uint8_t Ports::in(std::uint16_t port) {
  const Wiring* w = find(port);
  return w && w->read ? (dac_.*w->read)() : 0xFF;
}

}  // namespace pc
