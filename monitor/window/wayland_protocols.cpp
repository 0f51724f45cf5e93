// SPDX-License-Identifier: MIT
// The interface tables that wayland-scanner makes of the protocols beyond
// the core one, compiled as C++: each after its header, which declares
// them with C linkage (and so without the hidden visibility that the
// tables then ask for, which is all that the warning is about).
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
// clang-format off
#include "xdg-shell-protocol.c"
#include "xdg-activation-v1-protocol.c"
// clang-format on
#pragma GCC diagnostic pop
