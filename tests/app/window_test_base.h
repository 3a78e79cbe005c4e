// The fixture of the tests that drive one main window: a fresh window before each test function,
// gone after it, and a temporary folder for the files the tests read in. A window test derives
// from WindowTestBase; its init() and cleanup() are inherited (QtTest finds them through the
// meta-object), and one of its own calls the base's.
#pragma once

#include "app_test_support.h"
#include "u_vantrel.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <source_location>

namespace vantrel::testing {

class WindowTestBase : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<Tf_vantrel> window_;
    QTemporaryDir dir_;

    // The component of the window named `name`; fails the test when there is none.
    template <class T = QWidget>
    T* part(QAnyStringView name, std::source_location where = std::source_location::current()) {
        return testing::part<T>(window_.get(), name, where);
    }

    // The path of `name` in the test's folder.
    [[nodiscard]] QString path(const QString& name) const { return dir_.filePath(name); }

    // Writes `bytes` into `name` in the test's folder (a folder on the way must exist); gives its
    // path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(file));
        }
        return file;
    }

    // Drags `data` onto `target` as a file manager would and drops it there; gives whether the
    // window took the drop. The read-in of a drop runs once the drop is over, from the event
    // loop; it has run, or failed, when this returns.
    bool dropOn(QWidget* target, const QMimeData& data) {
        const QPointF at = target->rect().center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return drop.isAccepted();
    }

    // Drops the one local file `file` on the window, an error dialog answered with OK; gives its
    // text, empty when none came up, or "drop refused".
    QString dropFile(const QString& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        OkToErrors ok;
        if (!dropOn(window_.get(), data)) {
            return QStringLiteral("drop refused");
        }
        return ok.text();
    }

    // Protected, not private: QtTest would take a private slot of the base for a test function.
protected Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        window_ = freshWindow();
        QVERIFY(readyForInput(window_.get()));
    }
    void cleanup() { window_.reset(); }
};

} // namespace vantrel::testing
