// SPDX-License-Identifier: MIT
// The program's name, for its messages and its window's title, and its
// version. The build gives the name from the executable's own name, so that
// the two never differ, and the version from the project's.
#pragma once

namespace program {

inline constexpr char kName[] = PROGRAM_NAME;
inline constexpr char kVersion[] = PROGRAM_VERSION;

}  // namespace program
