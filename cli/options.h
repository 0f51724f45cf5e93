// SPDX-License-Identifier: MIT
// The command line: --help and --version, the two questions every user of a
// command asks first. Any other argument is ignored, as it always was.
#pragma once

namespace cli {

// Prints the usage or the version and ends the program with status 0 where
// the first argument that is either asks for it (before a "--"); returns
// otherwise. Nothing is opened and nothing else is written either way.
void answer(int argc, char* argv[]);

}  // namespace cli
