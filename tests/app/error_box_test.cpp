// The error dialog as the user sees it: where its buttons stand under each desktop's button
// layout, what its keys and close box answer, which window owns it, and that the program keeps
// nothing from one run to the next. Two checks run this program again as a child process: one on
// X11 (an Xvfb of its own) as a GNOME session, one with a home folder of its own.
#include "app/application.h"
#include "app/start_up.h"
#include "app_test_support.h"
#include "entries/entry_table.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

using vantrel::Application;
using vantrel::ErrorAnswer;
using vantrel::Tf_vantrel;
using namespace vantrel::testing;

namespace {

// A style that answers the desktop's button order with `layout` and everything else like Fusion.
class ButtonLayoutStyle : public QProxyStyle {
public:
    explicit ButtonLayoutStyle(QDialogButtonBox::ButtonLayout layout)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
        , layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) {
            return layout_;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QDialogButtonBox::ButtonLayout layout_;
};

// What the user sees of an error dialog.
struct BoxSeen {
    QStringList buttons; // the shown buttons, left to right
    bool okIsDefault = false;
    bool ownedAsExpected = false; // by the window the test expects, as the system sees it
    QString caption;
    bool answered = false; // shown, ready for keys, and answered as the test meant
};

BoxSeen look(const ErrorDialogView& box, const QWidget* expectedOwner) {
    BoxSeen seen;
    seen.buttons = box.buttons();
    seen.okIsDefault = box.defaultButton() == kOk;
    seen.ownedAsExpected = box.ownedBy(expectedOwner);
    seen.caption = box.caption();
    return seen;
}

// ---- Child processes ----

#ifndef _WIN32

// Shows a child's main window, as the program's main window; false when it does not come up.
bool showMainWindow(Application& app, Tf_vantrel& window) {
    app.setMainWindow(&window);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// On X11 as a GNOME session: reads in a missing file through the open-file dialog and prints
// what the error dialog shows and which X window it is transient for.
int x11Child(int argc, char** argv, const QStringList&) {
    Application app(argc, argv);
    Tf_vantrel window;
    if (!showMainWindow(app, window)) {
        return childFails("window not shown");
    }
    bool seen = false;
    Answer<QMessageBox> reply([&](QMessageBox* box) {
        if (!QTest::qWaitForWindowExposed(box)) {
            return;
        }
        seen = true;
        std::printf("layout %d\n", box->style()->styleHint(QStyle::SH_DialogButtonLayout));
        for (const QString& text : kErrorButtons) {
            for (const QAbstractButton* button : box->buttons()) {
                if (button->text() == text) {
                    std::printf("%s %d\n", qPrintable(text), button->mapToGlobal(QPoint(0, 0)).x());
                }
            }
        }
        std::printf("owner %s\n", box->parentWidget() == &window ? "main" : "other");
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(box->winId()),
                                              QStringLiteral("WM_TRANSIENT_FOR")});
        xprop.waitForFinished();
        // "WM_TRANSIENT_FOR(WINDOW): window id # 0x200007"
        const QByteArray answer = xprop.readAllStandardOutput().trimmed();
        const QByteArray id = answer.mid(answer.lastIndexOf(' ') + 1);
        bool valid = false;
        const WId transientFor = id.toULongLong(&valid, 16);
        std::printf("transient-for %s\n", !valid                           ? answer.constData()
                                          : transientFor == window.winId() ? "main"
                                                                           : "other");
        std::fflush(stdout);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    clickReadIn(&window, QDir::temp().filePath(QStringLiteral("vantrel-no-such-file.txt")));
    if (!seen || reply.count() != 1) {
        return childFails("no error dialog");
    }
    return 0;
}

// With the home folder the parent gave: read-ins, a cancelled dialog and an error, as a user
// does. Prints the folder that the first dialog opened in.
int keepNothingChild(int argc, char** argv, const QStringList& arguments) {
    const QString& file = arguments[0];
    const QString& missing = arguments[1];
    Application app(argc, argv);
    Tf_vantrel window;
    if (!showMainWindow(app, window)) {
        return childFails("window not shown");
    }
    QString firstFolder;
    QString firstView;
    QStringList firstHistory;
    clickReadIn(&window, [&](const FileDialogView& view) {
        QFileDialog* dialog = qtDialog(view);
        firstFolder = dialog->directory().absolutePath();
        firstView = dialog->viewMode() == QFileDialog::Detail ? QStringLiteral("detail")
                                                              : QStringLiteral("list");
        firstHistory = dialog->history();
        view.open(file);
    });
    clickReadIn(&window, [](const FileDialogView& view) { view.cancel(); });
    if (!readIn(&window, missing).startsWith(fileErrorStart("open", missing))) {
        return childFails("no error dialog");
    }
    QTest::mouseClick(part<QPushButton>(&window, "b_sort"), Qt::LeftButton);
    std::printf("first-folder %s\nfirst-view %s\nfirst-history %s\nlines %d\n",
                qPrintable(firstFolder), qPrintable(firstView),
                qPrintable(firstHistory.join(QLatin1Char('|'))), int(vantrel::Zeilenzahl));
    window.close();
    return 0;
}

// Every file and folder below `root`, with size and time of change.
QStringList snapshot(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3")
                       .arg(QDir(root).relativeFilePath(info.filePath()))
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}
#endif

} // namespace

class ErrorBoxTest : public WindowTestBase {
    Q_OBJECT
private:
    QString styleName_;

