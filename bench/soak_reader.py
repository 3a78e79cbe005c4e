#!/usr/bin/python3
"""A screen reader's side of the soak benchmark: an AT-SPI client that reads the program as Orca does.

It listens on the accessibility bus for the events of one program (by its application name) and
asks the program about what they concern, the way a screen reader does before it speaks:
- a window or dialog that opens or becomes active is walked whole: every object's name, role,
  description, state and children; the text of every text field (the file dialog's name field);
  every cell of every row of a list or table (the dialog's list of files), up to --max-rows rows;
- the object that takes the focus, and a text field's text as it is typed, are read again.

After each dialog it has walked it appends one line to --log FILE: the dialog's object path on the
bus (which ends in the number Qt gave its accessible interface), how many objects it read, and
its name. The soak benchmark waits for that line before it answers the dialog, so every
dialog is read whole, however busy the machine.

  soak_reader.py --application NAME --log FILE [--max-rows N]
"""

import argparse
import sys

import pyatspi

DIALOG_ROLES = {
    pyatspi.ROLE_DIALOG,
    pyatspi.ROLE_FILE_CHOOSER,
    pyatspi.ROLE_ALERT,
    pyatspi.ROLE_PROGRESS_BAR,
}
TEXT_ROLES = {
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_LABEL,
    pyatspi.ROLE_EDITBAR,
}


class Reader:
    def __init__(self, application, log, max_rows):
        self.application = application
        self.log = log
        self.max_rows = max_rows
        self.walked = 0

    def ours(self, accessible):
        try:
            return accessible.getApplication().name == self.application
        except Exception:  # gone already: the dialog was answered meanwhile
            return False

    def read(self, accessible):
        """What a screen reader asks of one object before it speaks it."""
        name = accessible.name
        role = accessible.getRole()
        accessible.description
        accessible.getState().getStates()
        if role in TEXT_ROLES:
            try:
                text = accessible.queryText()
                text.getText(0, text.characterCount)
                text.caretOffset
            except NotImplementedError:
                pass
        return name, role

    def walk(self, accessible, depth=0):
        """Reads an object and everything below it; gives the number of objects read."""
        count = 1
        _, role = self.read(accessible)
        if role in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST):
            count += self.rows(accessible)
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is not None and depth < 40:
                count += self.walk(child, depth + 1)
        return count

    def rows(self, accessible):
        """Every cell of the rows, as a screen reader reads a list line by line."""
        count = 0
        try:
            table = accessible.queryTable()
        except NotImplementedError:
            return 0
        for row in range(min(table.nRows, self.max_rows)):
            for column in range(table.nColumns):
                cell = table.getAccessibleAt(row, column)
                if cell is not None:
                    self.read(cell)
                    count += 1
        return count

    def on_event(self, event):
        try:
            source = event.source
            if source is None or not self.ours(source):
                return
            if event.type.startswith("window:"):
                if source.getRole() in DIALOG_ROLES:
                    name = source.name
                    count = self.walk(source)
                    self.walked += 1
                    with open(self.log, "a", encoding="utf-8") as log:
                        log.write(f"{source.path} {count} {name}\n")
                else:
                    self.read(source)
            else:
                self.read(source)
        except Exception as error:
            # An event can arrive after its object is gone (the dialog was answered while the
            # client read another): a screen reader shrugs that off, and so does this one.
            if "No such object path" not in str(error):
                print(f"soak_reader: {event.type}: {error}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--application", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--max-rows", type=int, default=200)
    args = parser.parse_args()
    # Without the accessibility bus there is nothing to listen to: say so and end with 1, so that
    # soak_x11.sh stops before the soak runs unread.
    try:
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as error:
        print(f"soak_reader: no accessibility bus: {error}", file=sys.stderr)
        sys.exit(1)
    reader = Reader(args.application, args.log, args.max_rows)
    pyatspi.Registry.registerEventListener(
        reader.on_event,
        "window:activate",
        "window:create",
        "focus:",
        "object:state-changed:focused",
        "object:text-changed:insert",
        "object:text-caret-moved",
        "object:active-descendant-changed",
        "object:selection-changed",
    )
    open(args.log, "w", encoding="utf-8").close()
    print("soak_reader: listening", file=sys.stderr)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
