#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual page and --help tell the same: every option that the command
# line answers, every environment variable that the program looks up and
# the locale it reads are entries of both, which name nothing else; and
# both list the same exit statuses. The names are found in the sources:
# the options as cli/options.cpp compares them, the variables as getenv,
# the terminal's env() and its table of known terminals name them.
#   manual_test.sh PROGRAM MANUAL_PAGE SOURCE_DIR
set -eu
program=$1 page=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

groff -t -man -Tascii -P-cbou -rLL=200n -ww -z "$page" 2>"$work/warnings"
[ ! -s "$work/warnings" ] || { cat "$work/warnings"; fail "groff warns"; }
groff -t -man -Tascii -P-cbou -rLL=200n "$page" >"$work/page"
env -i "$program" --help >"$work/help"

# The tags of a section's entries, one a line: on the page, indented by 7,
# with their text from column 15 on, on the same line where the tag is
# shorter than 7 and else on the next; in --help, indented by 2.
page_tags() {
  awk -v s="$1" '
    function trim(t) { sub(/ +$/, "", t); return t }
    /^[A-Z]/ { on = $0 == s; pending = ""; next }
    pending != "" && /^              [^ ]/ { print pending }
    { pending = "" }
    on && /^       [^ ]/ {
      t = substr($0, 8)
      if (length(t) > 7 && substr(t, 7, 1) == " " && substr(t, 8, 1) != " ")
        print trim(substr(t, 1, 6))
      else
        pending = trim(t)
    }' "$work/page"
}
help_tags() {
  awk -v s="$1" '/^[A-Z][a-z ]*:$/ { on = $0 == s; next } /^[^ ]/ { on = 0 }
    on && /^  [^ ]/ { sub(/^  /, ""); sub(/  .*/, ""); print }' "$work/help"
}
names() { tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$' | LC_ALL=C sort -u; }
# Exit statuses alike however spaced or cased: "128 + N" is "128+n".
statuses() { tr -d ' ' | tr 'A-Z' 'a-z' | LC_ALL=C sort -u; }

code=$(find "$src/cli" "$src/gr" "$src/monitor" "$src/orbit" "$src/pc" \
  "$src/seam" "$src/viewer" -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
# shellcheck disable=SC2086
grep -ho 'a == "--[a-z][a-z-]*"' $code | sed 's/.*"\(.*\)"/\1/' | names >"$work/options"
# shellcheck disable=SC2086
{
  grep -hoE '(getenv|[^_a-z]env)\("[A-Z_]+"\)|\{"[A-Z][A-Z_]+", ' $code |
    sed 's/[^"]*"\([A-Z_]*\)".*/\1/'
  # A locale of the environment's own ("") is LC_ALL's, else LC_CTYPE's,
  # else LANG's.
  if grep -qE '(newlocale|setlocale)\([^)]*""' $code; then
    printf '%s\n' LC_ALL LC_CTYPE LANG
  fi
} | names >"$work/variables"
[ -s "$work/options" ] && [ -s "$work/variables" ] ||
  fail "no option or no variable found in the sources"

same() {
  if ! diff -u "$2" "$3" >"$work/diff"; then
    cat "$work/diff"
    fail "$1"
  fi
}
page_tags OPTIONS | names >"$work/page-options"
help_tags "Options:" | names >"$work/help-options"
same "the manual page's OPTIONS are not the program's" "$work/options" "$work/page-options"
same "--help's options are not the program's" "$work/options" "$work/help-options"
page_tags ENVIRONMENT | names >"$work/page-variables"
help_tags "Environment:" | names >"$work/help-variables"
same "the manual page's ENVIRONMENT is not what the program reads" \
  "$work/variables" "$work/page-variables"
same "--help's environment is not what the program reads" \
  "$work/variables" "$work/help-variables"
page_tags "EXIT STATUS" | statuses >"$work/page-statuses"
help_tags "Exit status:" | statuses >"$work/help-statuses"
[ -s "$work/page-statuses" ] || fail "the manual page lists no exit status"
same "the manual page and --help list different exit statuses" \
  "$work/page-statuses" "$work/help-statuses"
grep -q '^SEE ALSO$' "$work/page" || fail "the manual page has no SEE ALSO"
