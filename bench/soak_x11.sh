#!/bin/sh
# Runs the soak benchmark, or another benchmark of the window, on an X server of its own (Xvfb)
# instead of the offscreen platform. With --accessibility, also under a session bus with the
# AT-SPI bus up and Qt's accessibility switched on, as a desktop with a screen reader has it; no
# bus within 10 s ends it with 1. With --listener, a client on that bus (python3-pyatspi) also
# listens to every object, window and focus event of every program, as a screen reader does.
# With --screen-reader, a client on that bus (bench/soak_reader.py) also reads every dialog whole
# as a screen reader does, and the soak answers each dialog only once it has been read.
#   bench/soak_x11.sh [--accessibility | --listener | --screen-reader] [SOAK [soak options...]]
#   bench/soak_x11.sh --listener build/bench/bin/vantrel_gui_bench --runs 5 FILE
set -eu

accessibility=0
reader=0
case "${1:-}" in
--accessibility)
    accessibility=1
    shift
    ;;
--listener)
    accessibility=1
    reader=2
    shift
    ;;
--screen-reader)
    accessibility=1
    reader=1
    shift
    ;;
esac
soak=${1:-build/bench/bin/vantrel_soak}
[ $# -gt 0 ] && shift
here=$(dirname "$0")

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
export DISPLAY QT_QPA_PLATFORM=xcb

if [ $accessibility -eq 0 ]; then
    "$soak" "$@"
else
    # Qt looks for the AT-SPI bus once, at start-up: the launcher must be up before.
    # shellcheck disable=SC2016 # the inner shell expands them
    dbus-run-session -- sh -c '
        reader=$1 client=$2 log=$3 soak=$4
        shift 4
        /usr/libexec/at-spi-bus-launcher --launch-immediately &
        launcher=$!
        # The launcher is up once it owns its name on the session bus and gives the address of
        # the accessibility bus (asking for the address alone could start another launcher).
        bus_up() {
            dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null |
                grep -q "boolean true" &&
                dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
                    org.a11y.Bus.GetAddress 2>/dev/null | grep -q "string \"[a-z]"
        }
        tries=0
        until bus_up; do
            if ! kill -0 $launcher 2>/dev/null || [ $tries -ge 100 ]; then
                echo "no accessibility bus: at-spi-bus-launcher did not come up within 10 s" >&2
                exit 1
            fi
            tries=$((tries + 1))
            sleep 0.1
        done
        if [ "$reader" -eq 1 ]; then
            /usr/bin/python3 "$client" --application "$(basename "$soak")" --log "$log" &
            client=$!
            while [ ! -e "$log" ]; do
                kill -0 $client || exit 1
                sleep 0.1
            done
            set -- --reader-log "$log" "$@"
        elif [ "$reader" -eq 2 ]; then
            /usr/bin/python3 -c "
import pyatspi
def heard(event):
    pass
pyatspi.Registry.registerEventListener(heard, \"object\", \"window\", \"focus\")
open(\"$log\", \"w\").close()
pyatspi.Registry.start()
" &
            client=$!
            while [ ! -e "$log" ]; do
                kill -0 $client || exit 1
                sleep 0.1
            done
        fi
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$soak" "$@"
        code=$?
        [ "$reader" -eq 0 ] || kill $client
        kill $launcher
        exit $code' sh "$reader" "$here/soak_reader.py" "$scratch/read.log" "$soak" "$@"
fi
