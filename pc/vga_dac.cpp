// SPDX-License-Identifier: MIT
#include "pc/vga_dac.h"

#include <mutex>

namespace pc::vga::dac {
namespace {

enum State : std::uint8_t { kWriting = 0, kReading = 3 };

struct Dac {
  monitor::Palette entries{};
  std::uint8_t address = 0;
  std::uint8_t latch[3]{};
  int component = 0;  // which of the latch's bytes the next 3C9h access uses
  State state = kWriting;

  void fetch() {
    const monitor::Rgb& c = entries[address++];
    latch[0] = c.r;
    latch[1] = c.g;
    latch[2] = c.b;
  }
};

std::mutex mutex;
Dac dac;

}  // namespace

std::uint8_t read_3c7() {
  std::lock_guard lock(mutex);
  return dac.state;
}

void write_3c7(std::uint8_t index) {
  std::lock_guard lock(mutex);
  dac.address = index;
  dac.fetch();
  dac.component = 0;
  dac.state = kReading;
}

std::uint8_t read_3c8() {
  std::lock_guard lock(mutex);
  return dac.address;
}

void write_3c8(std::uint8_t index) {
  std::lock_guard lock(mutex);
  dac.address = index;
  dac.component = 0;
  dac.state = kWriting;
}

std::uint8_t read_3c9() {
  std::lock_guard lock(mutex);
  std::uint8_t v = dac.latch[dac.component];
  if (++dac.component == 3) {
    dac.component = 0;
    dac.fetch();
  }
  return v;
}

void write_3c9(std::uint8_t value) {
  std::lock_guard lock(mutex);
  dac.latch[dac.component] = value & 0x3F;
  if (++dac.component == 3) {
    dac.component = 0;
    dac.entries[dac.address++] = {dac.latch[0], dac.latch[1], dac.latch[2]};
  }
}

monitor::Palette entries() {
  std::lock_guard lock(mutex);
  return dac.entries;
}

}  // namespace pc::vga::dac
