// The task dialog and the shell's open-file dialog, through the Win32 API and COM.
#include "app/system_dialogs.h"

#include <QDir>
#include <QWidget>

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <servprov.h>
#include <shobjidl.h>
// clang-format on

#include <cwchar>
#include <stdexcept>
#include <string>

namespace vantrel {

namespace {

// wchar_t is UTF-16 on Windows, so the units cross unchanged.
std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// The other way, unit for unit: QString::fromWCharArray would take a leading U+FEFF, which a
// file name may start with, for a byte-order mark and drop it.
QString fromWide(const wchar_t* text) {
    return QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(wcslen(text)));
}

HWND windowOf(QWidget* widget) {
    return widget == nullptr ? nullptr : reinterpret_cast<HWND>(widget->window()->winId());
}

// A COM interface pointer released when it goes out of scope.
template <class Interface> class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    // For a call that gives a new pointer: whatever was held is released first.
    Interface** put() noexcept {
        if (p_ != nullptr) {
            p_->Release();
            p_ = nullptr;
        }
        return &p_;
    }
    Interface* get() const noexcept { return p_; }
    Interface* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    Interface* p_ = nullptr;
};

[[noreturn]] void fail(const char* what, HRESULT result) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString reason = text == nullptr ? QString() : QString::fromWCharArray(text).trimmed();
    LocalFree(text);
    // Where the system has no text, its code: "Error 0x80004005".
    if (reason.isEmpty()) {
        reason = QStringLiteral("Error 0x") +
                 QStringLiteral("%1")
                     .arg(static_cast<unsigned long>(static_cast<DWORD>(result)), 8, 16,
                          QLatin1Char('0'))
                     .toUpper();
    }
    throw std::runtime_error(
        (QString::fromLatin1(what) + QStringLiteral(": ") + reason).toUtf8().toStdString());
}

// "All files (*.*)" gives "*.*"; several patterns in the parentheses, "*.txt *.csv", give
// "*.txt;*.csv"; a filter without parentheses is its own pattern.
std::wstring patternsOf(const QString& filter) {
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    QString patterns = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    return wide(patterns.simplified().replace(QLatin1Char(' '), QLatin1Char(';')));
}

// The chosen file's full path. The shell may give no file-system path for an item that does not
// exist; the folder and the typed name then make it.
QString chosenPath(IFileOpenDialog& dialog) {
    ComRef<IShellItem> item;
    wchar_t* path = nullptr;
    if (SUCCEEDED(dialog.GetResult(item.put())) &&
        SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        QString result = fromWide(path);
        CoTaskMemFree(path);
        return result;
    }
    ComRef<IShellItem> folder;
    wchar_t* name = nullptr;
    QString result;
    // The first call that fails says why.
    HRESULT why = dialog.GetFolder(folder.put());
    if (SUCCEEDED(why)) {
        why = folder->GetDisplayName(SIGDN_FILESYSPATH, &path);
    }
    if (SUCCEEDED(why)) {
        why = dialog.GetFileName(&name);
    }
    if (SUCCEEDED(why)) {
        result = QDir(fromWide(path)).absoluteFilePath(fromWide(name));
    }
    CoTaskMemFree(path);
    CoTaskMemFree(name);
    if (FAILED(why)) {
        fail("Unable to read the choice of the open-file dialog", why);
    }
    return QDir::toNativeSeparators(result);
}

// The service under which the shell's dialog gives its browser (SID_STopLevelBrowser).
constexpr GUID kTopLevelBrowser = {
    0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

// The folder view of the shell's dialog, once the dialog has one. Windows gives it as a service
// of its own (SID_SFolderView); Wine gives only the browser, whose active view is the same
// folder view.
bool folderViewOf(IFileDialog& dialog, ComRef<IFolderView2>& view) {
    ComRef<IServiceProvider> services;
    if (FAILED(dialog.QueryInterface(IID_PPV_ARGS(services.put())))) {
        return false;
    }
    if (SUCCEEDED(services->QueryService(SID_SFolderView, IID_PPV_ARGS(view.put())))) {
        return true;
    }
    ComRef<IShellBrowser> browser;
    ComRef<IShellView> shellView;
    return SUCCEEDED(services->QueryService(kTopLevelBrowser, IID_PPV_ARGS(browser.put()))) &&
           SUCCEEDED(browser->QueryActiveShellView(shellView.put())) &&
           SUCCEEDED(shellView->QueryInterface(IID_PPV_ARGS(view.put())));
}

// Puts the dialog's files into the details view (name, date, type, size) as soon as its folder
// view exists, once: a view the user then picks stays. Lives on the stack of the dialog's
// caller, advised for as long as the dialog is shown.
class DetailsView final : public IFileDialogEvents {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IFileDialogEvents)) {
            *out = static_cast<IFileDialogEvents*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog* dialog) override {
        showDetails(dialog);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog* dialog) override {
        showDetails(dialog);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*,
                                               FDE_SHAREVIOLATION_RESPONSE* response) override {
        *response = FDESVR_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog* dialog) override {
        showDetails(dialog);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog*, IShellItem*,
                                          FDE_OVERWRITE_RESPONSE* response) override {
        *response = FDEOR_DEFAULT;
        return S_OK;
    }

