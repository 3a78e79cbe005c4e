// Measures the window with huge files, each figure next to its yardstick in the same run:
// - read-in: from "file chosen" to the left list painted with every line, against `wc -l` on
//   the same file; the whole process's peak resident memory, against the file's size;
// - scrolling at that many rows: End, Home, Page Up/Down and dragging the scroll bar, per step;
// - start-up to the first painted window, against a bare Qt Widgets window with the same
//   controls (QListView for the lists).
// Every load and every start runs in a child process of its own (this program again), which
// gives its peak memory and a cold start of Qt. The children use the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
//
//   vantrel_gui_bench [--runs N] [--compare] FILE...
//
// --compare also gives each even-numbered file's read-in time against the file before it (for
// example UTF-16 against UTF-8 of the same lines).
#include "app/application.h"
#include "app/line_list_view.h"
#include "app/resources.h"
#include "app/start_up.h"
#include "u_vantrel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Child {
    double seconds = 0; // wall time of the whole child
    long peakKiB = 0;
    std::string out;
};

// Runs `args` to its end and gives its standard output, wall time and peak memory.
Child runChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    close(pipeEnds[1]);
    Child child;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        child.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", argv[0], argv[1] != nullptr ? argv[1] : "");
        std::exit(1);
    }
    child.peakKiB = usage.ru_maxrss;
    return child;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    [[nodiscard]] int count() const noexcept { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count_;
        }
        return false;
    }

private:
    int count_ = 0;
};

