#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build with prefix /usr into a scratch DESTDIR: exactly the
# program, its manual page, the desktop entry and the icon go in place, and
# the installed program and page tell the project's version.
#   install_test.sh BUILD_DIR VERSION
set -eu
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null

(cd "$work/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) \
  >"$work/actual"
grep -v '^#' "$(dirname "$0")/installed_files" >"$work/expected"
diff -u "$work/expected" "$work/actual" ||
  fail "the installed files are not the expected ones"
cd "$work/root"

[ -x usr/bin/attractor ] || fail "the program is not executable"
out=$(env -i usr/bin/attractor --version </dev/null 2>&1) ||
  fail "--version failed: $out"
[ "$out" = "attractor $version" ] ||
  fail "--version says '$out', the project's version is $version"

gzip -t usr/share/man/man1/attractor.1.gz
gzip -dc usr/share/man/man1/attractor.1.gz | grep -q "^\.TH ATTRACTOR 1 .*\"attractor $version\"" ||
  fail "the manual page does not carry version $version"

# Each icon is as large as its folder says: the PNG header's width and
# height, big-endian at bytes 16 to 23.
for png in usr/share/icons/hicolor/*/apps/attractor.png; do
  size=${png#usr/share/icons/hicolor/}
  size=${size%%/*}
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$png is not a PNG"
  set -- $(od -An -tu1 -j16 -N8 "$png")
  w=$(($1 << 24 | $2 << 16 | $3 << 8 | $4))
  h=$(($5 << 24 | $6 << 16 | $7 << 8 | $8))
  [ "${w}x$h" = "$size" ] || fail "$png is ${w}x$h"
done

# The desktop entry starts what was installed, with the icon installed.
grep -qx 'Exec=attractor' usr/share/applications/attractor.desktop ||
  fail "the desktop entry does not start attractor"
grep -qx 'Icon=attractor' usr/share/applications/attractor.desktop ||
  fail "the desktop entry does not name the icon"
