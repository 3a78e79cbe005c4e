// Windows: the system's own dialogs as a person meets them, found and answered through the
// Win32 API (under Wine on Linux): the task dialog that shows an error, the shell's open-file
// dialog of "Daten einlesen", and the window at the system's density, as the screen shows it.
#include "app_test_support.h"
#include "win32_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// clang-format off
#include <windows.h>
// clang-format on

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// The error dialog's caption: this program's file name without folder and extension.
const QString kCaption = QStringLiteral("system_dialogs_test");
const QString kOpenTitle = QStringLiteral("Open existing file");

using Act = std::function<void(HWND)>;

// What a test saw of a task dialog.
struct SeenDialog {
    QString caption;
    QStringList buttons;
    QString defaultButton;
    QStringList texts;
    HWND owner = nullptr;
};

SeenDialog look(HWND dialog) {
    return {win32::textOf(dialog), win32::buttonTexts(dialog), win32::defaultButtonText(dialog),
            win32::staticTexts(dialog), win32::ownerOf(dialog)};
}

HWND hwndOf(QWidget* widget) {
    return reinterpret_cast<HWND>(widget->winId());
}

// The client area of a window on the screen, as the system has it.
QRect clientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return {origin.x, origin.y, client.right, client.bottom};
}

// The shell dialog's file name field: the edit control that takes a typed name.
HWND nameField(HWND dialog) {
    for (HWND edit : win32::controls(dialog, QStringLiteral("Edit"))) {
        if ((GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0) {
            return edit;
        }
    }
    return nullptr;
}

// Types `path` into the open-file dialog and presses its Open button.
void typeAndOpen(HWND dialog, const QString& path) {
    HWND field = nameField(dialog);
    if (field == nullptr) {
        qWarning("the open-file dialog has no name field");
        return;
    }
    win32::setText(field, path);
    win32::click(GetDlgItem(dialog, IDOK));
}

// The density the system reports to programs started after this call (Wine reads it when a
// process starts); 0 removes the setting.
void setSystemDpi(DWORD dpi) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE,
                    nullptr, &key, nullptr);
    if (dpi == 0) {
        RegDeleteValueW(key, L"LogPixels");
    } else {
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                       sizeof dpi);
    }
    RegCloseKey(key);
}

// Child: the window at the system's density, its client area and its parts as the system
// places them, one "name x y width height" line each.
int childGeometry(int argc, char** argv, const QStringList&) {
    Application app(argc, argv);
    Tf_vantrel window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return childFails("the window was not shown");
    }
    const auto line = [](const QString& name, const QRect& r) {
        std::printf("%s %d %d %d %d\n", name.toUtf8().constData(), r.x(), r.y(), r.width(),
                    r.height());
    };
    line(QStringLiteral("window"), clientOnScreen(hwndOf(&window)));
    for (const char* name :
         {"Label1", "BitBtn1", "b_einlesen", "lb_daten", "b_sort", "lb_ausgabe"}) {
        auto* child = part(&window, QLatin1String(name));
        // Relative to the client area, as the window description gives it.
        const QRect onScreen = clientOnScreen(hwndOf(&window));
        const QRect r(child->mapToGlobal(QPoint(0, 0)) - onScreen.topLeft(), child->size());
        line(QLatin1String(name), r);
    }
    line(QStringLiteral("Label1.pixelSize"),
         QRect(0, 0, part(&window, u"Label1")->font().pixelSize(), 0));
    std::fflush(stdout);
    return 0;
}

} // namespace

class SystemDialogsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Tf_vantrel> window_;
    QTemporaryDir dir_;

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write the test file");
        }
        return path;
    }
    void clickReadIn() {
        QTest::mouseClick(part<QPushButton>(window_.get(), u"b_einlesen"), Qt::LeftButton);
    }

