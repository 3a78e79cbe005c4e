#!/usr/bin/python3
"""A real screen reader (Orca) reads the window with a long file read in.

Orca runs with its own default settings except that speech is off; what it would say is written
to its debug log ("SPEECH OUTPUT: ..."), which is the oracle. For each size of file (lines
"Name 1" ... "Name N"), the focus moves into the left list with Tab, then Down, End, Up, Home,
Page Down and Page Up each select a row; the same in the right list (the ten sorted entries);
then a second file of as many lines ("Item 1" ... "Item N") is read in and the left list is read
again. Checked: the size Orca speaks for a list is its true number of rows, and nothing else;
each key's row is spoken. The time from each key to its speech (by the time
stamps of Orca's log) is printed; the test asserts only what is spoken, within a generous --wait.
With --report it ends with a table of all of it (bench/orca_bench.sh).

Orca runs under a process name of this run's own (orca_launch.py): it refuses to start beside
another Orca of the same user, and another run's Orca, or the user's own, must not see this one.

  orca_test.py --host ATSPI_HOST --folder DIR [--rows N,...] [--wait SECONDS] [--report]
               [--logs DIR]
"""

import argparse
import os
import re
import subprocess
import sys
import time

from host_client import Host, check, failures, write_file

HERE = os.path.dirname(os.path.abspath(__file__))
LISTS = (("lb_daten", "Eingelesene Daten", "b_einlesen"),
         ("lb_ausgabe", "Sortierte Liste", "b_sort"))
KEYS = ("Down", "End", "Up", "Home", "PgDown", "PgUp")


class Orca:
    """Orca with speech off, under a process name of this run's own, its debug log read on."""

    def __init__(self, folder, run):
        self.log_path = os.path.join(folder, f"orca-debug-{run}.txt")
        prefs = os.path.join(folder, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        name = f"vorca{os.getpid()}"[:15]
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "orca_launch.py"), name, "--disable=speech",
             f"--user-prefs={prefs}", f"--debug-file={self.log_path}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.read_to = 0
        self.pending = []

    def version(self):
        said = subprocess.run(["/usr/bin/orca", "--version"], capture_output=True,
                              text=True).stdout
        match = re.search(r"[0-9]+(\.[0-9]+)*", said)
        return match.group(0) if match else said.strip()

    def lines(self):
        """The log's lines written since the last call."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                log.seek(self.read_to)
                text = log.read()
        except FileNotFoundError:
            return []
        end = text.rfind("\n") + 1
        self.read_to += len(text[:end].encode("utf-8"))
        return text[:end].splitlines()

    def wait_for(self, found, seconds, since=None):
        """Reads the log on until found(line) holds for a line; gives the line and the seconds
        from `since` (a wall-clock time, by default now) to the time Orca logged the line. The
        lines after it stay for the next read."""
        since = time.time() if since is None else since
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            while self.pending:
                entry = self.pending.pop(0)
                if found(entry):
                    return entry, logged_at(entry, since) - since
            self.pending = self.lines()
            if not self.pending:
                if self.process.poll() is not None:
                    break
                time.sleep(0.005)
        return None, time.monotonic() - start

    def spoken(self, seconds):
        """What Orca says within `seconds`."""
        said = []
        end = time.monotonic() + seconds
        while True:
            said.extend(speech(entry) for entry in self.pending if speech(entry) is not None)
            self.pending = []
            if time.monotonic() >= end:
                return said
            time.sleep(0.02)
            self.pending = self.lines()

    def end(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'")
STAMP = re.compile(r"^([0-9]{2}):([0-9]{2}):([0-9]{2}\.[0-9]+) - ")


def logged_at(entry, near):
    """The wall-clock time of a log line, which Orca stamps with the local time of day."""
    match = STAMP.match(entry)
    if not match:
        return time.time()
    day = time.localtime(near)
    midnight = time.mktime((day.tm_year, day.tm_mon, day.tm_mday, 0, 0, 0, 0, 0, -1))
    stamp = midnight + int(match.group(1)) * 3600 + int(match.group(2)) * 60 + float(match.group(3))
    # A line logged just after midnight, for a key sent just before it.
    return stamp + 86400 if stamp < near - 43200 else stamp


def speech(entry):
    match = SPEECH.search(entry)
    return match.group(1) if match else None


def says_row(text):
    """A predicate: whether a log line speaks `text` as a whole (Name 2, not Name 20)."""
    pattern = re.compile(r"SPEECH OUTPUT: '" + re.escape(text) + r"(?![0-9])")
    return lambda entry: pattern.search(entry) is not None


def size_numbers(said):
    """The numbers of items spoken in a list's phrase ("List with 12 items", "12 items")."""
    numbers = []
    for text in said:
        for match in re.finditer(r"([0-9][0-9,.]*) (items|rows)", text):
            numbers.append(int(re.sub(r"[,.]", "", match.group(1))))
    return numbers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--rows", default="5000,2000000")
    parser.add_argument("--wait", type=float, default=20.0)
    parser.add_argument("--report", action="store_true",
                        help="end with a table of what was said and how fast")
    parser.add_argument("--logs", help="a folder that keeps Orca's debug logs")
    args = parser.parse_args()

    table = []
    for rows in (int(r) for r in args.rows.split(",")):
        first = os.path.join(args.folder, "names.txt")
        second = os.path.join(args.folder, "items.txt")
        write_file(first, rows, lambda n: f"Name {n}")
        write_file(second, rows, lambda n: f"Item {n}")
        host = Host(args.host, first)
        orca = None
        try:
            if not check(host.ready[:2] == ["ready", str(rows)],
                         f"{rows} lines: the window has read them ({' '.join(host.ready)})"):
                return 1
            orca = Orca(args.logs or args.folder, rows)
            _, seconds = orca.wait_for(lambda e: "About to launch Orca" in e, 60)
            # Orca takes in the desktop and the active window after its start message.
            said = orca.spoken(3)
            version = orca.version()
            print(f"Orca {version} up in {seconds:.1f} s; said {said}", flush=True)
            for result in read_lists(host, orca, rows, "Name", args.wait):
                table.append([version] + result)
            answer = host.send(f"read {second}")
            check(answer == ["read", str(rows)], f"{rows} lines: a second file read in ({answer})")
            for result in read_lists(host, orca, rows, "Item", args.wait, second_read=True):
                table.append([version] + result)
        finally:
            host.end()
            if orca is not None:
                orca.end()
        os.remove(first)
        os.remove(second)
    if args.report:
        print("| Orca | N | list | Tab into the list | " + " | ".join(KEYS) + " |")
        print("|---" * (4 + len(KEYS)) + "|")
        for result in table:
            print("| " + " | ".join(result) + " |")
    return 1 if failures else 0


