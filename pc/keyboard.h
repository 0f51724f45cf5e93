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
  // Told when the program has tested for a keystroke a given number of
  // times, on the program's thread, before that test is answered: it may
  // press a key, which that test then finds. An alarm in keyboard tests,
  // not in time, so that a run can be stopped after an exact number of
  // them.
  class Watcher {
   public:
    virtual void rung(Keyboard& keyboard) = 0;

   protected:
    ~Watcher() = default;
  };

  // The adapter, which in the browser runs from the keyboard test.
  explicit Keyboard(Crt& crt) : crt_(crt) {}

  // From the monitor: one keystroke. False if the buffer was full.
  bool press(monitor::Key key);

  // INT 16h AH=01h: is a keystroke waiting? Never waits, never consumes.
  // Inline, as kbhit is.
  bool ready() {
    if (watcher_) [[unlikely]]
      if (--polls_left_ == 0) alarm();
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

  // Rings `watcher` at the `polls`-th call of ready() from now (1 = the
  // next), once; one at a time, the last set, and nullptr or 0 polls for
  // none. Set from the program's thread. Costs ready() one test of a
  // pointer when nothing is set.
  void watch(unsigned long long polls, Watcher* watcher);

 private:
  static constexpr unsigned kSlots = 16;

  bool put(monitor::Key key);
#ifdef __EMSCRIPTEN__
  void breathe();  // the adapter's turn, which the keyboard test gives it
#endif
  // Out of line, and the count in line: until it rings, a watcher costs
  // the loop that tests for keys a decrement, and no call that would cost
  // the loop its registers.
  [[gnu::cold, gnu::noinline]] void alarm();

  [[maybe_unused]] Crt& crt_;
  std::array<monitor::Key, kSlots> ring_{};
  std::atomic<unsigned> head_{0};  // next to take; written by the consumer
  std::atomic<unsigned> tail_{0};  // next free slot; written by the producer
  // Only for a reader with nothing to read: it sleeps on `arrived_`.
  std::mutex waiting_;
  std::condition_variable arrived_;
  std::atomic<bool> awaiting_{false};  // the reader is in take(), with nothing
  // The program's thread only.
  Watcher* watcher_ = nullptr;
  unsigned long long polls_left_ = 0;
};

}  // namespace pc
