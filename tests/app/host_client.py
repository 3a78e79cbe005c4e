"""What the clients of atspi_host share (atspi_test.py, orca_test.py): the host program driven
line by line on its standard input, the files it reads, and the checks with their failures."""

import subprocess

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def write_file(path, rows, line):
    """A file of `rows` lines, line(n) for n from 1, each ended by LF."""
    with open(path, "w", encoding="ascii") as out:
        chunk = 1 << 16
        for first in range(1, rows + 1, chunk):
            out.write("".join(line(n) + "\n" for n in range(first, min(rows, first + chunk - 1) + 1)))


class Host:
    """atspi_host with a file shown: each command one line in, its answer one line out."""

    def __init__(self, program, path):
        self.process = subprocess.Popen([program, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().split()

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().split()

    def end(self):
        self.process.stdin.close()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
