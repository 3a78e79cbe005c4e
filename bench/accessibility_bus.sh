#!/bin/sh
# Runs a benchmark as on a desktop where a screen reader runs: an X server (Xvfb, unless DISPLAY
# is set), a session bus, the AT-SPI bus on it, Qt's accessibility switched on, and with
# --listener a client that listens to every event of every application, as a screen reader
# does. The benchmark's children use that X server.
#   bench/accessibility_bus.sh [--listener] COMMAND [ARGS...]
set -eu

listen=
if [ "${1:-}" = --listener ]; then
    listen=1
    shift
fi
launcher=/usr/libexec/at-spi-bus-launcher
for needed in dbus-run-session "$launcher"; do
    if ! command -v "$needed" >/dev/null; then
        echo "$needed is missing (tools/deps.sh installs it)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
    xvfb=$!
    while [ ! -s "$scratch/display" ]; do
        kill -0 $xvfb || exit 1
        sleep 0.1
    done
    DISPLAY=":$(cat "$scratch/display")"
fi
export DISPLAY QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_ACCESSIBILITY_DISABLED 2>/dev/null || true

# Qt looks for the AT-SPI bus once, at start-up: the launcher must be up before the program.
# shellcheck disable=SC2016 # the inner shell expands them
dbus-run-session -- sh -c '
    launcher=$1 listen=$2
    shift 2
    "$launcher" --launch-immediately &
    bus=$!
    listener=
    sleep 1
    if [ -n "$listen" ]; then
        /usr/bin/python3 -c "
import pyatspi
def heard(event):
    pass
pyatspi.Registry.registerEventListener(heard, \"object\", \"window\", \"focus\")
pyatspi.Registry.start()
" &
        listener=$!
        sleep 1
    fi
    "$@"
    code=$?
    [ -z "$listener" ] || kill $listener
    kill $bus
    exit $code' sh "$launcher" "$listen" "$@"
