// SPDX-License-Identifier: MIT
// What the tests that run the program in a pseudo-terminal share.
#pragma once

#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

inline constexpr char kHalfBlock[] = "\xe2\x96\x80";
inline constexpr char kNoSixel[] = "\x1b[?62;22c";

// This process's environment less what describes a display or a terminal,
// then `term` (none where empty) and COLORTERM (none where empty).
inline std::vector<std::string> program_environment(
    const std::string& term, const std::string& colorterm = "truecolor") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        s.rfind("TERM=", 0) == 0 || s.rfind("COLORTERM=", 0) == 0 ||
        s.rfind("LANG=", 0) == 0 || s.rfind("LC_", 0) == 0 ||
        s.rfind("KITTY_", 0) == 0 || s.rfind("TERM_PROGRAM", 0) == 0 ||
        s.rfind("TMUX", 0) == 0 || s.rfind("STY=", 0) == 0)
      continue;
    env.push_back(s);
  }
  if (!term.empty()) env.push_back("TERM=" + term);
  if (!colorterm.empty()) env.push_back("COLORTERM=" + colorterm);
  env.push_back("LANG=C.UTF-8");
  return env;
}

inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
