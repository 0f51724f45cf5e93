// SPDX-License-Identifier: MIT
// The terminal's input as keys and replies, whole and in every split that
// a link can make of it.
#include "monitor/terminal/input.h"

#include <gtest/gtest.h>

#include "monitor/pc_keyboard.h"

namespace {

using namespace std::chrono_literals;
using monitor::Clock;
using monitor::Key;
using monitor::terminal::Input;
using monitor::terminal::Replies;
using monitor::terminal::Size;
namespace sc = monitor::pc_keyboard::scan;

Key ch(char c) {
  return monitor::pc_keyboard::for_char(std::uint8_t(c));
}
Key ext(std::uint8_t scan) {
  return {0, scan};
}
constexpr Key kEsc{0x1B, sc::kEsc};

struct Seen {
  std::vector<Key> keys;
  Replies replies;
};

void expect_same(const Seen& seen, const Seen& want) {
  EXPECT_EQ(seen.keys, want.keys);
  const Replies &a = seen.replies, &b = want.replies;
  EXPECT_EQ(a.device_attributes, b.device_attributes);
  EXPECT_EQ(a.sixel, b.sixel);
  EXPECT_EQ(a.kitty, b.kitty);
  EXPECT_EQ(a.text_area, b.text_area);
  EXPECT_EQ(a.cell, b.cell);
  EXPECT_EQ(a.sixel_max, b.sixel_max);
}

// The bytes in the pieces given, each `gap` after the last, with replies
// due or not; then a long silence.
Seen run(const std::vector<std::string>& pieces, Clock::duration gap,
         bool replies_due) {
  Input in;
  Seen s;
  auto t = Clock::time_point{} + 1h;
  if (replies_due) in.expect_replies(t + 3s);
  for (const std::string& p : pieces) {
    in.idle(t, s.keys, s.replies);
    in.feed(p, t, s.keys, s.replies);
    t += gap;
  }
  in.idle(t + 10s, s.keys, s.replies);
  return s;
}

struct Case {
  const char* name;
  std::string bytes;
  Seen want;
};

Replies da1(bool sixel) {
  Replies r;
  r.device_attributes = true;
  r.sixel = sixel;
  return r;
}

std::vector<Case> keys() {
  return {
      {"a letter", "a", {{ch('a')}, {}}},
      {"Ctrl-C", "\x03", {{ch('\x03')}, {}}},
      {"Esc alone", "\x1b", {{kEsc}, {}}},
      {"Alt-x: Esc, then x", "\x1bx", {{kEsc, ch('x')}, {}}},
      {"F1 as SS3", "\x1bOP", {{ext(sc::kF1)}, {}}},
      {"F3 as SS3", "\x1bOR", {{ext(sc::kF1 + 2)}, {}}},
      {"F5", "\x1b[15~", {{ext(sc::kF1 + 4)}, {}}},
      {"F12", "\x1b[24~", {{ext(0x86)}, {}}},
      {"Up", "\x1b[A", {{ext(sc::kUp)}, {}}},
      {"Ctrl-Right", "\x1b[1;5C", {{ext(sc::kRight)}, {}}},
      {"Delete", "\x1b[3~", {{ext(sc::kDel)}, {}}},
      {"Shift-Tab", "\x1b[Z", {{Key{0, 0x0F}}, {}}},
      {"two keys", "q\x1b[B", {{ch('q'), ext(sc::kDown)}, {}}},
  };
}

std::vector<Case> replies() {
  Replies kitty;
  kitty.kitty = true;
  Replies area, cell, max, nothing;
  area.text_area = Size{640, 480};
  cell.cell = Size{10, 20};
  max.sixel_max = Size{1000, 1000};
  Replies all = da1(true);
  all.kitty = true;
  all.text_area = area.text_area;
  all.cell = cell.cell;
  all.sixel_max = max.sixel_max;
  return {
      {"DA1 with sixel", "\x1b[?62;4;22c", {{}, da1(true)}},
      {"DA1 without", "\x1b[?62;22c", {{}, da1(false)}},
      {"DA1 whose class is 4 has no sixel", "\x1b[?4;6c", {{}, da1(false)}},
      {"DA2", "\x1b[>41;380;0c", {{}, nothing}},
      {"kitty OK", "\x1b_Gi=31;OK\x1b\\", {{}, kitty}},
      {"kitty refusal", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", {{}, nothing}},
      {"text area", "\x1b[4;480;640t", {{}, area}},
      {"cell", "\x1b[6;20;10t", {{}, cell}},
      {"sixel geometry", "\x1b[?2;0;1000;1000S", {{}, max}},
      {"sixel geometry refused", "\x1b[?2;3;0S", {{}, nothing}},
      {"colour report, OSC", "\x1b]11;rgb:0000/0000/0000\x1b\\", {{}, nothing}},
      {"OSC ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\a", {{}, nothing}},
      {"DCS", "\x1bP1$r0m\x1b\\", {{}, nothing}},
      {"every reply, then a key",
       "\x1b_Gi=31;OK\x1b\\\x1b[4;480;640t\x1b[6;20;10t\x1b[?2;0;1000;1000S"
       "\x1b[?62;4c"
       "k",
       {{ch('k')}, all}},
  };
}

std::vector<Case> pastes() {
  return {
      {"a paste is one key",
       "\x1b[200~hello\r\nworld\r\n\x1b[201~",
       {{ch('h')}, {}}},
      {"an empty paste is none", "\x1b[200~\x1b[201~", {{}, {}}},
      {"what a paste holds is no sequence",
       "\x1b[200~\x1b[A\x1b[?62;4c\x1b[201~",
       {{ch('\x1b')}, {}}},
      {"typed after a paste",
       "\x1b[200~ab\x1b[201~q",
       {{ch('a'), ch('q')}, {}}},
      {"a marker's start inside the paste",
       "\x1b[200~x\x1b[20y\x1b[201~",
       {{ch('x')}, {}}},
  };
}

void check(const std::vector<Case>& cases, Clock::duration gap, bool due) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(run({c.bytes}, gap, due), c.want);
    for (std::size_t at = 1; at < c.bytes.size(); ++at) {
      SCOPED_TRACE("split at " + std::to_string(at));
      expect_same(run({c.bytes.substr(0, at), c.bytes.substr(at)}, gap, due),
                  c.want);
    }
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    SCOPED_TRACE("a byte at a time, in transit");
    expect_same(run(bytes, std::min<Clock::duration>(gap, 5ms), due), c.want);
  }
}

