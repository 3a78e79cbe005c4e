// Measures the window with huge files, each figure next to its yardstick in the same run:
// - read-in: from "file chosen" to the left list painted with every line, against the core's
//   read-in of the same file without the window, the floor (a fresh buffer of the file's size,
//   its pages touched on every core, then the file read into it: see bench_support.h) and
//   `wc -l`; cold, each a fresh child after an idle pause (--cold runs, --pause seconds), and
//   warm, each right after another; the rows shown are checked against a count of the file's
//   lines; the whole process's peak resident memory, against the size of the text as the program
//   holds it;
// - a read-in while another file is shown (both are held until the new lines are ready): its
//   time, and the peak memory against the two texts together;
// - during each read-in, the longest time the GUI thread went without turning its event loop
//   (the read runs on a worker thread; the GUI thread should never stall for 50 ms);
// - scrolling at that many rows: End, Home, Page Up/Down and dragging the scroll bar, per step;
// - start-up to the first painted window, against a bare Qt Widgets window with the same
//   controls (QListView for the lists), copied from the program's window as it is built.
// Every load and every start runs in a child process of its own (this program again), which
// gives its peak memory and a cold start of Qt. The children use the offscreen platform unless
// QT_QPA_PLATFORM says otherwise, and report their figures as `name=value` lines.
//
//   vantrel_gui_bench [--runs N] [--cold N] [--pause SECONDS] [--compare] [--reread SHOWN NEW]
//                     FILE...
//
// --compare also gives each even-numbered file's read-in time against the file before it (for
// example UTF-16 against UTF-8 of the same lines). --reread reads NEW while SHOWN is shown.
#include "app/application.h"
#include "app/line_list_model.h"
#include "app/line_list_view.h"
#include "app/resources.h"
#include "app/start_up.h"
#include "bench_support.h"
#include "entries/entry_file.h"
#include "find_part.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using vantrel::bench::ChildErrors;
using vantrel::bench::ChildRun;
using vantrel::bench::median;
using vantrel::bench::runChild;
using Clock = std::chrono::steady_clock;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// ---- What the children report: `name=value` lines, looked up by name ----

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields fieldsOf(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            fields.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return fields;
}

// The number in the first field called `name`; none when it is missing or not a number.
std::optional<double> number(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            char* end = nullptr;
            const double n = std::strtod(value.c_str(), &end);
            return value.empty() || *end != '\0' ? std::nullopt : std::optional<double>(n);
        }
    }
    return std::nullopt;
}

// The median and the largest of one kind of scroll step, in milliseconds.
struct StepFigures {
    double medianMs = 0;
    double maxMs = 0;
};

struct ScrollSteps {
    StepFigures jumps; // End and Home
    StepFigures pages; // Page Up and Page Down
    StepFigures drags; // the scroll bar's thumb dragged from top to bottom
};

// Each kind of step: its name in a child's report and its title in the table.
struct StepKind {
    const char* name;
    const char* title;
    StepFigures ScrollSteps::*figures;
};
constexpr StepKind kStepKinds[] = {{"jumps", "End/Home", &ScrollSteps::jumps},
                                   {"pages", "Page Up/Down", &ScrollSteps::pages},
                                   {"drags", "scroll bar drag", &ScrollSteps::drags}};

// What a read-in child reports.
struct ReadInReport {
    double seconds = 0;   // from the file chosen to the left list painted
    long rows = 0;        // the rows that list shows
    double textBytes = 0; // the text it holds, in UTF-8; with a file shown before, both texts
    double stallMs = 0;   // the longest the GUI thread went without turning its event loop
    ScrollSteps steps;
};

// The read-in child's side; as many digits as the table can use.
void sendReadInReport(const ReadInReport& report) {
    std::printf("seconds=%.6f\nrows=%ld\ntextBytes=%.0f\nstallMs=%.3f\n", report.seconds,
                report.rows, report.textBytes, report.stallMs);
    for (const StepKind& kind : kStepKinds) {
        const StepFigures& steps = report.steps.*kind.figures;
        std::printf("%s.median=%.3f\n%s.max=%.3f\n", kind.name, steps.medianMs, kind.name,
                    steps.maxMs);
    }
}

