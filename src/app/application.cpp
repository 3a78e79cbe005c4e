// The application object and its error display.
#include "app/application.h"

#include "app/core_text.h"
#include "app/error_text.h"

#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <string>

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

} // namespace

void switchOffQtScaling() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {
    // The window's label asks for "Segoe UI", which few systems besides Windows have; the faces
    // nearest to it in width stand in, before the system's default sans face.
    QFont::insertSubstitutions(
        QStringLiteral("Segoe UI"),
        {QStringLiteral("Selawik"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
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
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    qStringFromUtf8(composeErrorText(message)), QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    QPushButton* abort = box.addButton(QStringLiteral("Abort"), QMessageBox::DestructiveRole);
    // Escape and the close box give cancel, which goes on like OK. A standard Abort button
    // would take them over, so cancel is a button of its own that is never shown.
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->hide();
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == abort) {
        return ErrorAnswer::Abort;
    }
    return box.clickedButton() == ok ? ErrorAnswer::Ok : ErrorAnswer::Cancel;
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
