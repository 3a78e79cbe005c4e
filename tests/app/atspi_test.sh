#!/bin/sh
# Runs atspi_test.py as a desktop with a screen reader has it: an X server (Xvfb), a session bus,
# the AT-SPI bus on it, and Qt's accessibility switched on. Exits 77 (skipped) where one of them
# is not installed. Usage: atspi_test.sh ATSPI_HOST [atspi_test.py options...]
set -eu

host=$1
shift
here=$(dirname "$0")
launcher=/usr/libexec/at-spi-bus-launcher
for needed in Xvfb dbus-run-session "$launcher" /usr/bin/python3; do
    if ! command -v "$needed" >/dev/null; then
        echo "SKIP: $needed is missing (tools/deps.sh installs it)"
        exit 77
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: python3-pyatspi is missing (tools/deps.sh installs it)"
    exit 77
fi

# Xvfb picks a free display and writes its number to the descriptor it is given.
scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
while [ ! -s "$scratch/display" ]; do
    kill -0 $xvfb || exit 1
    sleep 0.1
done
DISPLAY=":$(cat "$scratch/display")"
export DISPLAY QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_ACCESSIBILITY_DISABLED 2>/dev/null || true

# Qt looks for the AT-SPI bus once, at start-up: the launcher must be up before the program.
# shellcheck disable=SC2016 # the inner shell expands them
dbus-run-session -- sh -c '
    launcher=$1 client=$2
    shift 2
    "$launcher" --launch-immediately &
    bus=$!
    sleep 1
    /usr/bin/python3 "$client" "$@"
    code=$?
    kill $bus
    exit $code' sh "$launcher" "$here/atspi_test.py" --host "$host" --folder "$scratch" "$@"