    Application& app() { return *Application::instance(); }

    // Shows the error dialog for `message` and answers it with `answer`; gives what the user
    // saw and the answer the program took.
    ErrorAnswer showAndAnswer(const std::function<void(const ErrorDialogView&)>& answer,
                              BoxSeen& seen, const QWidget* expectedOwner = nullptr) {
        ErrorDialogAnswer reply([&](const ErrorDialogView& view) {
            bool ready = true;
#ifndef _WIN32
            QMessageBox* box = qtDialog(view);
            // Keys go to the focused button and access keys work only once the dialog is the
            // active window, which a desktop's window manager makes it; the offscreen platform
            // may still be activating the main window of the test. (On Wayland the dialog is
            // only shown: see onWayland().)
            if (!onWayland()) {
                box->activateWindow();
            }
            // (qWaitForWindowActive would count the dialog active while its owner is.)
            ready = onWayland()
                        ? QTest::qWaitForWindowExposed(box)
                        : QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
#endif
            seen = look(view, expectedOwner);
            seen.answered = ready;
            if (ready) {
                answer(view);
            } else {
                view.key(Qt::Key_Escape);
            }
        });
        return app().showError("Disk full");
    }

private Q_SLOTS:
    void initTestCase() {
        styleName_ = QApplication::style()->name();
    }
    void cleanup() {
        WindowTestBase::cleanup();
        QApplication::setStyle(QStyleFactory::create(styleName_));
    }

    // OK left of Abort, OK the default, whatever order the desktop gives its buttons.
    void buttonOrder_data() {
        QTest::addColumn<QDialogButtonBox::ButtonLayout>("layout");
        QTest::newRow("Windows") << QDialogButtonBox::WinLayout;
        QTest::newRow("macOS") << QDialogButtonBox::MacLayout;
        QTest::newRow("KDE") << QDialogButtonBox::KdeLayout;
        QTest::newRow("GNOME") << QDialogButtonBox::GnomeLayout;
        QTest::newRow("Android") << QDialogButtonBox::AndroidLayout;
    }
    void buttonOrder() {
        QFETCH(QDialogButtonBox::ButtonLayout, layout);
        QApplication::setStyle(new ButtonLayoutStyle(layout));
        BoxSeen seen;
        const ErrorAnswer answer =
            showAndAnswer([](const ErrorDialogView& box) { box.key(Qt::Key_Return); }, seen);
        QVERIFY(seen.answered);
        QCOMPARE(seen.buttons, kErrorButtons);
        QVERIFY(seen.okIsDefault);
        QCOMPARE(answer, ErrorAnswer::Ok);
    }

