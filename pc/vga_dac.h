// SPDX-License-Identifier: MIT
// The VGA's palette DAC: 256 entries of red, green and blue, 6 bits each.
//
// The DAC has one address register and one three-byte data latch, shared
// by reading and writing. Writing an index to 3C8h selects the entry to
// write; three writes to 3C9h fill the latch with red, green and blue, and
// the third stores the whole colour into the entry and moves the address on
// (255 wraps to 0), so a whole palette can be streamed. Writing an index to
// 3C7h fetches that entry into the latch and moves the address past it;
// three reads of 3C9h give its red, green and blue, and the third fetches
// the next. A new index, either way, starts a new triple: components of an
// unfinished one are dropped. Only the low 6 bits of a component are kept.
// Reading 3C8h gives the address register, so after a read index n it is
// n + 1; reading 3C7h gives the DAC state, 0 after a write index and 3 after
// a read index. Reads and writes of 3C9h share the latch, its count and
// the address, whichever index came last, as on the VGA.
//
// The program's thread programs the DAC while the monitor's thread reads it
// for every frame, so the entries sit behind a mutex; palette writes are
// rare. The monitor sees only whole colours: a half-written triple is in
// the latch, not in the entry.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "seam/monitor.h"

namespace pc::vga {

class Dac {
 public:
  std::uint8_t read_3c7();
  void write_3c7(std::uint8_t index);
  std::uint8_t read_3c8();
  void write_3c8(std::uint8_t index);
  std::uint8_t read_3c9();
  void write_3c9(std::uint8_t component);

  // All 256 entries at once, as the monitor needs them.
  monitor::Palette entries() const;

 private:
  enum State : std::uint8_t { kWriting = 0, kReading = 3 };

  void fetch();

  mutable std::mutex mutex_;
  monitor::Palette entries_{};
  std::uint8_t address_ = 0;
  std::uint8_t latch_[3]{};
  int component_ = 0;  // which of the latch's bytes the next 3C9h access uses
  State state_ = kWriting;
};

namespace dac {

// The palette the video BIOS loads on every graphics mode set.
extern const monitor::Palette kDefaultPalette;

}  // namespace dac
}  // namespace pc::vga