// The parent's side; none when a figure is missing.
std::optional<ReadInReport> receiveReadInReport(std::string_view text) {
    const Fields fields = fieldsOf(text);
    const std::optional<double> seconds = number(fields, "seconds");
    const std::optional<double> rows = number(fields, "rows");
    const std::optional<double> textBytes = number(fields, "textBytes");
    const std::optional<double> stallMs = number(fields, "stallMs");
    if (!seconds || !rows || !textBytes || !stallMs) {
        return std::nullopt;
    }
    ReadInReport report{*seconds, static_cast<long>(*rows), *textBytes, *stallMs, {}};
    for (const StepKind& kind : kStepKinds) {
        const std::optional<double> middle = number(fields, std::string(kind.name) + ".median");
        const std::optional<double> max = number(fields, std::string(kind.name) + ".max");
        if (!middle || !max) {
            return std::nullopt;
        }
        report.steps.*kind.figures = {*middle, *max};
    }
    return report;
}

// A start child reports the nanoseconds from `since` (its command line) to its first paint.
constexpr const char* kFirstPaintNs = "firstPaintNs";

// One control of the window, as the bare window copies it: a field `kind=x y width height text`.
// The kinds are window (the window itself, first), label, wrapping label, button and list.
struct Control {
    std::string kind;
    QRect rect;
    std::string text; // UTF-8, on one line
};

std::string controlField(const Control& control) {
    const QRect& r = control.rect;
    return control.kind + '=' + std::to_string(r.x()) + ' ' + std::to_string(r.y()) + ' ' +
           std::to_string(r.width()) + ' ' + std::to_string(r.height()) + ' ' + control.text;
}

std::optional<Control> controlFrom(const std::string& kind, const std::string& value) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int end = 0;
    if (std::sscanf(value.c_str(), "%d %d %d %d%n", &x, &y, &width, &height, &end) != 4) {
        return std::nullopt;
    }
    // One space, then the text as it is.
    const std::size_t text = std::min(static_cast<std::size_t>(end) + 1, value.size());
    return Control{kind, QRect(x, y, width, height), value.substr(text)};
}

// ---- The children ----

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
    [[nodiscard]] StepFigures figures() const {
        return {median(ms), *std::max_element(ms.begin(), ms.end())};
    }
};

// Scrolls `list` through its rows; each step is what a person does, handled and painted at once.
ScrollSteps scroll(vantrel::LineListView* list) {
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
    return {jumps.figures(), pages.figures(), drags.figures()};
}

// While it lives, notes the longest time the GUI thread goes without turning its event loop: a
// timer due every millisecond finds the longest gap between two of its ticks.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(1);
    }
    // The longest gap up to now, in milliseconds.
    double longestMs() {
        tick();
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

private:
    void tick() {
        const auto now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

struct ReadInTimes {
    double seconds = 0;
    double stallMs = 0;
};

// Reads `file` into `window` as the window does once it is chosen, and waits for the left list
// to be painted; gives the seconds that took, and the longest stall of the GUI thread meanwhile.
ReadInTimes readInPainted(vantrel::Tf_vantrel& window, PaintCounter& paints, const char* file) {
    const auto start = Clock::now();
    StallMeter stalls;
    window.readInChosen(QString::fromLocal8Bit(file));
    const int before = paints.count();
    while (paints.count() == before) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), stalls.longestMs()};
}

double textBytesOf(vantrel::LineListView* list) {
    const auto* model = qobject_cast<const vantrel::LineListModel*>(list->model());
    return model == nullptr ? 0 : static_cast<double>(model->lines().held().size());
}

