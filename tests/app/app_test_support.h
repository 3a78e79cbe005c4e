// Shared by the window tests: a main() that creates the program's own application object, and a
// helper that answers the next modal dialog of a given kind from the event loop it runs in.
#pragma once

#include "app/application.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

namespace vantrel::testing {

// Answers each new modal dialog of class `Dialog` with `answer` while it lives. A modal dialog
// runs its own event loop, so the answer comes from a timer that polls for the dialog.
template <class Dialog> class Answer {
public:
    explicit Answer(std::function<void(Dialog*)> answer)
        : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    // How many dialogs were answered.
    [[nodiscard]] int count() const noexcept { return count_; }

private:
    void poll() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || dialog == last_) {
            return;
        }
        last_ = dialog;
        ++count_;
        answer_(dialog);
    }

    std::function<void(Dialog*)> answer_;
    QTimer timer_;
    QPointer<Dialog> last_;
    int count_ = 0;
};

} // namespace vantrel::testing

// Like QTEST_MAIN, with the program's application object, so that errors reach its dialog.
#define VANTREL_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        vantrel::switchOffQtScaling();                                                             \
        vantrel::Application app(argc, argv);                                                      \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
