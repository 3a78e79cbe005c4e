// The window on light, dark and high-contrast palettes, measured from its rendered pixels: the
// label and a greyed row of the left list keep WCAG's 4.5:1 against their background, the label
// is black wherever black can be read, and greyed rows differ from the others by their shape
// too. Qt's own palettes are set on the application while the window is up; on Linux the GTK 3
// theme (Adwaita, light and dark) is tried as GNOME users have it, in a child on an Xvfb of its
// own.
#include "app/application.h"
#include "app/line_list_view.h"
#include "app/readable_colours.h"
#include "app_test_support.h"
#include "u_vantrel.h"
#include "window_test_base.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QMap>
#include <QMimeData>
#include <QOperatingSystemVersion>
#include <QPalette>
#include <QProcess>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QUrl>

#ifdef _WIN32
// clang-format off
#include <windows.h>
// clang-format on
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

using vantrel::Application;
using vantrel::contrastRatio;
using vantrel::LineListView;
using vantrel::Tf_vantrel;
using namespace vantrel::testing;

namespace {

// Twelve equal lines: the last two are greyed, and drawn in the same text as the first.
const QByteArray kTwelveLines = QByteArray("Illinois HIll\n").repeated(12);

// What an area of a rendered image shows: its background (the colour most of it has) and the
// pixel that stands out most from it, the full colour of the text's strokes.
struct Seen {
    QColor background;
    QColor text;
    [[nodiscard]] double ratio() const { return contrastRatio(background, text); }
};

Seen seenIn(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    Seen seen;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            seen.background = QColor::fromRgb(it.key());
        }
    }
    seen.text = seen.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor colour = QColor::fromRgb(it.key());
        if (contrastRatio(colour, seen.background) > seen.ratio()) {
            seen.text = colour;
        }
    }
    return seen;
}

// The pixels of an area that are clearly text: the shape of what is written there, relative to
// the area's top left.
QSet<QPoint> shapeIn(const QImage& image, const QRect& area, const QColor& background) {
    QSet<QPoint> shape;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (contrastRatio(QColor::fromRgb(image.pixel(x, y)), background) >= 2.0) {
                shape.insert(QPoint(x, y) - inside.topLeft());
            }
        }
    }
    return shape;
}

// What the window shows of the label, of the last sorted row and of the first greyed row.
struct WindowSeen {
    QColor window; // the window's own background
    Seen label;
    Seen row;
    Seen greyed;
    bool greyedShapeDiffers = false;
};

WindowSeen look(Tf_vantrel& window) {
    auto* label = part<QLabel>(&window, u"Label1");
    auto* daten = part<LineListView>(&window, u"lb_daten");
    // The tenth row, the last sorted one, and the eleventh, the first greyed, in sight.
    daten->verticalScrollBar()->setValue(std::max(0, 11 - daten->rowsPerPage()));
    const QImage image = window.grab().toImage();
    const auto rowArea = [&](int row) {
        const QRect rect = daten->rowRect(row);
        return QRect(daten->viewport()->mapTo(&window, rect.topLeft()), rect.size());
    };
    WindowSeen seen;
    seen.window = QColor::fromRgb(image.pixel(2, 2));
    seen.label = seenIn(image, label->geometry());
    seen.row = seenIn(image, rowArea(9));
    seen.greyed = seenIn(image, rowArea(10));
    seen.greyedShapeDiffers = shapeIn(image, rowArea(9), seen.row.background) !=
                              shapeIn(image, rowArea(10), seen.greyed.background);
    return seen;
}

QString hex(const QColor& colour) {
    return colour.name();
}

// Reads in `path` by dropping it on the window, as the open-file dialog is not needed here;
// gives whether the left list then shows `rows` rows.
bool dropAndWait(Tf_vantrel& window, const QString& path, int rows) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at = window.rect().center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    auto* daten = part<LineListView>(&window, u"lb_daten");
    return QTest::qWaitFor([&] { return daten->rowCount() == rows; }, 10'000);
}

