// SPDX-License-Identifier: MIT
// The I/O port bus: IN and OUT of one byte.
//
// A write to a port that no device decodes goes nowhere; a read from one
// returns FFh, the value of an undriven ISA data bus. Which device answers
// which port is a fixed wiring table in ports.cpp.
#pragma once

#include <cstdint>
#include <functional>

namespace pc::io {

void out(std::uint16_t port, std::uint8_t value);
std::uint8_t in(std::uint16_t port);

// Sees every OUT before the device does. For tests that check the exact
// sequence of port writes; pass nullptr to remove it.
using Tap = std::function<void(std::uint16_t port, std::uint8_t value)>;
void set_tap(Tap tap);

}  // namespace pc::io
