#include "pc/vga_dac.h"

#include <mutex>

namespace pc::vga::dac {
namespace {

struct State {
  monitor::Palette entries{};
  std::uint8_t write_index = 0;
  std::uint8_t read_index = 0;
  int write_component = 0;  // 0 red, 1 green, 2 blue
  int read_component = 0;
  std::uint8_t state = 0;
};

std::mutex mutex;
State dac;

std::uint8_t& component(monitor::Rgb& rgb, int which) {
  return which == 0 ? rgb.r : which == 1 ? rgb.g : rgb.b;
}

}  // namespace

std::uint8_t read_3c7() {
  std::lock_guard lock(mutex);
  return dac.state;
}

void write_3c7(std::uint8_t index) {
  std::lock_guard lock(mutex);
  dac.read_index = index;
  dac.read_component = 0;
  dac.state = 3;
}

std::uint8_t read_3c8() {
  std::lock_guard lock(mutex);
  return dac.write_index;
}

void write_3c8(std::uint8_t index) {
  std::lock_guard lock(mutex);
  dac.write_index = index;
  dac.write_component = 0;
  dac.state = 0;
}

std::uint8_t read_3c9() {
  std::lock_guard lock(mutex);
  std::uint8_t v = component(dac.entries[dac.read_index], dac.read_component);
  if (++dac.read_component == 3) {
    dac.read_component = 0;
    ++dac.read_index;
  }
  return v;
}

void write_3c9(std::uint8_t value) {
  std::lock_guard lock(mutex);
  component(dac.entries[dac.write_index], dac.write_component) = value & 0x3F;
  if (++dac.write_component == 3) {
    dac.write_component = 0;
    ++dac.write_index;
  }
}

monitor::Palette entries() {
  std::lock_guard lock(mutex);
  return dac.entries;
}

}  // namespace pc::vga::dac
