// The main window and its two commands.
#include "u_vantrel.h"

#include "app/application.h"
#include "app/core_text.h"
#include "app/line_list_model.h"
#include "app/line_list_view.h"
#include "app/read_in_background.h"
#include "app/readable_colours.h"
#include "app/resources.h"
#include "app/scaling.h"
#include "entries/entry_list.h"
#include "entries/entry_table.h"
#include "entries/line_text.h"
#include "ui_u_vantrel.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeySequence>
#include <QList>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vantrel {

Tf_vantrel* f_vantrel = nullptr;

int Tf_vantrel::progressDelayMs = 500;

Tf_vantrel::Tf_vantrel(QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::Tf_vantrel>())
    , read_(std::make_unique<BackgroundRead>(this)) {
    ui_->setupUi(this);
    BitBtn1 = ui_->BitBtn1;
    b_sort = ui_->b_sort;
    b_einlesen = ui_->b_einlesen;
    Label1 = ui_->Label1;
    lb_daten = ui_->lb_daten;
    lb_ausgabe = ui_->lb_ausgabe;
    // Black as described, unless the desktop's window is too dark for it.
    keepBlackWhereReadable(*Label1);

    datenLines_ = new LineListModel(lb_daten);
    // The table holds ten entries; the lines after them are shown but never sorted.
    datenLines_->setFirstUnsortedRow(EntryTable::kCapacity);
    lb_daten->setModel(datenLines_);
    ausgabeLines_ = new LineListModel(lb_ausgabe);
    lb_ausgabe->setModel(ausgabeLines_);

    // Every click of ours goes through dispatch(): nothing may throw through Qt's frames.
    // Close is no command: it closes the window in every state (closeEvent()).
    connect(BitBtn1, &QPushButton::clicked, this, [this] { dispatch([this] { close(); }); });
    connect(b_einlesen, &QPushButton::clicked, this,
            [this] { command([this] { b_einlesenClick(b_einlesen); }); });
    connect(b_sort, &QPushButton::clicked, this,
            [this] { command([this] { b_sortClick(b_sort); }); });
    // "&Close" gives Alt+C; Alt+Shift+C, the capital, needs a shortcut of its own.
    auto* closeCapital = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_C), this);
    connect(closeCapital, &QShortcut::activated, BitBtn1, &QPushButton::click);

    // Qt would focus the first focusable child in creation order; the Close button, first in
    // tab order, is meant.
    BitBtn1->setFocus();
    setAcceptDrops(true);

    applyPixelFontHeights(*this);
    const double dpi = screenDpiAt(kDesignedTopLeft);
    scaleWindow(*this, dpi);
    const int glyph = closeGlyphSize(dpi);
    BitBtn1->setIcon(closeGlyph(glyph));
    BitBtn1->setIconSize({glyph, glyph});
    placeAtScreenPixels(*this, kDesignedTopLeft);
}

Tf_vantrel::~Tf_vantrel() = default;

template <class Command> void Tf_vantrel::command(Command&& run) {
    if (!takesCommands()) {
        return;
    }
    dispatch([this, &run] {
        try {
            run();
        } catch (...) {
            // The command's own states are over; the error dialog comes up next, in dispatch().
            state_ = State::ShowingError;
            throw;
        }
    });
    state_ = State::Idle;
}

void Tf_vantrel::b_einlesenClick([[maybe_unused]] QObject* Sender) {
    bool chosen = false;
    {
        const QScopedValueRollback choosing(state_, State::ChoosingFile);
        chosen = OpenDialog1.Execute(this);
    }
    if (chosen) {
        // Execute() tells only whether a file was chosen; the dialog keeps the choice.
        loadIntoList(OpenDialog1.fileName());
    }
    // Chosen or cancelled, the table takes the lines the list holds now.
    storeListLines();
}

void Tf_vantrel::readInChosen(const QString& path) {
    // Taken as OpenDialog1's choice, so that the next dialog opens in its folder.
    loadIntoList(OpenDialog1.choose(path));
    storeListLines();
}

void Tf_vantrel::loadIntoList(const QString& path) {
    // The file is read on a worker thread while this one turns the event loop: the window
    // repaints, and a long load shows its progress with a Cancel button. Meanwhile no command or
    // drop is taken, and a close cancels the read (command(), acceptedDrop(), closeEvent()).
    const QScopedValueRollback reading(state_, State::Reading);
    // A file that cannot be opened or read throws here: the list, Zeilenzahl and the table then
    // stay as they were, and the error goes to the error dialog. A cancelled load gives nothing
    // and changes nothing: the read-in goes on with the lines the list holds.
    if (std::optional<LineText> lines = read_->run(path, progressDelayMs)) {
        datenLines_->setLines(std::move(*lines));
    }
}

void Tf_vantrel::storeListLines() {
    storeLines(Vantrel_Namen, Zeilenzahl, datenLines_->rowCount(), [this](std::int32_t position) {
        return datenLines_->readRow(position, Entry::kMaxBytes);
    });
}

namespace {

// The one local file that a drag carries, or an empty string.
QString singleLocalFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return {};
    }
    return urls.constFirst().toLocalFile();
}

} // namespace

QString Tf_vantrel::acceptedDrop(const QDropEvent* event) const {
    if (!takesCommands() || !event->possibleActions().testFlag(Qt::CopyAction)) {
        return {};
    }
    return singleLocalFile(event->mimeData());
}

void Tf_vantrel::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void Tf_vantrel::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptedDrop(event).isEmpty()) {
        event->ignore(); // the cursor shows that nothing can be dropped here
        return;
    }
    // Whatever the source proposes (a move with Shift held), the file is only copied.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void Tf_vantrel::dropEvent(QDropEvent* event) {
    const QString path = acceptedDrop(event);
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The read-in runs once the drop is over, so that an error dialog does not keep the file
    // manager waiting for the end of its drag.
    QMetaObject::invokeMethod(
        this, [this, path] { command([this, &path] { readInChosen(path); }); },
        Qt::QueuedConnection);
}

void Tf_vantrel::closeEvent(QCloseEvent* event) {
    // A read-in's wait ends at once; the read-in then ends with the lines the list holds.
    read_->cancel();
    QWidget::closeEvent(event);
}

void Tf_vantrel::b_sortClick([[maybe_unused]] QObject* Sender) {
    ausgabeLines_->clear();
    sortEntries(Vantrel_Namen, Zeilenzahl);
    ausgabeLines_->setLines(LineText::fromLines(outputLines(Vantrel_Namen, Zeilenzahl)));
}

} // namespace vantrel
