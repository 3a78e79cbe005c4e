#!/bin/sh
# Installs the Debian packages that building, running, testing and benchmarking Vantrel need, when
# any is missing.
# This list is the one place that names them.
set -eu

PACKAGES="
  cmake
  ninja-build
  g++
  clang
  libclang-rt-dev
  clang-format
  qt6-base-dev
  qt6-base-dev-tools
  qt6-base-private-dev
  libgl-dev
  libgtest-dev
  libbenchmark-dev
  fonts-dejavu-core
  fonts-liberation2
  python3
  desktop-file-utils
  appstream
  binutils-mingw-w64-x86-64
  dpkg-dev
  lintian
  man-db
  xvfb
  dbus
  at-spi2-core
  python3-pyatspi
  orca
  g++-mingw-w64-x86-64-posix
  googletest
  wine64
  fonts-wine
  msitools
  wixl
  icoutils
  x11-utils
  weston
  qt6-wayland
  qt6-translations-l10n
  qt6-gtk-platformtheme
  gnome-themes-extra
  debootstrap
  fuse3
  python3-fusepy
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
