// uia_reader: reads the real vantrel.exe as a Windows screen reader does, through UI Automation's
// client API from another process, and works it with keys only: the window's controls, a read-in
// through the shell's open-file dialog, every row of both lists, a sort, and the close.
//
//   uia_reader VANTREL_EXE FOLDER    (FOLDER gets the test file; exit 0 ok, 1 failed, 77 skipped)
#include "allowed_skips.h"
#include "uia_client.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <io.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::uia {

namespace {

constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kSkipped = 77;

// Every wait is bounded: a control that never comes fails the check instead of holding the run.
constexpr ULONGLONG kStartTimeoutMs = 60'000;
constexpr ULONGLONG kDialogTimeoutMs = 30'000;
constexpr ULONGLONG kFocusTimeoutMs = 3'000;
constexpr ULONGLONG kLoadTimeoutMs = 30'000;
constexpr ULONGLONG kExitTimeoutMs = 20'000;
// The whole run, a hung UI Automation call included.
constexpr DWORD kRunTimeoutMs = 100'000;
// More Tab presses than the window has focusable controls: the whole round and some.
constexpr int kMaxTabs = 8;

// The names a screen reader speaks. The Close button's caption is "&Close": the ampersand marks
// its access key and is not part of the name.
const std::string kWindowTitle = "Vantrel";
const std::string kLabelText = "Eine Vantrel-Liste wird eingelesen, sortiert und ausgegeben";
const std::string kCloseButton = "Close";
const std::string kReadButton = "Daten einlesen";
const std::string kSortButton = "Vantrel sortieren";
const std::string kDataList = "Eingelesene Daten";
const std::string kSortedList = "Sortierte Liste";

// The file's first ten lines, the ones that are sorted: upper before lower case and umlauts
// (UTF-8 bytes from 0xC3 on) after both, which a sort by the user's language would not give.
const std::vector<std::string> kFirstTen = {
    "Zwetschge", "Äpfel",  "apfel", "Birne",  "Öl und Essig",
    "Müsli",     "banane", "Ähre",  "Quitte", "Zitrone",
};
const std::vector<std::string> kSortedTen = {
    "Birne", "Müsli",  "Quitte", "Zitrone", "Zwetschge",
    "apfel", "banane", "Ähre",   "Äpfel",   "Öl und Essig",
};
// More lines than the list shows at once, so that some rows are out of view.
constexpr int kLineCount = 40;
// More lines than a list lists as its children at once (kLineListListedRows, 4,096).
constexpr int kManyLineCount = 100'000;

std::vector<std::string> testLines() {
    std::vector<std::string> lines = kFirstTen;
    for (int n = static_cast<int>(lines.size()) + 1; n <= kLineCount; ++n) {
        lines.push_back("Zeile " + std::to_string(n) + " für später");
    }
    return lines;
}

// ---- Output ----

void say(const std::string& line) {
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

std::string quoted(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : std::string("none");
}

class Report {
public:
    bool check(bool ok, const std::string& what, const std::string& detail = {}) {
        say(std::string(ok ? "  ok    " : "  FAIL  ") + what +
            (detail.empty() ? std::string() : ": " + detail));
        ++(ok ? passed_ : failed_);
        return ok;
    }
    bool same(const std::string& what, const std::string& expected,
              const std::optional<std::string>& found) {
        const bool ok = found && *found == expected;
        return check(ok, what,
                     ok ? quoted(found)
                        : "expected " + quoted(expected) + ", found " + quoted(found));
    }
    [[nodiscard]] int failed() const noexcept { return failed_; }
    void summary() const {
        say("uia_reader: " + std::to_string(passed_) + " passed, " + std::to_string(failed_) +
            " failed");
    }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// ---- Win32 ----

std::string utf8(const std::wstring& text) {
    return uia::utf8(text.data(), static_cast<int>(text.size()));
}

std::string textOf(HWND window) {
    wchar_t text[512] = {};
    // Bounded: a window of a hung process must not hold the test.
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, &length);
    return utf8(std::wstring(text, std::min<std::size_t>(length, std::size(text) - 1)));
}

std::string classOf(HWND window) {
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return utf8(std::wstring(name, static_cast<std::size_t>(std::max(length, 0))));
}

DWORD processOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<HWND> topLevelWindows() {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> all;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// Polls `done` every 50 ms until it holds or `timeoutMs` have passed; whether it held.
bool waitFor(ULONGLONG timeoutMs, const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(50);
    }
}

// The program's main window: its visible top-level window that is no dialog, owned by nothing
// or by the program's own window that carries the taskbar button. That window, which has no
// client area and is named after the executable rather than "Vantrel", is visible and unowned
// too; where it owns a window, the owned one is the main window.
HWND mainWindowOf(DWORD process) {
    HWND unowned = nullptr;
    for (HWND window : topLevelWindows()) {
        if (processOf(window) != process || !IsWindowVisible(window) ||
            classOf(window) == "#32770") {
            continue;
        }
        HWND owner = GetWindow(window, GW_OWNER);
        if (owner == nullptr) {
            if (unowned == nullptr) {
                unowned = window;
            }
        } else if (processOf(owner) == process && GetWindow(owner, GW_OWNER) == nullptr) {
            return window;
        }
    }
    return unowned;
}

// The name box of a file dialog: its one edit control that takes typing.
HWND nameBoxOf(HWND dialog) {
    for (HWND control : childWindows(dialog)) {
        if (IsWindowVisible(control) && classOf(control) == "Edit" &&
            (GetWindowLongPtrW(control, GWL_STYLE) & ES_READONLY) == 0) {
            return control;
        }
    }
    return nullptr;
}

// The system's open-file dialog of the program: a visible, enabled "#32770" window of its
// process with a name box.
HWND openDialogOf(DWORD process) {
    for (HWND window : topLevelWindows()) {
        if (processOf(window) == process && IsWindowVisible(window) && IsWindowEnabled(window) &&
            classOf(window) == "#32770" && nameBoxOf(window) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

// A key pressed and released, as the keyboard gives it, to the window with the keyboard focus:
// the program's window, made the foreground window first.
void pressKey(HWND window, WORD key) {
    if (GetForegroundWindow() != window) {
        SetForegroundWindow(window);
    }
    INPUT input[2] = {};
    for (INPUT& i : input) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = key;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    }
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

// Writes `lines` as a UTF-8 file with Windows line breaks.
bool writeLines(const std::wstring& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE && written == bytes.size();
}

// A path as Windows programs take it: a Unix path given under Wine is the same file on Wine's
// drive Z:, anything else is made absolute.
std::wstring windowsPath(std::wstring path) {
    if (!path.empty() && path.front() == L'/') {
        for (wchar_t& c : path) {
            c = c == L'/' ? L'\\' : c;
        }
        return L"Z:" + path;
    }
    wchar_t full[MAX_PATH * 4] = {};
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    return length > 0 && length < std::size(full) ? std::wstring(full, length) : path;
}

// Wine's version, or none on Windows.
std::optional<std::string> wineVersion() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using Version = const char*(CDECL*)();
    auto version = ntdll == nullptr ? nullptr
                                    : reinterpret_cast<Version>(reinterpret_cast<void*>(
                                          GetProcAddress(ntdll, "wine_get_version")));
    return version != nullptr ? std::optional<std::string>(version()) : std::nullopt;
}

// The program under test, ended by force if the test leaves it running.
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (process_.hProcess != nullptr) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_.hProcess, 1);
                WaitForSingleObject(process_.hProcess, 5000);
            }
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }

