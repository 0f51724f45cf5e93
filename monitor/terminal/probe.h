// SPDX-License-Identifier: MIT
// What the terminal can show: first what the environment says of known
// terminals (a table, below), then what the terminal itself answers.
//
// Inside tmux or GNU screen the environment describes the terminal outside
// (kitty's variables are inherited, say), which the multiplexer stands
// between: there only the multiplexer's own answers count.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "monitor/terminal/input.h"

namespace monitor::terminal {

enum class Graphics { none, kitty, sixel };

struct Choice {
  bool usable = true;  // false: TERM is unset or dumb
  bool multiplexer = false;
  std::optional<Graphics> known;  // from the table; ask where unknown
  bool ask_kitty = false;         // send the kitty graphics query
  bool ask = true;                // send the queries at all
};

// From the environment alone; `env` looks up a variable ("" where unset).
Choice by_environment(const std::function<std::string(const char*)>& env);

// The queries for `c`, DA1 last: every terminal answers it, in order, so its
// reply says that the others have come if they will.
std::string queries(const Choice& c);

// After a change of size: the queries of its size in pixels, DA1 last.
std::string size_queries(const Choice& c);

// DA1 alone. A terminal answers it once it has read all that came before,
// so its reply says that the output up to it has drained.
inline constexpr char kDeviceAttributesQuery[] = "\x1b[c";

// What the replies add to the choice.
Graphics graphics(const Choice& c, const Replies& r);

}  // namespace monitor::terminal
