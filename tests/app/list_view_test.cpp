// The list box on its own: a LineListView over a LineListModel, as big as the window's left list,
// driven by keys, mouse, wheel and scroll bar, drawn, and read by a screen reader.
#include "app/line_list_accessible.h"
#include "app/line_list_model.h"
#include "app/line_list_view.h"
#include "app_test_support.h"
#include "entries/entry_table.h"
#include "entries/line_text.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QIdentityProxyModel>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using vantrel::LineListModel;
using vantrel::LineListView;
using vantrel::LineText;
using namespace vantrel::testing;

namespace {

// "line 1" to "line n".
std::vector<std::string> numberedLines(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    return lines;
}

// The darkest grey of the pixels in `rect` of `image`, 0 black to 255 white.
int darkest(const QImage& image, const QRect& rect) {
    int result = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            result = std::min(result, qGray(image.pixel(x, y)));
        }
    }
    return result;
}

// The lightest grey of the pixels in `rect` of `image`.
int lightest(const QImage& image, const QRect& rect) {
    int result = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            result = std::max(result, qGray(image.pixel(x, y)));
        }
    }
    return result;
}

// The largest list there can be, INT_MAX rows, at no cost in memory: row n shows "row n".
class LargestModel : public QAbstractListModel {
public:
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : INT_MAX;
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
            return {};
        }
        return QStringLiteral("row %1").arg(index.row());
    }
};

// The lines of the typing tests; rows 10 on are greyed, as in the window.
const std::vector<std::string> kTypedLines = {
    "apple",        // 0
    "Banana",       // 1
    "blueberry",    // 2
    "cherry",       // 3
    "\xC3\x84pfel", // 4: Äpfel
    "apricot",      // 5
    "Kiwi",         // 6
    "b",            // 7
    "ab\0cd",       // 8: shows "ab"
    "\xFFxyz",      // 9: shows "?xyz"
    "\xE2\x84\xAA"
    "elvin",    // 10: with the Kelvin sign, which folds to k
    "zucchini", // 11
    "date",     // 12
};

// Types `text` into `widget`, one key for each character, also where QTest knows no key.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const int key = c.unicode() < 0x80 ? int{c.toUpper().unicode()} : int{Qt::Key_unknown};
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
}

} // namespace

class ListViewTest : public QObject {
    Q_OBJECT
private:
    // A window with the list, of the size of the window's left list, and a button that can
    // hold the keyboard focus instead.
    std::unique_ptr<QWidget> host_;
    LineListView* list_ = nullptr;
    QPushButton* elsewhere_ = nullptr;
    LineListModel* lines_ = nullptr; // the list's child, as in the window

    // Lets the list show `lines`, as a read-in does.
    void show(const std::vector<std::string>& lines) {
        lines_->setLines(LineText::fromLines(lines));
    }

    // The keyboard focus on `widget`.
    static void focus(QWidget* widget) {
        widget->setFocus();
        QCOMPARE(QApplication::focusWidget(), widget);
    }