// Step times in milliseconds.
struct Steps {
    std::vector<double> ms;
    void add(Clock::time_point start) {
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
};

// Child: reads FILE in the way the window does once it is chosen, waits for the left list to be
// painted, then scrolls. Prints: seconds rows, then for each kind of step its median and max.
int childReadIn(int argc, char** argv, const char* file) {
    vantrel::switchOffQtScaling();
    vantrel::Application app(argc, argv);
    vantrel::Tf_vantrel window;
    window.show();
    auto* list = window.findChild<vantrel::LineListView*>(QStringLiteral("lb_daten"));
    PaintCounter paints(list->viewport());
    while (paints.count() == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    const auto start = Clock::now();
    window.readInChosen(QString::fromLocal8Bit(file));
    const int before = paints.count();
    while (paints.count() == before) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int rows = list->model()->rowCount();

    // Each step is what a person does, handled and painted at once.
    list->setFocus();
    const auto key = [&](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
        list->viewport()->repaint();
    };
    Steps jumps;
    Steps pages;
    Steps drags;
    for (int i = 0; i < 5; ++i) {
        auto t = Clock::now();
        key(Qt::Key_End);
        jumps.add(t);
        t = Clock::now();
        key(Qt::Key_Home);
        jumps.add(t);
    }
    key(Qt::Key_End);
    for (int i = 0; i < 30; ++i) {
        const auto t = Clock::now();
        key(Qt::Key_PageUp);
        pages.add(t);
    }
    key(Qt::Key_Home);
    for (int i = 0; i < 30; ++i) {
        const auto t = Clock::now();
        key(Qt::Key_PageDown);
        pages.add(t);
    }
    // Dragging the thumb from top to bottom in 200 moves, as the scroll bar sees a drag.
    QScrollBar* bar = list->verticalScrollBar();
    bar->setSliderDown(true);
    for (int i = 0; i <= 200; ++i) {
        const auto t = Clock::now();
        bar->setSliderPosition(static_cast<int>(static_cast<long long>(bar->maximum()) * i / 200));
        list->viewport()->repaint();
        drags.add(t);
    }
    bar->setSliderDown(false);

    std::printf("%.6f %d\n", seconds, rows);
    for (const Steps* steps : {&jumps, &pages, &drags}) {
        std::printf("%.3f %.3f\n", median(steps->ms),
                    *std::max_element(steps->ms.begin(), steps->ms.end()));
    }
    return 0;
}

// Quits at the end of the first paint of `window`, and prints the nanoseconds since `since`.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::int64_t since)
        : since_(since) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Runs once this paint and its flush are over.
            QTimer::singleShot(0, [this] {
                std::printf("%lld\n", static_cast<long long>(monotonicNs() - since_));
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    std::int64_t since_;
    bool seen_ = false;
};

// Child: the program's own start-up up to the first painted window.
int childStartOurs(int argc, char** argv, std::int64_t since) {
    vantrel::switchOffQtScaling();
    vantrel::Application app(argc, argv);
    vantrel::Application::setWindowIcon(vantrel::applicationIcon());
    std::unique_ptr<FirstPaint> watch;
    QTimer::singleShot(0, [&] { watch = std::make_unique<FirstPaint>(vantrel::f_vantrel, since); });
    // The window is created and shown before the event loop runs the timer; its first paint
    // comes later, from the event loop.
    return vantrel::runMainWindow(app, vantrel::f_vantrel);
}

// Child: a bare Qt window with the same controls, in the same places.
int childStartBare(int argc, char** argv, std::int64_t since) {
    QApplication app(argc, argv);
    QWidget window;
    window.setGeometry(511, 264, 509, 462);
    window.setWindowTitle(QStringLiteral("Vantrel"));
    auto* label = new QLabel(QStringLiteral("Eine Vantrel-Liste wird eingelesen, sortiert und "
                                            "ausgegeben"),
                             &window);
    label->setGeometry(35, 22, 256, 106);
    label->setWordWrap(true);
    auto* close = new QPushButton(QStringLiteral("&Close"), &window);
    close->setGeometry(358, 408, 135, 36);
    auto* readIn = new QPushButton(QStringLiteral("Daten einlesen"), &window);
    readIn->setGeometry(42, 142, 117, 43);
    auto* sort = new QPushButton(QStringLiteral("Vantrel sortieren"), &window);
    sort->setGeometry(244, 142, 121, 43);
    auto* left = new QListView(&window);
    left->setGeometry(42, 201, 184, 159);
    auto* right = new QListView(&window);
    right->setGeometry(244, 199, 178, 160);
    FirstPaint watch(&window, since);
    window.show();
    return QApplication::exec();
}

std::string selfPath() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

long countLines(const std::string& wcOutput) {
    return std::strtol(wcOutput.c_str(), nullptr, 10);
}

struct ReadInFigures {
    double wc = 0;
    double readIn = 0;
    double peakMiB = 0;
    double sizeMiB = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child-read-in") == 0) {
        return childReadIn(argc, argv, argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--child-start-ours") == 0) {
        return childStartOurs(argc, argv, std::strtoll(argv[2], nullptr, 10));
    }
    if (argc >= 3 && std::strcmp(argv[1], "--child-start-bare") == 0) {
        return childStartBare(argc, argv, std::strtoll(argv[2], nullptr, 10));
    }

    int runs = 5;
    bool compare = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--compare") == 0) {
            compare = true;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string self = selfPath();

    std::printf("read-in, from the file chosen to the list painted (medians of %d runs)\n", runs);
    std::printf("%-32s %9s %9s %8s %9s %9s %7s\n", "file", "wc -l s", "read-in s", "ratio",
                "peak MiB", "limit MiB", "x size");
    std::vector<ReadInFigures> figures;
    std::vector<std::vector<double>> scroll(6);
    for (const std::string& file : files) {
        struct stat status {};
        if (stat(file.c_str(), &status) != 0) {
            std::perror(file.c_str());
            return 1;
        }
        (void)runChild({"sh", "-c", "cat \"$0\" >/dev/null", file}); // warm the page cache
        std::vector<double> wc;
        std::vector<double> readIn;
        std::vector<double> peak;
        for (int r = 0; r < runs; ++r) {
            const Child count = runChild({"wc", "-l", file});
            wc.push_back(count.seconds);
            const Child load = runChild({self, "--child-read-in", file});
            double seconds = 0;
            long rows = 0;
            double values[6] = {};
            if (std::sscanf(load.out.c_str(), "%lf %ld %lf %lf %lf %lf %lf %lf", &seconds, &rows,
                            &values[0], &values[1], &values[2], &values[3], &values[4],
                            &values[5]) != 8 ||
                rows != countLines(count.out)) {
                std::fprintf(stderr, "%s: the list shows %ld rows, wc -l counts %ld\n",
                             file.c_str(), rows, countLines(count.out));
                return 1;
            }
            readIn.push_back(seconds);
            peak.push_back(static_cast<double>(load.peakKiB) / 1024);
            for (int k = 0; k < 6; ++k) {
                scroll[static_cast<std::size_t>(k)].push_back(values[k]);
            }
        }
        ReadInFigures f;
        f.wc = median(wc);
        f.readIn = median(readIn);
        f.peakMiB = *std::max_element(peak.begin(), peak.end());
        f.sizeMiB = static_cast<double>(status.st_size) / (1 << 20);
        figures.push_back(f);
        std::printf("%-32s %9.3f %9.3f %8.2f %9.1f %9.1f %7.3f\n", file.c_str(), f.wc, f.readIn,
                    f.readIn / f.wc, f.peakMiB, 1.2 * f.sizeMiB + 30, f.peakMiB / f.sizeMiB);
    }
    if (compare) {
        for (std::size_t i = 1; i < figures.size(); i += 2) {
            std::printf("%s against %s: read-in %.2fx\n", files[i - 1].c_str(), files[i].c_str(),
                        figures[i - 1].readIn / figures[i].readIn);
        }
    }
    if (!files.empty()) {
        // Scroll steps, over every run of every file: the median of the runs' medians, and the
        // largest single step.
        const char* names[] = {"End/Home", "Page Up/Down", "scroll bar drag"};
        std::printf("\nscrolling, per step in ms (median, max; %zu runs)\n", scroll[0].size());
        for (int k = 0; k < 3; ++k) {
            const auto& maxima = scroll[static_cast<std::size_t>(2 * k + 1)];
            std::printf("%-16s %8.3f %8.3f\n", names[k],
                        median(scroll[static_cast<std::size_t>(2 * k)]),
                        *std::max_element(maxima.begin(), maxima.end()));
        }
    }

    std::vector<double> ours;
    std::vector<double> bare;
    // A start takes some 50 ms and varies by several from one to the next, more so right after
    // the gigabyte loads above: a few starts of each settle the machine first, and many
    // alternating starts give medians that hold still.
    const int warmUp = 3;
    for (int r = 0; r < warmUp + std::max(3 * runs, 21); ++r) {
        // Alternating, so that both meet the same state of the machine.
        for (const char* mode : {"--child-start-bare", "--child-start-ours"}) {
            const Child child = runChild({self, mode, std::to_string(monotonicNs())});
            const double ms = std::strtod(child.out.c_str(), nullptr) / 1e6;
            if (r >= warmUp) {
                (std::strcmp(mode, "--child-start-ours") == 0 ? ours : bare).push_back(ms);
            }
        }
    }
    std::printf("\nstart-up to the first painted window, ms (medians of %zu runs)\n", ours.size());
    std::printf("bare Qt window %8.1f\nVantrel        %8.1f\nratio          %8.2f\n", median(bare),
                median(ours), median(ours) / median(bare));
    return 0;
}
