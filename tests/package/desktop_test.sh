#!/bin/sh
# SPDX-License-Identifier: MIT
# The desktop entry passes desktop-file-validate without so much as a hint,
# and starts the program without a terminal.
#   desktop_test.sh FILE
set -eu
out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
grep -qx 'Terminal=false' "$1" || { echo "not Terminal=false"; exit 1; }