private Q_SLOTS:
    void init() {
        window_ = freshWindow();
        Application::instance()->setMainWindow(window_.get());
    }
    void cleanup() {
        Application::instance()->setMainWindow(nullptr);
        window_.reset();
    }

    void errorDialog_data() {
        QTest::addColumn<Act>("act");
        QTest::addColumn<ErrorAnswer>("expected");
        const auto press = [](const char* text) {
            return Act(
                [text](HWND d) { win32::click(win32::buttonWithText(d, QLatin1String(text))); });
        };
        const auto key = [](WPARAM k) {
            return Act([k](HWND d) { win32::key(d, k); });
        };
        QTest::newRow("click OK") << press("&OK") << ErrorAnswer::Ok;
        QTest::newRow("Return: OK is the default") << key(VK_RETURN) << ErrorAnswer::Ok;
        QTest::newRow("click Abort") << press("Abort") << ErrorAnswer::Abort;
        QTest::newRow("Escape gives cancel") << key(VK_ESCAPE) << ErrorAnswer::Cancel;
        QTest::newRow("close box gives cancel") << Act(win32::closeBox) << ErrorAnswer::Cancel;
    }
    // The task dialog: caption, text, buttons in screen order, the default, the owner, and what
    // each way of answering gives.
    void errorDialog() {
        QFETCH(Act, act);
        QFETCH(ErrorAnswer, expected);
        SeenDialog seen;
        win32::Answer answer(kCaption, [&](HWND dialog) {
            seen = look(dialog);
            act(dialog);
        });
        const std::string message = "Unable to open file \"C:\\nowhere\\x.txt\": File not found";
        const ErrorAnswer got = Application::instance()->showError(message);
        QCOMPARE(answer.count(), 1);
        QCOMPARE(got, expected);
        QCOMPARE(seen.caption, kCaption);
        QCOMPARE(seen.buttons, kErrorButtons);
        QCOMPARE(seen.defaultButton, kOk);
        QVERIFY2(seen.texts.contains(errorDialogText(qStringFromUtf8(message))),
                 qPrintable(seen.texts.join(u'|')));
        QCOMPARE(seen.owner, hwndOf(window_.get()));
    }

    // With another window of the program active, the dialog belongs to that one.
    void errorDialogOwnedByTheActiveWindow() {
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        HWND owner = nullptr;
        win32::Answer answer(kCaption, [&](HWND dialog) {
            owner = win32::ownerOf(dialog);
            win32::key(dialog, VK_RETURN);
        });
        QCOMPARE(Application::instance()->showError("x"), ErrorAnswer::Ok);
        QCOMPARE(owner, hwndOf(&other));
    }

    // "Daten einlesen" through the shell's dialog: its title and file type, a file chosen by
    // its typed name, a missing file's name coming back as the choice (and failing to open with
    // the system's words), the next dialog opening in the folder of the last chosen file, and a
    // cancel that keeps the list.
    void readInThroughTheShellDialog() {
        const QString names = writeFile(QStringLiteral("eins/names.txt"), "b\r\na\r\n");
        QString title;
        QStringList types;
        {
            win32::Answer answer(kOpenTitle, [&](HWND dialog) {
                title = win32::textOf(dialog);
                for (HWND combo : win32::controls(dialog, QStringLiteral("ComboBox"))) {
                    types << win32::textOf(combo);
                }
                typeAndOpen(dialog, QDir::toNativeSeparators(names));
            });
            clickReadIn();
            QCOMPARE(answer.count(), 1);
        }
        QCOMPARE(title, kOpenTitle);
        QVERIFY2(types.contains(QStringLiteral("All files (*.*)")), qPrintable(types.join(u'|')));
        QCOMPARE(shownLines(window_.get(), u"lb_daten"), (QStringList{"b", "a"}));
        QCOMPARE(Zeilenzahl, 2);

        // A bare name is taken in the dialog's folder, which is that of the last chosen file.
        writeFile(QStringLiteral("eins/other.txt"), "c\r\n");
        {
            win32::Answer answer(
                kOpenTitle, [&](HWND dialog) { typeAndOpen(dialog, QStringLiteral("other.txt")); });
            clickReadIn();
            QCOMPARE(answer.count(), 1);
        }
        QCOMPARE(shownLines(window_.get(), u"lb_daten"), QStringList{"c"});

        // A missing file is a choice; opening it fails with the system's text, the name in
        // Windows' own spelling.
        const QString missing =
            QDir::toNativeSeparators(dir_.filePath(QStringLiteral("eins/fehlt.txt")));
        QStringList errorTexts;
        {
            win32::Answer open(kOpenTitle, [&](HWND dialog) { typeAndOpen(dialog, missing); });
            win32::Answer error(kCaption, [&](HWND dialog) {
                errorTexts = win32::staticTexts(dialog);
                win32::key(dialog, VK_RETURN);
            });
            clickReadIn();
            QCOMPARE(open.count(), 1);
            QCOMPARE(error.count(), 1);
        }
        QVERIFY2(errorTexts.join(u'|').contains(QStringLiteral("Unable to open file \"") + missing +
                                                QStringLiteral("\": ")),
                 qPrintable(errorTexts.join(u'|')));
        QCOMPARE(shownLines(window_.get(), u"lb_daten"), QStringList{"c"});

        // Cancelled: the list stays, and the table takes its lines again.
        Zeilenzahl = 0;
        {
            win32::Answer answer(kOpenTitle, [&](HWND dialog) { win32::key(dialog, VK_ESCAPE); });
            clickReadIn();
            QCOMPARE(answer.count(), 1);
        }
        QCOMPARE(shownLines(window_.get(), u"lb_daten"), QStringList{"c"});
        QCOMPARE(Zeilenzahl, 1);
    }

    // The window at the system's density, read off the screen: Wine's LogPixels setting stands
    // for the density of the display settings. Runs alone (CTest RUN_SERIAL), as the setting is
    // the prefix's.
    void density_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("96 dpi") << 96
                                << QStringList{
                                       "window 511 264 509 462",     "Label1 35 22 256 106",
                                       "BitBtn1 358 408 135 36",     "b_einlesen 42 142 117 43",
                                       "lb_daten 42 201 184 159",    "b_sort 244 142 121 43",
                                       "lb_ausgabe 244 199 178 160", "Label1.pixelSize 0 0 24 0"};
        QTest::newRow("120 dpi") << 120
                                 << QStringList{
                                        "window 511 264 636 578",     "Label1 44 28 320 132",
                                        "BitBtn1 448 510 169 45",     "b_einlesen 52 178 146 54",
                                        "lb_daten 52 251 230 199",    "b_sort 305 178 151 54",
                                        "lb_ausgabe 305 249 222 200", "Label1.pixelSize 0 0 30 0"};
        QTest::newRow("144 dpi") << 144
                                 << QStringList{
                                        "window 511 264 764 693",     "Label1 52 33 384 159",
                                        "BitBtn1 537 612 202 54",     "b_einlesen 63 213 176 64",
                                        "lb_daten 63 302 276 238",    "b_sort 366 213 182 64",
                                        "lb_ausgabe 366 298 267 240", "Label1.pixelSize 0 0 36 0"};
    }
    void density() {
        QFETCH(int, dpi);
        QFETCH(QStringList, expected);
        setSystemDpi(static_cast<DWORD>(dpi));
        const ChildResult child = runChild({QStringLiteral("geometry")});
        setSystemDpi(0);
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(QString::fromUtf8(child.out).trimmed().split(u'\n'), expected);
    }
};

VANTREL_TEST_MAIN(SystemDialogsTest, ChildScenario{"geometry", 0, childGeometry})

#include "system_dialogs_test.moc"
