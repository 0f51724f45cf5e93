// SPDX-License-Identifier: MIT
// Linked into the program alone: plugs the adapter into the real display
// before main runs, so that neither the DOS program nor the stand-in PC
// needs to know which monitors exist. The tests and the benchmark plug in
// monitors of their own instead.
#include "monitor/display.h"
#include "pc/crt.h"

namespace {

const bool plugged = (pc::crt::plug(monitor::open_display), true);

}  // namespace
