// The application object: event loop, the net that catches errors escaping event handling,
// and the error dialog that shows them.
//
// Errors are exceptions whose what() is the message for the user. No handler of the program
// catches an error; they end up here, either through dispatch() (the window's clicks) or through
// notify() (any other event handling), and are shown by showError(). A read-in that the user
// cancels in its progress dialog is no error: it ends with nothing read, and the read-in goes on
// with the lines the list already holds.
#pragma once

#include "app/system_dialogs.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include <exception>

namespace vantrel {

// Points Qt's own settings (QSettings under the names "QtProject" and the like, where Qt's file
// dialog keeps its history, last folder and view) at a place that cannot exist, so that the
// program reads none and writes none. The program keeps nothing from one run to the next.
void keepNoQtSettings();

class Application : public QApplication {
    Q_OBJECT
public:
    // Switches Qt's own high-DPI scaling off before QApplication's constructor reads it: the
    // window scales itself by the screen's density, and Qt's scaling on top would scale it twice.
    // Whatever the environment says, every application object of the program starts that way.
    Application(int& argc, char** argv);

    // The one application object of the process, or null when there is none of this class.
    [[nodiscard]] static Application* instance() noexcept;

    // Catches what escapes the handling of any event and passes it to handleError().
    bool notify(QObject* receiver, QEvent* event) override;

    // The error handling of the program. An error that arrives while another is being shown ends
    // the process at once with exit code 0. Otherwise the error is shown (unless an earlier
    // Abort switched the display off); Abort then ends the event loop with exit code 0, while OK
    // and cancel go on.
    void handleError(const std::exception_ptr& error) noexcept;

    // The window that owns the error dialog when no window of the program is active; null
    // before it exists (a start-up error) and after it is gone. Set before the window is shown:
    // on Windows the taskbar button is then made to stand for it (taskbar.h).
    void setMainWindow(QWidget* window) noexcept;
    [[nodiscard]] QWidget* mainWindow() const noexcept { return mainWindow_; }

    // True once the user answered an error dialog with Abort: no error is shown any more and the
    // process is on its way out.
    [[nodiscard]] bool aborted() const noexcept { return aborted_; }

    // Shows the modal error dialog for `message` (UTF-8) and gives the answer. The dialog
    // belongs to the active window, else to the main window; its caption is the executable's
    // file name without folder and extension; "&OK" stands left of "Abort" whatever the
    // desktop's button order.
    [[nodiscard]] ErrorAnswer showError(const std::string& message);

private:
    // Qt's own texts (the open-file dialog's labels and buttons, a text field's menu) in the
    // user's language, where Qt has a translation for it, else in English.
    QTranslator qtTexts_;
    QPointer<QWidget> mainWindow_;
    bool showing_ = false;
    bool aborted_ = false;
};

// Passes an error to the application's error handling; ends the process if there is no
// application object of ours to show it.
void reportError(const std::exception_ptr& error) noexcept;

// Runs one of the program's event handlers and passes whatever escapes it to the error handling,
// so that no exception ever unwinds through Qt's frames.
template <class Handler> void dispatch(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        reportError(std::current_exception());
    }
}

} // namespace vantrel
