#!/bin/sh
# The window and its dialogs as a native Wayland client: starts a headless Weston of its own (at
# output scale 1 and 2), runs the error dialog test's platform-neutral checks there, and ends
# Weston again. Usage: wayland_test.sh ERROR_BOX_TEST
#
# Weston's headless back end has no seat: no keyboard, so no window is ever active, and Qt 6.4's
# Wayland text input then dereferences the missing seat on the first key into a line edit. Qt's
# compose input context takes its place here; a desktop session always has a seat.
set -eu

test_program=$1
command -v weston >/dev/null || { echo "weston is missing: tools/deps.sh installs it" >&2; exit 1; }

# A runtime folder of our own, 0700 as Wayland requires; XDG_RUNTIME_DIR may be unset or shared.
work=$(mktemp -d)
chmod 700 "$work"
weston_pid=""
stop_weston() {
  if [ -n "$weston_pid" ]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=""
  fi
}
trap 'stop_weston; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

for scale in 1 2; do
  socket="vantrel-test-$$-$scale"
  XDG_RUNTIME_DIR=$work weston --backend=headless-backend.so --socket="$socket" --scale="$scale" \
    --no-config --log="$work/weston-$scale.log" &
  weston_pid=$!
  tries=0
  while [ ! -S "$work/$socket" ]; do
    if ! kill -0 "$weston_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
      echo "weston did not start:" >&2
      cat "$work/weston-$scale.log" >&2
      exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
  done

  echo "--- Weston at output scale $scale"
  status=0
  XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland QT_IM_MODULE=compose \
    "$test_program" -o "$work/out-$scale.txt,txt" \
    buttonOrder answers owner ownerAfterTheOpenFileDialog wholeRun keepsNothingBetweenRuns ||
    status=$?
  cat "$work/out-$scale.txt"
  stop_weston
  [ "$status" -eq 0 ] || exit "$status"
  # The checks ran as a Wayland client indeed, not on a platform Qt fell back to.
  grep -q "platform wayland" "$work/out-$scale.txt" || { echo "not run under Wayland" >&2; exit 1; }
done
