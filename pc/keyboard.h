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

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "seam/monitor.h"

namespace pc {

class Crt;

class Keyboard {
 public:
  // The adapter, which in the browser runs from the keyboard test.
#ifdef __EMSCRIPTEN__
  explicit Keyboard(Crt& crt) : crt_(crt) {}
#else
  explicit Keyboard(Crt&) {}
#endif

  // From the monitor: one keystroke. False if the buffer was full.
  bool press(monitor::Key key);

  // INT 16h AH=01h: is a keystroke waiting? Never waits, never consumes.
  // Inline, as kbhit is.
  bool ready() {
    if (polls_left_) [[unlikely]]
      if (--polls_left_ == 0) put(typed_);
#ifdef __EMSCRIPTEN__
    breathe();
#endif
    return head_.load(std::memory_order_relaxed) !=
           tail_.load(std::memory_order_acquire);
  }

  // INT 16h AH=00h: takes the next keystroke, waiting for one if need be.
  monitor::Key take();

  // Whether the program waits in take() for a keystroke that has not come:
  // how a run with no one at the keyboard tells that the program has nothing
  // left to do but wait for a key.
  bool awaited() const {
    return awaiting_;
  }

  // Types `key` at the `polls`-th call of ready() from now (1 = the next),
  // just before that call looks, so that a run can be stopped after an
  // exact number of keyboard tests; 0 for none, and the last set holds.
  // From the program's thread. A keystroke set in advance, not a callback:
  // a call in ready(), made or not, would cost the loop that tests for keys
  // its vector registers, which every call may clobber. Costs ready() one
  // test when none is set.
  void type_at(unsigned long long polls, monitor::Key key) {
    typed_ = key;
    polls_left_ = polls;
  }

 private:
  static constexpr unsigned kSlots = 16;

  // Into the ring, if there is room.
  bool put(monitor::Key key) {
    unsigned t = tail_.load(std::memory_order_relaxed);
    unsigned next = (t + 1) % kSlots;
    if (next == head_.load(std::memory_order_acquire)) return false;
    ring_[t] = key;
    tail_.store(next, std::memory_order_release);
    return true;
  }

#ifdef __EMSCRIPTEN__
  void breathe();  // the adapter's turn, which the keyboard test gives it
  Crt& crt_;
#endif
  std::array<monitor::Key, kSlots> ring_{};
  std::atomic<unsigned> head_{0};  // next to take; written by the consumer
  std::atomic<unsigned> tail_{0};  // next free slot; written by the producer
  // Only for a reader with nothing to read: it sleeps on `arrived_`.
  std::mutex waiting_;
  std::condition_variable arrived_;
  std::atomic<bool> awaiting_{false};  // the reader is in take(), with nothing
  // The program's thread only.
  unsigned long long polls_left_ = 0;
  monitor::Key typed_{};
};

}  // namespace pc
