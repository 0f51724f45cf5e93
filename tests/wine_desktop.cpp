// SPDX-License-Identifier: MIT
// Holds wine's desktop open while a window test runs attractor.exe under
// wine, one run after another. Wine closes a desktop a second after the
// last program on it has ended; a program that starts just then may find
// no desktop to open its window on, or show a window that no key reaches.
// And in a session that is just starting, the desktop's maker (explorer)
// may fail to come up, so that the first window fails. This program takes
// those chances itself, before any run: it says "ready" once it has made
// a window, which it never shows, and then waits to be killed. It exits
// with 1 at once where it could not, and the test starts a new session.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main() {
  if (!CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                       nullptr, nullptr, nullptr))
    return 1;
  std::puts("ready");
  std::fflush(stdout);
  Sleep(INFINITE);
}