    // Steps of atTheLargestRowCount besides keys.
    static constexpr int kBarToEnd = -1;       // the scroll bar dragged to its end
    static constexpr int kClickBottomRow = -2; // a click on the bottom row in sight
    static constexpr int kPressTopRow = -3;    // the button pressed on the top row in sight
    static constexpr int kDragBelow = -4;      // moved below the list, then released
    static constexpr int kWheelDown = -5;      // one notch of the wheel
    static constexpr int kWheelUp = -6;
    static constexpr int kWheelRows = 3; // rows a notch scrolls: Qt's default

private Q_SLOTS:
    void init() {
        host_ = std::make_unique<QWidget>();
        host_->resize(240, 200);
        list_ = new LineListView(host_.get());
        list_->setGeometry(8, 8, 184, 159);
        elsewhere_ = new QPushButton(QStringLiteral("elsewhere"), host_.get());
        elsewhere_->move(8, 170);
        lines_ = new LineListModel(list_);
        // As in the window: the rows after the table's ten entries are never sorted.
        lines_->setFirstUnsortedRow(vantrel::EntryTable::kCapacity);
        list_->setModel(lines_);
        host_->show();
        host_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host_.get()));
    }
    void cleanup() { host_.reset(); }

    // Keys move the one selected row and keep it in sight; Enter and Escape leave it alone.
    void keys_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("row");   // the selected row afterwards, plus...
        QTest::addColumn<int>("pages"); // ...this many pages of rows
        const auto row = [](const char* name, QList<int> keys, int selected, int pages) {
            QTest::newRow(name) << keys << selected << pages;
        };
        row("none yet", {}, -1, 0);
        row("Down selects the first", {Qt::Key_Down}, 0, 0);
        row("Up selects the first", {Qt::Key_Up}, 0, 0);
        row("Down Down", {Qt::Key_Down, Qt::Key_Down}, 1, 0);
        row("Up at the top stays", {Qt::Key_Home, Qt::Key_Up}, 0, 0);
        row("End", {Qt::Key_End}, 999, 0);
        row("Down at the end stays", {Qt::Key_End, Qt::Key_Down}, 999, 0);
        row("End Up", {Qt::Key_End, Qt::Key_Up}, 998, 0);
        row("End Home", {Qt::Key_End, Qt::Key_Home}, 0, 0);
        row("Page Down", {Qt::Key_Down, Qt::Key_PageDown}, 0, 1);
        row("Page Down twice", {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown}, 0, 2);
        row("Page Up from the end", {Qt::Key_End, Qt::Key_PageUp}, 999, -1);
        row("Page Up at the top", {Qt::Key_Down, Qt::Key_PageUp}, 0, 0);
        row("Enter and Escape change nothing", {Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape}, 0,
            0);
    }
    void keys() {
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        QFETCH(int, pages);
        show(numberedLines(1000));
        focus(list_);
        const int page = list_->rowsPerPage() - 1;
        QVERIFY(page >= 2);
        for (int key : keys) {
            QTest::keyClick(list_, static_cast<Qt::Key>(key));
        }
        const int expected = row + pages * page;
        QCOMPARE(list_->currentRow(), expected);
        QCOMPARE(QApplication::focusWidget(), list_);
        if (expected >= 0) {
            QCOMPARE(list_->currentIndex().row(), expected);
            QVERIFY(!list_->rowRect(expected).isEmpty()); // in sight
        }
        // The scroll bar counts rows: at the end the last row is the bottom one.
        QCOMPARE(list_->verticalScrollBar()->maximum(), 1000 - list_->rowsPerPage());
        // New lines start without a selection, at the top.
        show({"a", "b"});
        QCOMPARE(list_->currentRow(), -1);
        QCOMPARE(list_->topRow(), 0);
    }

    void mouse() {
        show(numberedLines(40));
        focus(elsewhere_);
        QWidget* rows = list_->viewport();
        QTest::mouseClick(rows, Qt::LeftButton, {}, list_->rowRect(2).center());
        QCOMPARE(list_->currentRow(), 2);
        QCOMPARE(QApplication::focusWidget(), list_);
        QTest::mouseClick(rows, Qt::LeftButton, {}, list_->rowRect(4).center());
        QCOMPARE(list_->currentRow(), 4);
        // Scrolled to the end, a click selects the row under the pointer.
        list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
        QCOMPARE(list_->topRow(), 40 - list_->rowsPerPage());
        const int row = list_->topRow() + 1;
        QTest::mouseClick(rows, Qt::LeftButton, {}, list_->rowRect(row).center());
        QCOMPARE(list_->currentRow(), row);
        QCOMPARE(shownLines(list_).at(row), QStringLiteral("line %1").arg(row + 1));

        // Below the last row of a short list a click selects nothing new.
        show({"a", "b"});
        QTest::mouseClick(rows, Qt::LeftButton, {}, list_->rowRect(1).center());
        QCOMPARE(list_->currentRow(), 1);
        QTest::mouseClick(rows, Qt::LeftButton, {}, {5, rows->height() - 3});
        QCOMPARE(list_->currentRow(), 1);
    }

    // A line wider than the list can be scrolled into sight; the rows scroll with it.
    void scrollsSidewaysToLongLines() {
        show({std::string(60, 'W'), "x"});
        QScrollBar* bar = list_->horizontalScrollBar();
        (void)QTest::qWaitFor([bar] { return bar->maximum() > 0; });
        QVERIFY(bar->maximum() > 0);
        QVERIFY(list_->fontMetrics().horizontalAdvance(QString(60, QLatin1Char('W'))) >
                list_->viewport()->width());
        const QImage before = list_->viewport()->grab().toImage();
        bar->setValue(bar->maximum());
        const QImage after = list_->viewport()->grab().toImage();
        QVERIFY(before != after);
        // Short lines again: nothing to scroll sideways.
        show({"x"});
        QCOMPARE(bar->maximum(), 0);
    }

    // Keys, mouse, wheel and scroll bar at the last rows of the largest list: the selection
    // and the scrolling stay within the rows, and nothing overflows (the asan preset stops at
    // a signed overflow).
    void atTheLargestRowCount_data() {
        QTest::addColumn<QList<int>>("steps"); // keys, or one of the pointer steps below
        QTest::addColumn<int>("row");   // the selected row afterwards (-1 the last, -2 the one
                                        // before it), plus...
        QTest::addColumn<int>("pages"); // ...this many pages of rows
        QTest::addColumn<int>("top");   // the top row (-1 the highest it can be, -2 one less)
        const auto row = [](const char* name, QList<int> steps, int selected, int pages, int top) {
            QTest::newRow(name) << steps << selected << pages << top;
        };
        row("End", {Qt::Key_End}, -1, 0, -1);
        row("End Page Down", {Qt::Key_End, Qt::Key_PageDown}, -1, 0, -1);
        row("End Down", {Qt::Key_End, Qt::Key_Down}, -1, 0, -1);
        row("End Up", {Qt::Key_End, Qt::Key_Up}, -2, 0, -1);
        row("End Page Up", {Qt::Key_End, Qt::Key_PageUp}, -1, -1, -1);
        row("End Page Up Page Down", {Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown}, -1, 0, -1);
        row("End Home", {Qt::Key_End, Qt::Key_Home}, 0, 0, 0);
        row("bar to the end, click the bottom row", {kBarToEnd, kClickBottomRow}, -1, 0, -1);
        row("bar to the end, drag below the list", {kBarToEnd, kPressTopRow, kDragBelow}, -1, 0,
            -1);
        row("End, wheel down", {Qt::Key_End, kWheelDown}, -1, 0, -1);
        row("End, wheel up, click the bottom row", {Qt::Key_End, kWheelUp, kClickBottomRow},
            -1 - kWheelRows, 0, -1 - kWheelRows);
    }
    void atTheLargestRowCount() {
        QFETCH(QList<int>, steps);
        QFETCH(int, row);
        QFETCH(int, pages);
        QFETCH(int, top);
        LargestModel model;
        LineListView* list = list_;
        list->setModel(&model);
        focus(list);
        QWidget* rows = list->viewport();
        const auto send = [rows](QEvent* event) {
            QCoreApplication::sendEvent(rows, event);
        };
        for (const int step : steps) {
            const QPoint below(5, rows->height() + 3 * list->rowHeight());
            switch (step) {
            case kBarToEnd:
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                break;
            case kClickBottomRow:
                QTest::mouseClick(rows, Qt::LeftButton, {},
                                  list->rowRect(list->topRow() + list->rowsPerPage() - 1).center());
                break;
            case kPressTopRow:
                QTest::mousePress(rows, Qt::LeftButton, {}, list->rowRect(list->topRow()).center());
                break;
            case kDragBelow: {
                QMouseEvent move(QEvent::MouseMove, below, rows->mapToGlobal(below), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                send(&move);
                QTest::mouseRelease(rows, Qt::LeftButton, {}, below);
                break;
            }
            case kWheelDown:
            case kWheelUp: {
                const QPoint at = rows->rect().center();
                QWheelEvent wheel(at, rows->mapToGlobal(at), {}, {0, step == kWheelUp ? 120 : -120},
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                send(&wheel);
                break;
            }
            default:
                QTest::keyClick(list, static_cast<Qt::Key>(step));
            }
        }
        QCOMPARE(QApplication::wheelScrollLines(), kWheelRows);
        const int highestTop = INT_MAX - list->rowsPerPage();
        QCOMPARE(list->verticalScrollBar()->maximum(), highestTop);
        const int expected = (row < 0 ? INT_MAX + row : row) + pages * (list->rowsPerPage() - 1);
        QCOMPARE(list->currentRow(), expected);
        QCOMPARE(list->topRow(), top < 0 ? highestTop + 1 + top : top);
        QVERIFY(!list->rowRect(expected).isEmpty()); // in sight
        QCOMPARE(list->rowText(expected), QStringLiteral("row %1").arg(expected));
        // Drawn at the end too: the bottom row shows its text, so it has more than one colour,
        // with contrast between them.
        const int bottomRow = list->topRow() + list->rowsPerPage() - 1;
        const QImage drawn = rows->grab().toImage();
        const QRect bottomRect = list->rowRect(bottomRow);
        QVERIFY(!bottomRect.isEmpty() && drawn.rect().contains(bottomRect));
        QVERIFY2(lightest(drawn, bottomRect) - darkest(drawn, bottomRect) > 60,
                 qPrintable(QStringLiteral("row %1 drawn from grey %2 to %3")
                                .arg(bottomRow)
                                .arg(darkest(drawn, bottomRect))
                                .arg(lightest(drawn, bottomRect))));

        // A screen reader finds the selected row focused and the last one under the pointer at
        // the bottom, each a child at the index it is given; a request for all children lists
        // a bounded number of rows (on Linux none: a number of children that is not the list's
        // size would be spoken as its size).
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(a11y->childCount(),
                 vantrel::kLineListWindowedRows ? vantrel::kLineListListedRows : 0);
        QVERIFY(a11y->child(INT_MAX) == nullptr);
        QAccessibleInterface* focus = a11y->focusChild();
        QCOMPARE(focus->text(QAccessible::Name), list->rowText(expected));
        QCOMPARE(a11y->child(a11y->indexOfChild(focus)), focus);
        const int bottom = list->topRow() + list->rowsPerPage() - 1;
        const QPoint bottomAt = rows->mapToGlobal(list->rowRect(bottom).center());
        QAccessibleInterface* pointed = a11y->childAt(bottomAt.x(), bottomAt.y());
        QCOMPARE(pointed->text(QAccessible::Name), list->rowText(bottom));
        QCOMPARE(a11y->child(a11y->indexOfChild(pointed)), pointed);
    }

    // Rows beyond the tenth are drawn grey and explain themselves in a tooltip.
    void greyRowsAndTooltip() {
        show(std::vector<std::string>(12, "MMMMMMMM"));
        list_->verticalScrollBar()->setValue(12 - list_->rowsPerPage());
        QVERIFY(!list_->rowRect(9).isEmpty());
        QVERIFY(!list_->rowRect(10).isEmpty());
        const QImage image = list_->viewport()->grab().toImage();
        const int sorted = darkest(image, list_->rowRect(9));
        const int greyed = darkest(image, list_->rowRect(10));
        QVERIFY2(sorted + 40 < greyed,
                 qPrintable(QStringLiteral("row 10: %1, row 11: %2").arg(sorted).arg(greyed)));

        const auto tipAt = [&](int row) {
            const QPoint at = list_->rowRect(row).center();
            QHelpEvent help(QEvent::ToolTip, at, list_->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(list_->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(9), QString());
        QCOMPARE(tipAt(10), QStringLiteral("Nur die ersten zehn Zeilen werden sortiert."));
    }

    // Typing selects the next row that starts with what was typed, as in Qt's item views; the
    // same through the lines' own search and through any other model. Each burst is typed
    // within the interval of one search; bursts are a pause apart.
    void typing_data() {
        QTest::addColumn<int>("current"); // the row selected before, -1 none
        QTest::addColumn<QStringList>("bursts");
        QTest::addColumn<int>("row"); // the row selected after
        const auto row = [](const char* name, int current, QStringList bursts, int selected) {
            QTest::newRow(name) << current << bursts << selected;
        };
        row("from none, the first row is looked at", -1, {QStringLiteral("a")}, 0);
        row("first match", -1, {QStringLiteral("b")}, 1);
        row("any case", -1, {QStringLiteral("BL")}, 2);
        row("the text grows from the current row", -1, {QStringLiteral("bl")}, 2);
        row("a new text starts after the current row", 0, {QStringLiteral("a")}, 5);
        row("the same key steps on", -1, {QStringLiteral("bbb")}, 7);
        row("wraps at the end", 12, {QStringLiteral("a")}, 0);
        row("wraps to the current row", 5, {QStringLiteral("apr")}, 5);
        row("no match leaves the selection", 3, {QStringLiteral("x")}, 3);
        row("no match from none", -1, {QStringLiteral("x")}, -1);
        row("a longer text without a match", -1, {QStringLiteral("bc")}, 1);
        row("a pause starts a new text", -1, {QStringLiteral("b"), QStringLiteral("c")}, 3);
        row("an umlaut, other case", -1, {QStringLiteral("\u00E4P")}, 4);
        row("a sign that folds to a letter", -1, {QStringLiteral("ke")}, 10);
        row("an invalid byte shows as ?", -1, {QStringLiteral("?X")}, 9);
        row("a zero byte ends the shown line", -1, {QStringLiteral("abc")}, 8);
        row("greyed rows too", -1, {QStringLiteral("z")}, 11);
        row("Space is typed text", 8, {QStringLiteral(" ")}, 8);
    }
    void typing() {
        QFETCH(int, current);
        QFETCH(QStringList, bursts);
        QFETCH(int, row);
        lines_->setLines(LineText::fromLines(kTypedLines));
        QIdentityProxyModel other;
        other.setSourceModel(lines_);
        const int interval = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(400);
        focus(list_);
        for (QAbstractItemModel* model :
             {static_cast<QAbstractItemModel*>(lines_), static_cast<QAbstractItemModel*>(&other)}) {
            list_->setModel(model);
            list_->setCurrentRow(current);
            QTest::qWait(500); // the last key of the other model is long ago
            for (qsizetype i = 0; i < bursts.size(); ++i) {
                if (i > 0) {
                    QTest::qWait(500);
                }
                type(list_, bursts.at(i));
            }
            QVERIFY(QTest::qWaitFor([this] { return !list_->isSearching(); }));
            QCOMPARE(list_->currentRow(), row);
        }
        QApplication::setKeyboardInputInterval(interval);
    }

    // Keys that are not text go on to the window, as before: no search, no change.
    void keysThatAreNotText() {
        show(kTypedLines);
        focus(list_);
        list_->setCurrentRow(3);
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_A, Qt::ControlModifier}, std::pair{Qt::Key_A, Qt::AltModifier},
              std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backspace, Qt::NoModifier},
              std::pair{Qt::Key_Escape, Qt::NoModifier}}) {
            focus(list_);
            QTest::keyClick(list_, key, modifiers);
            QCOMPARE(list_->currentRow(), 3);
        }
    }

    // A search through the largest list, where nothing matches, runs in slices: the window
    // handles its events meanwhile, and another selection ends it. A match far away is found.
    void typingInTheLargestList() {
        LargestModel model;
        list_->setModel(&model);
        focus(list_);
        QTest::keyClick(list_, Qt::Key_X);
        QVERIFY(list_->isSearching());
        bool answered = false;
        QTimer::singleShot(0, list_, [&answered] { answered = true; });
        QVERIFY(QTest::qWaitFor([&answered] { return answered; }));
        QVERIFY(list_->isSearching());
        QCOMPARE(list_->currentRow(), -1);
        QTest::keyClick(list_, Qt::Key_End);
        QVERIFY(!list_->isSearching());
        QCOMPARE(list_->currentRow(), INT_MAX - 1);

        // Far ahead, through many slices: "row 3", "row 30", ... "row 300000", typed as one
        // text well after the "x".
        list_->setCurrentRow(0);
        const int interval = QApplication::keyboardInputInterval();
        QTest::qWait(1100);
        QApplication::setKeyboardInputInterval(1000);
        QTest::keyClicks(list_, QStringLiteral("row 300000"));
        QVERIFY(QTest::qWaitFor([this] { return !list_->isSearching(); }, 60000));
        QCOMPARE(list_->currentRow(), 300000);
        QApplication::setKeyboardInputInterval(interval);
        // New lines end a search.
        QTest::keyClick(list_, Qt::Key_Q);
        QVERIFY(list_->isSearching());
        list_->setModel(lines_);
        QVERIFY(!list_->isSearching());
    }

    // A screen reader's interfaces of the rows: made when asked for, the last few thousand kept,
    // all gone with new lines; a request for all children lists a short list's rows, and of a
    // long one a window of rows (Windows) or none (Linux).
    void rowInterfaces() {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(list_);
        show(numberedLines(vantrel::kLineListCountedRows));
        QCOMPARE(list->childCount(), vantrel::kLineListCountedRows);
        show(numberedLines(vantrel::kLineListCountedRows + 1));
        QCOMPARE(list->childCount(),
                 vantrel::kLineListWindowedRows ? vantrel::kLineListCountedRows + 1 : 0);
        QCOMPARE(list->child(vantrel::kLineListCountedRows)->text(QAccessible::Name),
                 list_->rowText(vantrel::kLineListCountedRows));
        show(numberedLines(12));
        QCOMPARE(list->childCount(), 12);
        std::vector<QAccessible::Id> ids;
        for (int row = 0; row < 3; ++row) {
            ids.push_back(QAccessible::uniqueId(list->child(row)));
        }
        QCOMPARE(list->child(1), QAccessible::accessibleInterface(ids[1])); // kept
        // New lines: the old interfaces are gone, and the rows name the new lines.
        show({"new 1", "new 2", "new 3"});
        for (const QAccessible::Id id : ids) {
            QVERIFY(QAccessible::accessibleInterface(id) == nullptr);
        }
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(list->child(row)->text(QAccessible::Name),
                     QStringLiteral("new %1").arg(row + 1));
        }

        // The largest list: every row reached, a bounded number of interfaces kept.
        LargestModel model;
        list_->setModel(&model);
        if constexpr (vantrel::kLineListIsTable) {
            QCOMPARE(list->tableInterface()->rowCount(), model.rowCount());
        }
        QCOMPARE(list->childCount(),
                 vantrel::kLineListWindowedRows ? vantrel::kLineListListedRows : 0);
        const auto name = [](const QAccessibleInterface* row) {
            return row != nullptr ? row->text(QAccessible::Name) : QStringLiteral("(none)");
        };
        if constexpr (!vantrel::kLineListWindowedRows) {
            // Any row by its own index.
            QAccessibleInterface* last = list->child(INT_MAX - 1);
            QCOMPARE(name(last), QStringLiteral("row %1").arg(INT_MAX - 1));
            QCOMPARE(list->indexOfChild(last), INT_MAX - 1);
            QCOMPARE(last->parent(), list);
        }
        // A walk by siblings as each platform's bridge steps (UI Automation: the child at this
        // row's index plus or minus one, below childCount(); AT-SPI: the child at that index,
        // wherever it is), across three windows' worth of rows and back, and on from the last
        // but one row to the end.
        const auto sibling = [&](QAccessibleInterface* row, int step) {
            const int index = list->indexOfChild(row) + step;
            const bool inRange =
                index >= 0 && (!vantrel::kLineListWindowedRows || index < list->childCount());
            return inRange ? list->child(index) : nullptr;
        };
        QAccessibleInterface* row = list->child(0);
        const QAccessible::Id first = QAccessible::uniqueId(row);
        const int walked = 3 * vantrel::kLineListListedRows;
        for (int next = 1; next <= walked; ++next) {
            row = sibling(row, 1);
            QCOMPARE(name(row), QStringLiteral("row %1").arg(next));
        }
        QVERIFY(QAccessible::accessibleInterface(first) == nullptr); // long unasked: gone
        for (int previous = walked - 1; previous >= 0; --previous) {
            row = sibling(row, -1);
            QCOMPARE(name(row), QStringLiteral("row %1").arg(previous));
        }
        QCOMPARE(sibling(row, -1), nullptr);
        row = list->child(vantrel::accessibleIndexOfRow(list_, INT_MAX - 2));
        QCOMPARE(name(row), QStringLiteral("row %1").arg(INT_MAX - 2));
        row = sibling(row, 1);
        QCOMPARE(name(row), QStringLiteral("row %1").arg(INT_MAX - 1));
        QCOMPARE(sibling(row, 1), nullptr);
        // Every row that a request for all children lists is there together, each at its
        // index.
        std::vector<QAccessible::Id> listed;
        for (int index = 0; index < list->childCount(); ++index) {
            listed.push_back(QAccessible::uniqueId(list->child(index)));
        }
        for (int index = 0; index < list->childCount(); ++index) {
            QAccessibleInterface* child =
                QAccessible::accessibleInterface(listed[static_cast<std::size_t>(index)]);
            QVERIFY(child != nullptr);
            QCOMPARE(list->child(index), child);
        }
    }

    // A screen reader finds the list with its rows, their text and which one is selected.
    void accessibility() {
        show(numberedLines(12));
        focus(list_);
        QTest::keyClick(list_, Qt::Key_Down);
        QTest::keyClick(list_, Qt::Key_Down);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(list_);
        QVERIFY(list != nullptr);
        QCOMPARE(list->role(), vantrel::kLineListIsTable ? QAccessible::Table : QAccessible::List);
        QCOMPARE(list->childCount(), 12);
        for (int row = 0; row < 12; ++row) {
            QAccessibleInterface* item = list->child(row);
            QVERIFY(item != nullptr);
            QCOMPARE(item->role(),
                     vantrel::kLineListIsTable ? QAccessible::Cell : QAccessible::ListItem);
            QCOMPARE(item->text(QAccessible::Name), QStringLiteral("line %1").arg(row + 1));
            QCOMPARE(item->state().selected, row == 1);
            QCOMPARE(item->parent(), list);
            QCOMPARE(list->indexOfChild(item), row);
            const QString why = row < 10
                                    ? QString()
                                    : QStringLiteral("Nur die ersten zehn Zeilen werden sortiert.");
            QCOMPARE(item->text(QAccessible::Description), why);
            QCOMPARE(item->text(QAccessible::Help), why);
        }
        // The size and the selected row, told without the rows being walked: as a table's rows
        // where Qt has nothing else (6.4, Linux), as attributes and the selection where it has
        // (6.8).
        if constexpr (vantrel::kLineListIsTable) {
            QAccessibleTableInterface* table = list->tableInterface();
            QVERIFY(table != nullptr);
            QCOMPARE(table->rowCount(), 12);
            QCOMPARE(table->columnCount(), 1);
            QCOMPARE(table->cellAt(1, 0), list->child(1));
            QCOMPARE(table->selectedRows(), QList<int>{1});
            QCOMPARE(list->child(11)->tableCellInterface()->rowIndex(), 11);
            QVERIFY(table->selectRow(4));
            QCOMPARE(list_->currentRow(), 4);
            QVERIFY(table->selectRow(1));
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        const auto attribute = [](QAccessibleInterface* object, const char* name) {
            auto* attributes = static_cast<QAccessibleAttributesInterface*>(
                object->interface_cast(QAccessible::AttributesInterface));
            return attributes == nullptr
                       ? QStringLiteral("(none)")
                       : attributes->attributeValue(QAccessible::Attribute::Custom)
                             .value<QHash<QString, QString>>()
                             .value(QString::fromLatin1(name));
        };
        QCOMPARE(attribute(list, "setsize"), QStringLiteral("12"));
        QCOMPARE(attribute(list->child(11), "posinset"), QStringLiteral("12"));
        auto* selection = static_cast<QAccessibleSelectionInterface*>(
            list->interface_cast(QAccessible::SelectionInterface));
        QVERIFY(selection != nullptr);
        QCOMPARE(selection->selectedItems(), QList<QAccessibleInterface*>{list->child(1)});
        QVERIFY(selection->select(list->child(4)));
        QCOMPARE(list_->currentRow(), 4);
        QVERIFY(selection->select(list->child(1)));
#endif
        QVERIFY(list->child(12) == nullptr);
        // A row out of sight is offscreen, but not invisible: a screen reader reaches it too.
        show(numberedLines(40));
        QVERIFY(!list->child(0)->state().offscreen);
        QVERIFY(list->child(39)->state().offscreen);
        for (int row = 0; row < 40; ++row) {
            QVERIFY(!list->child(row)->state().invisible);
        }
        // After new lines, the old rows are gone.
        show({"x"});
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("x"));
        QVERIFY(!list->child(0)->state().selected);
    }
};

VANTREL_TEST_MAIN(ListViewTest)
#include "list_view_test.moc"
