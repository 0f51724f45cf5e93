// SPDX-License-Identifier: MIT
// The adapter's output in the browser, where there is one thread.
//
// Instead of a thread of its own, the refresh runs from the keyboard test:
// about once a frame it scans video memory out to the monitor, takes the
// keys the page has seen, and yields to the browser so that the page
// repaints and new keys arrive. Between two yields the program runs at full
// speed. A program waiting for a key sleeps until the page sees one.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "pc/crt.h"
#include "pc/int05.h"
#include "pc/machine.h"
#include "pc/scanout.h"
#include "seam/program.h"

namespace pc {
namespace {

// Back to the browser and on again as soon as it has done what it had to
// (painted, delivered keys): a message to ourselves, which no timer clamp
// delays. emscripten_sleep(0) goes through setTimeout, which the browser
// holds back to 4 ms once calls nest, and that was a fifth of the run.
// clang-format off
EM_ASYNC_JS(void, yield_to_page, (), {
  const a = Module.yielding = Module.yielding || {channel: new MessageChannel()};
  await new Promise((resolve) => {
    a.channel.port1.onmessage = resolve;
    a.channel.port2.postMessage(0);
  });
});
// clang-format on

}  // namespace

struct Crt::State {
  std::unique_ptr<monitor::Monitor> screen;
  std::unique_ptr<Scanout> frames;
  double last_refresh = 0;
  unsigned polls = 0;

  // What the page has seen: keys for the buffer, Print Screen for its
  // service.
  void take(Machine& machine, const std::vector<monitor::Key>& keys) {
    for (monitor::Key k : keys) machine.keyboard.press(k);
    for (int n = screen->print_screens(); n > 0; --n) bios::int05(machine);
  }

  void refresh(Machine& machine) {
    // How far the program has come, for the page's benchmark to read.
    EM_ASM({ Module.keyboardTests = $0; }, polls);
    take(machine, screen->wait(monitor::Clock::now()));
    frames->refresh(*screen);
    last_refresh = emscripten_get_now();
  }
};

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
  if (s.screen) return;
  std::string why = "no monitor is plugged in";
  s.screen = opener_ ? opener_(why) : nullptr;
  if (!s.screen) {
    std::fprintf(stderr, "%s: %s\n", program::kName, why.c_str());
    emscripten_force_exit(1);
  }
  s.frames = std::make_unique<Scanout>(machine_);
  s.frames->first(*s.screen);
  s.last_refresh = emscripten_get_now();
  emscripten_sleep(0);  // the black screen is on the page before we go on
}

void Crt::stop() {
  State& s = *state_;
  if (!s.screen) return;
  s.refresh(machine_);
  s.screen.reset();
  s.frames.reset();
}

void Crt::breathe() {
  State& s = *state_;
  // The clock is asked only every so many tests, and the browser only
  // about once a frame.
  if (!s.screen || ++s.polls % 4096) return;
  if (emscripten_get_now() - s.last_refresh < 1000.0 / 60) return;
  s.refresh(machine_);
  yield_to_page();
}

void Crt::idle() {
  State& s = *state_;
  if (!s.screen) return emscripten_sleep(10);
  s.frames->refresh(*s.screen);
  // Only the page can type a key: the monitor sleeps until it does, and
  // the page is idle meanwhile.
  s.take(machine_, s.screen->wait(monitor::Clock::time_point::max()));
  s.last_refresh = emscripten_get_now();
}

}  // namespace pc
