// Measures how soon the window answers again after "Abbrechen" in the read-in's progress dialog:
// the time from the click to the moment the window has taken a sort (the next command), for
// - FILE, a large file on a local disk (vantrel_generate FILE max gives 2 GiB), cancelled from
//   the first tick of the dialog that shows part of it read;
// - the stalled file of tests/app/stall_fs.py (a FUSE file system whose reads stop after the
//   first 16 MiB), cancelled once the read waits there; skipped where FUSE is missing.
// Each figure is the median and the largest of N runs, in one window, as a user would repeat it.
//
//   vantrel_cancel_bench [--runs N] FILE
#include "app/application.h"
#include "find_part.h"
#include "u_vantrel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using vantrel::Tf_vantrel;
using vantrel::testing::part;

namespace {

QProgressDialog* shownProgress() {
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// One read-in of `path`, cancelled as soon as `due` says so for the dialog on the screen; gives
// the milliseconds from the click on "Abbrechen" to the end of the sort that follows it, or a
// negative number when the read ended before it could be cancelled.
double cancelToAnswer(Tf_vantrel& window, const QString& path,
                      const std::function<bool(QProgressDialog*)>& due) {
    QElapsedTimer sinceCancel;
    bool cancelled = false;
    double answerMs = -1;
    QTimer poll;
    QTimer answer;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog* dialog = shownProgress();
        if (cancelled || dialog == nullptr || !due(dialog)) {
            return;
        }
        cancelled = true;
        sinceCancel.start();
        dialog->findChild<QPushButton*>()->click();
        // The next command, as soon as the window takes one.
        answer.start(0);
    });
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (window.state() == Tf_vantrel::State::Idle) {
            answer.stop();
            part<QPushButton>(&window, "b_sort")->click();
            answerMs = static_cast<double>(sinceCancel.nsecsElapsed()) / 1e6;
        }
    });
    poll.start(5);
    window.readInChosen(path);
    poll.stop();
    // The sort posted above runs here at the latest.
    (void)QTest::qWaitFor([&] { return !cancelled || answerMs >= 0; }, 10'000);
    return cancelled ? answerMs : -1;
}

void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-40s no run\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %8.2f ms   largest %8.2f ms   (%zu runs)\n", what, ms[ms.size() / 2],
                ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            file = argv[i];
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: vantrel_cancel_bench [--runs N] FILE\n");
        return 2;
    }
    vantrel::Application app(argc, argv);
    Tf_vantrel window;
    window.show();
    Tf_vantrel::progressDelayMs = 0;

    std::vector<double> local;
    for (int run = 0; run < runs; ++run) {
        const double ms = cancelToAnswer(window, QString::fromStdString(file), [](auto* dialog) {
            const auto* bar = dialog->template findChild<QProgressBar*>();
            return bar != nullptr && bar->value() > 0 && bar->value() < bar->maximum();
        });
        if (ms < 0) {
            std::fprintf(stderr, "the read of %s ended before a tick showed part of it\n",
                         file.c_str());
            return 1;
        }
        local.push_back(ms);
    }
    report("local file, Cancel in the middle:", local);

    // The stalled file, if FUSE is at hand.
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mountPoint);
    QProcess server;
    server.start(QStringLiteral(VANTREL_SYSTEM_PYTHON),
                 {QStringLiteral(VANTREL_STALL_FS), mountPoint});
    QByteArray said;
    const bool ready =
        server.waitForStarted(10'000) &&
        QTest::qWaitFor(
            [&] {
                said += server.readAllStandardOutput();
                return said.contains("ready") || server.state() == QProcess::NotRunning;
            },
            20'000) &&
        said.contains("ready");
    if (!ready) {
        std::printf("stalled FUSE file: not measured (%s)\n",
                    server.readAllStandardError().constData());
        return 0;
    }
    std::vector<double> stalled;
    for (int run = 0; run < runs; ++run) {
        said.clear();
        const double ms =
            cancelToAnswer(window, mountPoint + QStringLiteral("/stalled.txt"), [&](auto*) {
                said += server.readAllStandardOutput();
                return said.contains("stalled");
            });
        server.write("release\n"); // the abandoned read ends, with an error nobody sees
        if (ms < 0) {
            std::fprintf(stderr, "the stalled read ended before it was cancelled\n");
            return 1;
        }
        stalled.push_back(ms);
    }
    report("stalled FUSE file, Cancel while it hangs:", stalled);
    server.closeWriteChannel();
    server.waitForFinished(10'000);
    return 0;
}
