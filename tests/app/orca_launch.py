#!/usr/bin/python3
"""Starts the installed Orca under a process name of the caller's choosing.

Orca refuses to start while another process of the same user is named "orca" (it asks pgrep), and
a second Orca started with --replace would end the user's own: under a name of its own, one run's
Orca neither sees nor is seen by any other.

  orca_launch.py NAME [orca options...]
"""

import builtins
import importlib.machinery
import importlib.util
import sys

ORCA = "/usr/bin/orca"


def main():
    name = sys.argv[1]
    sys.argv = [ORCA] + sys.argv[2:]
    loader = importlib.machinery.SourceFileLoader("orca_command", ORCA)
    module_spec = importlib.util.spec_from_loader("orca_command", loader)
    command = importlib.util.module_from_spec(module_spec)
    # Orca opens its debug log block-buffered; a reader of the log needs each line as it comes.
    command.open = lambda path, mode="r": builtins.open(path, mode, buffering=1)
    loader.exec_module(command)
    # Orca names itself first thing in main(); it keeps the name it is given here instead.
    set_name = command.setProcessName
    command.setProcessName = lambda _name: set_name(name)
    return command.main()


if __name__ == "__main__":
    sys.exit(main())