    // Escape and the close box cancel, never abort; O is OK's access key.
    void answers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<ErrorAnswer>("answer");
        QTest::newRow("Return") << QStringLiteral("return") << ErrorAnswer::Ok;
        QTest::newRow("Alt+O") << QStringLiteral("alt-o") << ErrorAnswer::Ok;
        QTest::newRow("click on OK") << QStringLiteral("click-ok") << ErrorAnswer::Ok;
        QTest::newRow("Escape") << QStringLiteral("escape") << ErrorAnswer::Cancel;
        QTest::newRow("close box") << QStringLiteral("close") << ErrorAnswer::Cancel;
        QTest::newRow("click on Abort") << QStringLiteral("click-abort") << ErrorAnswer::Abort;
        QTest::newRow("Tab to Abort, Return") << QStringLiteral("tab-return") << ErrorAnswer::Abort;
    }
    void answers() {
        QFETCH(QString, how);
        QFETCH(ErrorAnswer, answer);
        if (how == QStringLiteral("escape") && underWine()) {
            VANTREL_SKIP("Wine's task dialog ignores Escape without a Cancel button of its own; on "
                         "Windows TDF_ALLOW_DIALOG_CANCELLATION makes Escape give cancel");
        }
        if (how == QStringLiteral("alt-o") && onWayland()) {
            // An access key needs an active window, and a Wayland client cannot activate one:
            // the compositor does, and the headless one has no keyboard to give.
            VANTREL_SKIP("no active window on a headless Wayland compositor");
        }
        BoxSeen seen;
        const ErrorAnswer given = showAndAnswer(
            [&](const ErrorDialogView& box) {
                if (how == QStringLiteral("return")) {
                    box.key(Qt::Key_Return);
                } else if (how == QStringLiteral("alt-o")) {
                    box.key(Qt::Key_O, Qt::AltModifier);
                } else if (how == QStringLiteral("click-ok")) {
                    box.click(kOk);
                } else if (how == QStringLiteral("escape")) {
                    box.key(Qt::Key_Escape);
                } else if (how == QStringLiteral("close")) {
                    box.closeBox();
                } else if (how == QStringLiteral("click-abort")) {
                    box.click(kAbort);
                } else {
                    box.key(Qt::Key_Tab);
                    box.key(Qt::Key_Return);
                }
            },
            seen);
        QVERIFY(seen.answered);
        QCOMPARE(given, answer);
        QCOMPARE(seen.caption, QStringLiteral("error_box_test"));
    }

