#!/bin/sh
# Prints the first URI of the system's apt sources whose path is an archive ending in /NAME
# (debian, debian-security), without a trailing slash; nothing where none is named. The scripts
# that fetch from Debian (debian-root.sh, build-qt-windows.sh) take their mirror from it, so that
# they reach the archive the machine already uses.
#
#   tools/apt-mirror.sh NAME
set -eu

name=${1:?usage: $0 NAME}
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*$/\2/p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*$/\1/p' "$f"
  done
} | grep -E "^[a-z]+://[^ ]*/$name/?\$" | head -n 1 | sed 's,/$,,' || true
