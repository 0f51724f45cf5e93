#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package with CPack and checks what dpkg and lintian
# see: the installed files with the copyright and both changelogs,
# dependencies found by dpkg-shlibdeps, a maintainer, a description, and
# nothing that lintian --pedantic has to say.
#   deb_test.sh BUILD_DIR VERSION INSTALLED_FILES HARDENING
# where HARDENING is that of hardened.sh: "unfortified" lets lintian's tag
# for a program without fortified calls pass.
set -eu
build=$1 version=$2 files=$3 hardening=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
set -- "$work"/attractor_"$version"-1_*.deb
[ $# = 1 ] && [ -f "$1" ] || { ls "$work"; fail "no attractor_$version-1_*.deb"; }
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = attractor ] || fail "package $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "version $(field Version)"
case $(field Maintainer) in
  *?' <'*@*'>') ;;
  *) fail "maintainer '$(field Maintainer)'" ;;
esac
[ "$(field Description | wc -l)" -ge 3 ] ||
  fail "no long description: $(field Description)"
depends=", $(field Depends),"
for lib in libc6 libstdc++6 libxcb1 libxcb-shm0 libwayland-client0 libxkbcommon0 \
  libxkbcommon-x11-0 zlib1g; do
  case $depends in
    *", $lib "* | *", $lib,"*) ;;
    *) fail "Depends lacks $lib: $depends" ;;
  esac
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
  LC_ALL=C sort >"$work/actual"
# What is installed, and Debian's own files beside it.
{
  grep -v '^#' "$files"
  echo usr/share/doc/attractor/changelog.Debian.gz
  echo usr/share/doc/attractor/changelog.gz
  echo usr/share/doc/attractor/copyright
} | LC_ALL=C sort >"$work/expected"
diff -u "$work/expected" "$work/actual" ||
  fail "the package's files are not the expected ones"

# Nothing at all, pedantic hints included, but one: the first upload of a
# package to Debian closes the bug that announced it, and this one is no
# such upload.
suppress=initial-upload-closes-no-bugs
[ "$hardening" != unfortified ] ||
  suppress=$suppress,hardening-no-fortify-functions
status=0
out=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
  --suppress-tags "$suppress" "$deb" 2>&1) || status=$?
out=$(printf '%s\n' "$out" | grep -v '^running with root' || true)
[ -z "$out" ] || { echo "$out"; status=1; }
[ "$status" = 0 ] || fail "lintian has something to say"