    bool start(const std::wstring& path) {
        std::wstring commandLine = L"\"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process_) != FALSE;
    }
    [[nodiscard]] DWORD id() const noexcept { return process_.dwProcessId; }
    [[nodiscard]] HANDLE handle() const noexcept { return process_.hProcess; }
    // Its exit code once it has ended within `timeoutMs`.
    std::optional<DWORD> waitForExit(ULONGLONG timeoutMs) const {
        DWORD code = 0;
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeoutMs)) !=
                WAIT_OBJECT_0 ||
            GetExitCodeProcess(process_.hProcess, &code) == FALSE) {
            return std::nullopt;
        }
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
};

// Ends the test, and the program with it, when the run takes longer than kRunTimeoutMs: a UI
// Automation call goes to the program and waits for its answer, without a time limit of its own.
class Watchdog {
public:
    Watchdog() {
        thread_ = std::thread([this] {
            if (WaitForSingleObject(done_, kRunTimeoutMs) == WAIT_OBJECT_0) {
                return;
            }
            std::lock_guard lock(mutex_);
            say("  FAIL  " + step_ + ": no answer within " + std::to_string(kRunTimeoutMs / 1000) +
                " s (a UI Automation call or the program hangs)");
            if (program_ != nullptr) {
                TerminateProcess(program_, 1);
            }
            TerminateProcess(GetCurrentProcess(), 1);
        });
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        SetEvent(done_);
        thread_.join();
        CloseHandle(done_);
    }
    void step(std::string what) {
        std::lock_guard lock(mutex_);
        step_ = std::move(what);
    }
    void watch(HANDLE program) {
        std::lock_guard lock(mutex_);
        program_ = program;
    }

private:
    HANDLE done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex mutex_;
    std::string step_ = "the start";
    HANDLE program_ = nullptr;
    std::thread thread_;
};

