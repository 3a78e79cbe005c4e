// The application object and its error display.
#include "app/application.h"

#include "app/core_text.h"
#include "app/error_text.h"
#include "app/qt_fixes/font_substitutes.h"
#include "app/system_dialogs.h"
#include "app/taskbar.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QWidget>

#include <cstdlib>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vantrel {

namespace {

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Runs in the base class's initialiser, so before QApplication's constructor, which reads the
// variable; gives back `argc` for that constructor.
int& switchOffQtScaling(int& argc) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    return argc;
}

// glibc gives a new thread an arena of its own while there are fewer than eight for each core,
// and every read-in starts a new worker and a new crew of indexing threads. A block is freed into
// the arena of the thread that made it, where it stays for a later request: the text of one
// read-in, freed on the GUI thread when the next replaces it, kept a file's worth of memory in
// one arena after another (25 MiB more at a time, over hundreds of read-ins of a 24 MiB file).
// With one arena every read-in takes what the last one gave back. The threads hardly ever
// allocate at once (the indexing threads once for each piece of 1 MiB or more), so they do not
// queue for its lock. Runs before QApplication's constructor, which starts Qt's own threads.
int& oneAllocatorArena(int& argc) {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
    return argc;
}

} // namespace

void keepNoQtSettings() {
    // Qt's file dialog reads QSettings(UserScope, "QtProject") when it is created and writes its
    // history, last folder and view there when it is destroyed; there is no switch for that.
    // Those settings live in a file below the path of their format and scope. /dev/null is no
    // folder, so nothing can be created below it (not even by root): every read finds no file,
    // and every write fails before it makes a folder, a lock file or a temporary file.
    // (On Windows the native format is the registry, which setPath does not reach.)
    const QString nowhere = QStringLiteral("/dev/null");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, nowhere);
        }
    }
}

Application::Application(int& argc, char** argv)
    : QApplication(switchOffQtScaling(oneAllocatorArena(argc)), argv) {
    keepNoQtSettings();
    substituteMissingFonts();
    prepareDialogs();
    // The program's own texts are its own German and English words; only what Qt writes itself
    // follows the user's language. Without a translation for it (or without Qt's translations at
    // all, as in a static build) Qt's texts stay English.
    if (qtTexts_.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&qtTexts_);
    }
}

Application* Application::instance() noexcept {
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleError(std::current_exception());
        return false;
    }
}

void Application::setMainWindow(QWidget* window) noexcept {
    mainWindow_ = window;
    if (window != nullptr) {
        carryTaskbarButtonFor(*window);
    }
}

void Application::handleError(const std::exception_ptr& error) noexcept {
    if (showing_) {
        // A second error while the first is on screen: the state is beyond repair.
        std::_Exit(0);
    }
    showing_ = true;
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    if (!aborted_) {
        try {
            if (showError(messageOf(error)) == ErrorAnswer::Abort) {
                aborted_ = true;
                // Ends every event loop, the main one included; the process then ends through
                // the normal shutdown in main().
                QCoreApplication::exit(0);
            }
        } catch (...) {
            // The dialog itself failed (out of memory, say): nothing sensible is left to show.
            std::_Exit(0);
        }
    }
    showing_ = false;
}

ErrorAnswer Application::showError(const std::string& message) {
    // Right after a dialog of ours has closed no window may be active yet (the window manager
    // activates the main window a moment later); the dialog then still belongs to the main
    // window, so that it stands over it and goes with it.
    QWidget* owner = QApplication::activeWindow();
    if (owner == nullptr) {
        owner = mainWindow_;
    }
    const QString caption = qStringFromUtf8(
        captionFromExecutable(utf8FromQString(QCoreApplication::applicationFilePath())));
    const QString text = qStringFromUtf8(composeErrorText(message));
    return showErrorDialog(owner, caption, text);
}

void reportError(const std::exception_ptr& error) noexcept {
    if (Application* app = Application::instance()) {
        app->handleError(error);
    } else {
        // Only the program's own application class can show an error; anything else is a
        // program without its error display.
        std::terminate();
    }
}

} // namespace vantrel
