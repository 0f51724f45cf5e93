#include "pc/keyboard.h"

#include <array>
#include <atomic>

#include "pc/crt.h"

namespace pc::keyboard {
namespace {

constexpr unsigned kSlots = 16;

std::array<monitor::Key, kSlots> ring;
std::atomic<unsigned> head{0};  // next to take; written by the consumer
std::atomic<unsigned> tail{0};  // next free slot; written by the producer

std::atomic<bool> scripted{false};
unsigned long long polls_left = 0;  // consumer thread only
monitor::Key scripted_key{};

void arrive_scripted() {
  if (--polls_left == 0) {
    scripted.store(false, std::memory_order_relaxed);
    press(scripted_key);
  }
}

}  // namespace

bool press(monitor::Key key) {
  unsigned t = tail.load(std::memory_order_relaxed);
  unsigned next = (t + 1) % kSlots;
  if (next == head.load(std::memory_order_acquire)) return false;
  ring[t] = key;
  tail.store(next, std::memory_order_release);
  tail.notify_all();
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
  for (;;) {
    unsigned t = tail.load(std::memory_order_acquire);
    if (t != h) break;
#ifdef __EMSCRIPTEN__
    crt::idle();  // no other thread can press a key meanwhile
#else
    tail.wait(t, std::memory_order_acquire);
#endif
  }
  monitor::Key key = ring[h];
  head.store((h + 1) % kSlots, std::memory_order_release);
  return key;
}

void press_after_polls(unsigned long long polls, monitor::Key key) {
  polls_left = polls;
  scripted_key = key;
  scripted.store(polls > 0, std::memory_order_relaxed);
}

}  // namespace pc::keyboard
