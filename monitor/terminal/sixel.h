// SPDX-License-Identifier: MIT
// An image as sixels (DEC's six-pixel-high bands), made as it goes out.
// Registers are numbered from 0: one for each palette entry the image
// shows, then as many of the edges' mixes as the terminal has registers
// for, in coarser steps of colour where it has few; with none to spare, an
// edge shows the entry that covers most of it.
#pragma once

#include <memory>

#include "monitor/terminal/image.h"
#include "monitor/terminal/output.h"

namespace monitor::terminal {

std::unique_ptr<Source> sixel(Image img, int registers);

}  // namespace monitor::terminal
