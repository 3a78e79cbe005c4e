// Creating the main window and running the event loop; main() uses these, and so do the tests
// that check how the process ends.
#pragma once

#include "app/application.h"

#include <exception>
#include <memory>
#include <new>

namespace vantrel {

// Exit code when an error escapes start-up and the user answers its dialog with OK.
inline constexpr int kStartUpErrorExitCode = 217;

// Creates a `Form` into `reference`. The reference is set before the constructor runs, so code
// run during construction can already reach the window, and is reset to null if construction
// fails; the error then passes on.
template <class Form> void createForm(Form*& reference) {
    void* memory = ::operator new(sizeof(Form));
    reference = static_cast<Form*>(memory);
    try {
        ::new (memory) Form();
    } catch (...) {
        reference = nullptr;
        ::operator delete(memory);
        throw;
    }
}

// Creates the main window into `reference`, shows it and runs the event loop until the window
// closes or an error dialog is answered with Abort; frees the window afterwards. Gives the exit
// code: 0, or 217 when creating the window failed and its error was answered with OK.
template <class Form> int runMainWindow(Application& app, Form*& reference) {
    try {
        createForm(reference);
    } catch (...) {
        app.handleError(std::current_exception());
        return app.aborted() ? 0 : kStartUpErrorExitCode;
    }
    const std::unique_ptr<Form> window(reference);
    app.setMainWindow(window.get());
    window->show();
    const int code = QApplication::exec();
    app.setMainWindow(nullptr);
    reference = nullptr;
    return code;
}

} // namespace vantrel
