// SPDX-License-Identifier: MIT
#include "package/final_picture.h"

#include <memory>
#include <thread>

#include "monitor/headless.h"
#include "pc/crt.h"
#include "pc/keyboard.h"

int viewer_main(int argc, char* argv[]);

namespace art {

std::optional<monitor::Frame> final_picture(std::chrono::seconds limit) {
  auto screen = std::make_shared<monitor::HeadlessScreen>();
  pc::crt::plug(monitor::headless(screen, std::chrono::milliseconds(1)));
  std::thread viewer([] { viewer_main(0, nullptr); });
  // The viewer reads its key only once the orbit has come back to a point
  // it passed: from then on nothing on the screen can change.
  auto until = std::chrono::steady_clock::now() + limit;
  while (!pc::keyboard::awaited()) {
    if (std::chrono::steady_clock::now() > until) {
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
