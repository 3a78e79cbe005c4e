// The error dialog's text: the full-stop rule and the two lines about the buttons; its caption.
#include "app/error_text.h"
#include "app_test_support.h"

#include <QTest>

#include <cerrno>
#include <cstring>

using vantrel::testing::kErrorButtonsText;

class ErrorTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Column names and types must match the QFETCH lines in compose(). "shown" leaves out the
    // button lines, which compose() appends.
    void compose_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("full stop kept") << QByteArray("Disk full.") << QByteArray("Disk full.");
        QTest::newRow("full stop added") << QByteArray("Disk full") << QByteArray("Disk full.");
        QTest::newRow("other mark gets one too") << QByteArray("Stop!") << QByteArray("Stop!.");
        QTest::newRow("ellipsis kept") << QByteArray("Wait...") << QByteArray("Wait...");
        // There is no last character to look at here, and no lone full stop may appear: the result
        // is the button lines alone.
        QTest::newRow("empty stays empty") << QByteArray() << QByteArray();
        QTest::newRow("just a full stop") << QByteArray(".") << QByteArray(".");
        // The blank, not the stop before it, is the last character, so three bytes become four.
        QTest::newRow("trailing blank is not a stop") << QByteArray("a. ") << QByteArray("a. .");
        QTest::newRow("ends in a multi-byte character")
            << QByteArray("Datei \"Bär\" fehlt: nicht gefunden \xc3\xbc")
            << QByteArray("Datei \"Bär\" fehlt: nicht gefunden \xc3\xbc.");
        // An open error as the read-in raises it, with the C library's reason and with Windows',
        // which ends in a full stop already.
        QTest::newRow("open error, C library's reason")
            << QByteArray("Unable to open file \"/tmp/x\": No such file or directory")
            << QByteArray("Unable to open file \"/tmp/x\": No such file or directory.");
        QTest::newRow("open error, Windows' reason")
            << QByteArray(
                   "Unable to open file \"C:\\x\": The system cannot find the file specified.")
            << QByteArray(
                   "Unable to open file \"C:\\x\": The system cannot find the file specified.");
    }
    void compose() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        // Nothing is put between the two parts, so kErrorButtonsText has to bring its own line
        // break.
        QCOMPARE(QByteArray::fromStdString(vantrel::composeErrorText(message.toStdString())),
                 shown + kErrorButtonsText.toUtf8());
    }

    // The caption: the executable's file name without folder and extension.
    void caption_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("caption");
        QTest::newRow("installed") << QByteArray("/usr/bin/vantrel") << QByteArray("vantrel");
        // Only the last dot starts the extension; cutting at the first would give "vantrel".
        QTest::newRow("Windows name with dots")
            << QByteArray("C:/Programme/vantrel.v2.exe") << QByteArray("vantrel.v2");
        QTest::newRow("demo.exe") << QByteArray("C:/demo.exe") << QByteArray("demo");
        // The folder has to go first: cutting the whole path at its last dot would leave
        // "vantrel-1".
        QTest::newRow("dot in a folder only")
            << QByteArray("/opt/vantrel-1.0/bin/vantrel") << QByteArray("vantrel");
        // Cutting at this dot, the first character of the name, would leave an empty caption.
        QTest::newRow("leading dot is no extension")
            << QByteArray("/home/u/.vantrel") << QByteArray(".vantrel");
        QTest::newRow("no folder") << QByteArray("vantrel.exe") << QByteArray("vantrel");
        // The escape \xa4 ends at "r" because that is no hex digit; a letter from a to f would be
        // read into it.
        QTest::newRow("UTF-8 name") << QByteArray("/x/B\xc3\xa4r.exe") << QByteArray("B\xc3\xa4r");
    }
    void caption() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, caption);
        QCOMPARE(QByteArray::fromStdString(vantrel::captionFromExecutable(path.toStdString())),
                 caption);
    }

    // The reasons that the window tests expect in messages are the system's own words, as the
    // error dialog ends them: each must be there, or a dialog without a reason would pass. (The
    // size limit's reason has the program's own words where Windows has none, as under Wine 8.)
    void expectedReasonsAreTheSystemsOwn_data() {
        using namespace vantrel::testing;
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("systems");
#ifdef _WIN32
        QTest::newRow("no such file") << kNoSuchFile << systemText(ERROR_FILE_NOT_FOUND);
        QTest::newRow("folder") << kIsAFolder << systemText(ERROR_ACCESS_DENIED);
        QTest::newRow("open for writing")
            << shownSystemText(ERROR_SHARING_VIOLATION) << systemText(ERROR_SHARING_VIOLATION);
#else
        const auto c = [](int error) {
            return QString::fromUtf8(std::strerror(error)) + u'.';
        };
        QTest::newRow("no such file") << kNoSuchFile << c(ENOENT);
        QTest::newRow("folder") << kIsAFolder << c(EISDIR);
        QTest::newRow("too large") << kTooLarge << c(EFBIG);
        QTest::newRow("symbolic link loop") << kSymlinkLoop << c(ELOOP);
        QTest::newRow("no permission") << kNoPermission << c(EACCES);
#endif
    }
    void expectedReasonsAreTheSystemsOwn() {
        QFETCH(QString, expected);
        QFETCH(QString, systems);
        QVERIFY2(!systems.isEmpty() && systems != QStringLiteral("."),
                 "the system has no text for this error");
        QCOMPARE(expected, systems);
    }
};

// No application object is created, so a test added here cannot use widgets.
QTEST_APPLESS_MAIN(ErrorTextTest)
#include "error_text_test.moc"
