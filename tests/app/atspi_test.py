#!/usr/bin/python3
"""A screen reader's client on the AT-SPI bus against the window with a huge file read in.

Starts atspi_host (the real window) with a file of --rows lines, finds both lists on the bus and
asks each for all its children at once (AT-SPI's GetChildren), as a client that reads everything
does. That request must come back, within a second, without growing the program by more than
50 MiB, and the program must stay on the bus: afterwards the list still answers its child count,
its last row by index, and the rows that the keyboard reaches, heard as focus events.

With --report it only prints the time and the growth of the request, for a file of its own or
the one given with --file (the benchmark at 40 million lines: a file from vantrel_generate);
otherwise it checks, and exits 1 if anything failed.

  atspi_test.py --host ATSPI_HOST --folder DIR [--rows N] [--report [--file FILE]]
"""

import argparse
import os
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

from host_client import Host, check, failures, write_file

LISTS = ("Eingelesene Daten", "Sortierte Liste")
COUNTED_ROWS = 256  # kLineListCountedRows: a longer list lists no children


def listed_rows(rows):
    return rows if rows <= COUNTED_ROWS else 0
MAX_GROWTH_MIB = 50
MAX_SECONDS = 1.0


def line(n):
    """Line n (from 1) of the file."""
    return f"Zeile {n}"


def resident_mib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for entry in status:
            if entry.startswith("VmRSS:"):
                return int(entry.split()[1]) / 1024
    return 0.0


def find_application(pid, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def find_lists(app):
    """The lists by name, found without asking any list for its rows."""
    found = {}

    def walk(node, depth):
        if node is None or depth > 12:
            return
        role = node.getRole()
        if role in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE):  # a table of one column on Qt 6.4
            found[node.name] = node
            return
        for index in range(node.childCount):
            walk(node.getChildAtIndex(index), depth + 1)

    walk(app, 0)
    return found


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000,
                                None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def call(bus, accessible, method, arguments, reply, timeout_ms=60000):
    return bus.call_sync(accessible.app.bus_name, accessible.path, "org.a11y.atspi.Accessible",
                         method, arguments, GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                         timeout_ms, None).unpack()[0]


