// SPDX-License-Identifier: MIT
// The viewer's final picture, as a headless monitor is shown it: what the
// icon and the screenshot are made of.
#pragma once

#include <chrono>
#include <optional>

#include "seam/monitor.h"

namespace art {

// Runs the viewer until it waits for its key, the picture final, and ends
// it with one. Nothing if that takes longer than `limit`, and then the
// viewer is left running: the caller can only exit.
std::optional<monitor::Frame> final_picture(std::chrono::seconds limit);

}  // namespace art
