#!/bin/sh
# Runs the screen-reader test (uia_reader.exe) against vantrel.exe of a Windows build under
# Wine 10, in the Debian 13 root of tools/debian-root.sh: the machine's own Wine is too old for a
# UI Automation client across processes. A fresh Wine prefix and an Xvfb of the run's own, both
# gone afterwards; the exit code is the test's, and a skip counts as a failure here.
#
#   tests/uia/run_in_root.sh BUILD_DIR [SCREENSHOT.png]
#
# BUILD_DIR is a windows build folder (cmake --preset windows) whose bin/ holds vantrel.exe and
# uia_reader.exe. With SCREENSHOT.png, the screen is taken while the list of read-in lines is
# filled. VANTREL_UIA_SUITE chooses the Debian release of the root (default: trixie).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
suite=${VANTREL_UIA_SUITE:-trixie}

# ---- Inside the root: prefix, display, test (run_in_root.sh --inside DISPLAY FOLDER) ----
if [ "${1:-}" = --inside ]; then
  display=$2
  work=$3
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY="$display"
  export QT_QPA_PLATFORM=windows LC_ALL=C.UTF-8
  wine=/usr/lib/wine/wine64
  wineserver=/usr/lib/wine/wineserver64
  [ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
  number=${display#:}
  xvfb=""
  stop() {
    timeout 20 "$wineserver" -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  }
  trap stop EXIT
  trap 'exit 130' INT TERM

  rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
  Xvfb "$display" -screen 0 1920x1440x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
  xvfb=$!
  tries=0
  until [ -e "/tmp/.X11-unix/X$number" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
      echo "Xvfb did not start on $display" >&2
      exit 1
    fi
    sleep 0.1
  done

  # The prefix as the Windows tests of the build make theirs (cmake/WinePrefix.cmake): Windows
  # 10's message font, Segoe UI at 9 points, which Qt takes for the default font, and 96 dpi.
  timeout 180 "$wine" wineboot --init >/dev/null 2>&1 || {
    echo "wineboot --init failed" >&2
    exit 1
  }
  font=f4ffffff000000000000000000000000900100000000000000000022
  font=${font}5300650067006f0065002000550049
  while [ ${#font} -lt 184 ]; do font=${font}0; done
  timeout 60 "$wine" reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v MessageFont \
    /t REG_BINARY /d "$font" /f >/dev/null 2>&1
  timeout 60 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 \
    /f >/dev/null 2>&1
  # wineboot and reg return before the server has written the registry.
  timeout 60 "$wineserver" -w || true

  cd "$work"
  # In the background, so that a signal to this shell stops the test at once (a shell runs its
  # traps only once the command in the foreground has ended).
  timeout 150 "$wine" uia_reader.exe vantrel.exe data &
  status=0
  wait $! || status=$?
  exit "$status"
fi

# ---- Outside: copy in, run, take the screen ----
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SCREENSHOT.png]" >&2
  exit 2
fi
build=$1
shot=${2:-}
for f in vantrel.exe uia_reader.exe; do
  if [ ! -f "$build/bin/$f" ]; then
    echo "$build/bin/$f is missing (a windows build of the targets vantrel and uia_reader)" >&2
    exit 2
  fi
done
repo=$(cd "$here/../.." && pwd)
root_script="$repo/tools/debian-root.sh"
root=$(sh "$root_script" "$suite")
# The run's folder inside the root, its own so that runs side by side do not meet.
work=/work/uia-$$

runner=""
cleanup() {
  # The run inside the root is a process group of its own: its shell stops Wine and Xvfb.
  [ -z "$runner" ] || kill -s TERM -- "-$runner" 2>/dev/null || true
  [ -z "$runner" ] || wait "$runner" 2>/dev/null || true
  rm -rf "$root$work"
}
trap cleanup EXIT
trap 'exit 130' HUP INT TERM

# The packages the root needs, from the project's one list (nothing is installed when all are
# there).
mkdir -p "$root$work/data"
cp "$repo/tools/deps.sh" "$root$work/deps.sh"
sh "$root_script" "$suite" sh "$work/deps.sh" >&2

# A display number free both here and in the root: X servers share their abstract sockets
# across the chroot.
number=$(($$ % 400 + 500))
tries=0
while [ -e "/tmp/.X$number-lock" ] || [ -e "$root/tmp/.X$number-lock" ] ||
  [ -e "/tmp/.X11-unix/X$number" ] || [ -e "$root/tmp/.X11-unix/X$number" ]; do
  number=$((number + 1))
  tries=$((tries + 1))
  [ $tries -lt 400 ] || { echo "no free X display number" >&2; exit 1; }
done

cp "$build/bin/vantrel.exe" "$build/bin/uia_reader.exe" "$here/run_in_root.sh" "$root$work/"
[ -z "$shot" ] || : > "$root$work/data/hold"

setsid sh "$root_script" "$suite" sh "$work/run_in_root.sh" --inside ":$number" "$work" &
runner=$!
if [ -n "$shot" ]; then
  # The test writes "ready" once the list is filled, and goes on when "hold" is gone.
  tries=0
  while [ ! -e "$root$work/data/ready" ] && kill -0 "$runner" 2>/dev/null && [ $tries -lt 1200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ ! -e "$root$work/data/ready" ]; then
    echo "the list was not filled: no screenshot" >&2
  elif ! command -v import >/dev/null; then
    echo "no ImageMagick (import) here: no screenshot" >&2
  elif DISPLAY=":$number" timeout 30 import -window root "$shot"; then
    echo "screenshot: $shot"
  fi
  rm -f "$root$work/data/hold"
fi
status=0
wait "$runner" || status=$?
runner=""
if [ "$status" -eq 77 ]; then
  echo "uia_reader skipped under the Wine of the Debian $suite root, which has a UI Automation client: a failure here" >&2
  exit 1
fi
exit "$status"