    // The dialog belongs to the active window, else to the main window; before the main window
    // exists, to none.
    void owner_data() {
        QTest::addColumn<QString>("active");
        QTest::newRow("main window active") << QStringLiteral("main");
        QTest::newRow("another window active") << QStringLiteral("other");
        QTest::newRow("none active: a window just closed") << QStringLiteral("closed");
        QTest::newRow("no main window yet") << QStringLiteral("start-up");
    }
    void owner() {
        QFETCH(QString, active);
        QWidget* expected = window_.get();
        std::unique_ptr<QDialog> other;
        if (active == QStringLiteral("other") || active == QStringLiteral("closed")) {
            if (onWayland()) {
                VANTREL_SKIP("a Wayland client cannot activate its windows");
            }
            other = std::make_unique<QDialog>(window_.get());
            other->show();
            other->activateWindow();
            (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == other.get(); });
            QCOMPARE(QApplication::activeWindow(), other.get());
            expected = other.get();
            if (active == QStringLiteral("closed")) {
                // As when the open-file dialog has just gone: no window is active for a moment.
                other.reset();
                QCOMPARE(QApplication::activeWindow(), nullptr);
                expected = window_.get();
            }
        } else if (active == QStringLiteral("start-up")) {
            window_.reset();
            app().setMainWindow(nullptr);
            expected = nullptr;
        }
        BoxSeen seen;
        showAndAnswer([](const ErrorDialogView& box) { box.key(Qt::Key_Return); }, seen, expected);
        QVERIFY(seen.answered);
        QVERIFY(seen.ownedAsExpected);
    }

    // The path a user takes: the open-file dialog closes, the read-in fails, and the error
    // dialog belongs to the window.
    void ownerAfterTheOpenFileDialog() {
        BoxSeen seen;
        ErrorDialogAnswer reply([&](const ErrorDialogView& box) {
            seen = look(box, window_.get());
            box.key(Qt::Key_Return);
        });
        QCOMPARE(clickReadIn(window_.get(), dir_.filePath(QStringLiteral("missing.txt"))), 1);
        QCOMPARE(reply.count(), 1);
        QVERIFY(seen.ownedAsExpected);
        QCOMPARE(seen.buttons, kErrorButtons);
        QVERIFY(window_->isVisible());
    }

    // A run as a user makes it, on whatever platform the test runs on (the Wayland test runs
    // this one too): the window at its size for the screen's density, both commands through
    // the mouse and the keys, and the error dialog.
    void wholeRun() {
        const QScreen* screen = window_->screen();
        const double dpi = screen->logicalDotsPerInchX();
        QCOMPARE(window_->size(),
                 QSize(int(std::nearbyint(509 * dpi / 96)), int(std::nearbyint(462 * dpi / 96))));
        qInfo("platform %s, screen %s at %g dpi and device pixel ratio %g; window %dx%d, asked "
              "for (511, 264), reports (%d, %d)",
              qPrintable(QGuiApplication::platformName()), qPrintable(screen->name()), dpi,
              window_->devicePixelRatioF(), window_->width(), window_->height(), window_->x(),
              window_->y());

        const QString file = writeFile(QStringLiteral("names.txt"), "Zander\nAal\nMakrele\n");
        QCOMPARE(readIn(window_.get(), file), QString());
        const QWidget* daten = part("lb_daten");
        const QWidget* ausgabe = part("lb_ausgabe");
        QCOMPARE(shownLines(daten), (QStringList{QStringLiteral("Zander"), QStringLiteral("Aal"),
                                                 QStringLiteral("Makrele")}));
        // Sort by the keyboard: Enter on the focused button.
        QPushButton* sort = part<QPushButton>("b_sort");
        sort->setFocus();
        QTest::keyClick(sort, Qt::Key_Return);
        QCOMPARE(shownLines(ausgabe), (QStringList{QStringLiteral("Aal"), QStringLiteral("Makrele"),
                                                   QStringLiteral("Zander")}));

        // Read-in by the keyboard, cancelled with Escape: the lists stay.
        {
            FileDialogAnswer cancel([](const FileDialogView& dialog) { dialog.cancel(); });
            QPushButton* einlesen = part<QPushButton>("b_einlesen");
            einlesen->setFocus();
            QTest::keyClick(einlesen, Qt::Key_Space);
            QCOMPARE(cancel.count(), 1);
        }
        QCOMPARE(shownLines(daten).size(), 3);

        // A file that cannot be opened: the error dialog over the window.
        BoxSeen seen;
        ErrorDialogAnswer reply([&](const ErrorDialogView& box) {
#ifndef _WIN32
            QVERIFY(QTest::qWaitForWindowExposed(qtDialog(box)));
#endif
            seen = look(box, window_.get());
            box.key(Qt::Key_Return);
        });
        QCOMPARE(clickReadIn(window_.get(), dir_.filePath(QStringLiteral("gone.txt"))), 1);
        QCOMPARE(reply.count(), 1);
        QCOMPARE(seen.buttons, kErrorButtons);
        QVERIFY(seen.okIsDefault);
        QVERIFY(seen.ownedAsExpected);
        QCOMPARE(shownLines(daten).size(), 3);
        QVERIFY(window_->isVisible());
    }

    // Debian's default desktop, for real: Qt's GNOME theme on X11.
    void onX11AsGnome() {
#ifdef _WIN32
        VANTREL_SKIP(
            "X11 and GNOME are Linux's; on Windows the system's task dialog orders the buttons");
#else
        if (onWayland()) {
            VANTREL_SKIP("runs on X11 of its own; nothing to add under Wayland");
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(),
                 "xprop is missing: tools/deps.sh installs it");
        QProcess server;
        const QString display = startXvfb(server);
        QVERIFY2(!display.isEmpty(), qPrintable(noXvfbMessage(server)));

        ChildSetup setup = x11ChildSetup(display);
        setup.environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        const ChildResult child = runChild({QStringLiteral("x11")}, setup);
        server.terminate();
        server.waitForFinished();
        QVERIFY2(child.exitCode == 0, child.report().constData());

        QMap<QString, QString> shown;
        for (const QByteArray& line : child.out.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0) {
                shown.insert(QString::fromUtf8(line.left(space)),
                             QString::fromUtf8(line.mid(space + 1)));
            }
        }
        // The theme is GNOME's indeed, whose order would put Abort first.
        QCOMPARE(shown.value(QStringLiteral("layout")).toInt(), int(QDialogButtonBox::GnomeLayout));
        QVERIFY2(shown.value(kOk).toInt() < shown.value(kAbort).toInt(), child.out.constData());
        QCOMPARE(shown.value(QStringLiteral("owner")), QStringLiteral("main"));
        QCOMPARE(shown.value(QStringLiteral("transient-for")), QStringLiteral("main"));