// ---- The window through UI Automation ----

struct Control {
    NodeRef node;
    std::optional<std::string> name;
    std::optional<long> type;
};

std::string typeName(std::optional<long> type) {
    if (!type) {
        return "none";
    }
    switch (*type) {
    case kButtonType:
        return "Button";
    case kListItemType:
        return "ListItem";
    case kListType:
        return "List";
    case kTextType:
        return "Text";
    case kWindowType:
        return "Window";
    default:
        return std::to_string(*type);
    }
}

// One row of a list as a screen reader meets it.
struct Row {
    std::optional<std::string> name;
    std::optional<long> type;
    // Why the row is greyed: Qt's bridge gives it as the help text; the full description is
    // UI Automation's newer place for it.
    std::optional<std::string> helpText;
    std::optional<std::string> description;
    std::optional<bool> offscreen;

    [[nodiscard]] bool saysWhy() const { return helpText || description; }
};

std::vector<Row> rowsOf(const Client& client, Node list) {
    std::vector<Row> rows;
    for (const NodeRef& child : client.children(list)) {
        rows.push_back({client.text(child.get(), kNameProperty),
                        client.number(child.get(), kControlTypeProperty),
                        client.nonEmptyText(child.get(), kHelpTextProperty),
                        client.nonEmptyText(child.get(), kFullDescriptionProperty),
                        client.flag(child.get(), kIsOffscreenProperty)});
    }
    return rows;
}

void printRows(const std::vector<Row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string line = "        " + std::to_string(i + 1) + "  " + quoted(row.name);
        if (row.type != kListItemType) {
            line += "  type " + typeName(row.type);
        }
        if (row.helpText && row.helpText == row.description) {
            line += "  help text and description " + quoted(row.helpText);
        } else {
            if (row.helpText) {
                line += "  help text " + quoted(row.helpText);
            }
            if (row.description) {
                line += "  description " + quoted(row.description);
            }
        }
        if (row.offscreen.value_or(false)) {
            line += "  offscreen";
        }
        say(line);
    }
}

// Checks the rows' names against `expected`, in order, and that every row is a list item.
void checkRows(Report& report, const std::string& list, const std::vector<Row>& rows,
               const std::vector<std::string>& expected) {
    // Qt's bridge passes over children whose state is invisible: a row reported so, rather than
    // offscreen, is missing here.
    report.check(rows.size() == expected.size(), list + ": every row reached",
                 std::to_string(rows.size()) + " of " + std::to_string(expected.size()) +
                     (rows.size() < expected.size()
                          ? " (Qt's bridge passes over rows whose state is invisible)"
                          : ""));
    std::string wrongNames;
    std::string wrongTypes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < expected.size() && rows[i].name != expected[i]) {
            wrongNames += "; row " + std::to_string(i + 1) + " expected " + quoted(expected[i]) +
                          ", found " + quoted(rows[i].name);
        }
        if (rows[i].type != kListItemType) {
            wrongTypes += "; row " + std::to_string(i + 1) + " is " + typeName(rows[i].type);
        }
    }
    report.check(wrongNames.empty(), list + ": rows named by their lines, in order",
                 wrongNames.empty() ? std::string() : wrongNames.substr(2));
    report.check(wrongTypes.empty(), list + ": rows are ListItem",
                 wrongTypes.empty() ? std::string() : wrongTypes.substr(2));
}

