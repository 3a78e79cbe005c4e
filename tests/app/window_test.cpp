// The main window driven as a user drives it: keys, mouse clicks, the open-file dialog and the
// error dialog, with real files. What the lists show is read through their models' display role.
#include "app/application.h"
#include "app/line_list_accessible.h"
#include "app/line_list_model.h"
#include "app/line_list_view.h"
#include "app/resources.h"
#include "app_test_support.h"
#include "entries/entry_table.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAnyStringView>
#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <utility>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

using vantrel::Application;
using vantrel::LineListView;
using vantrel::Tf_vantrel;
using vantrel::testing::Answer;
using namespace vantrel::testing;

namespace {

QStringList lines(std::initializer_list<const char*> texts) {
    QStringList result;
    for (const char* text : texts) {
        result << QString::fromUtf8(text);
    }
    return result;
}

// "line 1" to "line n", one a line.
QByteArray numberedLines(int n) {
    QByteArray bytes;
    for (int i = 1; i <= n; ++i) {
        bytes += "line " + QByteArray::number(i) + "\n";
    }
    return bytes;
}

// Calls `onShow` with each progress dialog as it appears.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(std::function<void(QProgressDialog*)> onShow)
        : onShow_(std::move(onShow)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    [[nodiscard]] int shown() const noexcept { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched)) {
                ++shown_;
                onShow_(dialog);
            }
        }
        return false;
    }

private:
    std::function<void(QProgressDialog*)> onShow_;
    int shown_ = 0;
};

// Presses the progress dialog's Abbrechen as the read-in's worker wakes the GUI thread, before
// the wake-up is delivered: the worker's own event, of a type registered at run time, to a plain
// QObject, while the progress dialog is up. For as long as this lives.
class CancelBeforeWakeUp : public QObject {
public:
    CancelBeforeWakeUp() { QCoreApplication::instance()->installEventFilter(this); }
    ~CancelBeforeWakeUp() override { QCoreApplication::instance()->removeEventFilter(this); }
    CancelBeforeWakeUp(const CancelBeforeWakeUp&) = delete;
    CancelBeforeWakeUp& operator=(const CancelBeforeWakeUp&) = delete;
    [[nodiscard]] bool pressed() const noexcept { return pressed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (pressed_ || event->type() <= QEvent::User || event->type() > QEvent::MaxUser ||
            watched->metaObject() != &QObject::staticMetaObject) {
            return false;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                if (auto* button = dialog->findChild<QPushButton*>()) {
                    pressed_ = true;
                    button->click();
                }
            }
        }
        return false;
    }

private:
    bool pressed_ = false;
};

// Child: the program as main() runs it; a first file is read in, then, as the progress dialog
// of a second one comes up (a file that takes a while to read), the window is closed or the
// application told to quit (`how`), as a user or the end of a session does. Prints the exit code of
// the event loop, the rows of the left list and whether the window is still visible; ends with that
// code.
int childEndDuringLoad(int argc, char** argv, const QStringList& arguments) {
    Application app(argc, argv);
    Tf_vantrel window;
    app.setMainWindow(&window);
    window.show();
    const QString& how = arguments[0];
    // From the read-in's loop, as the user or the system would.
    const ProgressWatch watch([&](QProgressDialog*) {
        QTimer::singleShot(0, &window, [&] {
            if (how == QStringLiteral("close")) {
                window.close();
            } else if (how == QStringLiteral("close-button")) {
                part<QPushButton>(&window, "BitBtn1")->click();
            } else {
                QCoreApplication::quit();
            }
        });
    });
    QTimer::singleShot(0, &window, [&] {
        window.readInChosen(arguments[1]);
        Tf_vantrel::progressDelayMs = 0;
        window.readInChosen(arguments[2]);
    });
    const int code = QApplication::exec();
    std::printf("%d %d %s\n", code, part<LineListView>(&window, "lb_daten")->model()->rowCount(),
                window.isVisible() ? "visible" : "hidden");
    return code;
}

} // namespace

class WindowTest : public WindowTestBase {
    Q_OBJECT
private:
    LineListView* daten() { return part<LineListView>("lb_daten"); }
    LineListView* ausgabe() { return part<LineListView>("lb_ausgabe"); }

    // Reads in `path` through "Daten einlesen" and its dialog; it must load without an error.
    void load(const QString& path) { QCOMPARE(readIn(window_.get(), path), QString()); }
    void readInCancelled() {
        QCOMPARE(clickReadIn(window_.get(), [](const FileDialogView& d) { d.cancel(); }), 1);
    }
    void sort() { QTest::mouseClick(part<QPushButton>("b_sort"), Qt::LeftButton); }
    // The folder that the next "Daten einlesen" opens its dialog in, where the test can read it;
    // the dialog is cancelled.
    std::optional<QString> nextDialogFolder() {
        std::optional<QString> folder;
        clickReadIn(window_.get(), [&](const FileDialogView& d) {
            folder = d.folder();
            d.cancel();
        });
        return folder;
    }
    // The window active again after a dialog, with the keyboard focus on `widget`.
    void focus(QWidget* widget) {
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        widget->setFocus();
        QCOMPARE(QApplication::focusWidget(), widget);
    }

