// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "seam/program.h"

namespace cli {
namespace {

// Both %s are the program's name.
constexpr char kUsage[] =
    R"(Usage: %s [--help | --version]

Shows one strange attractor: the orbit of a map of the plane built from four
sines, followed from (1, 1), every point plotted black on a white 320 x 200
screen. The picture fills in for as long as the keyboard is left alone; any
key ends the run.

)"
#ifdef _WIN32
    R"(The picture is shown full screen in a window on the primary monitor. This
Windows build has no terminal monitor yet: where no window can be opened,
it says so in one line and exits with status 1.
)"
#else
    R"(The picture is shown on the first of these that is there:
  a window        full screen, where there is a graphical display
                  (DISPLAY or WAYLAND_DISPLAY is set);
  the terminal    where standard input and output are one: half blocks in
                  24-bit colour (where COLORTERM says so) or 256 colours, or
                  an image where the terminal shows kitty graphics or sixels;
  nothing         a one-line message, and status 1.
)"
#endif
    R"(
Print Screen does not end the run: in the window it saves the picture as a
PNG file in the pictures folder, and says where on standard error.
)"
    R"(
Options:
  --help          print this help and exit
  --version       print the name and the version and exit
Any other argument is ignored.

Exit status:
  0               a key ended the run, or the window was closed
  1               nothing to show the picture on, the display was lost, or
                  this answer could not be written
  128 + N         signal N ended the run (after giving back the terminal, or
                  the keyboard focus where there is no window manager)
)"
#ifndef _WIN32
    R"(
Environment:
  DISPLAY, WAYLAND_DISPLAY
                  the display for the window: Wayland's where both are set
  XDG_ACTIVATION_TOKEN
                  from a launcher on Wayland: the window takes the keyboard
  TERM            the kind of terminal; unset or dumb, there is none
  COLORTERM       truecolor or 24bit: the terminal shows 24-bit colour
  KITTY_WINDOW_ID, TERM_PROGRAM
                  set by terminals that show kitty graphics
  TMUX, STY       inside tmux or GNU screen: only what it passes on counts
  LC_ALL, LC_CTYPE, LANG
                  the locale: other than UTF-8, whole cells, no half blocks
  HOME, XDG_CONFIG_HOME
                  where the pictures folder is: XDG_PICTURES_DIR of
                  user-dirs.dirs, else ~/Pictures, else the home folder
)"
#endif
    R"(
See %s(1) for more.
)";

// Exits with 0 once everything is written, or with 1 and a message where
// it cannot be (a full disk, a closed pipe).
[[noreturn]] void finish() {
  // printf may leave its text in stdout's buffer, so a full disk can first show at this flush. The
  // ferror test covers the other case: a write that failed earlier leaves the stream's error flag
  // set, even if the last flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", program::kName,
                 std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

// Goes through the arguments in order and acts on the first that it knows, so "--version --help"
// prints only the version. In that case it ends the process through finish() and the caller never
// gets control back; otherwise it returns with nothing printed.
void answer(int argc, char* argv[]) {
  // Starts past argv[0], the program's name; with no arguments the loop does not run.
  for (int i = 1; i < argc; ++i) {
    // As a string_view, == compares the characters, where two char pointers would compare
    // addresses. The whole argument must match: "--help=x" is passed over like any unknown word.
    std::string_view a = argv[i];
    // Ends the options: in "-- --help" the second word is never looked at.
    if (a == "--") return;
    if (a == "--help") {
      // kUsage is itself the format string, so its two %s need exactly these two arguments, and a
      // literal percent sign added to the text must be written %%.
      std::printf(kUsage, program::kName, program::kName);
      finish();
    }
    if (a == "--version") {
      std::printf("%s %s\n", program::kName, program::kVersion);
      finish();
    }
  }
}

}  // namespace cli
