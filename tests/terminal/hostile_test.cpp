// SPDX-License-Identifier: MIT
// The program in a pseudo-terminal that says absurd things of itself, that
// pastes without end, answers late or stops reading: the picture falls back
// as for a terminal that says nothing, and a key still ends the run at
// once, within bounded memory, with nothing left for the shell.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "tests/terminal/run.h"

namespace {

using namespace std::chrono_literals;

// What the program may hold at its peak here: a quiet build's bound, more
// where a sanitizer or an emulator keeps its own books.
constexpr long kPeakBytes = 200L << 20;
constexpr long kMemorySlack = TIMING_SLOWDOWN == 1 ? 1 : 4;

const std::string kSixel = "\x1b[?62;4;22c";
constexpr char kKittyOk[] = "\x1b_Gi=31;OK\x1b\\";
constexpr char kKittyQuery[] = "\x1b_Gi=31";

class TerminalHostile : public TerminalRun {};

TEST_F(TerminalHostile, AbsurdSizesFallBackAndAKeyStillEndsTheRun) {
  struct Case {
    const char* name;
    int cols, rows, px_w, px_h;
    const char* term;
    std::vector<std::pair<std::string, std::string>> answers;
    const char* drawn;  // what shows that the picture is there
  };
  const std::string image_sixel = "\x1bP0;1q", image_kitty = "\x1b_Ga=T";
  const Case cases[] = {
      {"kitty, and a cell of 20000000 px",
       100,
       30,
       0,
       0,
       "xterm-256color",
       {{kKittyQuery, kKittyOk},
        {"\x1b[16t", "\x1b[6;20000000;20000000t"},
        {"\x1b[c", kNoSixel}},
       kHalfBlock},
      {"kitty, and a cell of 1000 px",
       100,
       30,
       0,
       0,
       "xterm-256color",
       {{kKittyQuery, kKittyOk},
        {"\x1b[16t", "\x1b[6;1000;1000t"},
        {"\x1b[c", kNoSixel}},
       kHalfBlock},
      {"sixel, and a text area of 60000 x 30000",
       100,
       30,
       0,
       0,
       "xterm-256color",
       {{"\x1b[14t", "\x1b[4;30000;60000t"}, {"\x1b[c", kSixel}},
       kHalfBlock},
      {"more digits than any number",
       100,
       30,
       0,
       0,
       "xterm-256color",
       {{kKittyQuery, kKittyOk},
        {"\x1b[16t", "\x1b[6;999999999999999999999999;99999999999999999t"},
        {"\x1b[c", kNoSixel}},
       kHalfBlock},
      {"a window of 65535 px on one cell",
       1,
       1,
       65535,
       65535,
       "xterm-kitty",
       {},
       kHalfBlock},
      {"a terminal of 10000 x 10000 cells",
       10000,
       10000,
       0,
       0,
       "xterm-256color",
       {{"\x1b[c", kNoSixel}},
       kHalfBlock},
      // Cells of a pixel are believed, but only the first 1024 x 512 drawn.
      {"a terminal of 65535 x 65535 cells of 1 px",
       65535,
       65535,
       65535,
       65535,
       "xterm-256color",
       {{"\x1b[c", kSixel}},
       image_sixel.c_str()},
      {"a terminal of 65535 x 65535 cells",
       65535,
       65535,
       0,
       0,
       "xterm-256color",
       {{"\x1b[c", kNoSixel}},
       kHalfBlock},
      // Believed cells, absurd limits: the limits are not believed.
      {"sixel, the largest image 2000000000 px a side",
       80,
       24,
       800,
       480,
       "xterm-256color",
       {{"\x1b[?2;1;0S", "\x1b[?2;0;2000000000;2000000000S"},
        {"\x1b[c", kSixel}},
       image_sixel.c_str()},
      {"sixel, 999999999 colour registers",
       80,
       24,
       800,
       480,
       "xterm-256color",
       {{"\x1b[?1;1;0S", "\x1b[?1;0;999999999S"}, {"\x1b[c", kSixel}},
       image_sixel.c_str()},
      // The largest that is believed: an image of 16320 x 12200.
      {"kitty, 64 x 64 cells of 256 px",
       64,
       64,
       16384,
       16384,
       "xterm-kitty",
       {},
       image_kitty.c_str()},
      {"sixel, 64 x 64 cells of 256 px",
       64,
       64,
       16384,
       16384,
       "xterm-256color",
       {{"\x1b[?2;1;0S", "\x1b[?2;0;16384;16384S"}, {"\x1b[c", kSixel}},
       image_sixel.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(c.cols, c.rows, c.px_w, c.px_h);
    for (auto& [query, reply] : c.answers) pty.answer(query, {{0ms, reply}});
    start(pty, c.term);
    ASSERT_TRUE(pty.wait_for(c.drawn))
        << testing::PrintToString(pty.output().substr(0, 400));
    auto typed = std::chrono::steady_clock::now();
    pty.type("q");
    auto ended = wait_ended(1s);
    ASSERT_TRUE(ended) << "a key did not end the run within a second";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - typed);
    EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 0)
        << ended->status;
    EXPECT_LT(ended->peak_rss, kPeakBytes * kMemorySlack);
    std::printf("%s: key to exit %lld ms, peak %ld MB\n", c.name,
                (long long)took.count(), ended->peak_rss >> 20);
    expect_given_back(pty);
  }
}