def whole_list(bus, pid, accessible):
    """Asks for all children at once; gives their paths, the seconds and the growth in MiB."""
    before = resident_mib(pid)
    start = time.monotonic()
    try:
        children = call(bus, accessible, "GetChildren", None, "(a(so))")
    except GLib.Error as error:  # the answer too large: the bus drops the program
        print(f"GetChildren: {error.message}", flush=True)
        children = None
    seconds = time.monotonic() - start
    time.sleep(0.5)
    return children, seconds, resident_mib(pid) - before


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--file")
    args = parser.parse_args()

    if args.file and args.report:
        path = args.file
        with open(path, "rb") as lines:
            args.rows = sum(chunk.count(b"\n") for chunk in iter(lambda: lines.read(1 << 24), b""))
    else:
        path = os.path.join(args.folder, "lines.txt")
        write_file(path, args.rows, line)
    host = Host(args.host, path)
    try:
        if not check(host.ready == ["ready", str(args.rows), "focused"],
                     f"the window has read {args.rows} lines, the list has the focus "
                     f"({' '.join(host.ready)})"):
            return 1
        pid = host.process.pid
        app = find_application(pid)
        if not check(app is not None, "the program is on the accessibility bus"):
            return 1
        lists = find_lists(app)
        if not check(set(lists) == set(LISTS), f"both lists are found ({sorted(lists)})"):
            return 1
        # Qt sends only the events that a client listens for, and learns of a new listener from
        # a signal on the bus: listening starts here, well before the keys.
        heard = []

        def on_focus(event):
            if event.detail1 == 1 and event.source is not None:
                heard.append(event.source.name)

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        bus = accessibility_bus()
        for name in LISTS:
            children, seconds, growth = whole_list(bus, pid, lists[name])
            if not check(children is not None, f"{name}: all children come back"):
                return 1
            if args.report:
                print(f"{name}: {args.rows} lines, all children: {len(children)} listed, "
                      f"{seconds * 1000:.0f} ms, the program grew by {growth:.1f} MiB", flush=True)
                continue
            rows = args.rows if name == LISTS[0] else min(args.rows, 10)
            listed = listed_rows(rows)
            check(len(children) == listed, f"{name}: all children lists {listed} rows "
                  f"({len(children)})")
            check(seconds < MAX_SECONDS, f"{name}: all children within a second ({seconds:.2f} s)")
            check(growth < MAX_GROWTH_MIB, f"{name}: the program grew by less than "
                  f"{MAX_GROWTH_MIB} MiB ({growth:.1f} MiB)")
        if args.report:
            # A client that walks the rows one by one, by index, reading each name: what it
            # costs per row, and that the kept row interfaces stay bounded.
            data = lists[LISTS[0]]
            walked = min(args.rows, 20000)
            before = resident_mib(pid)
            start = time.monotonic()
            for index in range(walked):
                row = call(bus, data, "GetChildAtIndex", GLib.Variant("(i)", (index,)), "((so))")
                bus.call_sync(row[0], row[1], "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")),
                              GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
            seconds = time.monotonic() - start
            print(f"{LISTS[0]}: {walked} rows walked by index, {seconds * 1e6 / walked:.0f} us a row, "
                  f"the program grew by {resident_mib(pid) - before:.1f} MiB", flush=True)
            return 0

        # Still on the bus: the list answers, and every row is reached by its index.
        data = find_lists(app)[LISTS[0]]
        check(data.childCount == listed_rows(args.rows), f"the list still answers its child count "
              f"({data.childCount})")
        last = call(bus, data, "GetChildAtIndex", GLib.Variant("(i)", (args.rows - 1,)), "((so))")
        last_name = bus.call_sync(last[0], last[1], "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000,
                                  None).unpack()[0]
        check(last_name == line(args.rows), f"the last row by its index: {last_name!r}")
        index = bus.call_sync(last[0], last[1], "org.a11y.atspi.Accessible", "GetIndexInParent",
                              None, GLib.VariantType("(i)"), Gio.DBusCallFlags.NONE, 5000,
                              None).unpack()[0]
        check(index == args.rows - 1, f"the last row knows its index ({index})")

        # A read-in tells a listening client of the new lines in a signal or two, not in one for
        # each listed row, each of which the client would take in. Qt sends the signals only
        # once a client listens for them; they are counted on the bus itself.
        signals = []

        def on_children(event):
            pass

        def on_signal(connection, sender, path, interface, signal, parameters):
            signals.append(signal)

        pyatspi.Registry.registerEventListener(on_children, "object:children-changed")
        subscription = bus.signal_subscribe(None, "org.a11y.atspi.Event.Object",
                                            "ChildrenChanged", None, None,
                                            Gio.DBusSignalFlags.NONE, on_signal)
        time.sleep(1)  # the program learns of the listener from the bus
        answer = host.send(f"read {path}")
        end = time.monotonic() + 3
        while time.monotonic() < end:
            GLib.MainContext.default().iteration(False)
        bus.signal_unsubscribe(subscription)
        pyatspi.Registry.deregisterEventListener(on_children, "object:children-changed")
        check(answer == ["read", str(args.rows)] and len(signals) < 10,
              f"a read-in is told in fewer than 10 children-changed signals ({answer}, "
              f"{len(signals)} sent)")

        # The keyboard's rows are heard as the focus moves: by Down, and by typing.
        for command, row in (("down", 1), ("type zeile 1999", 1999),
                             (f"type zeile {args.rows}", args.rows)):
            time.sleep(0.6)  # each text typed a search of its own, beyond Qt's input interval
            heard.clear()
            host.send(command)
            end = time.monotonic() + 30
            while line(row) not in heard and time.monotonic() < end:
                GLib.MainContext.default().iteration(False)
                time.sleep(0.01)
            answer = host.send("row")
            check(answer == ["row", str(row - 1)] and line(row) in heard,
                  f"{command!r} selects and is heard as {line(row)!r} ({answer}, heard {heard})")
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    finally:
        host.end()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
