// The window for atspi_test.py and orca_test.py: the real Tf_vantrel with a file read in and
// sorted, read by a screen reader or its client on the AT-SPI bus. Commands on its standard input
// (one a line) let the client work the window with keys: "down" presses Down in the left list,
// "key NAME" presses the key NAME (Down, Up, Home, End, PageUp, PageDown, Tab, Backtab) in the
// widget that has the focus, "focus PART" gives the focus to the part of the window named PART,
// "type TEXT" types TEXT into the left list (each answered with "done"), "row" answers with the
// selected row of the left list ("row N"), "row PART" with that of the list PART, and "read FILE"
// reads FILE in again as a chosen file and sorts it (answered with "read N", the rows of the left
// list).
//
//   atspi_host FILE
#include "app/application.h"
#include "app/line_list_view.h"
#include "find_part.h"
#include "u_vantrel.h"

#include <QApplication>
#include <QKeySequence>
#include <QSocketNotifier>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: atspi_host FILE\n");
        return 2;
    }
    vantrel::Application app(argc, argv);
    vantrel::Tf_vantrel window;
    window.show();
    window.activateWindow();
    // Only a list in the active window has the focus, and only then is a row that the keys
    // select told as focused: an X server without a window manager activates the window late
    // on a busy machine.
    const bool active = QTest::qWaitForWindowActive(&window, 60000);
    window.readInChosen(QString::fromLocal8Bit(argv[1]));
    window.b_sortClick(nullptr); // the right list too
    auto* list = vantrel::testing::part<vantrel::LineListView>(&window, "lb_daten");
    list->setFocus();
    std::printf("ready %d %s\n", list->rowCount(),
                active && list->hasFocus() ? "focused" : "unfocused");
    std::fflush(stdout);

    QSocketNotifier commands(0, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, list, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            commands.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        // With a screen reader on the bus, Qt hands every key to it first and delivers it once
        // it answers: the keys take effect later, which "row" waits for.
        if (line == "down") {
            QTest::keyClick(list, Qt::Key_Down);
            std::printf("done\n");
        } else if (line.starts_with("key ")) {
            const QKeySequence key =
                QKeySequence::fromString(QString::fromStdString(line.substr(4)));
            QWidget* focused = QApplication::focusWidget();
            auto* focusedList = qobject_cast<vantrel::LineListView*>(focused);
            const int row = focusedList != nullptr ? focusedList->currentRow() : -1;
            if (focused != nullptr && !key.isEmpty()) {
                QTest::keyClick(focused, key[0].key(), key[0].keyboardModifiers());
            }
            // The key takes effect once the screen reader has answered it: "done" waits for
            // the focus or the row to move, which every key that a client sends here does.
            const bool moved = QTest::qWaitFor(
                [&] {
                    return QApplication::focusWidget() != focused ||
                           (focusedList != nullptr && focusedList->currentRow() != row);
                },
                30000);
            std::printf(moved ? "done\n" : "unmoved\n");
        } else if (line.starts_with("focus ")) {
            vantrel::testing::part<QWidget>(&window, QString::fromStdString(line.substr(6)))
                ->setFocus(Qt::TabFocusReason);
            std::printf("done\n");
        } else if (line.starts_with("type ")) {
            QTest::keyClicks(list, QString::fromStdString(line.substr(5)));
            std::printf("done\n");
        } else if (line.starts_with("read ")) {
            window.readInChosen(QString::fromStdString(line.substr(5)));
            window.b_sortClick(nullptr);
            std::printf("read %d\n", list->rowCount());
        } else if (line == "row") {
            (void)QTest::qWaitFor([list] { return !list->isSearching(); }, 60000);
            std::printf("row %d\n", list->currentRow());
        } else if (line.starts_with("row ")) {
            auto* other = vantrel::testing::part<vantrel::LineListView>(
                &window, QString::fromStdString(line.substr(4)));
            std::printf("row %d\n", other->currentRow());
        }
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}
