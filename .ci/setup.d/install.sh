#!/bin/sh
# The install tests: man and groff check the manual pages, dpkg-dev gives
# CPack dpkg-shlibdeps for the package's dependencies, lintian checks the
# package, and bash-completion is what the completion script is tested on
# top of.
set -eu
missing=""
for package in man-db groff-base dpkg-dev lintian bash-completion; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -n "$missing" ] || exit 0
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
