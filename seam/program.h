// SPDX-License-Identifier: MIT
// The program's name, for its messages and its window's title, its version,
// and its application ID. The build gives the name from the executable's
// own name, so that the two never differ, the version from the project's,
// and the ID from the one place it is chosen.
#pragma once

namespace program {

inline constexpr char kName[] = PROGRAM_NAME;
inline constexpr char kVersion[] = PROGRAM_VERSION;
// Reverse DNS, as desktops know the program: the name of its desktop entry,
// its icon and its AppStream metadata, and so the class of its X window
// (WM_CLASS) and its Wayland app ID, by which a taskbar finds its icon.
inline constexpr char kAppId[] = PROGRAM_APP_ID;

}  // namespace program
