// QtTest's skip, held to the list of allowed skips (tests/allowed_skips.h): VANTREL_SKIP(reason)
// skips the test function, or its row, as QSKIP does, but fails it instead under
// VANTREL_NO_SKIP=1 when tests/allowed_skips.txt does not list it. QSKIP itself does not compile
// after this header, so that no skip goes round the list.
#pragma once

#include "allowed_skips.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <string>

namespace vantrel::testing {

// Where this test runs, as the list names it.
inline std::string skipPlace() {
#ifdef _WIN32
    return "windows";
#else
    return QGuiApplication::platformName() == QStringLiteral("wayland") ? "wayland" : "linux";
#endif
}

// The failure for skipping the current test function (and row) with `reason`, or empty.
inline QByteArray refusedQtSkip(const char* reason) {
    const char* function = QTest::currentTestFunction();
    std::string testCase = function != nullptr ? function : "";
    if (const char* row = QTest::currentDataTag()) {
        testCase += '(';
        testCase += row;
        testCase += ')';
    }
    return QByteArray::fromStdString(refusedSkip(
        skipPlace(), QCoreApplication::applicationName().toStdString(), testCase, reason));
}

} // namespace vantrel::testing

#define VANTREL_SKIP(reason)                                                                       \
    do {                                                                                           \
        const QByteArray vantrelRefusedSkip = ::vantrel::testing::refusedQtSkip(reason);           \
        if (!vantrelRefusedSkip.isEmpty()) {                                                       \
            QTest::qFail(vantrelRefusedSkip.constData(), __FILE__, __LINE__);                      \
            return;                                                                                \
        }                                                                                          \
        QTest::qSkip(reason, __FILE__, __LINE__);                                                  \
        return;                                                                                    \
    } while (false)

#undef QSKIP
#define QSKIP(...)                                                                                 \
    static_assert(false, "use VANTREL_SKIP (tests/app/test_skip.h), which CI holds to "            \
                         "tests/allowed_skips.txt")