// Palettes that desktops give, with the roles the window uses.
QPalette makePalette(QColor window, QColor windowText, QColor base, QColor text, QColor grey) {
    QPalette palette(windowText, window, window.lighter(), window.darker(), window.darker(120),
                     text, text, base, window);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    return palette;
}

QPalette lightPalette() {
    // Fusion's light palette, whose grey for disabled text is #bebebe.
    return makePalette(QColor(0xef, 0xef, 0xef), Qt::black, Qt::white, Qt::black,
                       QColor(0xbe, 0xbe, 0xbe));
}

QPalette darkPalette() {
    return makePalette(QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x2a, 0x2a, 0x2a),
                       QColor(0xee, 0xee, 0xee), QColor(0x6e, 0x6e, 0x6e));
}

// Windows' "High Contrast Black" and "High Contrast White": GrayText is green on black and dark
// red on white.
QPalette highContrastBlack() {
    return makePalette(Qt::black, Qt::white, Qt::black, Qt::white, QColor(0x3f, 0xf2, 0x3f));
}

QPalette highContrastWhite() {
    return makePalette(Qt::white, Qt::black, Qt::white, Qt::black, QColor(0x60, 0x00, 0x00));
}

// Shows the window on the desktop at hand (its theme, its colours), reads in the file `path`
// (twelve lines) and prints what it shows.
int measureChild(int argc, char** argv, const QStringList& arguments) {
    Application app(argc, argv);
    Tf_vantrel window;
    app.setMainWindow(&window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return childFails("window not shown");
    }
    if (!dropAndWait(window, arguments.at(0), 12)) {
        return childFails("the file was not read in");
    }
    QTest::qWait(100);
    const WindowSeen seen = look(window);
    const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
    const QStyle* style = proxy != nullptr ? proxy->baseStyle() : QApplication::style();
    std::printf("style %s\n", qPrintable(style->name().toLower()));
    std::printf("window %s\nlabel %s %s %.2f\ngreyed %s %s %.2f\nshape %d\n",
                qPrintable(hex(seen.window)), qPrintable(hex(seen.label.text)),
                qPrintable(hex(seen.label.background)), seen.label.ratio(),
                qPrintable(hex(seen.greyed.text)), qPrintable(hex(seen.greyed.background)),
                seen.greyed.ratio(), seen.greyedShapeDiffers ? 1 : 0);
    return 0;
}

// What a measuring child printed: each line's first word and the words after it.
QMap<QString, QStringList> measured(const QByteArray& out) {
    QMap<QString, QStringList> shown;
    for (const QByteArray& line : out.split('\n')) {
        const QStringList words = QString::fromUtf8(line).trimmed().split(u' ');
        if (words.size() > 1) {
            shown.insert(words.first(), words.mid(1));
        }
    }
    return shown;
}

// Checks what a measuring child printed: the theme is in force (the window as dark or as light
// as it says), the label and the greyed row are readable, the label is black exactly where the
// window is light, and the greyed row differs by its shape.
void checkMeasured(const ChildResult& child, bool dark) {
    QVERIFY2(child.exitCode == 0, child.report().constData());
    const QMap<QString, QStringList> shown = measured(child.out);
    const double window =
        vantrel::relativeLuminance(QColor(shown.value(QStringLiteral("window")).value(0)));
    QVERIFY2(dark ? window < 0.1 : window > 0.5, child.out.constData());
    const QStringList label = shown.value(QStringLiteral("label"));
    const QStringList greyed = shown.value(QStringLiteral("greyed"));
    QCOMPARE(label.size(), 3);
    QCOMPARE(greyed.size(), 3);
    QVERIFY2(label.at(2).toDouble() >= vantrel::kReadableContrast, child.out.constData());
    QCOMPARE(label.at(0) == QStringLiteral("#000000"), !dark);
    QVERIFY2(greyed.at(2).toDouble() >= vantrel::kReadableContrast, child.out.constData());
    QCOMPARE(shown.value(QStringLiteral("shape")).value(0), QStringLiteral("1"));
}

#ifdef _WIN32