// Child: reads FILE into an empty window, then scrolls it; with SHOWN, reads that first and
// measures the read-in of FILE while it is shown, without scrolling.
int childReadIn(int argc, char** argv, const char* file, const char* shown = nullptr) {
    vantrel::Application app(argc, argv);
    vantrel::Tf_vantrel window;
    window.show();
    auto* list = vantrel::testing::part<vantrel::LineListView>(&window, "lb_daten");
    PaintCounter paints(list->viewport());
    while (paints.count() == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    ReadInReport report;
    if (shown != nullptr) {
        (void)readInPainted(window, paints, shown);
        report.textBytes = textBytesOf(list);
    }
    const ReadInTimes times = readInPainted(window, paints, file);
    report.seconds = times.seconds;
    report.stallMs = times.stallMs;
    report.rows = list->model()->rowCount();
    report.textBytes += textBytesOf(list);
    if (shown == nullptr) {
        report.steps = scroll(list);
    }
    sendReadInReport(report);
    return 0;
}

// Child: builds the program's window, unshown, and reports its controls, so that the bare
// window has the same ones in the same places, on a screen of any density.
int childLayout(int argc, char** argv) {
    vantrel::Application app(argc, argv);
    vantrel::Tf_vantrel window;
    std::vector<Control> controls{
        {"window", window.geometry(), window.windowTitle().toStdString()}};
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (const auto* label = qobject_cast<QLabel*>(child)) {
            controls.push_back({label->wordWrap() ? "wrapping label" : "label", label->geometry(),
                                label->text().toStdString()});
        } else if (const auto* button = qobject_cast<QPushButton*>(child)) {
            controls.push_back({"button", button->geometry(), button->text().toStdString()});
        } else if (qobject_cast<vantrel::LineListView*>(child) != nullptr) {
            controls.push_back({"list", child->geometry(), {}});
        } else {
            std::fprintf(stderr, "the bare window has nothing like %s\n",
                         qPrintable(child->objectName()));
            return 1;
        }
    }
    for (const Control& control : controls) {
        if (control.text.find('\n') != std::string::npos) {
            std::fprintf(stderr, "a text of more than one line: %s\n", control.text.c_str());
            return 1;
        }
        std::printf("%s\n", controlField(control).c_str());
    }
    return 0;
}

// Quits at the end of the first paint of the window that `window()` names, and reports the
// nanoseconds since `since`. It watches every object of the application from its creation on, so
// that it is in place before the window exists and shows: no paint comes before it.
class FirstPaint : public QObject {
public:
    FirstPaint(std::function<QObject*()> window, std::int64_t since)
        : window_(std::move(window))
        , since_(since) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_ && object != nullptr && object == window_()) {
            seen_ = true;
            // Runs once this paint and its flush are over.
            QTimer::singleShot(0, [this] {
                std::printf("%s=%lld\n", kFirstPaintNs,
                            static_cast<long long>(monotonicNs() - since_));
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    std::function<QObject*()> window_;
    std::int64_t since_;
    bool seen_ = false;
};

// Child: the program's own start-up up to the first painted window.
int childStartOurs(int argc, char** argv, std::int64_t since) {
    vantrel::Application app(argc, argv);
    vantrel::Application::setWindowIcon(vantrel::applicationIcon());
    const FirstPaint watch([] { return vantrel::f_vantrel; }, since);
    return vantrel::runMainWindow(app, vantrel::f_vantrel);
}

// Child: a bare Qt window with the controls of `layout` (as childLayout reports them).
int childStartBare(int argc, char** argv, std::int64_t since, std::string_view layout) {
    std::vector<Control> controls;
    for (const auto& [kind, value] : fieldsOf(layout)) {
        std::optional<Control> control = controlFrom(kind, value);
        if (!control) {
            return 1;
        }
        controls.push_back(std::move(*control));
    }
    // Like for like: the program switches Qt's own high-DPI scaling off, so the bare window does
    // too.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    for (const Control& control : controls) {
        const QString text = QString::fromUtf8(control.text);
        QWidget* widget = nullptr;
        if (control.kind == "window") {
            window.setGeometry(control.rect);
            window.setWindowTitle(text);
            continue;
        }
        if (control.kind == "label" || control.kind == "wrapping label") {
            auto* label = new QLabel(text, &window);
            label->setWordWrap(control.kind == "wrapping label");
            widget = label;
        } else if (control.kind == "button") {
            widget = new QPushButton(text, &window);
        } else if (control.kind == "list") {
            widget = new QListView(&window);
        } else {
            return 1;
        }
        widget->setGeometry(control.rect);
    }
    const FirstPaint watch([&window] { return &window; }, since);
    window.show();
    return QApplication::exec();
}

// Runs this process as one of the children above when its arguments say so.
std::optional<int> runAsChild(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if (mode == "--child-layout") {
        return childLayout(argc, argv);
    }
    if (argc >= 3 && mode == "--child-read-in") {
        return childReadIn(argc, argv, argv[2]);
    }
    if (argc >= 4 && mode == "--child-reread") {
        return childReadIn(argc, argv, argv[3], argv[2]);
    }
    if (argc >= 3 && mode == "--child-core-read-in") {
        const auto start = Clock::now();
        // Timed to the index built; freeing the lines comes after.
        const vantrel::LineText lines = vantrel::loadEntryFile(std::string(argv[2]));
        std::printf("%.6f\n", std::chrono::duration<double>(Clock::now() - start).count());
        return 0;
    }
    if (argc >= 3 && mode == "--child-floor") {
        std::printf("%.6f\n", vantrel::bench::floorRead(argv[2]).seconds);
        return 0;
    }
    if (argc >= 3 && mode == "--child-start-ours") {
        return childStartOurs(argc, argv, std::strtoll(argv[2], nullptr, 10));
    }
    if (argc >= 4 && mode == "--child-start-bare") {
        return childStartBare(argc, argv, std::strtoll(argv[2], nullptr, 10), argv[3]);
    }
    return std::nullopt;
}

// ---- The parent: each measurement in its children ----

struct Options {
    int runs = 5;
    int coldRuns = 3;
    double pauseSeconds = 5;
    bool compare = false;
    std::vector<std::string> reread; // the file shown, and the one read in while it is
    std::vector<std::string> files;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--cold") == 0 && i + 1 < argc) {
            options.coldRuns = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
            options.pauseSeconds = std::max(0.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--compare") == 0) {
            options.compare = true;
        } else if (std::strcmp(argv[i], "--reread") == 0 && i + 2 < argc) {
            options.reread = {argv[i + 1], argv[i + 2]};
            i += 2;
        } else {
            options.files.emplace_back(argv[i]);
        }
    }
    return options;
}

