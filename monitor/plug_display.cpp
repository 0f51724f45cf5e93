// SPDX-License-Identifier: MIT
// Linked into the program alone: builds the machine that the program runs
// on, its adapter plugged into the real display, before main runs, so that
// neither the DOS program nor the stand-in PC needs to know which monitors
// exist. The tests and the benchmark build machines of their own instead.
#include "monitor/display.h"
#include "pc/machine.h"

namespace {

pc::Machine machine{monitor::open_display};

}  // namespace