// Sets colours of the system (HKCU\Control Panel\Colors, which Wine reads when a process
// starts), and puts the earlier ones back when it goes.
class SystemColours {
public:
    explicit SystemColours(const QMap<QString, QString>& colours) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Colors", 0, nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
            const std::wstring name = it.key().toStdWString();
            wchar_t old[64] = {};
            DWORD size = sizeof old;
            DWORD type = 0;
            earlier_.insert(it.key(), RegQueryValueExW(key_, name.c_str(), nullptr, &type,
                                                       reinterpret_cast<BYTE*>(old),
                                                       &size) == ERROR_SUCCESS &&
                                              type == REG_SZ
                                          ? std::optional<QString>(QString::fromWCharArray(old))
                                          : std::nullopt);
            set(name, it.value());
        }
    }
    ~SystemColours() {
        for (auto it = earlier_.cbegin(); it != earlier_.cend(); ++it) {
            const std::wstring name = it.key().toStdWString();
            if (it.value()) {
                set(name, *it.value());
            } else {
                RegDeleteValueW(key_, name.c_str());
            }
        }
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    SystemColours(const SystemColours&) = delete;
    SystemColours& operator=(const SystemColours&) = delete;
    [[nodiscard]] bool isSet() const noexcept { return key_ != nullptr; }

private:
    void set(const std::wstring& name, const QString& value) {
        const std::wstring text = value.toStdWString();
        RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    HKEY key_ = nullptr;
    QMap<QString, std::optional<QString>> earlier_;
};

// The user's choice of dark apps (Settings, Personalisation, Colours: "Choose your app mode"),
// which a process reads when it starts, and the earlier choice back when it goes.
class DarkApps {
public:
    DarkApps() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                            nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegQueryValueExW(key_, kName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD) {
            earlier_ = value;
        }
        const DWORD dark = 0;
        RegSetValueExW(key_, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dark),
                       sizeof dark);
    }
    ~DarkApps() {
        if (key_ == nullptr) {
            return;
        }
        if (earlier_) {
            const DWORD value = *earlier_;
            RegSetValueExW(key_, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value);
        } else {
            RegDeleteValueW(key_, kName);
        }
        RegCloseKey(key_);
    }
    DarkApps(const DarkApps&) = delete;
    DarkApps& operator=(const DarkApps&) = delete;
    [[nodiscard]] bool isSet() const noexcept { return key_ != nullptr; }

private:
    static constexpr const wchar_t* kName = L"AppsUseLightTheme";
    HKEY key_ = nullptr;
    std::optional<DWORD> earlier_;
};

#endif

} // namespace

class PaletteTest : public WindowTestBase {
    Q_OBJECT
private:
    QPalette initial_;

private Q_SLOTS:
    void initTestCase() { initial_ = QApplication::palette(); }
    void cleanup() {
        QApplication::setPalette(initial_);
        WindowTestBase::cleanup();
    }

