// SPDX-License-Identifier: MIT
// What the terminal sends, turned into PC keystrokes and the replies to our
// queries. Sequences may arrive in pieces; a reply that comes late, whole
// or split, is still a reply and never a key; a paste is one key. Each byte
// is looked at once or twice, whatever comes: a sequence left unfinished
// past any real reply's length is garbage, dropped up to its end.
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

// What the replies said, as far as they have come. Numbers as they were
// sent, only kept from growing past what an int holds: whether a size is
// to be believed is the caller's to judge.
struct Replies {
  int device_attributes = 0;            // DA1 replies, each the last of a batch
  bool sixel = false;                   // DA1 lists 4
  bool kitty = false;                   // the kitty graphics query said OK
  std::optional<Size> text_area;        // CSI 14 t: the text area in pixels
  std::optional<Size> cell;             // CSI 16 t: one cell in pixels
  std::optional<Size> sixel_max;        // XTSMGRAPHICS: the largest sixel image
  std::optional<int> colour_registers;  // XTSMGRAPHICS: sixel registers
};

class Input {
 public:
  // How long a sequence cut short waits for the rest. A lone ESC is the Esc
  // key after a moment, unless replies are still due: then it may be the
  // start of one split in transit.
  static constexpr auto kEscWait = std::chrono::milliseconds(50);
  static constexpr auto kSplitWait = std::chrono::milliseconds(1000);
  // Longer than any reply, a paste's markers included: more than this of a
  // sequence that has not ended is garbage.
  static constexpr std::size_t kLongest = 4096;

  // One more batch of queries, DA1 last, has gone: replies are due until
  // every batch's DA1 reply has come, or `until` passes.
  void expect_replies(Clock::time_point until);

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
  // A sequence dropped as garbage, read on to its end: a control
  // sequence's final byte, or a string's ST or BEL.
  enum class Skip { none, control, string };

  void parse(bool timed_out, std::vector<Key>& keys, Replies& replies);
  void skip();
  bool replies_due(Clock::time_point now) const {
    return batches_due_ > 0 && now < replies_due_;
  }

  std::string held_;
  // How far into the sequence at the front of held_ it was looked at, so
  // that more of it is looked at from there.
  std::size_t scanned_ = 0;
  Skip skip_ = Skip::none;
  bool skip_esc_ = false;  // a string's ESC, the ST's first half
  Clock::time_point held_since_{};
  Clock::time_point replies_due_{};
  int batches_due_ = 0;
  Paste paste_ = Paste::none;
};

}  // namespace monitor::terminal