private:
    void showDetails(IFileDialog* dialog) {
        ComRef<IFolderView2> view;
        if (!done_ && dialog != nullptr && folderViewOf(*dialog, view)) {
            done_ = SUCCEEDED(view->SetCurrentViewMode(FVM_DETAILS));
        }
    }

    ULONG references_ = 1;
    bool done_ = false;
};

} // namespace

void prepareDialogs() {
}

ErrorAnswer showErrorDialog(QWidget* owner, const QString& caption, const QString& text) {
    const std::wstring title = wide(caption);
    const std::wstring content = wide(text);
    // Button ids of our own; the order of the array is the order on screen.
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, L"&OK"}, {IDABORT, L"Abort"}};

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = windowOf(owner);
    // Escape and the close box give IDCANCEL; the dialog stands over its owner.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION |
                     (config.hwndParent != nullptr ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = IDOK;

    int pressed = 0;
    const HRESULT result = TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
    if (FAILED(result)) {
        fail("Unable to show the error dialog", result);
    }
    switch (pressed) {
    case IDOK:
        return ErrorAnswer::Ok;
    case IDABORT:
        return ErrorAnswer::Abort;
    default:
        return ErrorAnswer::Cancel;
    }
}

// The shell's own dialog, as Windows users know it. (Qt's dialog object would also keep its
// history and last folder in the registry.)
std::optional<QString> showOpenFileDialog(QWidget* owner, const QString& title,
                                          const QString& filter, const QString& initialDir) {
    ComRef<IFileOpenDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
    if (FAILED(result)) {
        fail("Unable to show the open-file dialog", result);
    }

    const std::wstring titleText = wide(title);
    dialog->SetTitle(titleText.c_str());
    const std::wstring filterName = wide(filter);
    const std::wstring filterPatterns = patternsOf(filter);
    const COMDLG_FILTERSPEC types[] = {{filterName.c_str(), filterPatterns.c_str()}};
    dialog->SetFileTypes(1, types);
    dialog->SetFileTypeIndex(1);

    // One file, of the file system; neither it nor its folder needs to exist, and a read-only
    // file is as good as any.
    // Without them the dialog would refuse a typed name of a missing file without a word, so a
    // failure here is an error.
    FILEOPENDIALOGOPTIONS options = 0;
    result = dialog->GetOptions(&options);
    if (FAILED(result)) {
        fail("Unable to show the open-file dialog", result);
    }
    options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST |
                                                   FOS_CREATEPROMPT | FOS_ALLOWMULTISELECT |
                                                   FOS_NOREADONLYRETURN);
    options |= FOS_FORCEFILESYSTEM;
    result = dialog->SetOptions(options);
    if (FAILED(result)) {
        fail("Unable to show the open-file dialog", result);
    }

    if (!initialDir.isEmpty()) {
        const std::wstring folderPath = wide(QDir::toNativeSeparators(initialDir));
        ComRef<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(folderPath.c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(folder.put())))) {
            dialog->SetFolder(folder.get());
        }
    }

    // The details view, as on every desktop; without it the dialog shows the shell's default.
    DetailsView details;
    DWORD cookie = 0;
    const bool advised = SUCCEEDED(dialog->Advise(&details, &cookie));
    result = dialog->Show(windowOf(owner));
    if (advised) {
        dialog->Unadvise(cookie);
    }
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return std::nullopt;
    }
    if (FAILED(result)) {
        fail("Unable to show the open-file dialog", result);
    }
    return chosenPath(*dialog.get());
}

} // namespace vantrel
