// The VGA's palette DAC: 256 entries of red, green and blue, 6 bits each.
//
// Writing: an index to 3C8h selects an entry, then three writes to 3C9h give
// its red, green and blue; after the third the index moves on to the next
// entry (255 wraps to 0), so a whole palette can be streamed. Reading works
// the same way from an index written to 3C7h. Only the low 6 bits of a
// component are kept. Reading 3C8h gives back the write index; reading 3C7h
// gives the DAC state: 0 after a write index, 3 after a read index.
//
// The program's thread programs the DAC while the monitor's thread reads it
// for every frame, so the entries sit behind a mutex; palette writes are rare.
#pragma once

#include <array>
#include <cstdint>

#include "seam/monitor.h"

namespace pc::vga::dac {

std::uint8_t read_3c7();
void write_3c7(std::uint8_t index);
std::uint8_t read_3c8();
void write_3c8(std::uint8_t index);
std::uint8_t read_3c9();
void write_3c9(std::uint8_t component);

// All 256 entries at once, as the monitor needs them.
monitor::Palette entries();

// The palette the video BIOS loads on every graphics mode set.
extern const monitor::Palette kDefaultPalette;

}  // namespace pc::vga::dac
