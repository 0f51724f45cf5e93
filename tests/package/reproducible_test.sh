#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/package, run in two copies of these sources in different places,
# each a git checkout of one commit at the same time, makes the same
# package to the byte; its files bear that commit's time; and the program
# in it is hardened.
#   reproducible_test.sh SOURCE_DIR
set -eu
src=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

when=1798156800  # 2026-12-25 00:00:00 UTC
for copy in a/attractor elsewhere/further/down/attractor; do
  dir=$work/$copy
  mkdir -p "$dir"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf -) | tar -xf - -C "$dir"
  (
    cd "$dir"
    git init -q
    git add -A
    GIT_AUTHOR_DATE=@$when GIT_COMMITTER_DATE=@$when \
      git -c user.name=test -c user.email=test@example.org commit -qm copy
    env -u SOURCE_DATE_EPOCH scripts/package >"$work/package.log" 2>&1 ||
      { cat "$work/package.log"; fail "scripts/package failed in $dir"; }
  )
done

set -- "$work"/a/attractor/build/release/*.deb
first=$1
second=$work/elsewhere/further/down/attractor/build/release/${first##*/}
[ -f "$second" ] || fail "the second build made no ${first##*/}"
if ! cmp "$first" "$second"; then
  for deb in "$first" "$second"; do
    dpkg-deb -c "$deb" >"$deb.list"
  done
  diff "$first.list" "$second.list" || true
  fail "the two packages differ"
fi

# The times in the package are the commit's: the control file's in the
# ar archive, and every file's in the data.
[ "$(dpkg-deb --fsys-tarfile "$first" | tar -t --full-time -v |
  awk '{ print $4 " " $5 }' | sort -u)" = "2026-12-25 00:00:00" ] ||
  fail "not every file bears the commit's time"

dpkg-deb -x "$first" "$work/root"
sh "$here/hardened.sh" "$work/root/usr/bin/attractor"
