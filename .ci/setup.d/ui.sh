#!/bin/sh
# The progress line is tested on a real terminal, under tmux.
set -eu
command -v tmux >/dev/null 2>&1 && exit 0
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq tmux
