// SPDX-License-Identifier: MIT
// The attractor of x' = sin(A y) + C sin(A x), y' = sin(B x) + D sin(B y),
// followed from (1, 1) in black on white until a key is pressed.
//
// Once the orbit comes back to a point it passed, it only goes round again
// and the picture is final: then the program waits for the key without
// computing.
//
// The orbit is that of the map rounded to single precision at every step,
// with every intermediate held in the coprocessor's extended format (see
// orbit/map.h).
#include <cstdint>

#include "cli/options.h"
#include "gr/gr.h"
#include "orbit/cycle.h"
#include "orbit/map.h"
#include "pc/conio.h"

int main(int argc, char* argv[]) {
  cli::answer(argc, argv);
  std::int16_t i, j;
  float x, y, xn, yn;

  initg();
  for (i = 0; i < 320; i++)
    for (j = 0; j < 200; j++) putpix(i, j, 15);

  x = 1.0f;
  y = 1.0f;
  orbit::Cycle cycle({x, y});
  while (!kbhit()) {
    // 70 x + 160 and 70 y + 100 go from extended straight to truncation: a
    // sum rounded to single first could round up to the next integer.
    putpix(orbit::scaled(x, 70.0f, 160.0f), orbit::scaled(y, 70.0f, 100.0f), 0);
    // Both new coordinates come from the old point: y' must not see the
    // x' computed a line before it.
    xn = x;
    yn = y;
    orbit::Point p = orbit::map({xn, yn});
    x = p.x;
    y = p.y;
    if (cycle.closed({x, y})) break;  // every later point is drawn already
  }
  getch();
  doneg();
  return 0;
}
