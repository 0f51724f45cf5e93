#include "monitor/monitor.h"
#include "monitor/window.h"

namespace monitor {

std::unique_ptr<Monitor> open_display(std::string& why) {
  return open_window(why);
}

}  // namespace monitor
