#!/bin/sh
# Setup for the real-solver tests (ctest labels "solvers" and "fidelity"):
# Debian's z3 and cvc5, and GNU time (/usr/bin/time) for the cross-check of
# the CPU figures. Safe to run again: nothing is installed when all are there.
set -eu

need=
command -v z3 >/dev/null 2>&1 || need="$need z3"
command -v cvc5 >/dev/null 2>&1 || need="$need cvc5"
[ -x /usr/bin/time ] || need="$need time"
if [ -n "$need" ]; then
  apt-get update -q
  # shellcheck disable=SC2086  # word splitting of the package list is meant
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need
fi
