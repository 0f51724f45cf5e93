// SPDX-License-Identifier: MIT
// What the terminal sends, turned into PC keystrokes and the replies to our
// queries. Sequences may arrive in pieces; a reply that comes late, whole
// or split, is still a reply and never a key; a paste is one key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seam/monitor.h"

namespace monitor::terminal {

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// What the replies said, as far as they have come.
struct Replies {
  bool device_attributes = false;  // DA1, asked last: the sentinel
  bool sixel = false;              // DA1 lists 4
  bool kitty = false;              // the kitty graphics query said OK
  std::optional<Size> text_area;   // CSI 14 t: the text area in pixels
  std::optional<Size> cell;        // CSI 16 t: one cell in pixels
  std::optional<Size> sixel_max;   // XTSMGRAPHICS: the largest sixel image
};

class Input {
 public:
  // How long a sequence cut short waits for the rest. A lone ESC is the Esc
  // key after a moment, unless replies are still due: then it may be the
  // start of one split in transit.
  static constexpr auto kEscWait = std::chrono::milliseconds(50);
  static constexpr auto kSplitWait = std::chrono::milliseconds(1000);

  // Replies are due until the DA1 reply comes or `until` passes.
  void expect_replies(Clock::time_point until) { replies_due_ = until; }

  // Bytes read at `now`. Keys found go to `keys`, replies to `replies`.
  void feed(std::string_view bytes, Clock::time_point now,
            std::vector<Key>& keys, Replies& replies);

  // Nothing more came until `now`: what has waited long enough is decided.
  void idle(Clock::time_point now, std::vector<Key>& keys, Replies& replies);

  // When idle() may decide something; nothing while no bytes are held.
  std::optional<Clock::time_point> next_decision() const;

  // Inside a bracketed paste whose end has not come yet.
  bool in_paste() const { return paste_ != Paste::none; }

 private:
  enum class Paste { none, first, rest };

  void parse(bool timed_out, std::vector<Key>& keys, Replies& replies);
  bool replies_due(Clock::time_point now) const { return now < replies_due_; }

  std::string held_;
  Clock::time_point held_since_{};
  Clock::time_point replies_due_{};
  Paste paste_ = Paste::none;
};

}  // namespace monitor::terminal
