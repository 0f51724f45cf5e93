// SPDX-License-Identifier: MIT
// What the environment and the replies say the terminal can show.
#include "monitor/terminal/probe.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace monitor::terminal;

// Each row goes through two steps: by_environment turns the variables into a Choice, and queries
// turns that Choice into the bytes to send. The variables come from a map, so the environment the
// test itself runs in cannot change the result.
TEST(TerminalProbe, TheEnvironmentFirstAndMultiplexersBeforeIt) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool usable;
    bool multiplexer;
    // Empty where the environment leaves the matter to the replies; Graphics::none is itself a
    // decision, that there are no graphics.
    std::optional<Graphics> known;
    bool ask_kitty;
  };
  const Case cases[] = {
      {"no TERM", {}, false, false, {}, false},
      {"dumb", {{"TERM", "dumb"}}, false, false, {}, false},
      {"xterm: ask", {{"TERM", "xterm-256color"}}, true, false, {}, true},
      {"kitty", {{"TERM", "xterm-kitty"}}, true, false, Graphics::kitty, false},
      {"kitty's window under another TERM",
       {{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}},
       true,
       false,
       Graphics::kitty,
       false},
      {"WezTerm",
       {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}},
       true,
       false,
       Graphics::kitty,
       false},
      {"mlterm", {{"TERM", "mlterm"}}, true, false, Graphics::sixel, false},
      {"foot", {{"TERM", "foot-extra"}}, true, false, Graphics::sixel, false},
      {"the console", {{"TERM", "linux"}}, true, false, Graphics::none, false},
      {"tmux started from kitty",
       {{"TERM", "tmux-256color"},
        {"TMUX", "/tmp/tmux-0/default,1,0"},
        {"KITTY_WINDOW_ID", "1"}},
       true,
       true,
       {},
       false},
      {"screen started from kitty",
       {{"TERM", "screen.xterm-256color"},
        {"STY", "12.pts-0.host"},
        {"KITTY_WINDOW_ID", "1"},
        {"TERM_PROGRAM", "WezTerm"}},
       true,
       true,
       {},
       false},
      {"tmux's TERM alone", {{"TERM", "tmux-256color"}}, true, true, {}, false},
      {"TMUX under xterm's TERM",
       {{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}},
       true,
       true,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unset variable reads as an empty string, so a row lists only the variables that matter to
    // it.
    Choice ch = by_environment([&](const char* name) -> std::string {
      auto it = c.env.find(name);
      return it == c.env.end() ? "" : it->second;
    });
    EXPECT_EQ(ch.usable, c.usable);
    EXPECT_EQ(ch.multiplexer, c.multiplexer);
    EXPECT_EQ(ch.known, c.known);
    EXPECT_EQ(ch.ask_kitty, c.ask_kitty);
    std::string q = queries(ch);
    if (!c.usable) {
      EXPECT_EQ(q, "");
    }
    // An empty `known` also differs from Graphics::none, so undecided terminals and multiplexers
    // are checked here; of the usable rows only the console is passed over.
    if (c.usable && c.known != Graphics::none) {
      // Sizes always; DA1 last, as the sentinel.
      EXPECT_NE(q.find("\x1b[16t"), std::string::npos);
      // The query is three bytes long, so its last occurrence starts at size - 3 only if nothing
      // follows it. Terminals answer in order, so its reply marks the end of the others.
      EXPECT_EQ(q.rfind("\x1b[c"), q.size() - 3);
    }
    EXPECT_EQ(q.find("\x1b_G") != std::string::npos, c.ask_kitty);
  }
}

// The choices are set by hand, so this holds whatever by_environment does.
TEST(TerminalProbe, RepliesDecideWhereTheEnvironmentDidNot) {
  Choice ask;
  ask.ask_kitty = true;
  Choice tmux;
  tmux.multiplexer = true;
  Choice kitty;
  kitty.known = Graphics::kitty;
  Replies none, sixel, both;
  sixel.sixel = true;
  both.sixel = both.kitty = true;
  EXPECT_EQ(graphics(ask, none), Graphics::none);
  EXPECT_EQ(graphics(ask, sixel), Graphics::sixel);
  EXPECT_EQ(graphics(ask, both), Graphics::kitty);
  // The same replies that gave kitty above give sixel under a multiplexer.
  EXPECT_EQ(graphics(tmux, both), Graphics::sixel);
  // What the environment settled stands without any reply.
  EXPECT_EQ(graphics(kitty, none), Graphics::kitty);
}

}  // namespace
