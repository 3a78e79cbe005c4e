#!/bin/sh
# How fast a real screen reader (Orca, speech off) reads the window's lists: the phrase and time of
# Tab into each list and the time from each key (Down, End, Up, Home, Page Down, Page Up) to its
# row's speech, at each size of file, after the first read-in and after a second one. Prints a
# table; the goal is every key's row within 300 ms and a size that is the true one or none.
# Runs tests/app/orca_test.py on an X server and buses of its own (tests/app/atspi_test.sh).
#
#   bench/orca_bench.sh ATSPI_HOST [ROWS,...]
# ATSPI_HOST is the tests' window (build/<preset>/bin/atspi_host); the default sizes go up to 42.7
# million lines, the line count of the 1 GiB names file, which takes about 1.2 GiB in the
# temporary folder (two files of that many lines) while it runs.
set -eu
here=$(dirname "$0")
host=$1
rows=${2:-12,5000,100000,2000000,42700000}
exec sh "$here/../tests/app/atspi_test.sh" --client orca_test.py "$host" --rows "$rows" --report
