// SPDX-License-Identifier: MIT
// Where the printer's files go, on the machine the PC runs on: the user's
// pictures folder, and files written there whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc::pictures {

// The user's pictures folder: on Linux XDG_PICTURES_DIR as xdg-user-dirs
// sets it in user-dirs.dirs, else ~/Pictures where it exists, else the home
// folder; on Windows the Pictures known folder. Empty where there is none.
std::string folder();

struct Saved {
  std::string path;   // the file written, or empty
  std::string error;  // why not, where it was not
};

// Writes `bytes` into `folder` as a new file, `name`.png or else the first
// of `name`-2.png, `name`-3.png, ... that does not exist: first under a
// temporary name, then given its own, so that a failure (no such folder,
// read-only, disk full) leaves nothing behind.
Saved save(const std::string& folder, const std::string& name,
           const std::vector<std::uint8_t>& bytes);

}  // namespace pc::pictures
