// SPDX-License-Identifier: MIT
// The program's name, for its messages and its window's title. The build
// gives it from the executable's own name, so that the two never differ.
#pragma once

namespace program {

inline constexpr char kName[] = PROGRAM_NAME;

}  // namespace program
