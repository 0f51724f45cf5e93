// SPDX-License-Identifier: MIT
#include "pc/vga_dac.h"

namespace pc::vga {

// Takes no lock itself: both callers already hold mutex_, which is not recursive.
void Dac::fetch() {
  const monitor::Rgb& c = entries_[address_++];
  latch_[0] = c.r;
  latch_[1] = c.g;
  latch_[2] = c.b;
}

std::uint8_t Dac::read_3c7() {
  std::lock_guard lock(mutex_);
  return state_;
}

void Dac::write_3c7(std::uint8_t index) {
  std::lock_guard lock(mutex_);
  address_ = index;
  fetch();
  component_ = 0;
  state_ = kReading;
}

std::uint8_t Dac::read_3c8() {
  std::lock_guard lock(mutex_);
  return address_;
}

void Dac::write_3c8(std::uint8_t index) {
  std::lock_guard lock(mutex_);
  address_ = index;
  component_ = 0;
  state_ = kWriting;
}

std::uint8_t Dac::read_3c9() {
  std::lock_guard lock(mutex_);
  // Copied out before fetch() refills the latch; otherwise the third read would return the next
  // entry's blue.
  std::uint8_t v = latch_[component_];
  if (++component_ == 3) {
    component_ = 0;
    fetch();
  }
  return v;
}

void Dac::write_3c9(std::uint8_t value) {
  std::lock_guard lock(mutex_);
  latch_[component_] = value & 0x3F;
  if (++component_ == 3) {
    component_ = 0;
    // After write_3c7(5) the address is already 6, so three writes that follow it land in entry 6.
    entries_[address_++] = {latch_[0], latch_[1], latch_[2]};
  }
}

// Returns a copy made under the lock, so later palette writes cannot change it.
monitor::Palette Dac::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace pc::vga
