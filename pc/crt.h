// SPDX-License-Identifier: MIT
// The adapter's output to the monitor.
//
// While the adapter is in mode 13h, a thread of its own scans video memory
// and the DAC out to the monitor once per refresh, as the VGA's CRT
// controller does, with no call from the program. It sends a frame only when
// it differs from the last one sent, so a still picture costs one compare of
// 64000 bytes per refresh. Keys that the monitor reports go into the BIOS
// keyboard buffer.
#pragma once

#include <memory>

#include "seam/monitor.h"

namespace pc {

class Machine;

class Crt {
 public:
  // Scans out `machine`'s video memory and DAC, into the monitor that
  // `opener` opens at the first mode set.
  Crt(Machine& machine, monitor::Opener opener);
  ~Crt();  // stops, as stop() does

  Crt(const Crt&) = delete;
  Crt& operator=(const Crt&) = delete;

  // Plugs the adapter into another monitor, from the next start on.
  void plug(monitor::Opener opener);

  // Starts showing the graphics frame. Returns once the monitor shows it. If
  // no monitor can be opened, says why on stderr and ends the process with
  // status 1: a DOS program has no way to learn that its screen is missing.
  void start();

  // Sends the frame as it is now, stops the thread and closes the monitor.
  void stop();

#ifdef __EMSCRIPTEN__
  // In the browser there is one thread, and the page must breathe: the
  // refresh happens when the program tests the keyboard, about once a frame,
  // and then the browser gets its turn. breathe() is that test's hook; idle()
  // is for waiting on a key.
  void breathe();
  void idle();
#endif

 private:
  struct State;  // the thread's, or the page's, in crt.cpp or crt_web.cpp
  Machine& machine_;
  monitor::Opener opener_;
  std::unique_ptr<State> state_;
};

}  // namespace pc