// The core's read-in of `file` in a child, timed there from the open to the index built.
double coreReadInSeconds(const std::string& self, const std::string& file) {
    return vantrel::bench::secondsOf(runChild({self, "--child-core-read-in", file}).out);
}

// The floor of `file`'s read-in in a child, timed there from the open to the last byte read.
double floorSeconds(const std::string& self, const std::string& file) {
    return vantrel::bench::secondsOf(runChild({self, "--child-floor", file}).out);
}

struct ColdFigures {
    double floorSeconds = 0; // medians of the cold runs
    double coreSeconds = 0;
    double readInSeconds = 0;
    double stallMs = 0; // the longest stall of the GUI thread in any cold run
};

struct ReadInFigures {
    std::string file;
    ColdFigures cold;
    double wcSeconds = 0;     // median of the runs
    double floorSeconds = 0;  // the floor (bench_support.h): median of the runs
    double coreSeconds = 0;   // the core's read-in alone, without the window: median of the runs
    double readInSeconds = 0; // median of the runs
    double peakMiB = 0;       // the largest of the runs
    double sizeMiB = 0;
    double textMiB = 0; // the text as the program holds it (UTF-16 as its code units)
    double stallMs = 0; // the longest stall of the GUI thread in any run
};

// Whether the file's last byte is other than LF: `wc -l` leaves such a last line uncounted.
bool endsWithoutLf(const std::string& file) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    int last = '\n';
    if (stream != nullptr && std::fseek(stream, -1, SEEK_END) == 0) {
        last = std::fgetc(stream);
    }
    if (stream != nullptr) {
        std::fclose(stream);
    }
    return last != '\n' && last != EOF;
}