#endif
    }

    // Qt's file dialog would keep its history, last folder and view in QtProject.conf in the
    // user's configuration folder, and read them in the next run. The program keeps nothing:
    // a run leaves the home folder as it found it, and reads nothing that is there.
    void keepsNothingBetweenRuns_data() {
        QTest::addColumn<bool>("earlierSettings");
        QTest::newRow("empty home folder") << false;
#ifndef _WIN32
        QTest::newRow("Qt's dialog settings from elsewhere") << true;
#endif
    }
    void keepsNothingBetweenRuns() {
#ifdef _WIN32
        // Qt's settings live in the registry there; the program shows the shell's dialog, so
        // nothing of Qt's is written. (The shell keeps its own list of recent folders, as for
        // every program.)
        // Another program of the prefix (a test of Qt's own dialog) may have left the key.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QtProject");
        const QString file = writeFile(QStringLiteral("names.txt"), "b\na\n");
        QCOMPARE(readIn(window_.get(), file), QString());
        QCOMPARE(clickReadIn(window_.get(), [](const FileDialogView& d) { d.cancel(); }), 1);
        QVERIFY(!readIn(window_.get(), path(QStringLiteral("missing.txt"))).isEmpty());
        HKEY key = nullptr;
        const LSTATUS found =
            RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QtProject", 0, KEY_READ, &key);
        if (found == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
        QVERIFY2(found != ERROR_SUCCESS, "HKEY_CURRENT_USER\\Software\\QtProject was written");
#else
        QFETCH(bool, earlierSettings);
        QTemporaryDir home;
        QTemporaryDir work;
        const QString config = home.filePath(QStringLiteral("config"));
        if (earlierSettings) {
            const QString seeded = home.filePath(QStringLiteral("seeded"));
            QVERIFY(QDir().mkpath(seeded));
            QVERIFY(QDir().mkpath(config));
            QFile conf(config + QStringLiteral("/QtProject.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            const QByteArray url = QUrl::fromLocalFile(seeded).toEncoded();
            conf.write("[FileDialog]\nhistory=" + url + "\nlastVisited=" + url +
                       "\nviewMode=List\n");
            conf.close();
        }
        const QStringList before = snapshot(home.path());

        QFile file(work.filePath(QStringLiteral("names.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("b\na\n");
        file.close();
        ChildSetup setup;
        setup.environment.insert(QStringLiteral("HOME"), home.path());
        setup.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            setup.environment.remove(QString::fromLatin1(name));
        }
        setup.workingDirectory = work.path();
        const ChildResult child = runChild({QStringLiteral("keep-nothing"), file.fileName(),
                                            work.filePath(QStringLiteral("missing.txt"))},
                                           setup);
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QVERIFY2(child.out.contains("lines 2\n"), child.out.constData());
        // The first dialog opens where the program was started, in the detail view and with no
        // history, whatever Qt's settings say.
        QVERIFY2(child.out.contains("first-view detail\n"), child.out.constData());
        QVERIFY2(!child.out.contains("seeded"), child.out.constData());
        QVERIFY2(child.out.contains("first-folder " +
                                    QFileInfo(work.path()).canonicalFilePath().toUtf8() + '\n'),
                 child.out.constData());
        QCOMPARE(snapshot(home.path()), before);
#endif
    }
};

#ifdef _WIN32
VANTREL_TEST_MAIN(ErrorBoxTest)
#else
VANTREL_TEST_MAIN(ErrorBoxTest, {"x11", 0, x11Child}, {"keep-nothing", 2, keepNothingChild})
#endif

#include "error_box_test.moc"
