// SPDX-License-Identifier: MIT
#include "pc/int10.h"

#include <array>

#include "pc/machine.h"
#include "pc/regs.h"

namespace pc::bios {
namespace {

enum class Kind { text, graphics };

struct Mode {
  std::uint8_t number;
  Kind kind;
  int columns, rows;     // characters in text modes, pixels in graphics
  std::uint32_t memory;  // where the mode's video memory starts
  std::uint32_t clear;   // how many bytes a mode set clears
};

constexpr std::array kModes{
    Mode{0x03, Kind::text, 80, 25, 0xB8000, 0},  // text cells not emulated
    Mode{0x13, Kind::graphics, 320, 200, 0xA0000, 0x10000},
};

void load_default_palette(Ports& ports) {
  ports.out(0x3C8, 0);
  for (const monitor::Rgb& c : vga::dac::kDefaultPalette) {
    ports.out(0x3C9, c.r);
    ports.out(0x3C9, c.g);
    ports.out(0x3C9, c.b);
  }
}

void set_mode(Machine& machine, std::uint8_t al) {
  const bool keep_memory = al & 0x80;
  const std::uint8_t number = al & 0x7F;
  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (m.number == number) mode = &m;
  if (!mode) return;

  if (!keep_memory)
    for (std::uint32_t i = 0; i < mode->clear; ++i)
      machine.memory.poke(mode->memory + i, 0);
  machine.video.mode.store(number);
  if (mode->kind == Kind::graphics) {
    load_default_palette(machine.ports);
    machine.crt.start();
  } else {
    machine.crt.stop();
  }
}

}  // namespace

void int10(Machine& machine, Regs& r) {
  if (r.ah() == 0x00) set_mode(machine, r.al());
}

std::uint8_t video_mode(const Machine& machine) {
  return machine.video.mode.load();
}

}  // namespace pc::bios
