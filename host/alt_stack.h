// SPDX-License-Identifier: MIT
// An alternate signal stack for the calling thread, so that a crash handler
// (the terminal monitor's, which puts the user's screen back) runs even when
// the crash is a stack overflow. A thread that has one already keeps it.
#pragma once

#include <csignal>
#include <vector>

namespace host {

#ifdef _WIN32
// Windows has no signal stacks, and no terminal monitor to need one.
class AltStack {
 public:
  AltStack() {}
};
#else
class AltStack {
 public:
  AltStack() {
    stack_t old{};
    if (sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE))
      return;  // the thread has one already
    memory_.resize(64 * 1024);
    stack_t st{};
    st.ss_sp = memory_.data();
    st.ss_size = memory_.size();
    if (sigaltstack(&st, nullptr) != 0) memory_.clear();
  }

  ~AltStack() {
    if (memory_.empty()) return;
    stack_t st{};
    st.ss_flags = SS_DISABLE;
    sigaltstack(&st, nullptr);
  }

  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  std::vector<char> memory_;
};
#endif

}  // namespace host