// Reads `file` in children: first cold, each the floor, the core's read-in or the window's after a
// pause of its own, then warm, in `runs` rounds of `wc -l`, the floor, the core's and the window's
// read-ins; adds each warm run's scroll steps to `scrollRuns`. The rows the list shows are held to
// a count worked out here (UTF-16 too), and to `wc -l` where the text has no CR and is not UTF-16.
ReadInFigures measureReadIn(const std::string& self, const std::string& file,
                            const Options& options, std::vector<ScrollSteps>& scrollRuns) {
    const int runs = options.runs;
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        std::perror(file.c_str());
        std::exit(1);
    }
    vantrel::bench::warmPageCache(file);
    const vantrel::bench::LineCount expected = vantrel::bench::countLines(file);
    const bool lastWithoutLf = endsWithoutLf(file);
    std::vector<double> coldFloor;
    std::vector<double> coldCore;
    std::vector<double> coldReadIn;
    double coldStallMs = 0;
    std::vector<double> wc;
    std::vector<double> floor;
    std::vector<double> core;
    std::vector<double> readIn;
    double peakMiB = 0;
    double textBytes = 0;
    double stallMs = 0;
    std::optional<long> wcLines;
    // One window child's read-in, its rows checked.
    const auto windowReadIn = [&] {
        const ChildRun load = runChild({self, "--child-read-in", file}, ChildErrors::Hidden);
        const std::optional<ReadInReport> report = receiveReadInReport(load.out);
        // wc -l counts the bytes 0A: in UTF-16 they are also halves of other characters, and a
        // CR alone ends a line without one.
        if (!report || static_cast<std::uint64_t>(report->rows) != expected.lines ||
            (wcLines && !expected.utf16 && !expected.hasCr && report->rows != *wcLines)) {
            std::fprintf(stderr,
                         "%s: the list shows %ld rows, counted here %llu, wc -l (with a last "
                         "line without LF) %ld\n",
                         file.c_str(), report ? report->rows : 0,
                         static_cast<unsigned long long>(expected.lines), wcLines.value_or(0));
            std::exit(1);
        }
        peakMiB = std::max(peakMiB, static_cast<double>(load.peakKiB) / 1024);
        textBytes = report->textBytes;
        return *report;
    };
    // Cold: the three kinds take turns at going first, each after a pause of its own.
    for (int r = 0; r < options.coldRuns; ++r) {
        for (int k = 0; k < 3; ++k) {
            vantrel::bench::idlePause(options.pauseSeconds);
            switch ((r + k) % 3) {
            case 0:
                coldFloor.push_back(floorSeconds(self, file));
                break;
            case 1:
                coldCore.push_back(coreReadInSeconds(self, file));
                break;
            default: {
                const ReadInReport report = windowReadIn();
                coldReadIn.push_back(report.seconds);
                coldStallMs = std::max(coldStallMs, report.stallMs);
            }
            }
        }
    }
    // One round unmeasured: the warm runs start from memory that a run just gave back.
    (void)floorSeconds(self, file);
    (void)coreReadInSeconds(self, file);
    (void)windowReadIn();
    for (int r = 0; r < runs; ++r) {
        const ChildRun count = runChild({"wc", "-l", file}, ChildErrors::Hidden);
        wc.push_back(count.seconds);
        wcLines = std::strtol(count.out.c_str(), nullptr, 10) + (lastWithoutLf ? 1 : 0);
        // In turn first and last, so that each meets memory that another run has just freed.
        if (r % 2 == 0) {
            floor.push_back(floorSeconds(self, file));
            core.push_back(coreReadInSeconds(self, file));
        }
        const ReadInReport report = windowReadIn();
        if (r % 2 == 1) {
            core.push_back(coreReadInSeconds(self, file));
            floor.push_back(floorSeconds(self, file));
        }
        readIn.push_back(report.seconds);
        stallMs = std::max(stallMs, report.stallMs);
        scrollRuns.push_back(report.steps);
    }
    return {file,
            {median(coldFloor), median(coldCore), median(coldReadIn), coldStallMs},
            median(wc),
            median(floor),
            median(core),
            median(readIn),
            peakMiB,
            static_cast<double>(status.st_size) / (1 << 20),
            textBytes / (1 << 20),
            stallMs};
}

struct RereadFigures {
    double seconds = 0;  // median of the runs
    double peakMiB = 0;  // the largest of the runs
    double textsMiB = 0; // both texts, as the program holds them
    double stallMs = 0;  // the longest stall of the GUI thread in any run
};

