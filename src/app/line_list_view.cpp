// The list box: rows drawn on demand by the style, as Qt's own item views draw them.
#include "app/line_list_view.h"

#include "app/line_list_accessible.h"
#include "app/line_list_model.h"
#include "app/readable_colours.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>

namespace vantrel {

namespace {

// A search looks at this many rows between two looks at the clock...
constexpr int kSearchRowsPerStep = 8192;
// ...and lets the events that came in meanwhile be handled after this long.
constexpr qint64 kSearchSliceMs = 20;

// A row's text as it is drawn: on one line. The style lays an item's text out with LF and
// U+2028 as line breaks, and a row shows only the lines that fit its height, so a line that
// holds them (an overlong form of LF reads back as one) lost what came after them. Neither
// has a glyph of its own.
QString drawnText(QString text) {
    text.remove(QChar::LineFeed);
    text.remove(QChar::LineSeparator);
    return text;
}

} // namespace

LineListView::LineListView(QWidget* parent)
    : QAbstractScrollArea(parent) {
    installLineListAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    updateRowHeight();
    updateScrollBars();
    searchSlices_.setSingleShot(true);
    searchSlices_.setInterval(0);
    connect(&searchSlices_, &QTimer::timeout, this, &LineListView::searchOn);
    drawSoon_.setSingleShot(true);
    drawSoon_.setInterval(0);
    connect(&drawSoon_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
}

LineListView::~LineListView() {
    // The model is often the view's child, destroyed after this destructor has run.
    if (model_ != nullptr) {
        disconnect(model_, nullptr, this, nullptr);
    }
}

void LineListView::setModel(QAbstractItemModel* model) {
    if (model_ == model) {
        return;
    }
    if (model_ != nullptr) {
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_ != nullptr) {
        // Whatever changes the rows themselves starts the list afresh, as a list box does when
        // its lines are replaced.
        connect(model_, &QAbstractItemModel::modelReset, this, &LineListView::startAfresh);
        connect(model_, &QAbstractItemModel::rowsInserted, this, &LineListView::startAfresh);
        connect(model_, &QAbstractItemModel::rowsRemoved, this, &LineListView::startAfresh);
        connect(model_, &QAbstractItemModel::layoutChanged, this, &LineListView::startAfresh);
        connect(model_, &QAbstractItemModel::dataChanged, viewport(),
                qOverload<>(&QWidget::update));
        connect(model_, &QObject::destroyed, this, &LineListView::startAfresh);
    }
    startAfresh();
}

int LineListView::rowCount() const {
    return model_ != nullptr ? model_->rowCount() : 0;
}

QModelIndex LineListView::currentIndex() const {
    return model_ != nullptr && currentRow_ >= 0 ? model_->index(currentRow_, 0) : QModelIndex();
}

void LineListView::setCurrentRow(int row) {
    // Whatever selects a row ends a search still under way: its row would come too late.
    search_.reset();
    const int rows = rowCount();
    row = rows == 0 || row < 0 ? -1 : std::min(row, rows - 1);
    if (row >= 0) {
        scrollTo(row);
    }
    if (row == currentRow_) {
        return;
    }
    currentRow_ = row;
    viewport()->update();
    if (row >= 0 && QAccessible::isActive()) {
        const int child = accessibleIndexOfRow(this, row);
        QAccessibleEvent selection(this, QAccessible::Selection);
        selection.setChild(child);
        QAccessible::updateAccessibility(&selection);
        if (hasFocus()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(child);
            QAccessible::updateAccessibility(&focus);
        }
    }
    Q_EMIT currentRowChanged(row);
}

int LineListView::topRow() const {
    return verticalScrollBar()->value();
}

int LineListView::rowsPerPage() const {
    return std::max(1, viewport()->height() / rowHeight_);
}

int LineListView::rowAt(const QPoint& pos) const {
    if (pos.y() < 0 || pos.x() < 0 || pos.x() >= viewport()->width()) {
        return -1;
    }
    const long long row = static_cast<long long>(topRow()) + pos.y() / rowHeight_;
    return row < rowCount() ? static_cast<int>(row) : -1;
}

QRect LineListView::rowRect(int row) const {
    const int top = topRow();
    if (row < top || row >= rowCount() || row - top > viewport()->height() / rowHeight_) {
        return {};
    }
    return {0, (row - top) * rowHeight_, viewport()->width(), rowHeight_};
}

QString LineListView::rowText(int row) const {
    if (model_ == nullptr || row < 0 || row >= rowCount()) {
        return {};
    }
    return model_->index(row, 0).data(Qt::DisplayRole).toString();
}

QFont LineListView::rowFont(const QModelIndex& index) const {
    // As Qt's item views take it: what the row's font sets, over the list's font.
    const QVariant font = index.isValid() ? index.data(Qt::FontRole) : QVariant();
    return font.canConvert<QFont>() ? font.value<QFont>().resolve(this->font()) : this->font();
}

QStyleOptionViewItem LineListView::rowOption(int row) const {
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.font = font();
    option.fontMetrics = fontMetrics();
    option.widget = this;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Qt::ElideNone;
    option.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    option.showDecorationSelected =
        style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, this) != 0;
    if (model_ == nullptr || row < 0) {
        return option;
    }
    option.index = model_->index(row, 0);
    option.text = drawnText(option.index.data(Qt::DisplayRole).toString());
    // A row's own colour (a greyed row's) is kept as far as it can be read on the list's
    // background, whatever the palette: grey on white is too faint, and the desktop's grey for
    // disabled text can be too dark on a dark list.
    const QVariant foreground = option.index.data(Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>()) {
        option.palette.setColor(QPalette::Text, readableOn(option.palette.color(QPalette::Base),
                                                           foreground.value<QBrush>().color(),
                                                           option.palette.color(QPalette::Text)));
    }
    const QFont font = rowFont(option.index);
    if (font != option.font) {
        option.font = font;
        option.fontMetrics = QFontMetrics(font);
    }
    if (row == currentRow_) {
        option.state |= QStyle::State_Selected;
    }
    // The focus frame marks the current row, or the first while none is selected.
    if (hasFocus() && (row == currentRow_ || (currentRow_ < 0 && row == 0))) {
        option.state |= QStyle::State_HasFocus;
    }
    return option;
}

void LineListView::paintEvent([[maybe_unused]] QPaintEvent* event) {
    QPainter painter(viewport());
    const int rows = rowCount();
    const int height = viewport()->height();
    const int left = -horizontalScrollBar()->value();
    int y = 0;
    for (int row = topRow(); row < rows && y < height; ++row, y += rowHeight_) {
        QStyleOptionViewItem option = rowOption(row);
        option.rect = QRect(left, y, std::max(viewport()->width(), contentWidth_), rowHeight_);
        style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, this);
    }
}