    // The measure itself, against WCAG's own figures.
    void contrastRatioAsWcag_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("#bebebe on white") << QColor(0xbe, 0xbe, 0xbe) << QColor(Qt::white) << 1.86;
        QTest::newRow("black on #353535") << QColor(Qt::black) << QColor(0x35, 0x35, 0x35) << 1.72;
        QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
    }
    void contrastRatioAsWcag() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(contrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(contrastRatio(a, b))));
        QCOMPARE(contrastRatio(b, a), contrastRatio(a, b));
    }

    // The palette is set while the window is up, after another of the opposite kind, as when the
    // desktop's theme changes while the program runs.
    void readableOnEveryPalette_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QPalette>("before");
        QTest::addColumn<bool>("blackLabel");
        QTest::newRow("light") << lightPalette() << darkPalette() << true;
        QTest::newRow("dark") << darkPalette() << lightPalette() << false;
        QTest::newRow("high contrast black") << highContrastBlack() << lightPalette() << false;
        QTest::newRow("high contrast white") << highContrastWhite() << darkPalette() << true;
    }
    void readableOnEveryPalette() {
        QFETCH(QPalette, palette);
        QFETCH(QPalette, before);
        QFETCH(bool, blackLabel);
        QVERIFY(dropAndWait(*window_, writeFile(QStringLiteral("twelve.txt"), kTwelveLines), 12));
        QApplication::setPalette(before);
        QCoreApplication::processEvents();
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();

        const WindowSeen seen = look(*window_);
        qInfo("%s: label %s on %s %.2f:1, greyed row %s on %s %.2f:1 (its own grey %s %.2f:1)",
              QTest::currentDataTag(), qPrintable(hex(seen.label.text)),
              qPrintable(hex(seen.label.background)), seen.label.ratio(),
              qPrintable(hex(seen.greyed.text)), qPrintable(hex(seen.greyed.background)),
              seen.greyed.ratio(),
              qPrintable(hex(palette.color(QPalette::Disabled, QPalette::Text))),
              contrastRatio(palette.color(QPalette::Disabled, QPalette::Text),
                            palette.color(QPalette::Base)));
        // The window and the list show the palette's backgrounds.
        QCOMPARE(seen.label.background, palette.color(QPalette::Window));
        QCOMPARE(seen.greyed.background, palette.color(QPalette::Base));
        QVERIFY2(seen.label.ratio() >= vantrel::kReadableContrast,
                 qPrintable(hex(seen.label.text)));
        QCOMPARE(seen.label.text == QColor(Qt::black), blackLabel);
        QVERIFY2(seen.greyed.ratio() >= vantrel::kReadableContrast,
                 qPrintable(hex(seen.greyed.text)));
        // Still greyed: not drawn like the rows that are sorted, in colour nor in shape.
        QVERIFY(seen.greyed.text != seen.row.text);
        QVERIFY(seen.greyedShapeDiffers);
        // And still explained.
        const QModelIndex eleventh = part<LineListView>("lb_daten")->model()->index(10, 0);
        QVERIFY(!eleventh.data(Qt::ToolTipRole).toString().isEmpty());
    }

    // GNOME's theme, Adwaita, light and dark, through Qt's GTK 3 platform theme on X11.
    void readableUnderGtk3_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("Adwaita") << QStringLiteral("Adwaita") << false;
        QTest::newRow("Adwaita:dark") << QStringLiteral("Adwaita:dark") << true;
    }
    void readableUnderGtk3() {
#ifdef _WIN32
        VANTREL_SKIP("GTK is Linux's");
#else
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        if (onWayland()) {
            VANTREL_SKIP("runs on X11 of its own; nothing to add under Wayland");
        }
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                               QStringLiteral("/platformthemes/libqgtk3.so");
        if (!QFileInfo::exists(plugin)) {
            VANTREL_SKIP("Qt's GTK 3 platform theme is not installed (qt6-gtk-platformtheme)");
        }
        QProcess server;
        const QString display = startXvfb(server);
        QVERIFY2(!display.isEmpty(), qPrintable(noXvfbMessage(server)));

        ChildSetup setup = x11ChildSetup(display);
        setup.environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        setup.environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
        setup.environment.insert(QStringLiteral("GTK_THEME"), theme);
        // GTK would look for the accessibility bus, which this display has not.
        setup.environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        const ChildResult child = runChild(
            {QStringLiteral("measure"), writeFile(QStringLiteral("twelve.txt"), kTwelveLines)},
            setup);
        server.terminate();
        server.waitForFinished();
        qInfo("%s: %s", qPrintable(theme), child.out.simplified().constData());
        checkMeasured(child, dark);
#endif
    }

    // Windows' own colours, dark and high contrast, as the system gives them to a new process
    // (under Wine from the prefix's registry).
    void readableOnSystemColours_data() {
        QTest::addColumn<QStringList>("colours"); // name, red green blue, name, ...
        QTest::addColumn<bool>("dark");
        const QStringList dark = {QStringLiteral("ButtonFace"),    QStringLiteral("45 45 45"),
                                  QStringLiteral("Window"),        QStringLiteral("32 32 32"),
                                  QStringLiteral("WindowText"),    QStringLiteral("240 240 240"),
                                  QStringLiteral("ButtonText"),    QStringLiteral("240 240 240"),
                                  QStringLiteral("GrayText"),      QStringLiteral("100 100 100"),
                                  QStringLiteral("Highlight"),     QStringLiteral("0 120 215"),
                                  QStringLiteral("HighlightText"), QStringLiteral("255 255 255")};
        const QStringList highContrast = {
            QStringLiteral("ButtonFace"),    QStringLiteral("0 0 0"),
            QStringLiteral("Window"),        QStringLiteral("0 0 0"),
            QStringLiteral("WindowText"),    QStringLiteral("255 255 255"),
            QStringLiteral("ButtonText"),    QStringLiteral("255 255 255"),
            QStringLiteral("GrayText"),      QStringLiteral("63 242 63"),
            QStringLiteral("Highlight"),     QStringLiteral("26 235 255"),
            QStringLiteral("HighlightText"), QStringLiteral("0 0 0")};
        QTest::newRow("dark") << dark << true;
        QTest::newRow("high contrast black") << highContrast << true;
    }
    void readableOnSystemColours() {
#ifndef _WIN32
        VANTREL_SKIP("Windows' system colours; on Linux the GTK theme stands for the desktop's");
#else
        QFETCH(QStringList, colours);
        QFETCH(bool, dark);
        QMap<QString, QString> values;
        for (qsizetype i = 0; i + 1 < colours.size(); i += 2) {
            values.insert(colours.at(i), colours.at(i + 1));
        }
        const QString file = writeFile(QStringLiteral("twelve.txt"), kTwelveLines);
        ChildResult child;
        {
            const SystemColours system(values);
            QVERIFY(system.isSet());
            child = runChild({QStringLiteral("measure"), file});
        }
        qInfo("%s: %s", QTest::currentDataTag(), child.out.simplified().constData());
        checkMeasured(child, dark);
#endif
    }

    // Dark apps chosen in Windows' settings: Qt's Windows 11 style, which Qt picks on Windows 11,
    // follows with a dark palette; the Vista style, its choice on earlier Windows, has no dark
    // look and stays light. Both are tried whatever the Windows at hand, and so is the style the
    // system picks by itself.
    void readableWithDarkApps_data() {
        QTest::addColumn<QString>("style"); // empty: the system's choice
        QTest::addColumn<QString>("expectedStyle");
        QTest::addColumn<bool>("dark");
        const bool windows11 =
            QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows11;
        QTest::newRow("system's style")
            << QString()
            << (windows11 ? QStringLiteral("windows11") : QStringLiteral("windowsvista"))
            << windows11;
        QTest::newRow("windows11")
            << QStringLiteral("windows11") << QStringLiteral("windows11") << true;
        QTest::newRow("windowsvista")
            << QStringLiteral("windowsvista") << QStringLiteral("windowsvista") << false;
    }
    void readableWithDarkApps() {
#ifndef _WIN32
        VANTREL_SKIP("Windows' choice of dark apps; on Linux the GTK theme stands for it");
#else
        QFETCH(QString, style);
        QFETCH(QString, expectedStyle);
        QFETCH(bool, dark);
        const QString file = writeFile(QStringLiteral("twelve.txt"), kTwelveLines);
        ChildSetup setup;
        setup.environment.remove(QStringLiteral("QT_STYLE_OVERRIDE"));
        if (!style.isEmpty()) {
            setup.environment.insert(QStringLiteral("QT_STYLE_OVERRIDE"), style);
        }
        ChildResult child;
        {
            const DarkApps darkApps;
            QVERIFY(darkApps.isSet());
            child = runChild({QStringLiteral("measure"), file}, setup);
        }
        qInfo("%s: %s", QTest::currentDataTag(), child.out.simplified().constData());
        QCOMPARE(measured(child.out).value(QStringLiteral("style")).value(0), expectedStyle);
        checkMeasured(child, dark);
#endif
    }
};

VANTREL_TEST_MAIN(PaletteTest, {"measure", 1, measureChild})

#include "palette_test.moc"
