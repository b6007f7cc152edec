#!/bin/sh
# Setup for vemlox-shard plan and its tests: toml++ (Debian's
# libtomlplusplus-dev) reads the campaign files; without it the build leaves
# plan out. Safe to run again: nothing is installed when it is there.
set -eu
dpkg -s libtomlplusplus-dev >/dev/null 2>&1 && exit 0
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q libtomlplusplus-dev