def row_text(name, word, rows, row):
    """What row `row` (from 0) of the list `name` shows: the left list every line, the right
    one the first ten in byte order."""
    if name == "lb_daten":
        return f"{word} {row + 1}" if 0 <= row < rows else None
    entries = sorted(f"{word} {n}" for n in range(1, min(rows, 10) + 1))
    return entries[row] if 0 <= row < len(entries) else None


def read_lists(host, orca, rows, word, wait, second_read=False):
    """Tab into each list, then each key; gives a row of the report for each list."""
    when = " after a second read-in" if second_read else ""
    results = []
    for name, label, before in (LISTS[:1] if second_read else LISTS):
        count = rows if name == "lb_daten" else min(rows, 10)
        host.send(f"focus {before}")
        orca.spoken(0.5)
        start = time.time()
        host.send("key Tab")
        entry, seconds = orca.wait_for(lambda e: speech(e) is not None and label in speech(e), wait,
                                       start)
        said = [speech(entry)] if entry else []
        said += orca.spoken(1.0)
        numbers = size_numbers(said)
        # Each Orca is given a way to the true size at once (a table's rows for Orca 43 on
        # Qt 6.4, the size attribute for Orca 48 on Qt 6.8): no number at all fails too.
        check(entry is not None and numbers and all(n == count for n in numbers),
              f"{rows} lines, {label}{when}: Tab in says {said!r} after {seconds:.2f} s "
              f"(the size {count})")
        result = [f"{rows:,}", label + when, f"\"{' '.join(said)}\", {seconds:.2f} s"]
        for key in KEYS:
            orca.spoken(0.3)
            start = time.time()
            moved = host.send(f"key {key}")
            row = int(host.send(f"row {name}")[1])
            text = row_text(name, word, rows, row)
            entry, seconds = orca.wait_for(says_row(text), wait, start) if text else (None, 0)
            check(moved == ["done"] and entry is not None,
                  f"{rows} lines, {label}{when}: {key} to row {row + 1} is "
                  f"spoken as {speech(entry) if entry else None!r} after {seconds:.2f} s")
            result.append(f"{seconds:.2f} s" if entry else "never")
        results.append(result)
    return results


if __name__ == "__main__":
    sys.exit(main())
