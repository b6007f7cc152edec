#!/bin/sh
# Setup for the resume tests: strace's fault injection kills the harness at
# a chosen system call (the write of a row, the rename of meta.json), as a
# kill -9 would at that moment. Safe to run again.
set -eu
command -v strace >/dev/null 2>&1 && exit 0
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q strace
