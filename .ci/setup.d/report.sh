#!/bin/sh
# Setup for the vemlox-report tests (ctest label "report"): gnuplot draws the
# plots, xmllint checks that the SVG files parse, headless Chromium loads the
# page that --plots writes, python3 reads the outputs back, and SciPy
# (Debian's python3-scipy) is the independent implementation that the
# report's p-values are checked against. Safe to run again: nothing is
# installed when all are present.
set -eu

need=
command -v gnuplot >/dev/null 2>&1 || need="$need gnuplot-nox"
command -v xmllint >/dev/null 2>&1 || need="$need libxml2-utils"
command -v chromium >/dev/null 2>&1 || need="$need chromium"
command -v python3 >/dev/null 2>&1 || need="$need python3"
/usr/bin/python3 -c 'import scipy.stats' >/dev/null 2>&1 || need="$need python3-scipy"
if [ -n "$need" ]; then
  apt-get update -q
  # shellcheck disable=SC2086  # word splitting of the package list is meant
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need
fi