class Reader {
public:
    Reader(const Client& client, Report& report, HWND window)
        : client_(client)
        , report_(report)
        , window_(window) {}

    // The window's own node and its children by name; false when there is nothing to go on.
    bool readWindow(NodeRef root) {
        root_ = std::move(root);
        report_.same("window name (UI Automation)", kWindowTitle,
                     client_.text(root_.get(), kNameProperty));
        report_.same("window control type", typeName(kWindowType),
                     typeName(client_.number(root_.get(), kControlTypeProperty)));
        say("    children of the window:");
        for (NodeRef& child : client_.children(root_.get())) {
            Control control{std::move(child), {}, {}};
            control.name = client_.text(control.node.get(), kNameProperty);
            control.type = client_.number(control.node.get(), kControlTypeProperty);
            say("        " + typeName(control.type) + "  " + quoted(control.name));
            controls_.push_back(std::move(control));
        }
        struct Expected {
            const std::string& name;
            long type;
        };
        const Expected expected[] = {
            {kLabelText, kTextType},    {kCloseButton, kButtonType}, {kReadButton, kButtonType},
            {kSortButton, kButtonType}, {kDataList, kListType},      {kSortedList, kListType},
        };
        bool all = true;
        for (const Expected& e : expected) {
            int count = 0;
            std::optional<long> type;
            for (const Control& c : controls_) {
                if (c.name == e.name) {
                    ++count;
                    type = c.type;
                }
            }
            all &=
                report_.check(count == 1 && type == e.type, typeName(e.type) + " " + quoted(e.name),
                              count == 1 ? "type " + typeName(type)
                                         : "found " + std::to_string(count) + " times");
        }
        return all;
    }

    // The name of the control that UI Automation reports as having the keyboard focus, among
    // those Tab moves through, or none.
    [[nodiscard]] std::optional<std::string> focused() const {
        for (const std::string* name :
             {&kCloseButton, &kReadButton, &kDataList, &kSortButton, &kSortedList}) {
            if (const Control* c = find(*name);
                c != nullptr && client_.flag(c->node.get(), kHasKeyboardFocusProperty) == true) {
                return *name;
            }
        }
        return std::nullopt;
    }

    // Waits until `name` has the keyboard focus; whether it came.
    bool waitForFocus(const std::string& name, ULONGLONG timeoutMs) const {
        return waitFor(timeoutMs, [&] { return focused() == name; });
    }

    // Presses Tab until `target` has the keyboard focus, at most kMaxTabs times, and checks that
    // the focus went through `path` (the controls after the one focused now) on the way.
    bool tabTo(const std::string& target, const std::vector<std::string>& path) {
        std::vector<std::string> went;
        for (int i = 0; i < kMaxTabs && (went.empty() || went.back() != target); ++i) {
            const std::optional<std::string> before = focused();
            pressKey(window_, VK_TAB);
            // The focus has moved once another control (or none) reports it.
            waitFor(kFocusTimeoutMs, [&] { return focused() != before; });
            went.push_back(focused().value_or("(none)"));
        }
        std::string wentText;
        for (const std::string& name : went) {
            wentText += (wentText.empty() ? "" : " -> ") + quoted(name);
        }
        const bool reached = !went.empty() && went.back() == target;
        report_.check(reached, "Tab reaches " + quoted(target),
                      std::to_string(went.size()) + " Tab: " + wentText);
        if (reached) {
            report_.check(went == path, "Tab order on the way to " + quoted(target),
                          "went " + wentText);
        }
        return reached;
    }

    [[nodiscard]] const Control* find(const std::string& name) const {
        for (const Control& c : controls_) {
            if (c.name == name) {
                return &c;
            }
        }
        return nullptr;
    }

    // The rows of the list named `name`, once it has `expected` of them (or what it has when
    // they do not come in time).
    std::vector<Row> waitForRows(const std::string& name, std::size_t expected) const {
        const Control* list = find(name);
        if (list == nullptr) {
            return {};
        }
        std::vector<Row> rows;
        waitFor(kLoadTimeoutMs, [&] {
            rows = rowsOf(client_, list->node.get());
            return rows.size() >= expected;
        });
        return rows;
    }

private:
    const Client& client_;
    Report& report_;
    HWND window_;
    NodeRef root_;
    std::vector<Control> controls_;
};

