// SPDX-License-Identifier: MIT
// Which part of an X screen is the user's: the monitors that Xinerama or
// RandR tell of, and of them the one that holds the focused window, or
// else the pointer.
#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "monitor/layout.h"

namespace monitor::window::x11 {

// Asks the server about the extensions used here, without waiting.
void prefetch_extensions(xcb_connection_t* c);

// The screen's monitors; the whole screen where nothing tells of them.
std::vector<Rect> monitors(xcb_connection_t* c, const xcb_screen_t& screen);

// The monitor that holds `x`, `y`, or -1.
int monitor_at(const std::vector<Rect>& monitors, int x, int y);

// The monitor of the window with the keyboard focus (by its centre), or
// where there is none, of the pointer; the first if neither is on one.
Rect users_monitor(xcb_connection_t* c, const xcb_screen_t& screen,
                   const std::vector<Rect>& monitors, xcb_window_t focused);

// The window that has the keyboard focus: the window manager's active
// window where it names one (`active` is its atom), else the server's
// focus; none for the pointer root or nothing.
xcb_window_t focused_window(xcb_connection_t* c, const xcb_screen_t& screen,
                            xcb_atom_t active);

}  // namespace monitor::window::x11
