// SPDX-License-Identifier: MIT
// Ending by a signal with the screen put back first: every signal whose
// default action ends the process runs a restore hook, then ends the process
// by that same signal with its default action, so that a shell or a parent
// sees WIFSIGNALED with it. Signals that were ignored when this was
// installed (nohup's SIGHUP, say) stay ignored.
#pragma once

namespace host {

class FatalSignals {
 public:
  // `restore` runs inside a signal handler, on any thread: it must be
  // async-signal-safe, and may run more than once.
  explicit FatalSignals(void (*restore)() noexcept);
  ~FatalSignals();  // the previous handlers again

  FatalSignals(const FatalSignals&) = delete;
  FatalSignals& operator=(const FatalSignals&) = delete;

  // A signal is ending the process: its restore has begun. For other
  // threads, which should then leave the ending to it. Async-signal-safe.
  static bool ending();
};

}  // namespace host
