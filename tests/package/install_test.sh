#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build with prefix /usr into a scratch DESTDIR: exactly the
# program, its manual page, the desktop entry, the icon and the AppStream
# metadata go in place, the installed program is hardened as far as the
# build is (HARDENING: full, unfortified or none), and it and its page tell
# the project's version.
#   install_test.sh BUILD_DIR VERSION APP_ID INSTALLED_FILES HARDENING
set -eu
build=$1 version=$2 id=$3 files=$4 hardening=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null

(cd "$work/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) \
  >"$work/actual"
grep -v '^#' "$files" >"$work/expected"
diff -u "$work/expected" "$work/actual" ||
  fail "the installed files are not the expected ones"
cd "$work/root"

[ -x usr/bin/attractor ] || fail "the program is not executable"
out=$(env -i usr/bin/attractor --version </dev/null 2>&1) ||
  fail "--version failed: $out"
[ "$out" = "attractor $version" ] ||
  fail "--version says '$out', the project's version is $version"
[ "$hardening" = none ] || sh "$here/hardened.sh" usr/bin/attractor "$hardening"

gzip -t usr/share/man/man1/attractor.1.gz
gzip -dc usr/share/man/man1/attractor.1.gz | grep -q "^\.TH ATTRACTOR 1 .*\"attractor $version\"" ||
  fail "the manual page does not carry version $version"

# Each icon is a PNG as large as its folder says.
. "$here/png_size.sh"
for png in usr/share/icons/hicolor/*/apps/"$id".png; do
  size=${png#usr/share/icons/hicolor/}
  size=${size%%/*}
  actual=$(png_size "$png") || fail "$png is not a PNG"
  [ "$actual" = "$size" ] || fail "$png is $actual"
done

# The desktop entry starts what was installed, with the icon installed;
# the metadata names both.
desktop=usr/share/applications/$id.desktop
grep -qx 'Exec=attractor' "$desktop" ||
  fail "the desktop entry does not start attractor"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon"
metainfo=usr/share/metainfo/$id.metainfo.xml
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
grep -q "<icon type=\"stock\">$id</icon>" "$metainfo" ||
  fail "the metadata does not name the icon"
