// SPDX-License-Identifier: MIT
// The terminal's input as keys and replies, whole and in every split that
// a link can make of it.
#include "monitor/terminal/input.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>

#include "monitor/pc_keyboard.h"
#include "tests/eventually.h"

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
  EXPECT_EQ(a.colour_registers, b.colour_registers);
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
      // Each the start of a sequence, and of a reply, until nothing more
      // comes.
      {"Alt-[", "\x1b[", {{kEsc, ch('[')}, {}}},
      {"Alt-O", "\x1bO", {{kEsc, ch('O')}, {}}},
      {"Alt-_", "\x1b_", {{kEsc, ch('_')}, {}}},
      {"Alt-P", "\x1bP", {{kEsc, ch('P')}, {}}},
      {"Alt-]", "\x1b]", {{kEsc, ch(']')}, {}}},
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
  Replies area, cell, max, nothing, registers, huge;
  area.text_area = Size{640, 480};
  cell.cell = Size{10, 20};
  max.sixel_max = Size{1000, 1000};
  registers.colour_registers = 1024;
  // However many digits: no int overflows (the size is not believed later).
  huge.cell = Size{1 << 30, 20000000};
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
      {"colour registers", "\x1b[?1;0;1024S", {{}, registers}},
      {"a cell past any number",
       "\x1b[6;20000000;99999999999999999999t",
       {{}, huge}},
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

// The processor time this thread has taken.
std::chrono::nanoseconds thread_time() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// 16 MB of a sequence that never ends, as a link brings it, 4 KB a read:
// each byte looked at a bounded number of times, none of it a key; what
// comes once it has ended, or stopped coming, is read as it should be.
TEST(TerminalInput, AnEndlessSequenceCostsItsLengthAndIsNoKey) {
  struct Case {
    const char* name;
    std::string start, filler, end;
  };
  const Case cases[] = {
      {"APC", "\x1b_G", "AAAA", "\x1b\\"},
      {"DCS", "\x1bP1$r", "0;1m", "\x1b\\"},
      {"OSC", "\x1b]11;", "rgb:", "\a"},
      {"CSI", "\x1b[?", "6;2;", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Clock::time_point{} + 1h;
    Input in;
    Seen s;
    std::string piece;
    while (piece.size() < 4096) piece += c.filler;
    const auto before = thread_time();
    in.feed(c.start, t, s.keys, s.replies);
    for (std::size_t fed = 0; fed < (16u << 20); fed += piece.size())
      in.feed(piece, t, s.keys, s.replies);
    const auto spent = thread_time() - before;
    EXPECT_TRUE(s.keys.empty());
    // Some 20 ms; a loaded machine, a sanitizer or an emulator may take
    // many times as long, and a look at every byte held at every read,
    // minutes.
    EXPECT_LT(spent, 4s * test::kSlowdown);
    std::printf("16 MB of an endless %s: %.0f ms\n", c.name,
                std::chrono::duration<double, std::milli>(spent).count());
    // Its end, then a key.
    in.feed(c.filler + c.end + "q", t, s.keys, s.replies);
    EXPECT_EQ(s.keys, std::vector<Key>{ch('q')});
    // More of it that stops coming without an end: garbage until a quiet
    // moment has passed, then keys again.
    s.keys.clear();
    in.feed(c.start + piece + piece, t, s.keys, s.replies);
    in.feed("x", t + 10ms, s.keys, s.replies);
    in.idle(t + 10ms + Input::kSplitWait, s.keys, s.replies);
    in.feed("y", t + 2 * Input::kSplitWait, s.keys, s.replies);
    EXPECT_EQ(s.keys, std::vector<Key>{ch('y')});
  }
}
