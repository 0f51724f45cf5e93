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
#include "pc/keyboard.h"
#include "pc/scanout.h"
#include "seam/program.h"

namespace pc::crt {
namespace {

// Whatever the program, a test or the benchmark plugged in; from a function
// so that a plug made before main, by a static initialiser, is not undone.
monitor::Opener& opener() {
  static monitor::Opener plugged;
  return plugged;
}
std::unique_ptr<monitor::Monitor> screen;
std::unique_ptr<Scanout> frames;
double last_refresh = 0;
unsigned polls = 0;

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

// What the page has seen: keys for the buffer, Print Screen for its service.
void take(const std::vector<monitor::Key>& keys) {
  for (monitor::Key k : keys) keyboard::press(k);
  for (int n = screen->print_screens(); n > 0; --n) bios::int05();
}

void refresh() {
  // How far the program has come, for the page's benchmark to read.
  EM_ASM({ Module.keyboardTests = $0; }, polls);
  take(screen->wait(monitor::Clock::now()));
  frames->refresh(*screen);
  last_refresh = emscripten_get_now();
}

}  // namespace

void plug(monitor::Opener o) {
  opener() = std::move(o);
}

void start() {
  if (screen) return;
  std::string why = "no monitor is plugged in";
  screen = opener() ? opener()(why) : nullptr;
  if (!screen) {
    std::fprintf(stderr, "%s: %s\n", program::kName, why.c_str());
    emscripten_force_exit(1);
  }
  frames = std::make_unique<Scanout>();
  frames->first(*screen);
  last_refresh = emscripten_get_now();
  emscripten_sleep(0);  // the black screen is on the page before we go on
}

void stop() {
  if (!screen) return;
  refresh();
  screen.reset();
  frames.reset();
}

void breathe() {
  // The clock is asked only every so many tests, and the browser only
  // about once a frame.
  if (!screen || ++polls % 4096) return;
  if (emscripten_get_now() - last_refresh < 1000.0 / 60) return;
  refresh();
  yield_to_page();
}

void idle() {
  if (!screen) return emscripten_sleep(10);
  frames->refresh(*screen);
  // Only the page can type a key: the monitor sleeps until it does, and
  // the page is idle meanwhile.
  take(screen->wait(monitor::Clock::time_point::max()));
  last_refresh = emscripten_get_now();
}

}  // namespace pc::crt
