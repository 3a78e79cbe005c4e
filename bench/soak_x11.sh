#!/bin/sh
# Runs the soak benchmark on an X server of its own (Xvfb) instead of the offscreen platform.
# With --accessibility, also under a session bus with the AT-SPI bus up and Qt's accessibility
# switched on, as a desktop with a screen reader has it.
#   bench/soak_x11.sh [--accessibility] [SOAK [soak options...]]
set -eu

accessibility=0
if [ "${1:-}" = --accessibility ]; then
    accessibility=1
    shift
fi
soak=${1:-build/bench/bin/vantrel_soak}
[ $# -gt 0 ] && shift

# Xvfb picks a free display and writes its number to the descriptor it is given.
displays=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$displays" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$displays"' EXIT
while [ ! -s "$displays" ]; do
    kill -0 $xvfb || exit 1
    sleep 0.1
done
DISPLAY=":$(cat "$displays")"
export DISPLAY QT_QPA_PLATFORM=xcb

if [ $accessibility -eq 0 ]; then
    "$soak" "$@"
else
    # Qt looks for the AT-SPI bus once, at start-up: the launcher must be up before.
    # shellcheck disable=SC2016 # the inner shell expands them
    dbus-run-session -- sh -c '
        /usr/libexec/at-spi-bus-launcher --launch-immediately &
        launcher=$!
        sleep 1
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
        code=$?
        kill $launcher
        exit $code' sh "$soak" "$@"
fi