// Puts `path` into the open-file dialog's name box and presses its Open button.
bool chooseFile(Report& report, HWND dialog, const std::wstring& path) {
    HWND nameBox = nameBoxOf(dialog);
    HWND open = GetDlgItem(dialog, IDOK);
    say("    the dialog: " + quoted(textOf(dialog)) + ", its Open button " +
        quoted(open != nullptr ? std::optional(textOf(open)) : std::nullopt));
    if (!report.check(nameBox != nullptr && open != nullptr,
                      "the open-file dialog has a name box and an Open button")) {
        return false;
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
    report.same("the name box holds the test file", utf8(path), textOf(nameBox));
    // Posted, not sent: a message box that the dialog might show over itself must not hold us.
    PostMessageW(open, BM_CLICK, 0, 0);
    return report.check(waitFor(kDialogTimeoutMs, [&] { return !IsWindowVisible(dialog); }),
                        "the open-file dialog closes after Open");
}

// The checks of the list of read-in lines: every row by its line, and the greyed ones told apart.
// Space on the focused "Daten einlesen" opens the program's open-file dialog (checked as
// `opens`), which is then given `path`; whether the file was chosen.
bool spaceChoosesFile(Report& report, HWND window, DWORD process, const std::wstring& path,
                      const std::string& opens) {
    pressKey(window, VK_SPACE);
    HWND dialog = nullptr;
    waitFor(kDialogTimeoutMs, [&] { return (dialog = openDialogOf(process)) != nullptr; });
    return report.check(dialog != nullptr, opens) && chooseFile(report, dialog, path);
}

void checkDataList(Report& report, const std::vector<Row>& rows,
                   const std::vector<std::string>& lines) {
    checkRows(report, quoted(kDataList), rows, lines);
    // The table holds ten lines; the rows after them are greyed and say why.
    std::string saysWhy;
    std::string saysNothing;
    std::optional<std::string> why;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool greyed = i >= kFirstTen.size();
        if (!greyed && rows[i].saysWhy()) {
            saysWhy += " " + std::to_string(i + 1);
        }
        if (greyed && !rows[i].saysWhy()) {
            saysNothing += " " + std::to_string(i + 1);
        }
        if (greyed && !why && rows[i].saysWhy()) {
            why = rows[i].helpText ? rows[i].helpText : rows[i].description;
        }
    }
    report.check(saysWhy.empty(), "rows 1-10 have no help text or description",
                 saysWhy.empty() ? std::string() : "rows" + saysWhy + " have one");
    report.check(rows.size() > kFirstTen.size() && saysNothing.empty(),
                 "rows 11 on say why they are greyed",
                 saysNothing.empty() ? quoted(why) : "rows" + saysNothing + " say nothing");
    if (!rows.empty()) {
        // Out of view is offscreen, which a screen reader still reaches; only rows reported
        // invisible would be passed over, and the count above would miss them.
        report.check(rows.front().offscreen == false, "the first row is on screen");
        report.check(rows.back().offscreen == true, "the last row is reported offscreen");
    }
}

