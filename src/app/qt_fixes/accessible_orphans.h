// Accessible interfaces that Qt leaves behind when a dialog goes.
//
// A screen reader asks the open-file dialog's list of files (a QTreeView) for its cells and
// column headers. Qt's interface for a tree view makes a new interface for each cell every time
// it is asked and registers it with QAccessible, but keeps no note of it, so nothing deletes it
// when the view goes: each such interface lived to the end of the process, and every dialog that
// a screen reader read left some hundred of them behind. Once the dialog is gone they belong to
// no object, have no parent and are invalid; sweepAccessibleOrphans() deletes them.
//
// Seen with Qt 6.4.2; Qt 6.8.2 deletes them itself, and the sweep then finds nothing to delete
// (dialog_leftovers_test says which is the case). It can go once the oldest Qt we build with no
// longer leaks them.
#pragma once

namespace vantrel {

// Deletes every accessible interface registered since the last sweep that has no object of its
// own, no parent and is no longer valid: an interface of a widget that is gone, which no one
// will ask for again.
void sweepAccessibleOrphans();

// Sweeps when it goes: declared before a dialog, it sweeps once the dialog is gone.
class AccessibleOrphanSweep {
public:
    AccessibleOrphanSweep() = default;
    ~AccessibleOrphanSweep() { sweepAccessibleOrphans(); }
    AccessibleOrphanSweep(const AccessibleOrphanSweep&) = delete;
    AccessibleOrphanSweep& operator=(const AccessibleOrphanSweep&) = delete;
};

} // namespace vantrel