bool LineListView::measureRowsInSight() {
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // In 64 bits: at the end of a list of INT_MAX rows the row after the last in sight is
    // beyond an int.
    const auto end = static_cast<int>(
        std::min<long long>(rowCount(), static_cast<long long>(topRow()) + rowsPerPage() + 1));
    int widest = contentWidth_;
    for (int row = topRow(); row < end; ++row) {
        const QFontMetrics metrics(rowFont(model_->index(row, 0)));
        widest = std::max(widest, metrics.horizontalAdvance(drawnText(rowText(row))) + margin);
    }
    if (widest <= contentWidth_) {
        return false;
    }
    contentWidth_ = widest;
    updateScrollBars();
    return true;
}

void LineListView::keyPressEvent(QKeyEvent* event) {
    // Targets are worked out in 64 bits and then clamped: a page down from near the last of
    // INT_MAX rows is beyond an int.
    const int rows = rowCount();
    const int last = rows - 1;
    const long long page = std::max(1, rowsPerPage() - 1);
    const long long current = currentRow_;
    long long target = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current < 0 ? 0 : current - 1;
        break;
    case Qt::Key_Down:
        target = current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_PageUp:
        target = current < 0 ? 0 : current - page;
        break;
    case Qt::Key_PageDown:
        target = current < 0 ? 0 : current + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    default: {
        // Printable text without Ctrl, Alt or Meta is a search; Enter, Escape, Tab and the rest
        // are not the list's: they go on to the window, which gives Enter and Escape no meaning
        // on a list.
        const QString text = event->text();
        const bool printable = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(),
                                                              [](QChar c) { return c.isPrint(); });
        if (printable && (event->modifiers() &
                          (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0) {
            keyboardSearch(text);
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    }
    if (rows > 0) {
        setCurrentRow(static_cast<int>(std::clamp<long long>(target, 0, last)));
    }
    event->accept();
}

void LineListView::keyboardSearch(const QString& text) {
    const int rows = rowCount();
    if (text.isEmpty() || rows == 0) {
        return;
    }
    // As Qt's item views: a key within the interval goes on with the text typed so far, from
    // the current row; a key after it starts a new text, after the current row.
    const bool goesOn =
        typedAt_.isValid() && typedAt_.elapsed() <= QApplication::keyboardInputInterval();
    typedAt_.start();
    bool afterCurrent = false;
    if (goesOn) {
        typed_ += text;
    } else {
        typed_ = text;
        afterCurrent = currentRow_ >= 0;
    }
    // The same key again and again steps through the rows that start with it.
    QString sought = typed_;
    if (typed_.size() > 1 && typed_.count(typed_.back()) == typed_.size()) {
        sought = typed_.right(1);
        afterCurrent = true;
    }
    int start = currentRow_ >= 0 ? currentRow_ : 0;
    if (afterCurrent) {
        start = start + 1 < rows ? start + 1 : 0;
    }
    search_ = Search{sought, start, rows};
    searchOn();
}

void LineListView::searchOn() {
    if (!search_) {
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const int rows = rowCount();
    while (search_->left > 0) {
        const int from = search_->next;
        const int to = static_cast<int>(std::min<long long>(
            {static_cast<long long>(from) + kSearchRowsPerStep, from + search_->left, rows}));
        const int found = findRow(search_->text, from, to);
        if (found >= 0) {
            setCurrentRow(found); // ends the search
            return;
        }
        search_->left -= to - from;
        search_->next = to < rows ? to : 0;
        if (slice.elapsed() >= kSearchSliceMs) {
            break;
        }
    }
    if (search_->left <= 0) {
        search_.reset(); // no row starts with it: the selection stays
        return;
    }
    searchSlices_.start();
}

int LineListView::findRow(const QString& text, int from, int to) const {
    // The lines of a file are searched in their bytes; any other model row by row.
    if (const auto* lines = qobject_cast<const LineListModel*>(model_.data())) {
        return lines->findRowStartingWith(text, from, to);
    }
    for (int row = from; row < to; ++row) {
        if (rowText(row).startsWith(text, Qt::CaseInsensitive)) {
            return row;
        }
    }
    return -1;
}

void LineListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        const int row = rowAt(event->position().toPoint());
        if (row >= 0) {
            setCurrentRow(row);
        }
    }
    event->accept();
}

void LineListView::mouseMoveEvent(QMouseEvent* event) {
    // With the button held, the selection follows the pointer, and scrolls at the edges.
    if ((event->buttons() & Qt::LeftButton) == 0 || rowCount() == 0) {
        return;
    }
    const int y = event->position().toPoint().y();
    const long long row = static_cast<long long>(topRow()) + (y < 0 ? -1 : y / rowHeight_);
    setCurrentRow(static_cast<int>(std::clamp<long long>(row, 0, rowCount() - 1)));
    event->accept();
}

void LineListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (measureRowsInSight()) {
        viewport()->update();
    }
}

void LineListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LineListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void LineListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateRowHeight();
        contentWidth_ = 0;
        updateScrollBars();
        (void)measureRowsInSight();
        viewport()->update();
    }
}

bool LineListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        const QString tip =
            row >= 0 ? model_->index(row, 0).data(Qt::ToolTipRole).toString() : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport(), rowRect(row));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void LineListView::scrollContentsBy([[maybe_unused]] int dx, int dy) {
    // Rows, not pixels, scroll vertically: everything in sight is drawn afresh.
    if (dy != 0) {
        (void)measureRowsInSight();
    }
    viewport()->update();
}

void LineListView::startAfresh() {
    search_.reset();
    const bool hadCurrent = currentRow_ >= 0;
    currentRow_ = -1;
    contentWidth_ = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    (void)measureRowsInSight();
    // New lines are drawn a turn of the event loop after they are measured: both steps shape the
    // text, and the first drawing of glyphs not seen before (with the desktop's hinting, CJK
    // text above all) costs as much again as measuring them: apart, no one turn of the loop
    // holds the window for both.
    drawSoon_.start();
    Q_EMIT linesReplaced();
    if (QAccessible::isActive()) {
        if constexpr (kLineListWindowedRows) {
            // UI Automation hears of the new rows as one change of the list's structure.
            QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reorder);
        } else {
            // AT-SPI: one "model changed" signal for the whole list. A reorder would have Qt's
            // bridge send a "children changed" signal for each listed row, thousands of them on
            // every read-in, each answered by a screen reader that listens.
            QAccessibleTableModelChangeEvent reset(this,
                                                   QAccessibleTableModelChangeEvent::ModelReset);
            QAccessible::updateAccessibility(&reset);
        }
    }
    if (hadCurrent) {
        Q_EMIT currentRowChanged(-1);
    }
}

void LineListView::updateRowHeight() {
    QStyleOptionViewItem option = rowOption(-1);
    option.text = QStringLiteral("Xg");
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    rowHeight_ = std::max({1, size.height(), fontMetrics().height()});
}

void LineListView::updateScrollBars() {
    const int page = rowsPerPage();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(page);
    vertical->setRange(0, std::max(0, rowCount() - page));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, contentWidth_ - viewport()->width()));
}

void LineListView::scrollTo(int row) {
    const int top = topRow();
    const int page = rowsPerPage();
    if (row < top) {
        verticalScrollBar()->setValue(row);
    } else if (row >= static_cast<long long>(top) + page) {
        verticalScrollBar()->setValue(row - page + 1);
    }
}

} // namespace vantrel