// Keys come whole from the terminal; a link may split them by a moment.
TEST(TerminalInput, KeysWholeAndSplitInTransit) {
  check(keys(), 5ms, false);
  check(pastes(), 5ms, false);
}

// Replies may come after the query window, in pieces far apart, as over a
// slow link: never keys.
TEST(TerminalInput, RepliesWholeAndSplitLate) {
  check(replies(), 5ms, true);
  check(replies(), 400ms, true);
}

// Keys typed while replies are due still count; a reply cut short and
// never finished is dropped, not typed.
TEST(TerminalInput, KeysAmongLateReplies) {
  check(keys(), 0ms, true);
  expect_same(run({"\x1b[?62;2", "z"}, 2s, true), {{ch('z')}, {}});
}

TEST(TerminalInput, ALoneEscWaitsOnlyAMomentOnceRepliesAreIn) {
  auto t = Clock::time_point{} + 1h;
  Input in;
  Seen s;
  in.expect_replies(t + 3s);
  in.feed("\x1b[?62;22c\x1b", t, s.keys, s.replies);
  in.idle(t + Input::kEscWait, s.keys, s.replies);
  EXPECT_EQ(s.keys, std::vector<Key>{kEsc});
}

TEST(TerminalInput, APasteIsOpenUntilItsEndMarker) {
  auto t = Clock::time_point{} + 1h;
  Input in;
  Seen s;
  in.feed("\x1b[200~echo one\r\necho t", t, s.keys, s.replies);
  EXPECT_TRUE(in.in_paste());
  in.feed("wo\r\n\x1b[20", t, s.keys, s.replies);
  in.idle(t + 10s, s.keys, s.replies);
  EXPECT_TRUE(in.in_paste());
  in.feed("1~", t + 10s, s.keys, s.replies);
  EXPECT_FALSE(in.in_paste());
  EXPECT_EQ(s.keys, std::vector<Key>{ch('e')});
}

}  // namespace
