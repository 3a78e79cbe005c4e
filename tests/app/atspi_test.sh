#!/bin/sh
# Runs atspi_test.py (or, with --client, another client in this folder: orca_test.py) as a desktop
# with a screen reader has it: an X server (Xvfb), a session bus, the AT-SPI bus on it, and Qt's
# accessibility switched on. Exits 77 (skipped) where one of them is not installed.
# Usage: atspi_test.sh [--client CLIENT.py] ATSPI_HOST [client options...]
set -eu

client=atspi_test.py
if [ "$1" = --client ]; then
    client=$2
    shift 2
fi
host=$1
shift
here=$(dirname "$0")
launcher=/usr/libexec/at-spi-bus-launcher
# A skip, which CI (VANTREL_NO_SKIP=1) refuses: tests/allowed_skips.txt lists none of these.
skip() {
    if [ "${VANTREL_NO_SKIP:-0}" != 0 ]; then
        echo "FAIL: $1 (tools/deps.sh installs it), and VANTREL_NO_SKIP refuses the skip"
        exit 1
    fi
    echo "SKIP: $1 (tools/deps.sh installs it)"
    exit 77
}
for needed in Xvfb dbus-run-session "$launcher" /usr/bin/python3; do
    command -v "$needed" >/dev/null || skip "$needed is missing"
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing"
if [ "$client" = orca_test.py ] && [ ! -x /usr/bin/orca ]; then
    skip "orca is missing"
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
# The clients share host_client.py; its compiled copy is not left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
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
    exit $code' sh "$launcher" "$here/$client" --host "$host" --folder "$scratch" "$@"
