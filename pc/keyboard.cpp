// SPDX-License-Identifier: MIT
#include "pc/keyboard.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "pc/crt.h"

namespace pc::keyboard {
namespace {

constexpr unsigned kSlots = 16;

std::array<monitor::Key, kSlots> ring;
std::atomic<unsigned> head{0};  // next to take; written by the consumer
std::atomic<unsigned> tail{0};  // next free slot; written by the producer

// Only for a reader with nothing to read: it sleeps on `arrived`.
std::mutex waiting;
std::condition_variable arrived;

std::atomic<bool> awaiting{false};  // the reader is in take(), with nothing

std::atomic<bool> scripted{false};
unsigned long long polls_left = 0;  // consumer thread only
monitor::Key scripted_key{};

// Into the ring, if there is room.
bool put(monitor::Key key) {
  unsigned t = tail.load(std::memory_order_relaxed);
  unsigned next = (t + 1) % kSlots;
  if (next == head.load(std::memory_order_acquire)) return false;
  ring[t] = key;
  tail.store(next, std::memory_order_release);
  return true;
}

// On the reader's own thread, which is not asleep: no one to wake, and so
// no call into the thread library in the loop that tests for keys, where it
// would cost the loop its registers.
void arrive_scripted() {
  if (--polls_left == 0) {
    scripted.store(false, std::memory_order_relaxed);
    put(scripted_key);
  }
}

}  // namespace

bool press(monitor::Key key) {
  if (!put(key)) return false;
#ifndef __EMSCRIPTEN__
  // Through the lock, so that a reader between its test and its sleep
  // cannot miss this.
  { std::lock_guard lock(waiting); }
  arrived.notify_all();
#endif
  return true;
}

bool ready() {
  if (scripted.load(std::memory_order_relaxed)) [[unlikely]]
    arrive_scripted();
#ifdef __EMSCRIPTEN__
  crt::breathe();
#endif
  return head.load(std::memory_order_relaxed) !=
         tail.load(std::memory_order_acquire);
}

monitor::Key take() {
  unsigned h = head.load(std::memory_order_relaxed);
  awaiting = tail.load(std::memory_order_acquire) == h;
#ifdef __EMSCRIPTEN__
  // No other thread can press a key meanwhile: the page must.
  while (tail.load(std::memory_order_acquire) == h) crt::idle();
#else
  // Asleep on a condition variable, not on the atomic's own futex:
  // ThreadSanitizer holds a signal back until its thread makes a call that
  // it intercepts, so a handler (a terminal's resize or SIGTERM) that lands
  // on this thread would otherwise wait for a key.
  if (tail.load(std::memory_order_acquire) == h) {
    std::unique_lock lock(waiting);
    arrived.wait(lock,
                 [h] { return tail.load(std::memory_order_acquire) != h; });
  }
#endif
  awaiting = false;
  monitor::Key key = ring[h];
  head.store((h + 1) % kSlots, std::memory_order_release);
  return key;
}

bool awaited() { return awaiting; }

void press_after_polls(unsigned long long polls, monitor::Key key) {
  polls_left = polls;
  scripted_key = key;
  scripted.store(polls > 0, std::memory_order_relaxed);
}

}  // namespace pc::keyboard