// Files by which a caller can look at the screen while the list of read-in lines is filled:
// when `hold` exists at that point, the test writes `ready` and waits (a bounded time) until the
// caller has removed `hold`.
void holdForCaller(const std::wstring& folder) {
    const std::wstring hold = folder + L"\\hold";
    if (GetFileAttributesW(hold.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    writeLines(folder + L"\\ready", {});
    waitFor(kDialogTimeoutMs,
            [&] { return GetFileAttributesW(hold.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

// Skips the test for `why`; under VANTREL_NO_SKIP=1 a failure unless tests/allowed_skips.txt
// lists it.
int skipped(const std::string& why) {
    const std::string refused = vantrel::testing::refusedSkip("windows", "uia_reader", "*", why);
    if (!refused.empty()) {
        say("FAIL: " + refused);
        return kFailed;
    }
    say("SKIP: " + why);
    return kSkipped;
}

int run(const std::wstring& programPath, const std::wstring& folder) {
    say("uia_reader: " + utf8(programPath) + " through UI Automation");
    std::string whyNot;
    const std::optional<Api> api = Api::load(whyNot);
    if (!api) {
        return skipped("no UI Automation client API here (" + whyNot + ")");
    }
    if (const std::optional<std::string> wine = wineVersion()) {
        // Wine 8 has the calls, but UiaNavigate from Vantrel's window to its first child never
        // returns: it stops in the program's process, in Wine's provider thread.
        if (std::atoi(wine->c_str()) < 10) {
            return skipped("Wine " + *wine +
                           " cannot walk another process' UI Automation tree (UiaNavigate to a "
                           "child of the window never returns); Wine 10 can");
        }
        // What a screen reader would use and Wine 10's UI Automation does not have: its
        // UiaGetPatternProvider (so no Invoke) and UiaSetFocus are unimplemented and end the
        // calling process, and IUIAutomation's RawViewWalker gives E_NOTIMPL. Keys move the focus
        // and press the buttons, and UiaNavigate walks the tree.
        say("    under Wine " + *wine +
            ": keys move the focus and press buttons, UiaNavigate walks the tree (Wine has no "
            "control patterns, no UiaSetFocus, no RawViewWalker)");
    }
    const Client client(*api);
    Report report;
    Watchdog watchdog;

    const std::vector<std::string> lines = testLines();
    const std::wstring dataFile = folder + L"\\uia-liste.txt";
    if (!report.check(writeLines(dataFile, lines), "test file written", utf8(dataFile))) {
        report.summary();
        return kFailed;
    }

    Program program;
    if (!report.check(program.start(programPath), "program started")) {
        report.summary();
        return kFailed;
    }
    watchdog.watch(program.handle());
    watchdog.step("waiting for the window");
    HWND window = nullptr;
    // The window's handle is visible a moment before the program has titled it and before its
    // controls are there (a reader that looks at once on a busy machine finds the application's
    // name and no children), so the wait goes on until the title is the program's or time is up;
    // a wrong title still fails below.
    waitFor(kStartTimeoutMs, [&] {
        window = mainWindowOf(program.id());
        return window != nullptr && textOf(window) == kWindowTitle;
    });
    if (!report.check(window != nullptr, "its window appears")) {
        report.summary();
        return kFailed;
    }
    // Answered once the program's event loop runs, which is what answers UI Automation too.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(kStartTimeoutMs),
                        &ignored);
    if (!report.same("window title (Win32)", kWindowTitle, textOf(window))) {
        // Which window it is: an error box at start-up has a title of its own too.
        for (HWND other : topLevelWindows()) {
            if (processOf(other) == program.id()) {
                say("    a window of the program: \"" + textOf(other) + "\", class " +
                    classOf(other) + (IsWindowVisible(other) ? ", visible" : ", hidden"));
            }
        }
    }

    watchdog.step("reading the window's controls");
    HRESULT result = S_OK;
    NodeRef root = client.fromWindow(window, result);
    if (!root) {
        if (result == E_NOTIMPL) {
            return skipped("UiaNodeFromHandle is not implemented here");
        }
        report.check(false, "UiaNodeFromHandle of the window",
                     "HRESULT " + std::to_string(static_cast<unsigned long>(result)));
        report.summary();
        return kFailed;
    }
    Reader reader(client, report, window);
    say("the window's controls:");
    if (!reader.readWindow(std::move(root))) {
        report.summary();
        return kFailed;
    }

    say("a read-in with keys only:");
    watchdog.step("the read-in");
    // The Close button is first in the tab order and has the focus when the window opens.
    report.check(reader.waitForFocus(kCloseButton, kStartTimeoutMs),
                 "the focus starts on " + quoted(kCloseButton),
                 "focused: " + quoted(reader.focused()));
    const bool readIn = reader.tabTo(kReadButton, {kReadButton}) &&
                        spaceChoosesFile(report, window, program.id(), dataFile,
                                         "Space on " + quoted(kReadButton) +
                                             " opens the system's open-file dialog");

    say("the list " + quoted(kDataList) + ":");
    watchdog.step("reading the list " + quoted(kDataList));
    const std::vector<Row> data = reader.waitForRows(kDataList, readIn ? lines.size() : 0);
    printRows(data);
    checkDataList(report, data, lines);
    holdForCaller(folder);
    report.check(reader.waitForFocus(kReadButton, kFocusTimeoutMs),
                 "after the dialog the focus is back on " + quoted(kReadButton),
                 "focused: " + quoted(reader.focused()));

    say("a sort with keys only:");
    watchdog.step("the sort");
    bool sorted = false;
    if (reader.tabTo(kSortButton, {kDataList, kSortButton})) {
        pressKey(window, VK_SPACE);
        sorted = true;
    }
    say("the list " + quoted(kSortedList) + ":");
    watchdog.step("reading the list " + quoted(kSortedList));
    const std::vector<Row> output = reader.waitForRows(kSortedList, sorted ? kSortedTen.size() : 0);
    printRows(output);
    checkRows(report, quoted(kSortedList), output, kSortedTen);
    report.check(
        std::none_of(output.begin(), output.end(), [](const Row& r) { return r.saysWhy(); }),
        "no sorted row says it is greyed");

    say("more rows than a list lists at once:");
    watchdog.step("the read-in of " + std::to_string(kManyLineCount) + " lines");
    std::vector<std::string> many;
    for (int n = 1; n <= kManyLineCount; ++n) {
        many.push_back("Reihe " + std::to_string(n));
    }
    const std::wstring manyFile = folder + L"\\uia-viele.txt";
    const bool manyIn =
        report.check(writeLines(manyFile, many), "test file written", utf8(manyFile)) &&
        reader.tabTo(kReadButton, {kSortedList, kCloseButton, kReadButton}) &&
        spaceChoosesFile(report, window, program.id(), manyFile, "the open-file dialog again");
    if (manyIn) {
        // End in the list makes its last line the current row. The children are a window of
        // rows that holds it (Qt's bridge steps to siblings only below the count of children):
        // its last child is that row, and the bridge steps from it to the row before and from
        // that back to it; beyond it is nothing.
        watchdog.step("the last of " + std::to_string(kManyLineCount) + " rows");
        const Control* list = reader.find(kDataList);
        const bool inList = list != nullptr && reader.tabTo(kDataList, {kDataList});
        if (inList) {
            pressKey(window, VK_END);
        }
        const auto nameOf = [&](const NodeRef& node) {
            return node ? client.text(node.get(), kNameProperty) : std::nullopt;
        };
        NodeRef last;
        waitFor(kFocusTimeoutMs, [&] {
            last =
                inList ? client.navigate(list->node.get(), NavigateDirection_LastChild) : NodeRef();
            return nameOf(last) == many.back();
        });
        report.same(quoted(kDataList) + ": its last child after End", many.back(), nameOf(last));
        const NodeRef before =
            last ? client.navigate(last.get(), NavigateDirection_PreviousSibling) : NodeRef();
        report.same("the sibling before it", many[many.size() - 2], nameOf(before));
        const NodeRef back =
            before ? client.navigate(before.get(), NavigateDirection_NextSibling) : NodeRef();
        report.same("the sibling after that", many.back(), nameOf(back));
        const NodeRef beyond =
            last ? client.navigate(last.get(), NavigateDirection_NextSibling) : NodeRef();
        report.check(last && !beyond, "no sibling after the last row");
    }

    say("the close:");
    watchdog.step("the close");
    PostMessageW(window, WM_CLOSE, 0, 0);
    const std::optional<DWORD> code = program.waitForExit(kExitTimeoutMs);
    report.check(code == 0u, "the program ends with code 0 on WM_CLOSE",
                 code ? "code " + std::to_string(*code) : std::string("still running"));

    report.summary();
    return report.failed() == 0 ? kPassed : kFailed;
}

} // namespace

} // namespace vantrel::uia

int main() {
    // The report is UTF-8, byte for byte, whatever the console's code page.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 3) {
        vantrel::uia::say("usage: uia_reader VANTREL_EXE FOLDER");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int code =
        vantrel::uia::run(vantrel::uia::windowsPath(argv[1]), vantrel::uia::windowsPath(argv[2]));
    CoUninitialize();
    LocalFree(argv);
    return code;
}
