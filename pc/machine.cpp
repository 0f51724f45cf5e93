// SPDX-License-Identifier: MIT
#include "pc/machine.h"

#include <utility>

namespace pc {

namespace detail {
Machine* running = nullptr;
}

Machine::Machine(monitor::Opener opener) : crt(*this, std::move(opener)) {
  detail::running = this;
}

Machine::~Machine() {
  crt.stop();
  // A machine built later may have taken over, and its pointer must survive this one's end.
  if (detail::running == this) detail::running = nullptr;
}

}  // namespace pc
