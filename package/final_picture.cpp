// SPDX-License-Identifier: MIT
#include "package/final_picture.h"

#include <memory>
#include <thread>

#include "monitor/headless.h"
#include "pc/machine.h"

int viewer_main(int argc, char* argv[]);

namespace art {

std::optional<monitor::Frame> final_picture(std::chrono::seconds limit) {
  auto screen = std::make_shared<monitor::HeadlessScreen>();
  auto machine = std::make_unique<pc::Machine>(
      monitor::headless(screen, std::chrono::milliseconds(1)));
  std::thread viewer([] { viewer_main(0, nullptr); });
  // The viewer reads its key only once the orbit has come back to a point
  // it passed: from then on nothing on the screen can change.
  auto until = std::chrono::steady_clock::now() + limit;
  while (!machine->keyboard.awaited()) {
    if (std::chrono::steady_clock::now() > until) {
      // Left to the viewer, which runs on it still.
      machine.release();
      viewer.detach();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  screen->type({'q', 0x10});
  viewer.join();
  return screen->last();
}

}  // namespace art
