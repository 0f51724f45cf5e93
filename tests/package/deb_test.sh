#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package with CPack and checks what dpkg and lintian
# see: the installed files with the copyright and changelog, dependencies
# found by dpkg-shlibdeps, a maintainer, a description, and nothing that
# lintian counts as an error or a warning.
#   deb_test.sh BUILD_DIR VERSION
set -eu
build=$1 version=$2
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
# What is installed, and Debian's own two files beside it.
{
  grep -v '^#' "$(dirname "$0")/installed_files"
  echo usr/share/doc/attractor/changelog.Debian.gz
  echo usr/share/doc/attractor/copyright
} | LC_ALL=C sort >"$work/expected"
diff -u "$work/expected" "$work/actual" ||
  fail "the package's files are not the expected ones"

# No errors and no warnings, but one: the first upload of a package to
# Debian closes the bug that announced it, and this one is no such upload.
status=0
out=$(lintian --fail-on error,warning \
  --suppress-tags initial-upload-closes-no-bugs "$deb" 2>&1) || status=$?
printf '%s\n' "$out" | grep -v '^running with root' || true
[ "$status" = 0 ] || fail "lintian found errors or warnings"
