// Deleting the accessible interfaces of widgets that are gone.
#include "app/qt_fixes/accessible_orphans.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QRect>
#include <QString>

#include <climits>

namespace vantrel {

namespace {

// Qt numbers its accessible interfaces upwards from INT_MAX + 1 and starts again there after
// UINT_MAX - 1, skipping numbers in use; so the interfaces registered since some number are
// those from it up to the number the next one would get.
constexpr QAccessible::Id kFirstId = QAccessible::Id{INT_MAX} + 1;
constexpr QAccessible::Id kLastId = UINT_MAX - 1;
// Should the numbering ever not run upwards, a sweep stops after this many, rather than run
// through two thousand million of them.
constexpr QAccessible::Id kMostPerSweep = 1U << 22;

// Registered only to learn the number the next interface gets.
class Probe : public QAccessibleInterface {
public:
    bool isValid() const override { return false; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override { return {}; }
};

QAccessible::Id nextId() {
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(new Probe);
    QAccessible::deleteAccessibleInterface(id);
    return id;
}

} // namespace

void sweepAccessibleOrphans() {
    // Also while accessibility is off: interfaces can be asked for then too, and a sweep over
    // none costs next to nothing.
    static QAccessible::Id sweptTo = kFirstId;
    const QAccessible::Id end = nextId();
    QAccessible::Id count = 0;
    for (QAccessible::Id id = sweptTo; id != end && count < kMostPerSweep; ++count) {
        QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
        if (iface != nullptr && iface->object() == nullptr && iface->parent() == nullptr &&
            !iface->isValid()) {
            QAccessible::deleteAccessibleInterface(id);
        }
        id = id == kLastId ? kFirstId : id + 1;
    }
    sweptTo = end;
}

} // namespace vantrel
