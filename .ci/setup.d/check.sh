#!/bin/sh
# Setup for the vemlox-check tests (ctest label "check"): Debian's cadical
# and minisat, whose models are checked, and the decompressors of the
# compressed inputs (z3 and cvc5 come from solvers.sh). Safe to run again:
# nothing is installed when all are there.
set -eu

need=
command -v cadical >/dev/null 2>&1 || need="$need cadical"
command -v minisat >/dev/null 2>&1 || need="$need minisat"
command -v xz >/dev/null 2>&1 || need="$need xz-utils"
command -v bzip2 >/dev/null 2>&1 || need="$need bzip2"
command -v python3 >/dev/null 2>&1 || need="$need python3"
if [ -n "$need" ]; then
  apt-get update -q
  # shellcheck disable=SC2086  # word splitting of the package list is meant
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need
fi