// Reads `fresh` while `shown` is shown, in `runs` children.
RereadFigures measureReread(const std::string& self, const std::string& shown,
                            const std::string& fresh, int runs) {
    vantrel::bench::warmPageCache(shown);
    vantrel::bench::warmPageCache(fresh);
    std::vector<double> seconds;
    RereadFigures figures;
    for (int r = 0; r < runs; ++r) {
        const ChildRun load = runChild({self, "--child-reread", shown, fresh}, ChildErrors::Hidden);
        const std::optional<ReadInReport> report = receiveReadInReport(load.out);
        if (!report) {
            std::fprintf(stderr, "%s after %s: no report\n", fresh.c_str(), shown.c_str());
            std::exit(1);
        }
        seconds.push_back(report->seconds);
        figures.peakMiB = std::max(figures.peakMiB, static_cast<double>(load.peakKiB) / 1024);
        figures.textsMiB = report->textBytes / (1 << 20);
        figures.stallMs = std::max(figures.stallMs, report->stallMs);
    }
    figures.seconds = median(seconds);
    return figures;
}

struct ScrollFigures {
    std::size_t runs = 0;
    ScrollSteps steps; // each kind's median of the runs' medians, and its largest single step
};

ScrollFigures summariseScrolling(const std::vector<ScrollSteps>& runs) {
    ScrollFigures summary{runs.size(), {}};
    for (const StepKind& kind : kStepKinds) {
        std::vector<double> medians;
        double max = 0;
        for (const ScrollSteps& run : runs) {
            medians.push_back((run.*kind.figures).medianMs);
            max = std::max(max, (run.*kind.figures).maxMs);
        }
        summary.steps.*kind.figures = {median(medians), max};
    }
    return summary;
}

struct StartUpFigures {
    std::size_t runs = 0;
    double bareMs = 0; // medians of the runs
    double oursMs = 0;
};

// Milliseconds from spawning a start child (`mode`, with `arguments` after the time) to its
// first painted window.
double firstPaintMs(const std::string& self, const char* mode,
                    std::vector<std::string> arguments = {}) {
    std::vector<std::string> args{self, mode, std::to_string(monotonicNs())};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ChildRun child = runChild(std::move(args), ChildErrors::Hidden);
    const std::optional<double> ns = number(fieldsOf(child.out), kFirstPaintNs);
    if (!ns) {
        std::fprintf(stderr, "%s reported no first paint\n", mode);
        std::exit(1);
    }
    return *ns / 1e6;
}

StartUpFigures measureStartUp(const std::string& self, int runs) {
    const std::string layout = runChild({self, "--child-layout"}, ChildErrors::Hidden).out;
    std::vector<double> ours;
    std::vector<double> bare;
    // A start takes some 50 ms and varies by several from one to the next, more so right after
    // the gigabyte loads before: a few starts of each settle the machine first, and many
    // alternating starts give medians that hold still.
    const int warmUp = 3;
    for (int r = 0; r < warmUp + std::max(3 * runs, 21); ++r) {
        // Alternating, so that both meet the same state of the machine.
        const double bareMs = firstPaintMs(self, "--child-start-bare", {layout});
        const double oursMs = firstPaintMs(self, "--child-start-ours");
        if (r >= warmUp) {
            bare.push_back(bareMs);
            ours.push_back(oursMs);
        }
    }
    return {ours.size(), median(bare), median(ours)};
}

// ---- The table ----

void printReadInHeader(const Options& options) {
    std::printf("read-in, from the file chosen to the list painted, beside the core's read-in and "
                "the floor; cold: medians of %d runs, each a fresh child after %.0f s idle; warm: "
                "medians of %d runs, each right after another; on %u cores\n",
                options.coldRuns, options.pauseSeconds, options.runs, vantrel::usableCores());
    std::printf("%-28s | %7s %7s %7s %9s %7s %8s | %7s %7s %7s %9s %7s %7s %8s | %7s %8s %8s "
                "%8s %6s %7s\n",
                "file", "floor s", "core s", "x floor", "read-in s", "x floor", "stall ms",
                "floor s", "core s", "x floor", "read-in s", "x floor", "x core", "stall ms",
                "wc -l s", "file MiB", "text MiB", "peak MiB", "x text", "limit");
    std::printf("%-28s | %-50s | %-58s |\n", "", "cold", "warm");
}

