#!/bin/sh
# The Debian package that CPack builds passes lintian without an error.
# Warnings and notes are shown, not counted.
# Usage: lintian_test.sh CPACK BUILD_DIR
set -eu
. "$(dirname "$0")/common.sh"
cpack=$1 build=$2
need lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_logged "$work/cpack.log" "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg"
set -- "$work"/pkg/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack wrote not exactly one .deb into $work/pkg: $*"

# lintian says once that it runs as root; that line is not a finding.
status=0
lintian --fail-on error --display-info "$1" > "$work/lintian" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$status" -eq 0 ] || fail "lintian finds errors in $(basename "$1") (exit status $status)"
echo "ok: lintian: $(basename "$1"): $(grep -c '^E: ' "$work/lintian") errors, $(grep -c '^W: ' "$work/lintian") warnings"
