// Qt's own texts in the user's language: the open-file dialog of a program started under a
// German locale speaks German, one started under a language that Qt has no translation for
// speaks English and says nothing about it, and the program's own texts stay as they are.
#include "app/application.h"
#include "app/open_dialog.h"
#include "app_test_support.h"
#include "dialogs.h"
#include "find_part.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QTest>

#include <cstdio>

namespace {

using vantrel::testing::Answer;
using vantrel::testing::part;

// ---- The child side ----

// Opens the read-in's file dialog and prints, a line each, its title, its three labels and its
// buttons' texts as the dialog shows them.
int printDialogTexts(int argc, char** argv, const QStringList&) {
    vantrel::Application app(argc, argv);
    vantrel::OpenDialog open;
    QStringList texts;
    const Answer<QFileDialog> answer([&texts](QFileDialog* dialog) {
        texts << dialog->windowTitle();
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            texts << part<QLabel>(dialog, name)->text();
        }
        for (const QAbstractButton* button :
             part<QDialogButtonBox>(dialog, "buttonBox")->buttons()) {
            texts << button->text();
        }
        dialog->reject();
    });
    (void)open.Execute(nullptr);
    std::fputs(texts.join(QLatin1Char('\n')).toUtf8().constData(), stdout);
    return answer.count() == 1 ? 0 : vantrel::testing::childFails("no file dialog");
}

} // namespace

class TranslationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dialogSpeaksTheUsersLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("texts");
        // The title is the program's own words in every language.
        QTest::newRow("German") << QStringLiteral("de_DE.UTF-8")
                                << QStringList{QStringLiteral("Open existing file"),
                                               QStringLiteral("Suchen in:"),
                                               QStringLiteral("Datei&name:"),
                                               QStringLiteral("Dateien des Typs:"),
                                               QStringLiteral("&Öffnen"),
                                               QStringLiteral("Abbrechen")};
        const QStringList english{QStringLiteral("Open existing file"),
                                  QStringLiteral("Look in:"),
                                  QStringLiteral("File &name:"),
                                  QStringLiteral("Files of type:"),
                                  QStringLiteral("&Open"),
                                  QStringLiteral("Cancel")};
        // Qt has no Icelandic translation.
        QTest::newRow("no translation") << QStringLiteral("is_IS.UTF-8") << english;
        QTest::newRow("C") << QStringLiteral("C.UTF-8") << english;
    }
    void dialogSpeaksTheUsersLanguage() {
#ifdef _WIN32
        VANTREL_SKIP("Windows shows the system's open-file dialog, in the user's language");
#else
        QFETCH(QString, lang);
        QFETCH(QStringList, texts);
        vantrel::testing::ChildSetup setup;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
            setup.environment.remove(QString::fromLatin1(name));
        }
        setup.environment.insert(QStringLiteral("LANG"), lang);
        const vantrel::testing::ChildResult child =
            vantrel::testing::runChild({QStringLiteral("texts")}, setup);
        QVERIFY2(child.exitCode == 0, child.report().constData());
        QCOMPARE(QString::fromUtf8(child.out).split(QLatin1Char('\n')), texts);
        // Falling back to English is silent.
        QVERIFY2(!child.err.contains("ranslat"), child.err.constData());
#endif
    }
};

VANTREL_TEST_MAIN(TranslationTest, {"texts", 0, printDialogTexts})
#include "translation_test.moc"
