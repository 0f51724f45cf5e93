// SPDX-License-Identifier: MIT
#include "pc/ports.h"

#include <array>
#include <mutex>
#include <utility>

#include "pc/vga_dac.h"

namespace pc::io {
namespace {

struct Wiring {
  std::uint16_t port;
  std::uint8_t (*read)();
  void (*write)(std::uint8_t);
};

// Only the devices the stand-in has; everything else floats.
constexpr std::array kWiring{
    Wiring{0x3C7, vga::dac::read_3c7, vga::dac::write_3c7},
    Wiring{0x3C8, vga::dac::read_3c8, vga::dac::write_3c8},
    Wiring{0x3C9, vga::dac::read_3c9, vga::dac::write_3c9},
};

constexpr const Wiring* find(std::uint16_t port) {
  for (const Wiring& w : kWiring)
    if (w.port == port) return &w;
  return nullptr;
}

std::mutex tap_mutex;
Tap tap;

}  // namespace

void out(std::uint16_t port, std::uint8_t value) {
  {
    std::lock_guard lock(tap_mutex);
    if (tap) tap(port, value);
  }
  if (const Wiring* w = find(port); w && w->write) w->write(value);
}

std::uint8_t in(std::uint16_t port) {
  const Wiring* w = find(port);
  return w && w->read ? w->read() : 0xFF;
}

void set_tap(Tap t) {
  std::lock_guard lock(tap_mutex);
  tap = std::move(t);
}

}  // namespace pc::io
