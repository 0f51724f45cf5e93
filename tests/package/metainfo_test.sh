#!/bin/sh
# SPDX-License-Identifier: MIT
# The AppStream metadata passes appstreamcli's pedantic validation without
# so much as a hint; its newest release is the project's version; and the
# screenshot that the build made is the size that it says.
#   metainfo_test.sh METAINFO SCREENSHOT VERSION
set -eu
metainfo=$1 screenshot=$2 version=$3
fail() { echo "$*" >&2; exit 1; }

out=$(appstreamcli validate --no-net --pedantic --explain "$metainfo" 2>&1) ||
  { echo "$out"; fail "not valid"; }
if printf '%s\n' "$out" | grep -q '^[EWIP]:'; then
  echo "$out"
  fail "appstreamcli has something to say"
fi

newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)
[ "$newest" = "<release version=\"$version\"" ] ||
  fail "the newest release is not $version: $newest"

. "$(dirname "$0")/png_size.sh"
said=$(sed -n 's/.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\1x\2/p' "$metainfo")
[ -n "$said" ] || fail "no screenshot's size"
made=$(png_size "$screenshot") || fail "$screenshot is not a PNG"
[ "$made" = "$said" ] || fail "the screenshot is $made, the metadata says $said"
