#!/usr/bin/python3
"""A file system that stops answering in the middle of a read, as a hung network share or a dead
USB stick does, for stall_test and cancel_bench. It runs as the test's child:

    stall_fs.py MOUNTPOINT

and mounts two files of 4 MiB of numbered lines:
  stalled.txt  its size known, as on any disk;
  unknown.txt  of size 0, as a file under /proc says, read all the same.
Every read of the first MiB is answered at once (a read that crosses it gets the part before
it); a read beyond it waits. Lines on stdin steer it:
  release  the waiting reads fail with EIO; reads after that wait again.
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

FILE_SIZE = 4 << 20
ANSWERED = 1 << 20


def content(size):
    lines = []
    total = 0
    number = 1
    while total < size:
        line = b"line %d\n" % number
        lines.append(line)
        total += len(line)
        number += 1
    return b"".join(lines)[:size]


DATA = content(FILE_SIZE)
FILES = {"/stalled.txt": FILE_SIZE, "/unknown.txt": 0}


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Gate:
    """Where the reads beyond the first MiB wait."""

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
    def __init__(self, gate):
        self.gate = gate

    def init(self, path):
        say("ready")

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path in FILES:
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": FILES[path]}
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in FILES]

    def open(self, path, flags):
        if path not in FILES:
            raise fusepy.FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        if offset < ANSWERED:
            return DATA[offset:min(offset + size, ANSWERED)]
        event = self.gate.current()
        if event is not None:
            say("stalled " + path[1:])
            event.wait()
        raise fusepy.FuseOSError(errno.EIO)


def main():
    mountpoint = sys.argv[1]
    gate = Gate()

    parent = os.getppid()
    end = threading.Event()

    def steer():
        for line in sys.stdin:
            if line.strip() == "release":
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
    fusepy.FUSE(StallFs(gate), mountpoint, foreground=True, nothreads=False,
                fsname="vantrel_stall_test", direct_io=True)
    os._exit(0)


if __name__ == "__main__":
    main()
