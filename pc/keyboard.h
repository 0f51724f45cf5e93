// SPDX-License-Identifier: MIT
// The BIOS keyboard buffer: the ring of keystrokes between the keyboard
// interrupt and the programs that read keys.
//
// On the PC it holds 16 words at 40:1Eh, of which 15 can be full at once; a
// keystroke that finds it full is dropped (the BIOS beeps). Here the monitor's
// thread is the keyboard interrupt and fills it; the program's thread empties
// it. One producer, one consumer, no lock: testing for a key is two loads,
// and only a reader with nothing to read sleeps on a lock.
#pragma once

#include <cstdint>

#include "seam/monitor.h"

namespace pc::keyboard {

// From the monitor: one keystroke. False if the buffer was full.
bool press(monitor::Key key);

// INT 16h AH=01h: is a keystroke waiting? Never waits, never consumes.
bool ready();

// INT 16h AH=00h: takes the next keystroke, waiting for one if need be.
monitor::Key take();

// Whether the program waits in take() for a keystroke that has not come:
// how a run with no one at the keyboard tells that the program has nothing
// left to do but wait for a key.
bool awaited();

// For tests: makes `key` arrive just before the `polls`-th call of ready()
// from now (1 = the next call), so a run can be stopped after an exact number
// of keyboard tests. Costs ready() nothing when unused.
void press_after_polls(unsigned long long polls, monitor::Key key);

}  // namespace pc::keyboard