    // Drags `data` onto the left list and drops it there; the read-in runs before this returns.
    bool dragAndDrop(const QMimeData& data) { return dropOn(daten()->viewport(), data); }

private Q_SLOTS:
    void startsEmptyWithCloseFocused() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Vantrel"));
        QCOMPARE(QApplication::focusWidget(), part<QPushButton>("BitBtn1"));
        QCOMPARE(part<QPushButton>("BitBtn1")->text(), QStringLiteral("&Close"));
        QVERIFY(!part<QPushButton>("BitBtn1")->icon().isNull());
        QCOMPARE(part<QPushButton>("b_einlesen")->text(), QStringLiteral("Daten einlesen"));
        QCOMPARE(part<QPushButton>("b_sort")->text(), QStringLiteral("Vantrel sortieren"));
        auto* label = part<QLabel>("Label1");
        QCOMPARE(label->text(),
                 QStringLiteral("Eine Vantrel-Liste wird eingelesen, sortiert und ausgegeben"));
        QVERIFY(label->wordWrap());
        QVERIFY(label->font().italic());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        QCOMPARE(daten()->accessibleName(), QStringLiteral("Eingelesene Daten"));
        QCOMPARE(ausgabe()->accessibleName(), QStringLiteral("Sortierte Liste"));
        for (LineListView* list : {daten(), ausgabe()}) {
            QCOMPARE(list->model()->rowCount(), 0);
            QVERIFY(!list->currentIndex().isValid());
        }
    }

    void applicationIconSizes() {
        const QIcon icon = vantrel::applicationIcon();
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
        // Each size is its own drawing; sizes in between are scaled down from the next larger.
        QCOMPARE(icon.pixmap(16).toImage(),
                 QImage(QStringLiteral(":/vantrel/images/vantrel_16.png"))
                     .convertToFormat(icon.pixmap(16).toImage().format()));
        for (const int side : {24, 48, 256, 512}) {
            const QPixmap picture = icon.pixmap(side);
            QVERIFY(!picture.isNull());
            QCOMPARE(picture.size(), QSize(std::min(side, 256), std::min(side, 256)));
        }
    }

    void resizingMovesNothing() {
        QList<QRect> before;
        const auto children = window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            before << child->geometry();
        }
        // The window can be resized and maximized; its parts stay where they are.
        const QSize designed = window_->size();
        const QSize larger = designed + QSize(200, 150);
        window_->resize(larger);
        QCOMPARE(window_->size(), larger);
        for (qsizetype i = 0; i < children.size(); ++i) {
            QCOMPARE(children[i]->geometry(), before[i]);
        }
#ifdef _WIN32
        VANTREL_SKIP("Wine on the tests' X server, which has no window manager, leaves the window "
                     "unmaximized (the resize above is checked)");
