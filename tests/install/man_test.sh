#!/bin/sh
# The manual pages: man and groff format them without a warning, and each
# page names every long option that its program's --help lists, so that an
# option added to a program without its documentation fails here.
# Usage: man_test.sh PAGE PROGRAM [PAGE PROGRAM]...
set -eu
. "$(dirname "$0")/common.sh"
need man man-db

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Formats PAGE with COMMAND...; any output on stderr is a warning.
formats_cleanly() {
  page=$1
  shift
  status=0
  "$@" < /dev/null > "$work/out" 2> "$work/err" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/err" >&2; fail "$page: '$*' exited with status $status"; }
  [ -s "$work/out" ] || fail "$page: '$*' printed nothing"
  [ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "$page: '$*' warns"; }
}

while [ $# -ge 2 ]; do
  page=$1 program=$2
  shift 2
  [ -r "$page" ] || fail "cannot read '$page'"
  MANWIDTH=80 formats_cleanly "$page" env LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page"
  # Examples are not filled: one too wide for the terminal wraps there.
  width=$(LC_ALL=C.UTF-8 wc -L < "$work/out")
  [ "$width" -le 80 ] || fail "$page: a line $width columns wide at MANWIDTH=80: $(LC_ALL=C.UTF-8 grep -m 1 -E '.{81}' "$work/out")"
  if command -v groff >/dev/null 2>&1; then
    formats_cleanly "$page" groff -ww -man -Tutf8 "$page"
  fi

  "$program" --help > "$work/help" || fail "'$program --help' exited with status $?"
  options=$(grep -o -e '--[A-Za-z][A-Za-z-]*' "$work/help" | sort -u)
  [ -n "$options" ] || fail "'$program --help' lists no option"
  for option in $options; do
    # In roff every hyphen of an option is written \-.
    escaped=$(printf '%s' "$option" | sed 's/-/\\-/g')
    grep -q -F -e "$escaped" "$page" || fail "$page does not describe $option, which '$program --help' lists"
  done
  # The page's header names the version that the program reports, when it
  # answers --version with "NAME VERSION" (vemlox itself has no --version).
  version=$("$program" --version 2>/dev/null || true)
  case $version in
    "$(basename "$program") "[0-9]*) version=${version##* } ;;
    *) version= ;;
  esac
  if [ -n "$version" ]; then
    grep -q "^\.TH .*\"vemlox $version\"" "$page" ||
      fail "$page: the .TH line does not name vemlox $version, which '$program --version' reports"
  fi
  echo "ok: $page ($(echo $options | wc -w) options)"
done
[ $# -eq 0 ] || fail "usage: man_test.sh PAGE PROGRAM [PAGE PROGRAM]..."
