// Finding a part of a window by its name, loudly: a test, or a benchmark that drives the real
// window, ends at once with the name and the type it looked for when a part was renamed, instead
// of going on with a null pointer.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QObject>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace vantrel::testing {

// Exit code of a child process whose scenario failed; its stderr says why.
constexpr int kChildFailed = 3;

// Fails the test at `where` with `message` and ends the test program at once, so that the tests
// after it do not run; in a child process the message goes to stderr, for the parent's failure
// message. Nothing gentler works for a lookup that found nothing: QtTest 6.4 has no way to leave
// a test function from inside a helper, and an exception thrown while an event is handled (in a
// dialog's answer, say) would land in the program's own error net, which shows it in the error
// dialog, or ends the process with exit code 0 when one is up already.
[[noreturn]] inline void failAndEnd(const QByteArray& message, const std::source_location& where) {
    const bool inTest = QTest::currentTestFunction() != nullptr;
    if (inTest) {
        QTest::qFail(message.constData(), where.file_name(), static_cast<int>(where.line()));
    } else {
        std::fprintf(stderr, "child: %s at %s:%u\n", message.constData(), where.file_name(),
                     static_cast<unsigned>(where.line()));
    }
    std::fflush(nullptr);
    std::_Exit(inTest ? 1 : kChildFailed);
}

// The part of `owner` named `name` (a component of the window, a widget of a dialog); fails
// the test with the name and the type looked for when there is none.
template <class T = QWidget>
T* part(const QObject* owner, QAnyStringView name,
        std::source_location where = std::source_location::current()) {
    if (T* found = owner->findChild<T*>(name.toString())) {
        return found;
    }
    failAndEnd("no " + QByteArray(T::staticMetaObject.className()) + " named \"" +
                   name.toString().toUtf8() + "\" in " + owner->metaObject()->className(),
               where);
}

} // namespace vantrel::testing
