# SPDX-License-Identifier: MIT
# Sourced: png_size FILE prints a PNG's WIDTHxHEIGHT, from its header's
# big-endian words at bytes 16 to 23, or fails if FILE is not a PNG.
png_size() {
  [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = 89504e470d0a1a0a ] || return 1
  set -- $(od -An -tu1 -j16 -N8 "$1")
  echo "$(($1 << 24 | $2 << 16 | $3 << 8 | $4))x$(($5 << 24 | $6 << 16 | $7 << 8 | $8))"
}
