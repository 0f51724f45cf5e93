// SPDX-License-Identifier: MIT
#include "monitor/terminal/input.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "monitor/pc_keyboard.h"

namespace monitor::terminal {
namespace {

namespace sc = pc_keyboard::scan;

constexpr Key kEscKey{0x1B, sc::kEsc};
constexpr std::string_view kPasteEnd = "\x1b[201~";

Key extended(std::uint8_t scan) {
  return Key{0, scan};
}

// The numbers of a parameter string such as "4;480;640". However many
// digits a number has, it stops growing at kHuge, far past any real size.
constexpr int kHuge = 1 << 30;
std::vector<int> numbers(std::string_view p) {
  std::vector<int> n;
  while (!p.empty()) {
    std::size_t end = std::min(p.find(';'), p.size());
    std::int64_t v = 0;
    for (std::size_t k = 0; k < end && p[k] >= '0' && p[k] <= '9'; ++k)
      v = std::min<std::int64_t>(kHuge, v * 10 + (p[k] - '0'));
    n.push_back(int(v));
    p.remove_prefix(std::min(end + 1, p.size()));
  }
  return n;
}

std::optional<Key> csi_key(std::string_view params, char final) {
  switch (final) {
    case 'A':
      return extended(sc::kUp);
    case 'B':
      return extended(sc::kDown);
    case 'C':
      return extended(sc::kRight);
    case 'D':
      return extended(sc::kLeft);
    case 'H':
      return extended(sc::kHome);
    case 'F':
      return extended(sc::kEnd);
    case 'E':
      return extended(sc::kCentre);
    case 'P':
      return extended(sc::kF1);
    case 'Q':
      return extended(sc::kF1 + 1);
    case 'R':  // never a cursor position report: none is asked for
      return extended(sc::kF1 + 2);
    case 'S':
      return extended(sc::kF1 + 3);
    case 'Z':
      return Key{0, 0x0F};  // Shift-Tab
    case '~':
      break;
    default:
      return std::nullopt;
  }
  std::vector<int> n = numbers(params);
  switch (n.empty() ? 0 : n[0]) {
    case 1:
    case 7:
      return extended(sc::kHome);
    case 2:
      return extended(sc::kIns);
    case 3:
      return extended(sc::kDel);
    case 4:
    case 8:
      return extended(sc::kEnd);
    case 5:
      return extended(sc::kPgUp);
    case 6:
      return extended(sc::kPgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return extended(std::uint8_t(sc::kF1 + n[0] - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return extended(std::uint8_t(sc::kF1 + 5 + n[0] - 17));
    case 23:
      return extended(0x85);  // F11
    case 24:
      return extended(0x86);  // F12
    default:
      return std::nullopt;
  }
}

// A CSI sequence that is a reply, noted in `r`; false for anything else.
bool csi_reply(std::string_view params, char final, Replies& r) {
  char prefix = params.empty() ? 0 : params[0];
  if (prefix == '?' || prefix == '>' || prefix == '=') {
    std::vector<int> n = numbers(params.substr(1));
    if (prefix == '?' && final == 'c') {
      ++r.device_attributes;
      // The first number is the terminal's class; the rest its features.
      if (std::find(n.begin() + std::min<std::size_t>(1, n.size()), n.end(),
                    4) != n.end())
        r.sixel = true;
    } else if (prefix == '?' && final == 'S' && n.size() >= 4 && n[0] == 2 &&
               n[1] == 0) {
      r.sixel_max = Size{n[2], n[3]};
    } else if (prefix == '?' && final == 'S' && n.size() >= 3 && n[0] == 1 &&
               n[1] == 0) {
      r.colour_registers = n[2];
    }
    return true;  // no key sends these prefixes
  }
  if (final == 't') {
    std::vector<int> n = numbers(params);
    if (n.size() == 3 && n[0] == 4) r.text_area = Size{n[2], n[1]};
    if (n.size() == 3 && n[0] == 6) r.cell = Size{n[2], n[1]};
    return true;
  }
  return false;
}

// ESC and the byte that opens a sequence, with nothing after yet: Alt with
// that key as typed, or the start of a sequence split in transit.
bool bare_start(std::string_view held) {
  return held.size() == 1 ||
         (held.size() == 2 &&
          std::string_view("[O_P]").find(held[1]) != std::string_view::npos);
}

}  // namespace

void Input::expect_replies(Clock::time_point until) {
  ++batches_due_;
  replies_due_ = std::max(replies_due_, until);
}

void Input::feed(std::string_view bytes, Clock::time_point now,
                 std::vector<Key>& keys, Replies& replies) {
  std::size_t before = held_.size();
  held_.append(bytes);
  parse(false, keys, replies);
  // A sequence still short of its end waits from when it last grew; so
  // does garbage, read on until it ends or stops coming.
  if ((!held_.empty() && held_.size() != before) || skip_ != Skip::none)
    held_since_ = now;
}

void Input::idle(Clock::time_point now, std::vector<Key>& keys,
                 Replies& replies) {
  auto at = next_decision();
  if (!at || now < *at) return;
  if (skip_ != Skip::none) {
    skip_ = Skip::none;  // it stopped coming: what comes next is new
    return;
  }
  parse(true, keys, replies);
}

std::optional<Clock::time_point> Input::next_decision() const {
  if (skip_ != Skip::none) return held_since_ + kSplitWait;
  if (held_.empty() || in_paste()) return std::nullopt;
  bool short_wait = bare_start(held_) && !replies_due(held_since_);
  return held_since_ + (short_wait ? kEscWait : kSplitWait);
}

// Drops garbage from the front of held_ up to its end, if that has come.
void Input::skip() {
  std::size_t i = 0;
  for (; i < held_.size() && skip_ != Skip::none; ++i) {
    const unsigned char b = held_[i];
    if (skip_ == Skip::control) {
      if (b < 0x20) break;  // broken off by a control, read as such
      if (b >= 0x40 && b <= 0x7E) skip_ = Skip::none;
    } else {
      if (b == '\a' || (skip_esc_ && b == '\\')) skip_ = Skip::none;
      skip_esc_ = b == 0x1B;
    }
  }
  if (skip_ == Skip::control && i < held_.size()) skip_ = Skip::none;
  held_.erase(0, i);
}

void Input::parse(bool timed_out, std::vector<Key>& keys, Replies& replies) {
  if (skip_ != Skip::none) skip();
  if (skip_ != Skip::none) return;
  const int answered_before = replies.device_attributes;
  std::string& in = held_;
  std::size_t i = 0;
  // Where the front sequence's scan got to before.
  const std::size_t resume = std::exchange(scanned_, 0);
  auto from = [&](std::size_t start) {
    return i == 0 ? std::max(start, resume) : start;
  };
  // The front sequence is cut short, looked at up to `scanned`: with
  // `timed_out`, decide it; otherwise keep it for more bytes, unless it is
  // longer than any reply, and so garbage.
  bool stop = false;
  auto incomplete = [&](std::size_t scanned, Skip kind) {
    if (!timed_out) {
      if (in.size() - i > kLongest && kind != Skip::none) {
        skip_ = kind;
        skip_esc_ = kind == Skip::string && in.back() == 0x1B;
        i = in.size();
      } else {
        scanned_ = scanned - i;
      }
      stop = true;
      return;
    }
    timed_out = false;  // only the sequence that waited
    if (bare_start(std::string_view(in).substr(i))) {
      keys.push_back(kEscKey);  // Esc, or Alt with a key: read that next
      ++i;
    } else {
      i = in.size();  // a reply cut off, or noise: dropped
    }
  };

  while (i < in.size() && !stop) {
    if (paste_ != Paste::none) {
      std::size_t end = in.find(kPasteEnd, i);
      std::size_t content_end = end;
      if (end == std::string::npos) {
        // Keep what may be the start of the end marker.
        content_end = in.size();
        for (std::size_t k = std::min(kPasteEnd.size() - 1, in.size() - i);
             k > 0; --k)
          if (kPasteEnd.substr(0, k) ==
              std::string_view(in).substr(in.size() - k)) {
            content_end = in.size() - k;
            break;
          }
      }
      if (paste_ == Paste::first && content_end > i) {
        keys.push_back(pc_keyboard::for_char(std::uint8_t(in[i])));
        paste_ = Paste::rest;
      }
      if (end == std::string::npos) {
        i = content_end;
        break;
      }
      paste_ = Paste::none;
      i = end + kPasteEnd.size();
      continue;
    }

    unsigned char b = in[i];
    if (b != 0x1B) {
      keys.push_back(pc_keyboard::for_char(b));
      ++i;
      continue;
    }
    if (i + 1 >= in.size()) {
      incomplete(in.size(), Skip::none);
      continue;
    }
    char kind = in[i + 1];
    if (kind == '[') {  // CSI: parameters, intermediates, a final byte
      std::size_t j = from(i + 2);
      while (j < in.size() && (in[j] < 0x40 || in[j] > 0x7E) && in[j] >= 0x20)
        ++j;
      if (j >= in.size()) {
        incomplete(j, Skip::control);
        continue;
      }
      if (in[j] < 0x20) {  // broken off by a control: dropped
        i = j;
        continue;
      }
      std::string_view params(in.data() + i + 2, j - i - 2);
      char final = in[j];
      i = j + 1;
      if (final == '~' && params == "200") {
        paste_ = Paste::first;
      } else if (final == '~' && params == "201") {
        // the end of a paste whose start was not seen
      } else if (!csi_reply(params, final, replies)) {
        if (auto k = csi_key(params, final)) keys.push_back(*k);
      }
    } else if (kind == 'O') {  // SS3: one more byte
      if (i + 2 >= in.size()) {
        incomplete(in.size(), Skip::none);
        continue;
      }
      // P to S are F1 to F4, A to D the arrows, H and F Home and End.
      if (auto k = csi_key({}, in[i + 2])) keys.push_back(*k);
      i += 3;
    } else if (kind == '_' || kind == 'P' || kind == ']') {
      // APC, DCS, OSC: a reply, up to ST (ESC \) or BEL.
      std::size_t j = from(i + 2);
      while (j < in.size() && in[j] != '\a' &&
             !(in[j] == 0x1B && j + 1 < in.size() && in[j + 1] == '\\'))
        ++j;
      if (j >= in.size()) {
        // A last ESC may be the first half of ST: looked at again.
        incomplete(in.back() == 0x1B ? in.size() - 1 : in.size(), Skip::string);
        continue;
      }
      std::string_view body(in.data() + i + 2, j - i - 2);
      if (kind == '_' && body.rfind("Gi=31", 0) == 0 &&
          body.find(";OK") != body.npos)
        replies.kitty = true;
      i = j + (in[j] == '\a' ? 1 : 2);
    } else {
      // ESC and a character: Alt with that key, or Esc then it; either
      // ends the run. Deliver Esc and read the character next.
      keys.push_back(kEscKey);
      ++i;
    }
  }
  in.erase(0, i);
  // Each DA1 reply ends a batch.
  batches_due_ =
      std::max(0, batches_due_ - (replies.device_attributes - answered_before));
}

}  // namespace monitor::terminal