// The peak's limit: 1.15 times the text as held, plus 30 MiB for the rest of the program.
double peakLimitMiB(double textMiB) {
    return 1.15 * textMiB + 30;
}

void printReadIn(const ReadInFigures& f) {
    const ColdFigures& c = f.cold;
    std::printf("%-28s | %7.3f %7.3f %7.2f %9.3f %7.2f %8.1f | %7.3f %7.3f %7.2f %9.3f %7.2f %7.2f "
                "%8.1f | %7.3f %8.1f %8.1f %8.1f %6.3f %7.1f\n",
                f.file.c_str(), c.floorSeconds, c.coreSeconds, c.coreSeconds / c.floorSeconds,
                c.readInSeconds, c.readInSeconds / c.floorSeconds, c.stallMs, f.floorSeconds,
                f.coreSeconds, f.coreSeconds / f.floorSeconds, f.readInSeconds,
                f.readInSeconds / f.floorSeconds, f.readInSeconds / f.coreSeconds, f.stallMs,
                f.wcSeconds, f.sizeMiB, f.textMiB, f.peakMiB, f.peakMiB / f.textMiB,
                peakLimitMiB(f.textMiB));
    std::fflush(stdout);
}

void printReread(const std::vector<std::string>& files, const RereadFigures& f, int runs) {
    std::printf("\nread-in of %s while %s is shown (median of %d runs)\n", files[1].c_str(),
                files[0].c_str(), runs);
    std::printf("read-in %.3f s; peak %.1f MiB against both texts %.1f MiB: %.3fx (limit "
                "%.1f MiB); longest stall of the GUI thread %.1f ms\n",
                f.seconds, f.peakMiB, f.textsMiB, f.peakMiB / f.textsMiB, peakLimitMiB(f.textsMiB),
                f.stallMs);
}

// Each even-numbered file's read-in against the file before it.
void printComparisons(const std::vector<ReadInFigures>& figures) {
    for (std::size_t i = 1; i < figures.size(); i += 2) {
        std::printf("%s against %s: read-in %.2fx\n", figures[i - 1].file.c_str(),
                    figures[i].file.c_str(),
                    figures[i - 1].readInSeconds / figures[i].readInSeconds);
    }
}

void printScrolling(const ScrollFigures& scrolling) {
    std::printf("\nscrolling, per step in ms (median, max; %zu runs)\n", scrolling.runs);
    for (const StepKind& kind : kStepKinds) {
        const StepFigures& steps = scrolling.steps.*kind.figures;
        std::printf("%-16s %8.3f %8.3f\n", kind.title, steps.medianMs, steps.maxMs);
    }
}

void printStartUp(const StartUpFigures& start) {
    std::printf("\nstart-up to the first painted window, ms (medians of %zu runs)\n", start.runs);
    std::printf("bare Qt window %8.1f\nVantrel        %8.1f\nratio          %8.2f\n", start.bareMs,
                start.oursMs, start.oursMs / start.bareMs);
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = runAsChild(argc, argv)) {
        return *code;
    }
    const Options options = parseOptions(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string self = vantrel::bench::selfPath();

    printReadInHeader(options);
    std::vector<ReadInFigures> readIns;
    std::vector<ScrollSteps> scrollRuns;
    for (const std::string& file : options.files) {
        readIns.push_back(measureReadIn(self, file, options, scrollRuns));
        printReadIn(readIns.back());
    }
    if (options.compare) {
        printComparisons(readIns);
    }
    if (!options.reread.empty()) {
        printReread(options.reread,
                    measureReread(self, options.reread[0], options.reread[1], options.runs),
                    options.runs);
    }
    if (!scrollRuns.empty()) {
        printScrolling(summariseScrolling(scrollRuns));
    }
    printStartUp(measureStartUp(self, options.runs));
    return 0;
}
