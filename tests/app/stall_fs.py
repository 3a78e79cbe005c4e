#!/usr/bin/python3
"""A file system that stops answering in the middle of a read, as a hung network share or a dead
USB stick does, for stall_test and cancel_bench. It runs as the test's child:

    stall_fs.py MOUNTPOINT

and mounts files of 40 MiB of numbered lines:
  stalled.txt    its size known, as on any disk;
  unknown.txt    of size 0, as a file under /proc says, read all the same;
  short.txt      of 40 MiB as its size says, but its reads end after the first MiB, as those of
                 a file cut short between its open and its read;
  shrinking.txt  as stalled.txt, until the test cuts it to what was answered (below).
Every read of the first 16 MiB and 3 bytes is answered at once (a read that crosses that line
gets the part before it); a read beyond it waits. The line is where Vantrel's first reads end
(the 3 bytes that tell the encoding, then 16 MiB; for a file of unknown size, blocks that double
up to 16 MiB), so that they are answered whole and its next read waits whole: the kernel may
send the parts of one read(2) to the server at once, and a read(2) of which one part waits then
returns nothing at all, however much of it was answered. Lines on stdin steer it:
  release  the waiting reads fail with EIO; reads after that wait again;
  shrink   shrinking.txt ends where its answered part ends: its waiting reads and those after
           them give nothing (the end of the file), and its size says so.
At the end of stdin (the test closed it), or when the test process dies (killed at its timeout:
its stdin stays open while one of its threads waits here, so its main thread is watched too),
every read fails from then on, the file system is unmounted and the server ends. On stdout it says "ready" once mounted and
"stalled <file>" whenever a read starts to wait.
"""

import errno
import os
import stat
import subprocess
import sys
import threading
import time

import fusepy

FILE_SIZE = 40 << 20
ANSWERED = (16 << 20) + 3


def content(size):
    # Lines "line 1" to "line N", N enough for `size` bytes (each line is at least 7 bytes).
    return b"".join(b"line %d\n" % number for number in range(1, size // 7 + 2))[:size]


DATA = content(FILE_SIZE)
SHORT_END = 1 << 20
FILES = {"/stalled.txt": FILE_SIZE, "/unknown.txt": 0, "/short.txt": FILE_SIZE,
         "/shrinking.txt": FILE_SIZE}


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Gate:
    """Where the reads beyond the answered part wait."""

    def __init__(self):
        self.lock = threading.Lock()
        self.event = threading.Event()
        self.closed = False

    def current(self):
        with self.lock:
            return None if self.closed else self.event

    def release(self):
        with self.lock:
            old, self.event = self.event, threading.Event()
        old.set()

    def close(self):
        with self.lock:
            self.closed = True
            self.event.set()


class StallFs(fusepy.Operations):
    def __init__(self, gate, shrunk):
        self.gate = gate
        self.shrunk = shrunk

    def init(self, path):
        say("ready")

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path in FILES:
            size = FILES[path]
            if path == "/shrinking.txt" and self.shrunk.is_set():
                size = ANSWERED
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": size}
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in FILES]

    def open(self, path, flags):
        if path not in FILES:
            raise fusepy.FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        if path == "/short.txt":
            return DATA[offset:min(offset + size, SHORT_END)]
        if offset < ANSWERED:
            return DATA[offset:min(offset + size, ANSWERED)]
        cut = path == "/shrinking.txt"
        if cut and self.shrunk.is_set():
            return b""
        event = self.gate.current()
        if event is not None:
            say("stalled " + path[1:])
            event.wait()
        if cut and self.shrunk.is_set():
            return b""
        raise fusepy.FuseOSError(errno.EIO)


def main():
    mountpoint = sys.argv[1]
    gate = Gate()
    shrunk = threading.Event()

    parent = os.getppid()
    end = threading.Event()

    def steer():
        for line in sys.stdin:
            if line.strip() == "release":
                gate.release()
            elif line.strip() == "shrink":
                shrunk.set()
                gate.release()
        end.set()

    def watch_parent():
        while not end.wait(0.2):
            try:
                with open("/proc/%d/stat" % parent) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                state = "X"
            if state in ("Z", "X"):
                end.set()

    def finish():
        end.wait()
        gate.close()
        # Lazy, so that it cannot fail while a read is still on its way out; fusepy's loop
        # then ends.
        for tool in (["fusermount", "-u", "-z"], ["umount", "-l"]):
            try:
                if subprocess.run(tool + [mountpoint], stderr=subprocess.DEVNULL).returncode == 0:
                    break
            except OSError:
                pass

    threading.Thread(target=steer, daemon=True).start()
    threading.Thread(target=watch_parent, daemon=True).start()
    threading.Thread(target=finish, daemon=True).start()
    fusepy.FUSE(StallFs(gate, shrunk), mountpoint, foreground=True, nothreads=False,
                fsname="vantrel_stall_test", direct_io=True)
    os._exit(0)


if __name__ == "__main__":
    main()