#endif
        window_->showMaximized();
        (void)QTest::qWaitFor([&] { return window_->size() != larger; });
        QVERIFY(window_->isMaximized());
        QVERIFY2(window_->size() != larger, qPrintable(QStringLiteral("still %1x%2 when maximized")
                                                           .arg(window_->width())
                                                           .arg(window_->height())));
        for (qsizetype i = 0; i < children.size(); ++i) {
            QCOMPARE(children[i]->geometry(), before[i]);
        }
    }

    void tabOrder() {
        const QStringList cycle{QStringLiteral("BitBtn1"), QStringLiteral("b_einlesen"),
                                QStringLiteral("lb_daten"), QStringLiteral("b_sort"),
                                QStringLiteral("lb_ausgabe")};
        for (qsizetype i = 1; i <= cycle.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), cycle[i % cycle.size()]);
        }
        for (qsizetype i = cycle.size() - 1; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget()->objectName(), cycle[i]);
        }
    }

    void keys_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("clicked"); // empty: no button
        const int none = Qt::NoModifier;
        const int alt = Qt::AltModifier;
        const auto row = [](const char* name, const char* focus, int key, int modifiers,
                            const char* clicked) {
            QTest::newRow(name) << QString::fromLatin1(focus) << key << modifiers
                                << QString::fromLatin1(clicked);
        };
        row("Enter on Close", "BitBtn1", Qt::Key_Return, none, "BitBtn1");
        row("keypad Enter on Close", "BitBtn1", Qt::Key_Enter, Qt::KeypadModifier, "BitBtn1");
        row("Space on Close", "BitBtn1", Qt::Key_Space, none, "BitBtn1");
        row("Enter on read-in", "b_einlesen", Qt::Key_Return, none, "b_einlesen");
        row("Space on read-in", "b_einlesen", Qt::Key_Space, none, "b_einlesen");
        row("Enter on sort", "b_sort", Qt::Key_Return, none, "b_sort");
        row("Space on sort", "b_sort", Qt::Key_Space, none, "b_sort");
        row("Enter on left list", "lb_daten", Qt::Key_Return, none, "");
        row("Enter on right list", "lb_ausgabe", Qt::Key_Return, none, "");
        row("Escape on Close", "BitBtn1", Qt::Key_Escape, none, "");
        row("Escape on read-in", "b_einlesen", Qt::Key_Escape, none, "");
        row("Escape on left list", "lb_daten", Qt::Key_Escape, none, "");
        row("Escape on right list", "lb_ausgabe", Qt::Key_Escape, none, "");
        row("Alt+C on Close", "BitBtn1", Qt::Key_C, alt, "BitBtn1");
        row("Alt+C on left list", "lb_daten", Qt::Key_C, alt, "BitBtn1");
        row("Alt+C on read-in", "b_einlesen", Qt::Key_C, alt, "BitBtn1");
        row("Alt+Shift+C on sort", "b_sort", Qt::Key_C, alt | Qt::ShiftModifier, "BitBtn1");
        row("Alt+Shift+C on right list", "lb_ausgabe", Qt::Key_C, alt | Qt::ShiftModifier,
            "BitBtn1");
        row("C alone on a list", "lb_daten", Qt::Key_C, none, "");
    }
    void keys() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, clicked);

        QWidget* target = part<QWidget>(focus);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        std::map<QString, std::unique_ptr<QSignalSpy>> spies;
        for (const char* name : {"BitBtn1", "b_einlesen", "b_sort"}) {
            spies[QString::fromLatin1(name)] =
                std::make_unique<QSignalSpy>(part<QPushButton>(name), &QPushButton::clicked);
        }
        // The read-in's dialog, if a key opens it, is cancelled.
        FileDialogAnswer cancel([](const FileDialogView& d) { d.cancel(); });

        QTest::keyClick(target, static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));

        if (!clicked.isEmpty()) {
            // An access key clicks the way a mouse does, after showing the button pressed.
            (void)QTest::qWaitFor([&] { return spies[clicked]->count() == 1; }); // checked below
        }
        for (const auto& [name, spy] : spies) {
            QCOMPARE(spy->count(), name == clicked ? 1 : 0);
        }
        QCOMPARE(cancel.count(), clicked == QStringLiteral("b_einlesen") ? 1 : 0);
        QCOMPARE(window_->isVisible(), clicked != QStringLiteral("BitBtn1"));
    }

    void readInThenSort() {
        const QString path = writeFile(QStringLiteral("names.txt"), "b\r\na\r\nc");
        load(path);
        QCOMPARE(shownLines(daten()), lines({"b", "a", "c"}));
        QCOMPARE(vantrel::Zeilenzahl, 3);
        QCOMPARE(tableEntries().mid(0, 3), lines({"b", "a", "c"}));
        QCOMPARE(ausgabe()->model()->rowCount(), 0); // the read-in leaves the right list alone

        sort();
        QCOMPARE(shownLines(ausgabe()), lines({"a", "b", "c"}));
        QCOMPARE(shownLines(daten()), lines({"b", "a", "c"})); // and the sort the left one
        QCOMPARE(vantrel::Zeilenzahl, 3);
        sort();
        QCOMPARE(shownLines(ausgabe()), lines({"a", "b", "c"}));

        // A cancelled read-in copies the left list into the table again, in its order, and
        // leaves the right list as the last sort left it.
        readInCancelled();
        QCOMPARE(vantrel::Zeilenzahl, 3);
        QCOMPARE(tableEntries().mid(0, 3), lines({"b", "a", "c"}));
        QCOMPARE(shownLines(ausgabe()), lines({"a", "b", "c"}));
    }

    void cancelBeforeAnyLoad() {
        vantrel::Vantrel_Namen[1].store("old");
        vantrel::Zeilenzahl = 5;
        readInCancelled();
        QCOMPARE(vantrel::Zeilenzahl, 0);
        QCOMPARE(daten()->model()->rowCount(), 0);
        QCOMPARE(tableEntries().first(), QStringLiteral("old"));
        sort();
        QCOMPARE(ausgabe()->model()->rowCount(), 0);
    }

    void dialogSettingsAndFolder() {
        QDir(dir_.path()).mkdir(QStringLiteral("sub"));
        const QString path = writeFile(QStringLiteral("sub/list"), "x\n");
        QString title;
        QStringList filters;
        QCOMPARE(clickReadIn(window_.get(),
                             [&](const FileDialogView& d) {
                                 title = d.caption();
                                 filters = d.fileTypes();
                                 d.open(path);
                             }),
                 1);
        QCOMPARE(title, QStringLiteral("Open existing file"));
        QCOMPARE(filters, QStringList{QStringLiteral("All files (*.*)")});
        QCOMPARE(shownLines(daten()), QStringList{QStringLiteral("x")});
        if (const std::optional<QString> folder = nextDialogFolder()) {
            QCOMPARE(*folder, QDir(dir_.filePath(QStringLiteral("sub"))).absolutePath());
        } else {
            // The shell's dialog does not say which folder it shows: a bare name typed into the
            // next one must find the file there.
            writeFile(QStringLiteral("sub/other"), "y\n");
            load(QStringLiteral("other"));
            QCOMPARE(shownLines(daten()), QStringList{QStringLiteral("y")});
        }
    }

    void moreThanTenLines() {
        QByteArray bytes;
        for (int i = 12; i >= 1; --i) {
            bytes += "line " + QByteArray::number(i) + "\n";
        }
        load(writeFile(QStringLiteral("twelve.txt"), bytes));
        const QAbstractItemModel* model = daten()->model();
        QCOMPARE(model->rowCount(), 12);
        QCOMPARE(vantrel::Zeilenzahl, 12);
        QCOMPARE(tableEntries().last(), QStringLiteral("line 3"));
        const QColor grey = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        for (int row = 0; row < 12; ++row) {
            const QModelIndex index = model->index(row, 0);
            const bool beyond = row >= 10;
            QCOMPARE(index.data(Qt::ToolTipRole).toString().contains(QStringLiteral("zehn")),
                     beyond);
            QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color() == grey, beyond);
        }
        sort();
        QCOMPARE(ausgabe()->model()->rowCount(), 10);
        QCOMPARE(shownLines(ausgabe()).first(), QStringLiteral("line 10"));
        QCOMPARE(shownLines(ausgabe()).last(), QStringLiteral("line 9"));
        // The sorted list holds only table entries: nothing there is greyed.
        QVERIFY(!ausgabe()->model()->index(9, 0).data(Qt::ForegroundRole).isValid());
    }

    void listsShowByTheDisplayRule() {
        // Windows-1252 Müller: one invalid byte; Windows-1252 Bär: a sequence cut short by the
        // end of the line; a zero byte, which ends what is shown; well-formed UTF-8.
        static const char kLines[] = "M\xfcller\r\nB\xe4r\r\na\0b\r\nJ\xc3\xbcrgen\r\nx";
        QByteArray bytes(kLines, sizeof kLines - 1);
        for (int i = 0; i < 25; ++i) {
            bytes += "\xc3\xbc"; // x and 25 times ü: 51 bytes, the entry is cut inside the last
        }
        load(writeFile(QStringLiteral("rule.txt"), bytes));
        const QString x24 = QStringLiteral("x") + QString(24, QChar(0xfc));
        QCOMPARE(shownLines(daten()),
                 (QStringList{QStringLiteral("M?ller"), QStringLiteral("B"), QStringLiteral("a"),
                              QStringLiteral("J\u00fcrgen"), x24 + QChar(0xfc)}));
        sort();
        QCOMPARE(shownLines(ausgabe()),
                 (QStringList{QStringLiteral("B"), QStringLiteral("J\u00fcrgen"),
                              QStringLiteral("M?ller"), QStringLiteral("a"), x24}));
    }

    // An overlong form of LF or CR shows as that character and is stored as the real byte; the
    // sorted list still shows each entry as one row, as the left list shows each line.
    void sortKeepsOneRowPerEntry() {
        load(writeFile(QStringLiteral("overlong.txt"), "b\xC0\x8A"
                                                       "a\r\n"
                                                       "x\xE0\x80\x8Dy\r\n"
                                                       "\xE0\x80\x8A\r\n"
                                                       "c\xC0\x8A\xC0\x8D\r\n"
                                                       "\xE0\x80\x8D"));
        const QStringList read = {QStringLiteral("b\na"), QStringLiteral("x\ry"),
                                  QStringLiteral("\n"), QStringLiteral("c\n\r"),
                                  QStringLiteral("\r")};
        QCOMPARE(shownLines(daten()), read);
        QCOMPARE(tableEntries().mid(0, 5), read);
        sort();
        const QStringList sorted = {QStringLiteral("\n"), QStringLiteral("\r"),
                                    QStringLiteral("b\na"), QStringLiteral("c\n\r"),
                                    QStringLiteral("x\ry")};
        QCOMPARE(ausgabe()->rowCount(), 5);
        QCOMPARE(shownLines(ausgabe()), sorted);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ausgabe());
        QCOMPARE(list->childCount(), 5);
        QCOMPARE(list->child(4)->text(QAccessible::Name), sorted.at(4));
        QVERIFY(list->child(5) == nullptr);
    }

    // A row is drawn on one line, whatever breaks its text holds: a line with LF (overlong
    // forms) and U+2028 is drawn as the same line without them, in both lists.
    void rowsAreDrawnOnOneLine() {
        load(writeFile(QStringLiteral("breaks.txt"), "1\xC0\x8A"
                                                     "2\xE0\x80\x8A"
                                                     "3\xC0\x8A"
                                                     "4\xE2\x80\xA8"
                                                     "5\r\n"
                                                     "12345\r\n"));
        sort();
        for (LineListView* list : {daten(), ausgabe()}) {
            QCOMPARE(list->rowText(0), QStringLiteral("1\n2\n3\n4\u20285"));
            const QImage image = list->viewport()->grab().toImage();
            QCOMPARE(image.copy(list->rowRect(0)), image.copy(list->rowRect(1)));
        }
    }

    // U+FEFF and U+FFFE inside a line are characters like any other: shown, read by a screen
    // reader and stored as they stand, wherever they are in the line, in a UTF-8 file and in
    // both UTF-16 files. (Each file has its own byte-order mark first.)
    void marksInsideLinesAreShown_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("line");
        for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
            for (const char16_t mark : {u'\uFEFF', u'\uFFFE'}) {
                const QString m(QChar{mark});
                const QString name = QStringLiteral("%1 U+%2 ")
                                         .arg(QLatin1String(encoding))
                                         .arg(static_cast<int>(mark), 4, 16)
                                         .toUpper();
                QTest::newRow(qPrintable(name + QStringLiteral("at start")))
                    << QString::fromLatin1(encoding) << m + QStringLiteral("abc");
                QTest::newRow(qPrintable(name + QStringLiteral("in middle")))
                    << QString::fromLatin1(encoding)
                    << QStringLiteral("a") + m + QStringLiteral("bc");
                QTest::newRow(qPrintable(name + QStringLiteral("at end")))
                    << QString::fromLatin1(encoding) << QStringLiteral("abc") + m;
            }
        }
    }
    void marksInsideLinesAreShown() {
        QFETCH(QString, encoding);
        QFETCH(QString, line);
        const QString text = QChar(0xFEFF) + line + QStringLiteral("\r\n") + line;
        QByteArray bytes;
        if (encoding == QLatin1String("UTF-8")) {
            bytes = text.toUtf8();
        } else {
            const bool big = encoding == QLatin1String("UTF-16BE");
            for (const QChar unit : text) {
                const auto high = static_cast<char>(unit.unicode() >> 8);
                const auto low = static_cast<char>(unit.unicode() & 0xFF);
                bytes.append(big ? high : low).append(big ? low : high);
            }
        }
        load(writeFile(QStringLiteral("marks.txt"), bytes));
        QCOMPARE(shownLines(daten()), (QStringList{line, line}));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(daten());
        QCOMPARE(list->child(0)->text(QAccessible::Name), line);
        QCOMPARE(tableEntries().mid(0, 2), (QStringList{line, line}));
        sort();
        QCOMPARE(shownLines(ausgabe()), (QStringList{line, line}));
    }

    // Listing a folder in the open-file dialog opens none of its files: icons and types come
    // from the names. (Reading a file to tell its type hangs on one that blocks, as /proc/kmsg
    // does, and reads a slow network folder file by file.)
    void openDialogOpensNoFile_data() {
        QTest::addColumn<QFileDialog::ViewMode>("view");
        QTest::newRow("list") << QFileDialog::List;
        QTest::newRow("detail") << QFileDialog::Detail;
    }
    void openDialogOpensNoFile() {
#ifndef __linux__
        VANTREL_SKIP("watches the folder with inotify");
#else
        QFETCH(QFileDialog::ViewMode, view);
        QTemporaryDir folder;
        const std::map<QString, QByteArray> files = {
            {QStringLiteral("names.txt"), "Zorn\napfel\n"},
            {QStringLiteral("script"), "#!/bin/sh\necho x\n"},
            {QStringLiteral("picture.png"), "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"},
            {QStringLiteral("page"), "<!DOCTYPE html>\n<html></html>\n"},
            {QStringLiteral("document.pdf"), "%PDF-1.4\n"},
        };
        for (const auto& [name, bytes] : files) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(folder.path()).constData(), IN_OPEN) >=
                0);

        // Answered once the folder is listed with every file's type.
        QStringList types;
        const auto listAndCancel = [&](const FileDialogView& view_) {
            QFileDialog* dialog = qtDialog(view_);
            dialog->setViewMode(view);
            dialog->setDirectory(folder.path());
            const auto* model = dialog->findChild<QFileSystemModel*>();
            if (model == nullptr) {
                vantrel::testing::failAndEnd("the open-file dialog has no QFileSystemModel",
                                             std::source_location::current());
            }
            const QModelIndex root = model->index(folder.path());
            const auto listed = [&] {
                types.clear();
                for (int row = 0; row < model->rowCount(root); ++row) {
                    types << model->index(row, 2, root).data().toString();
                }
                types.removeAll(QString());
                return types.size() == qsizetype(files.size());
            };
            (void)QTest::qWaitFor(listed, 10'000); // checked below
            dialog->reject();
        };
        QCOMPARE(clickReadIn(window_.get(), listAndCancel), 1);
        QStringList opened;
        alignas(inotify_event) char events[4096];
        ssize_t length = 0;
        while ((length = ::read(watch, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0) { // a file in the folder, not the folder itself
                    opened << QFile::decodeName(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        QCOMPARE(types.size(), qsizetype(files.size()));
        QCOMPARE(opened.join(u' '), QString());
#endif
    }

    // "All files (*.*)" lists every file, with or without a dot in its name, also after the
    // user has chosen it again in the file-type box, which makes Qt's dialog apply the entry's
    // own pattern anew.
    void fileTypeChosenAgainHidesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click, then Return") << QStringLiteral("click-return");
        QTest::newRow("click, then a click on the entry") << QStringLiteral("click-click");
        QTest::newRow("F4, then Return") << QStringLiteral("f4-return");
    }
    void fileTypeChosenAgainHidesNothing() {
#ifdef _WIN32
        VANTREL_SKIP("the shell's dialog, whose *.* has always meant every file");
#else
        QFETCH(QString, how);
        QTemporaryDir folder;
        const QStringList names = lines({"README", "names.txt", "plain"});
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x\n") == 2);
        }
        // The names the dialog's list shows.
        const auto listedNames = [&](QFileDialog* dialog) {
            auto* view = vantrel::testing::part<QAbstractItemView>(dialog, u"listView");
            QStringList listed;
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < view->model()->rowCount(root); ++row) {
                listed << view->model()->index(row, 0, root).data().toString();
            }
            listed.sort();
            return listed;
        };
        QStringList before;
        QStringList after;
        QString chosen;
        const auto chooseAgain = [&](const FileDialogView& view_) {
            QFileDialog* dialog = qtDialog(view_);
            connect(dialog, &QFileDialog::filterSelected, dialog,
                    [&](const QString& filter) { chosen = filter; });
            dialog->setDirectory(folder.path());
            (void)QTest::qWaitFor([&] { return listedNames(dialog) == names; }, 10'000);
            before = listedNames(dialog);
            auto* box = vantrel::testing::part<QComboBox>(dialog, u"fileTypeCombo");
            if (how == QStringLiteral("f4-return")) {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_F4);
            } else {
                QTest::mouseClick(box, Qt::LeftButton);
            }
            QAbstractItemView* popup = box->view();
            (void)QTest::qWaitFor([&] { return popup->isVisible(); }, 5'000);
            if (how == QStringLiteral("click-click")) {
                // A release soon after the popup opened is taken for the end of the opening
                // click.
                QTest::qWait(QApplication::doubleClickInterval() + 100);
                QTest::mouseClick(popup->viewport(), Qt::LeftButton, {},
                                  popup->visualRect(popup->model()->index(0, 0)).center());
            } else {
                QTest::keyClick(popup, Qt::Key_Return);
            }
            // The list follows the pattern at once or in a moment; give it that moment.
            (void)QTest::qWaitFor([&] { return !popup->isVisible() && !chosen.isEmpty(); }, 5'000);
            QTest::qWait(300);
            after = listedNames(dialog);
            dialog->reject();
        };
        QCOMPARE(clickReadIn(window_.get(), chooseAgain), 1);
        QCOMPARE(before, names);
        QCOMPARE(chosen, QStringLiteral("All files (*.*)"));
        QCOMPARE(after, names);
#endif
    }

    void dropOneLocalFile() {
        load(writeFile(QStringLiteral("first.txt"), "first\n"));
        sort();
        QDir(dir_.path()).mkdir(QStringLiteral("dropped"));
        const QString path = writeFile(QStringLiteral("dropped/names.txt"), "b\na\n");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        {
            FileDialogAnswer noDialog([](const FileDialogView& d) { d.cancel(); });
            QVERIFY(dragAndDrop(data));
            QCOMPARE(noDialog.count(), 0);
        }
        QCOMPARE(shownLines(daten()), lines({"b", "a"}));
        QCOMPARE(vantrel::Zeilenzahl, 2);
        QCOMPARE(tableEntries().mid(0, 2), lines({"b", "a"}));
        QCOMPARE(shownLines(ausgabe()), lines({"first"})); // as after any read-in

        // As if chosen in the dialog: the next dialog opens in the dropped file's folder (where
        // the shell's dialog does not say so, a bare name typed into it finds a file there).
        if (const std::optional<QString> folder = nextDialogFolder()) {
            QCOMPARE(*folder, QDir(dir_.filePath(QStringLiteral("dropped"))).absolutePath());
        } else {
            writeFile(QStringLiteral("dropped/other"), "o\n");
            load(QStringLiteral("other"));
            QCOMPARE(shownLines(daten()), lines({"o"}));
        }
    }

    void dropRefused_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/one.txt"));
        QTest::newRow("two files") << QList<QUrl>{file, file} << QString();
        QTest::newRow("web address")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.org/list.txt"))} << QString();
        QTest::newRow("plain text") << QList<QUrl>{} << QStringLiteral("/tmp/one.txt");
    }
    void dropRefused() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        QMimeData data;
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
        if (!text.isEmpty()) {
            data.setText(text);
        }
        QVERIFY(!dragAndDrop(data));
        QCOMPARE(shownLines(daten()), lines({"kept"}));
        QCOMPARE(vantrel::Zeilenzahl, 1);
    }

    // A drop is taken only as a copy: a source told "moved" deletes the user's file. Each row
    // gives the actions the source allows and the one it proposes (Shift proposes a move).
    void dropOnlyAsCopy_data() {
        QTest::addColumn<Qt::DropActions>("possible");
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<Qt::DropAction>("proposed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("copy") << Qt::DropActions(Qt::CopyAction)
                              << Qt::KeyboardModifiers(Qt::NoModifier) << Qt::CopyAction << true;
        QTest::newRow("copy or move, move proposed (Shift)")
            << (Qt::CopyAction | Qt::MoveAction) << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << Qt::MoveAction << true;
        QTest::newRow("move only")
            << Qt::DropActions(Qt::MoveAction) << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << Qt::MoveAction << false;
        QTest::newRow("link only")
            << Qt::DropActions(Qt::LinkAction) << Qt::KeyboardModifiers(Qt::AltModifier)
            << Qt::LinkAction << false;
    }
    void dropOnlyAsCopy() {
        QFETCH(Qt::DropActions, possible);
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(Qt::DropAction, proposed);
        QFETCH(bool, accepted);
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(writeFile(QStringLiteral("dropped.txt"), "dropped\n"))});
        QWidget* target = daten()->viewport();
        const QPoint at = target->rect().center();

        QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, keys);
        QCOMPARE(enter.proposedAction(), proposed); // the row is what it says
        QCoreApplication::sendEvent(target, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDragMoveEvent move(at, possible, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(target, &move);
        QCOMPARE(move.isAccepted(), accepted);
        QDropEvent drop(QPointF(at), possible, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(target, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        if (accepted) {
            for (const QDropEvent* event :
                 {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
                QCOMPARE(event->dropAction(), Qt::CopyAction);
            }
        }
        QCoreApplication::processEvents(); // the read-in of a drop runs from the event loop
        QCOMPARE(shownLines(daten()), accepted ? lines({"dropped"}) : lines({"kept"}));
    }

    void dropOfAFileThatCannotBeOpened() {
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        const QString missing = dir_.filePath(QStringLiteral("gone.txt"));
        OkToErrors ok;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(missing)});
        QVERIFY(dragAndDrop(data));
        (void)QTest::qWaitFor([&] { return ok.count() == 1; });
        QCOMPARE(ok.count(), 1);
        QVERIFY2(ok.text().startsWith(fileErrorStart("open", missing)), qPrintable(ok.text()));
        QCOMPARE(shownLines(daten()), lines({"kept"}));
        QCOMPARE(vantrel::Zeilenzahl, 1);
    }

    void lineWithoutEnd() {
        // A file without line breaks: its one row shows the start of it, and the entry its
        // first 50 bytes.
        load(writeFile(QStringLiteral("one line.txt"), QByteArray(3 << 20, 'x')));
        const QStringList shown = shownLines(daten());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first(), QString(vantrel::LineListModel::kMaxShownBytes, QLatin1Char('x')));
        QCOMPARE(tableEntries().first(), QString(50, QLatin1Char('x')));
    }

    void openError_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK") << QStringLiteral("ok");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close box") << QStringLiteral("close");
    }
    void openError() {
        QFETCH(QString, answer);
        if (answer == QStringLiteral("escape") && underWine()) {
            VANTREL_SKIP("Wine's task dialog ignores Escape without a Cancel button of its own; on "
                         "Windows TDF_ALLOW_DIALOG_CANCELLATION makes Escape give cancel");
        }
        load(writeFile(QStringLiteral("good.txt"), "z\ny\n"));
        sort();
        const QString missing = dir_.filePath(QStringLiteral("missing.txt"));

        QString caption;
        QString text;
        QStringList buttons;
        QString defaultButton;
        bool critical = true;
        ErrorDialogAnswer reply([&](const ErrorDialogView& box) {
            caption = box.caption();
            text = box.text();
            buttons = box.buttons();
            defaultButton = box.defaultButton();
#ifndef _WIN32
            critical = qtDialog(box)->icon() == QMessageBox::Critical;
#endif
            if (answer == QStringLiteral("ok")) {
                box.key(Qt::Key_Return);
            } else if (answer == QStringLiteral("escape")) {
                box.key(Qt::Key_Escape);
            } else {
                box.closeBox();
            }
        });
        QCOMPARE(clickReadIn(window_.get(), missing), 1);
        QCOMPARE(reply.count(), 1);
        QCOMPARE(caption, QStringLiteral("window_test"));
        QVERIFY(critical);
        QVERIFY2(text.startsWith(fileErrorStart("open", missing)), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(".") + kErrorButtonsText), qPrintable(text));
        QCOMPARE(buttons, kErrorButtons);
        QCOMPARE(defaultButton, kOk);
        QVERIFY(!Application::instance()->aborted());

        // Nothing changed, and the window goes on working; a later error gets a new dialog.
        QCOMPARE(shownLines(daten()), lines({"z", "y"}));
        QCOMPARE(vantrel::Zeilenzahl, 2);
        QCOMPARE(tableEntries().mid(0, 2), lines({"y", "z"}));
        QVERIFY(window_->isVisible());
        QCOMPARE(clickReadIn(window_.get(), missing), 1);
        QCOMPARE(reply.count(), 2);
        load(writeFile(QStringLiteral("next.txt"), "n\n"));
        QCOMPARE(shownLines(daten()), QStringList{QStringLiteral("n")});
    }

    // A screen reader finds each list by its name; a sort fills the right list and leaves the
    // left one's selection alone. (The list itself: list_view_test.)
    void listsForScreenReaders() {
        load(writeFile(QStringLiteral("twelve.txt"), numberedLines(12)));
        focus(daten());
        QTest::keyClick(daten(), Qt::Key_Down);
        QTest::keyClick(daten(), Qt::Key_Down);
        sort();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(daten());
        QVERIFY(list != nullptr);
        QCOMPARE(list->role(), vantrel::kLineListIsTable ? QAccessible::Table : QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Eingelesene Daten"));
        QCOMPARE(list->childCount(), 12);
        QVERIFY(list->child(1)->state().selected);
        QAccessibleInterface* sorted = QAccessible::queryAccessibleInterface(ausgabe());
        QCOMPARE(sorted->role(),
                 vantrel::kLineListIsTable ? QAccessible::Table : QAccessible::List);
        QCOMPARE(sorted->text(QAccessible::Name), QStringLiteral("Sortierte Liste"));
        QCOMPARE(sorted->childCount(), 10);
        QCOMPARE(sorted->child(0)->text(QAccessible::Name), QStringLiteral("line 1"));
        QVERIFY(!sorted->child(0)->state().selected);
    }

    // A load that outlasts the delay shows its progress; Cancel abandons it, and the read-in
    // goes on with the lines the list held. While it runs, no other command starts and nothing
    // is dropped. (A close during a read-in: endDuringLoad.)
    void progressAndCancel_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("let run") << false;
        QTest::newRow("cancel") << true;
    }
    void progressAndCancel() {
        QFETCH(bool, cancel);
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        vantrel::Vantrel_Namen[1].store("old");
        vantrel::Zeilenzahl = 7;
        const int lineCount = 12;
        const QString twelve = writeFile(QStringLiteral("twelve.txt"), numberedLines(lineCount));

        const int delay = Tf_vantrel::progressDelayMs;
        Tf_vantrel::progressDelayMs = 0; // the dialog shows as the load starts
        QString label;
        QString cancelText;
        bool blocksWindow = true;
        bool dropTaken = true;
        ProgressWatch watch([&](QProgressDialog* dialog) {
            // Not modal, so that the system's close request still reaches the window; its
            // commands and drops are refused by its state instead (checked here).
            blocksWindow = dialog->windowModality() != Qt::NonModal;
            label = dialog->labelText();
            for (const char* name : {"b_einlesen", "b_sort"}) {
                part<QPushButton>(name)->click();
            }
            QMimeData file;
            file.setUrls({QUrl::fromLocalFile(twelve)});
            QDragEnterEvent enter({10, 10}, Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window_.get(), &enter);
            dropTaken = enter.isAccepted();
            auto* button = dialog->findChild<QPushButton*>();
            cancelText = button != nullptr ? button->text() : QString();
            if (cancel && button != nullptr) {
                button->click();
            }
        });
        load(twelve); // fails if a second file dialog comes up
        Tf_vantrel::progressDelayMs = delay;

        QCOMPARE(watch.shown(), 1);
        QVERIFY(!blocksWindow);
        QCOMPARE(cancelText, QStringLiteral("Abbrechen"));
        QVERIFY2(label.startsWith(QStringLiteral("Datei wird eingelesen: ")) &&
                     label.contains(QStringLiteral(" von ")),
                 qPrintable(label));
        QVERIFY(!dropTaken);
        QCOMPARE(ausgabe()->model()->rowCount(), 0); // not sorted meanwhile
        QCOMPARE(window_->state(), Tf_vantrel::State::Idle);
        if (cancel) {
            QCOMPARE(shownLines(daten()), lines({"kept"}));
            QCOMPARE(vantrel::Zeilenzahl, 1);
            QCOMPARE(tableEntries().first(), QStringLiteral("kept"));
        } else {
            QCOMPARE(daten()->model()->rowCount(), lineCount);
            QCOMPARE(vantrel::Zeilenzahl, lineCount);
            QCOMPARE(tableEntries().first(), QStringLiteral("line 1"));
        }
        // Afterwards the window's commands work again.
        sort();
        QCOMPARE(ausgabe()->model()->rowCount(), cancel ? 1 : 10);
    }

    // Cancel that comes after the worker has read the whole file but before the GUI thread has
    // taken its wake-up (both wait in the event queue) cancels: the lines the list held stay.
    // The wake-up is held in an event filter, which presses Abbrechen before letting it through.
    void cancelBeforeTheReadsEndIsTaken() {
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        const QString next = writeFile(QStringLiteral("next.txt"), "next\n");
        const QScopedValueRollback delay(Tf_vantrel::progressDelayMs, 0);
        CancelBeforeWakeUp cancel;
        load(next);
        QVERIFY(cancel.pressed());
        QCOMPARE(shownLines(daten()), lines({"kept"}));
        QCOMPARE(vantrel::Zeilenzahl, 1);
        QCOMPARE(tableEntries().first(), QStringLiteral("kept"));
        QCOMPARE(window_->state(), Tf_vantrel::State::Idle);
    }

    // Cancel in the middle of a read, from a tick of the progress dialog once its figures show
    // part of the file: the load stops, and the list, the table and the commands are as before.
    // The file is sparse (a first line, then zeros), so it costs no disk; a machine that reads
    // one size before the second tick gets the next larger.
    void cancelMidRead() {
        load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        const QString big = path(QStringLiteral("big.txt"));
        const int delay = Tf_vantrel::progressDelayMs;
        Tf_vantrel::progressDelayMs = 0;
        QString label;
        int value = 0;
        int maximum = 0;
        bool cancelled = false;
        ProgressWatch watch([&](QProgressDialog* dialog) {
            auto* bar = dialog->findChild<QProgressBar*>();
            auto* button = dialog->findChild<QPushButton*>();
            if (bar == nullptr || button == nullptr) {
                return;
            }
            QObject::connect(bar, &QProgressBar::valueChanged, button, [&, dialog, bar, button] {
                if (!cancelled && bar->value() > 0 && bar->value() < bar->maximum()) {
                    cancelled = true;
                    label = dialog->labelText();
                    value = bar->value();
                    maximum = bar->maximum();
                    button->click();
                }
            });
        });
        for (const qint64 size : {qint64{256} << 20, qint64{1} << 30, qint64{INT_MAX}}) {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write("big\n") == 4 && file.resize(size));
            file.close();
            load(big);
            if (cancelled) {
                break;
            }
            QCOMPARE(daten()->model()->rowCount(), 2); // read whole: try a larger one
            load(writeFile(QStringLiteral("kept.txt"), "kept\n"));
        }
        Tf_vantrel::progressDelayMs = delay;
        QFile::remove(big);
        QVERIFY2(cancelled, "each load, up to 2 GiB, ended before a tick of the progress dialog "
                            "showed part of it: no Cancel in the middle of a read was tried");
        QVERIFY2(value > 0 && value < maximum, qPrintable(label));
        QVERIFY2(!label.startsWith(QStringLiteral("Datei wird eingelesen: 0 ")) &&
                     label.contains(QStringLiteral(" von ")),
                 qPrintable(label));
        QCOMPARE(window_->state(), Tf_vantrel::State::Idle);
        QCOMPARE(shownLines(daten()), lines({"kept"}));
        QCOMPARE(vantrel::Zeilenzahl, 1);
        QCOMPARE(tableEntries().first(), QStringLiteral("kept"));
        sort();
        QCOMPARE(shownLines(ausgabe()), lines({"kept"}));
    }

    // A close during a read-in cancels it and closes the window; the end of a session (a quit
    // from the system, which Qt turns into closing every window) ends the program. Either way
    // the exit code is 0 and the list is left as it was. (A quit posted by the system while the
    // read waits, and a read that never returns: stall_test. A Quit posted here, before the
    // read-in's loop starts, would be dropped by Qt: QEventLoop::exec() removes pending ones.)
    void endDuringLoad_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close") << QStringLiteral("close");
        QTest::newRow("Close button") << QStringLiteral("close-button");
        QTest::newRow("QCoreApplication::quit") << QStringLiteral("quit");
    }
    void endDuringLoad() {
        QFETCH(QString, how);
        const ChildResult child =
            runChild({QStringLiteral("end-during-load"), how,
                      writeFile(QStringLiteral("first.txt"), "first\n"),
                      writeFile(QStringLiteral("second.txt"), QByteArray(64 << 20, 'x'))});
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(child.out, QByteArray("0 1 hidden\n"));
    }
};

VANTREL_TEST_MAIN(WindowTest, {"end-during-load", 3, childEndDuringLoad})
#include "window_test.moc"
