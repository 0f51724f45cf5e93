#include "pc/vga_dac.h"

#include <mutex>

namespace pc::vga::dac {
namespace {

// Where the next data write (or read) goes: an entry and one of its red,
// green and blue. After blue it moves on to the next entry; 255 wraps to 0.
struct Cursor {
  std::uint8_t index = 0;
  int component = 0;

  void select(std::uint8_t n) {
    index = n;
    component = 0;
  }

  std::uint8_t& at(monitor::Palette& p) const {
    monitor::Rgb& rgb = p[index];
    return component == 0 ? rgb.r : component == 1 ? rgb.g : rgb.b;
  }

  void advance() {
    if (++component == 3) {
      component = 0;
      ++index;
    }
  }
};

struct State {
  monitor::Palette entries{};
  Cursor write, read;
  std::uint8_t state = 0;
};

std::mutex mutex;
State dac;

}  // namespace

std::uint8_t read_3c7() {
  std::lock_guard lock(mutex);
  return dac.state;
}

void write_3c7(std::uint8_t index) {
  std::lock_guard lock(mutex);
  dac.read.select(index);
  dac.state = 3;
}

std::uint8_t read_3c8() {
  std::lock_guard lock(mutex);
  return dac.write.index;
}

void write_3c8(std::uint8_t index) {
  std::lock_guard lock(mutex);
  dac.write.select(index);
  dac.state = 0;
}

std::uint8_t read_3c9() {
  std::lock_guard lock(mutex);
  std::uint8_t v = dac.read.at(dac.entries);
  dac.read.advance();
  return v;
}

void write_3c9(std::uint8_t value) {
  std::lock_guard lock(mutex);
  dac.write.at(dac.entries) = value & 0x3F;
  dac.write.advance();
}

monitor::Palette entries() {
  std::lock_guard lock(mutex);
  return dac.entries;
}

}  // namespace pc::vga::dac
