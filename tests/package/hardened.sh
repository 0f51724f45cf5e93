#!/bin/sh
# SPDX-License-Identifier: MIT
# The program is hardened as Debian builds its packages: a position-
# independent executable, stack protector, fortified calls, read-only
# relocations bound at start; "unfortified", all but the fortified calls
# (a build with clang). Not control-flow protection, which Debian 12 cannot
# give (cmake/hardening.cmake).
#   hardened.sh PROGRAM [full|unfortified]
set -eu
if [ "${2:-full}" = full ]; then
  fortify="Fortify Source functions: yes" skip=
else
  fortify= skip=--nofortify
fi
out=$(hardening-check --nocfprotection $skip "$1" 2>&1) || {
  echo "$out"
  echo "$1 is not hardened" >&2
  exit 1
}
for want in "Position Independent Executable: yes" "Stack protected: yes" \
  ${fortify:+"$fortify"} "Read-only relocations: yes" \
  "Immediate binding: yes"; do
  case $out in
    *"$want"*) ;;
    *) echo "$out"; echo "$1: not '$want'" >&2; exit 1 ;;
  esac
done