// A paste (bracketed, as terminals send one while asked to) ends the run as
// one key, and none of it reaches the shell: read to its end and dropped,
// also when it goes on for longer than any wait; where the terminal has no
// bracketed paste, what is queued when the run ends is dropped. A terminal
// writes as the program reads (the pty holds only a few KB), and over a
// link a paste comes in pieces over a while.
TEST_F(TerminalHostile, NoPasteReachesTheShell) {
  struct Case {
    const char* name;
    bool bracketed;
    std::size_t bytes, piece;
    std::chrono::milliseconds pause;  // between pieces
  };
  const Case cases[] = {
      {"a script, bracketed, in pieces", true, 120000, 1024, 2ms},
      {"20 MB, bracketed, over some seconds", true, 20u << 20, 65536, 5ms},
      // Queued at once: what comes later, unmarked, is the shell's.
      {"a line or so at once, unbracketed", false, 1000, 1000, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(100, 30);
    pty.answer_device_attributes(kNoSixel);
    start(pty);
    ASSERT_TRUE(pty.wait_for(kHalfBlock));
    ASSERT_TRUE(pty.wait_for("\x1b[?2004h"));
    std::string paste;
    if (c.bracketed) paste = "\x1b[200~";
    for (int i = 0; paste.size() < c.bytes; ++i)
      paste += "echo line " + std::to_string(i) + " >> /tmp/pasted\r";
    if (c.bracketed) paste += "\x1b[201~";
    std::atomic<std::size_t> written{0};
    std::atomic<bool> stop{false};
    std::thread typist([&] {
      while (written < paste.size() && !stop) {
        pollfd p{pty.master(), POLLOUT, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = write(pty.master(), paste.data() + written,
                          std::min(c.piece, paste.size() - written));
        if (n <= 0) break;
        written += std::size_t(n);
        if (c.pause.count()) std::this_thread::sleep_for(c.pause);
      }
    });
    auto ended = wait_ended(60s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 0);
    // All of it was taken from the typist, and nothing waits for the shell.
    EXPECT_TRUE(test::eventually([&] { return written == paste.size(); }, 5s))
        << paste.size() - written << " bytes of the paste never read";
    EXPECT_EQ(pty.queued_input(), 0);
    stop = true;
    typist.join();
    expect_given_back(pty);
  }
}

// Once the run has ended, a terminal that reads nothing more holds the
// program up for a moment at most, in every mode.
TEST_F(TerminalHostile, ATerminalThatStopsReadingDoesNotHoldTheEnd) {
  struct Case {
    const char* name;
    const char* term;
    std::string device_attributes;
    const char* drawn;
  };
  const Case cases[] = {
      {"sixel", "xterm-256color", kSixel, "\x1bP0;1q"},
      {"kitty", "xterm-kitty", kNoSixel, "\x1b_Ga=T"},
      {"half blocks", "xterm-256color", kNoSixel, kHalfBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(200, 60, 2000, 1200);
    pty.answer_device_attributes(c.device_attributes);
    // Slowly enough that the picture is still going out when it stops.
    pty.throttle(2048, 20ms);
    start(pty, c.term);
    ASSERT_TRUE(pty.wait_for(c.drawn));
    pty.throttle(0, 20ms);
    pty.type("q");
    // A quiet second, and some.
    auto ended = wait_ended(4s);
    EXPECT_TRUE(ended) << "still waiting for the terminal to read";
    if (!ended) continue;
    EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 0);
    EXPECT_TRUE(same_settings(pty.settings(), before_));
    EXPECT_EQ(pty.queued_input(), 0);
    pty.throttle(65536, 0ms);
  }
}

// A reply to the start's queries that comes after their time, split where
// its start could be Esc, or Alt with a key: still a reply.
TEST_F(TerminalHostile, ALateReplySplitAfterItsStartIsNoKey) {
  struct Case {
    const char* name;
    std::vector<Pty::Piece> reply;
  };
  const Case cases[] = {
      {"after ESC [", {{1700ms, "\x1b["}, {200ms, "?62;22c"}}},
      {"after ESC", {{2000ms, "\x1b"}, {300ms, "[?62;22c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(100, 30);
    pty.answer("\x1b[c", c.reply);
    start(pty);
    ASSERT_TRUE(pty.wait_for(kHalfBlock));
    ASSERT_TRUE(test::eventually([&] { return pty.replies_sent() == 1; }));
    // Time for a wrong Esc to end the run, which must not.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(wait_exit(pid_, 0ms)) << "the late reply ended the run";
    pty.type("q");
    EXPECT_EQ(wait_exit(pid_, 10s), 0);
    pid_ = -1;
    expect_given_back(pty);
  }
}

// The run ends while the terminal's answer to a query is still on its
// way: it is waited for, and not left for the shell, which here stays on,
// as the session's leader, after the program has ended. The answers come
// late, so that one is surely on its way: a change of size has the
// program ask again.
TEST_F(TerminalHostile, AnAnswerDueWhenTheRunEndsIsNotLeftForTheShell) {
  Pty pty(100, 30);
  pty.answer_device_attributes(kNoSixel, 400ms);
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "\"$@\"; echo status=$?; exec sleep 30", "sh"};
  for (const char* word : {ATTRACTOR_BINARY}) argv.push_back(word);
  before_ = pty.settings();
  pid_ = pty.spawn(argv, program_environment("xterm-256color"));
  ASSERT_TRUE(pty.wait_for(kHalfBlock));
  ASSERT_TRUE(test::eventually([&] { return pty.replies_sent() == 1; }));
  auto asked = [&] {
    const std::string out = pty.output();
    int n = 0;
    for (std::size_t at = 0; (at = out.find("\x1b[c", at)) != out.npos; ++at)
      ++n;
    return n;
  };
  // Once the program has the start's answer, a change of size is asked.
  int cols = 100;
  ASSERT_TRUE(test::eventually(
      [&] {
        pty.resize(cols ^= 1, 30);
        return asked() > 1;
      },
      10s, 50ms));
  pty.type("q");
  ASSERT_TRUE(pty.wait_for("status=0"));
  ASSERT_TRUE(test::eventually([&] { return pty.replies_sent() == asked(); }));
  EXPECT_TRUE(same_settings(pty.settings(), before_));
  EXPECT_EQ(pty.queued_input(), 0);
}

}  // namespace
