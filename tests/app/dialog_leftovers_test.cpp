// What Qt's dialogs leave behind once they have gone: no pictures of icons of their own in Qt's
// pixmap cache, no accessible interfaces of their widgets. (Windows shows the system's dialogs.)
#include "app/line_list_model.h"
#include "app/line_list_view.h"
#include "app/open_dialog.h"
#include "app/qt_fixes/accessible_orphans.h"
#include "app_test_support.h"
#include "dialogs.h"
#include "entries/line_text.h"

#include <QAccessible>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

namespace {

using vantrel::LineListModel;
using vantrel::LineListView;
using vantrel::LineText;

// The accessible interfaces of every child that the list or tree `view` has now, as a screen
// reader asks for them: each child twice.
std::vector<QAccessible::Id> askForChildren(QWidget* view) {
    std::vector<QAccessible::Id> ids;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < iface->childCount(); ++i) {
            ids.push_back(QAccessible::uniqueId(iface->child(i)));
        }
    }
    return ids;
}

int countRegistered(const std::vector<QAccessible::Id>& ids) {
    int count = 0;
    for (const QAccessible::Id id : ids) {
        count += QAccessible::accessibleInterface(id) != nullptr ? 1 : 0;
    }
    return count;
}

} // namespace

class DialogLeftoversTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every dialog gets the same icon of each standard kind, so that the pictures Qt caches for
    // the first are found by the next; an arrow still points the way the layout runs.
    void standardIconsAreShared() {
        QFileDialog first;
        first.setOption(QFileDialog::DontUseNativeDialog);
        QFileDialog second;
        second.setOption(QFileDialog::DontUseNativeDialog);
        for (const char* name : {"backButton", "toParentButton", "newFolderButton"}) {
            const auto* a = vantrel::testing::part<QToolButton>(&first, name);
            const auto* b = vantrel::testing::part<QToolButton>(&second, name);
            QVERIFY(!a->icon().isNull());
            QCOMPARE(a->icon().cacheKey(), b->icon().cacheKey());
        }
        const QIcon leftToRight = QApplication::style()->standardIcon(QStyle::SP_ArrowBack);
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        const QIcon rightToLeft = QApplication::style()->standardIcon(QStyle::SP_ArrowBack);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QVERIFY(leftToRight.cacheKey() != rightToLeft.cacheKey());
        QCOMPARE(QApplication::style()->standardIcon(QStyle::SP_ArrowBack).cacheKey(),
                 leftToRight.cacheKey());
    }

    // The name column's header shows the same picture in every open-file dialog and on every
    // paint, so that Qt's pixmap cache keeps one scaled copy of it, not one per paint.
    void headerPictureIsShared() {
        vantrel::OpenDialog open;
        std::vector<qint64> keys;
        const vantrel::testing::Answer<QFileDialog> answer([&keys](QFileDialog* dialog) {
            const auto* tree = vantrel::testing::part<QTreeView>(dialog, "treeView");
            for (int ask = 0; ask < 2; ++ask) {
                const QVariant picture =
                    tree->header()->model()->headerData(0, Qt::Horizontal, Qt::DecorationRole);
                keys.push_back(picture.typeId() == QMetaType::QIcon
                                   ? qvariant_cast<QIcon>(picture).cacheKey()
                                   : 0);
            }
            dialog->reject();
        });
        QVERIFY(!open.Execute(nullptr));
        QVERIFY(!open.Execute(nullptr));
        QCOMPARE(keys.size(), 4U);
        QVERIFY2(keys[0] != 0, "the header's picture is no icon");
        for (const qint64 key : keys) {
            QCOMPARE(key, keys[0]);
        }
    }

    // Once a tree view has gone, none of the interfaces of its cells is left registered, whether
    // Qt left them behind (Qt 6.4: a new one each time a cell is asked for, none deleted when the
    // view goes) or deleted them itself (Qt 6.8); the sweep deletes those and only those.
    void sweepDeletesWhatAGoneTreeLeft() {
        QStandardItemModel files(3, 2);
        auto gone = std::make_unique<QTreeView>();
        gone->setModel(&files);
        QTreeView kept;
        kept.setModel(&files);
        // A tree view lists its rows once laid out, which it otherwise does when shown.
        gone->doItemsLayout();
        kept.doItemsLayout();
        LineListModel lines;
        const std::vector<std::string> text = {"Zeta", "alpha"};
        lines.setLines(LineText::fromLines(text));
        LineListView list;
        list.setModel(&lines);

        const std::vector<QAccessible::Id> goneCells = askForChildren(gone.get());
        const std::vector<QAccessible::Id> keptCells = askForChildren(&kept);
        const std::vector<QAccessible::Id> rows = askForChildren(&list);
        QCOMPARE(goneCells.size(), std::size_t{2 * 4 * 2}); // headers and cells, asked twice
        gone.reset();
        if (countRegistered(goneCells) == 0) {
            qInfo("This Qt deleted the gone tree's cells itself: the sweep is not needed with it");
        }

        vantrel::sweepAccessibleOrphans();
        QCOMPARE(countRegistered(goneCells), 0);
        QCOMPARE(countRegistered(keptCells), static_cast<int>(keptCells.size()));
        QCOMPARE(countRegistered(rows), static_cast<int>(rows.size()));
        // The list still gives its rows, the ones it made before.
        QCOMPARE(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&list)->child(1)),
                 rows[1]);
    }
};

VANTREL_TEST_MAIN(DialogLeftoversTest)
#include "dialog_leftovers_test.moc"
