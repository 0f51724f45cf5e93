// SPDX-License-Identifier: MIT
#include "pc/crt.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "host/alt_stack.h"
#include "pc/int05.h"
#include "pc/machine.h"
#include "pc/scanout.h"
#include "seam/program.h"

namespace pc {

struct Crt::State {
  std::thread thread;
  std::atomic<bool> stopping{false};

  std::mutex start_mutex;
  std::condition_variable started_cv;
  enum class Start { pending, shown, failed } start_state = Start::pending;
  std::string failure;

  // The monitor while the thread runs, for stop() to wake.
  std::mutex screen_mutex;
  monitor::Monitor* screen_shown = nullptr;

  void report(Start s, std::string why = {}) {
    std::lock_guard lock(start_mutex);
    start_state = s;
    failure = std::move(why);
    started_cv.notify_all();
  }

  void run(Machine& machine, const monitor::Opener& opener);
};

void Crt::State::run(Machine& machine, const monitor::Opener& opener) {
  pthread_setname_np(pthread_self(), "crt");  // for top -H and debuggers
  std::string why = "no monitor is plugged in";
  std::unique_ptr<monitor::Monitor> screen;
  try {
    if (opener) screen = opener(why);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!screen) return report(Start::failed, why);

  Scanout frames(machine);
  frames.first(*screen);
  {
    std::lock_guard lock(screen_mutex);
    screen_shown = screen.get();
  }
  report(Start::shown);

  const auto period = screen->refresh_period();
  // The screen that the mode set cleared is not worth a period's wait:
  // until the program first draws, or for one period at most, video
  // memory is looked at every millisecond, and its first picture goes out
  // at once. From then on, once a period.
  constexpr auto kFirstLook = std::chrono::milliseconds(1);
  const auto cleared_until = monitor::Clock::now() + period;
  bool cleared = true;  // the screen shows what the mode set left
  auto next = monitor::Clock::now() + kFirstLook;
  for (;;) {
    // Keys go into the buffer as they come; the frame goes out once a
    // period, and a last time on the way out.
    for (monitor::Key k : screen->wait(next)) machine.keyboard.press(k);
    for (int n = screen->print_screens(); n > 0; --n) bios::int05(machine);
    const bool last = stopping.load(std::memory_order_acquire);
    const auto now = monitor::Clock::now();
    if (last || now >= next) {
      const bool sent = frames.refresh(*screen);
      if (cleared && !sent && now < cleared_until) {
        next = now + kFirstLook;
      } else {
        cleared = false;
        next += period;
      }
      // After a stall (a suspended process, a slow screen), skip the
      // missed refreshes instead of rushing through them.
      if (next < now) next = now + period;
    }
    if (last) break;
  }
  std::lock_guard lock(screen_mutex);
  screen_shown = nullptr;
}

namespace {

// Says why in one line and ends the process, as a start that cannot show
// the picture does.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program::kName, why.c_str());
  std::exit(1);
}

}  // namespace

Crt::Crt(Machine& machine, monitor::Opener opener)
    : machine_(machine),
      opener_(std::move(opener)),
      state_(std::make_unique<State>()) {}

Crt::~Crt() {
  stop();
}

void Crt::plug(monitor::Opener o) {
  opener_ = std::move(o);
}

void Crt::start() {
  State& s = *state_;
  if (s.thread.joinable()) return;
  // A monitor's crash handler may run on this thread too.
  static host::AltStack program_thread_stack;
  s.stopping.store(false);
  {
    std::lock_guard lock(s.start_mutex);
    s.start_state = State::Start::pending;
  }
  try {
    s.thread = std::thread([this] { state_->run(machine_, opener_); });
  } catch (const std::system_error& e) {  // no thread to be had
    fail("cannot start the display: " + e.code().message());
  }
  std::unique_lock lock(s.start_mutex);
  s.started_cv.wait(lock,
                    [&] { return s.start_state != State::Start::pending; });
  if (s.start_state == State::Start::failed) {
    lock.unlock();
    s.thread.join();
    fail(s.failure);
  }
}

void Crt::stop() {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  s.stopping.store(true, std::memory_order_release);
  {
    std::lock_guard lock(s.screen_mutex);
    if (s.screen_shown) s.screen_shown->wake();
  }
  s.thread.join();
}

}  // namespace pc
