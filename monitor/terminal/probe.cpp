// SPDX-License-Identifier: MIT
#include "monitor/terminal/probe.h"

#include <string_view>

namespace monitor::terminal {
namespace {

enum class Match { exact, prefix, set };

struct Known {
  const char* variable;
  const char* value;
  Match match;
  Graphics graphics;
};

// Terminals that say who they are, and what they show.
constexpr Known kKnown[] = {
    {"TERM", "xterm-kitty", Match::exact, Graphics::kitty},
    {"KITTY_WINDOW_ID", "", Match::set, Graphics::kitty},
    {"TERM", "xterm-ghostty", Match::exact, Graphics::kitty},
    {"TERM_PROGRAM", "ghostty", Match::exact, Graphics::kitty},
    {"TERM_PROGRAM", "WezTerm", Match::exact, Graphics::kitty},
    {"TERM", "foot", Match::prefix, Graphics::sixel},
    {"TERM", "mlterm", Match::prefix, Graphics::sixel},
    {"TERM", "contour", Match::prefix, Graphics::sixel},
    {"TERM", "linux", Match::exact, Graphics::none},  // the console
};

bool matches(const Known& k, const std::string& v) {
  switch (k.match) {
    case Match::exact:
      return v == k.value;
    case Match::prefix:
      return v.rfind(k.value, 0) == 0;
    case Match::set:
      return !v.empty();
  }
  return false;
}

// A one-pixel kitty image, only queried (a=q): "OK" where kitty's
// protocol is there.
constexpr char kKittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// XTWINOPS: the text area's size in pixels, then one cell's.
constexpr char kTextAreaQuery[] = "\x1b[14t";
constexpr char kCellQuery[] = "\x1b[16t";
// XTSMGRAPHICS: the largest sixel image, as drawn now, and how many
// colour registers sixels have.
constexpr char kSixelGeometryQuery[] = "\x1b[?2;1;0S";
constexpr char kSixelRegistersQuery[] = "\x1b[?1;1;0S";

}  // namespace

Choice by_environment(const std::function<std::string(const char*)>& env) {
  Choice c;
  std::string term = env("TERM");
  if (term.empty() || term == "dumb") {
    c.usable = false;
    c.ask = false;
    return c;
  }
  if (!env("TMUX").empty() || !env("STY").empty() ||
      term.rfind("tmux", 0) == 0 || term.rfind("screen", 0) == 0) {
    // The multiplexer answers DA1 itself, with sixel where it passes them
    // on; kitty's protocol it does not pass.
    c.multiplexer = true;
    return c;
  }
  for (const Known& k : kKnown)
    if (matches(k, env(k.variable))) {
      c.known = k.graphics;
      c.ask = k.graphics != Graphics::none;
      return c;
    }
  c.ask_kitty = true;
  return c;
}

std::string queries(const Choice& c) {
  if (!c.ask) return {};
  std::string q;
  if (c.ask_kitty) q += kKittyQuery;
  if (c.known != Graphics::kitty) q += kSixelRegistersQuery;
  return q + size_queries(c);
}

std::string size_queries(const Choice& c) {
  if (!c.ask) return {};
  std::string q = kTextAreaQuery;
  q += kCellQuery;
  if (c.known != Graphics::kitty) q += kSixelGeometryQuery;
  q += kDeviceAttributesQuery;
  return q;
}

Graphics graphics(const Choice& c, const Replies& r) {
  if (c.known) return *c.known;
  if (r.kitty && !c.multiplexer) return Graphics::kitty;
  if (r.sixel) return Graphics::sixel;
  return Graphics::none;
}

}  // namespace monitor::terminal
