// SPDX-License-Identifier: MIT
// The connection to an X server, made so that whatever the server does, the
// program can say it in one line: bounded in time, its authority checked
// first, and nothing of the library's own on standard error.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <string>

namespace monitor::window::x11 {

// How long a server has to answer the connection's set-up.
inline constexpr std::chrono::seconds kAnswerTime{5};

// Connects to `display` (as DISPLAY names it), or leaves the reason in
// `why` and returns nullptr. `screen` gets the screen that it names.
xcb_connection_t* connect(const char* display, int& screen, std::string& why);

}  // namespace monitor::window::x11
