// The list for a screen reader: the list with role List, and one interface per row that asks
// the view for everything when wanted, so that a row the lines no longer have becomes invalid.
//
// A list can hold forty million rows, so its row interfaces are made when a client asks for a row
// and only the last few thousand asked for are kept.
//
// On Linux a client reaches every row by its own index (AT-SPI's GetChildAtIndex), through the
// focus and selection events of the keyboard, or at a point on screen; how many children the list
// tells is another matter. A screen reader takes that number for a list's size and walks that
// many children: Orca 43 (Debian 12) counts them one by one for "List with N items" (about 2,500
// a second) and, on every key, walks them for the focused row. Qt's bridge answers a request for
// all children (GetChildren) by asking for each child up to childCount() and sending them in one
// message, which for forty million rows would take gigabytes and seconds, and a message that
// large makes the bus drop the program. So a short list (kLineListCountedRows) tells all its rows
// as children, and a longer one tells none; each screen reader learns the size another way:
// - With Qt 6.8 (Debian 13) the list tells its true size as the attribute "setsize", each row
//   its place as "posinset", and the list its selected row through the selection interface,
//   which Orca 48 reads before counting or walking anything: "List with N items".
// - Qt 6.4 (Debian 12) has neither interface, so there the list is a table of one column, whose
//   size Orca 43 reads from the table interface in one call: "table with N rows 1 column", and
//   each row is spoken as a list's row is. (As a list without children it would say no number at
//   all.)
//
// On Windows Qt's UI Automation bridge has no request by index: it steps to a sibling only below
// childCount(), and looks for the selected row among children 0 to childCount() - 1. There the
// listed rows are a window of kListedRows rows that moves with what a client reaches: the row it
// steps from (so that a walk by siblings goes on in either direction to the ends of the list),
// the current row (so that the selection is among the children) and the row at a point. A
// virtualised list of Windows' own lists the rows it has realised in the same way.
#include "app/line_list_accessible.h"

#include "app/line_list_view.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <list>
#include <utility>

namespace vantrel {

namespace {

// The most rows a request for all children lists.
constexpr int kListedRows = std::max(kLineListListedRows, kLineListCountedRows);
// The most row interfaces kept: every row listed by a request for all children stays there while
// the client reads them, with room for the rows that a screen reader meets by the keyboard.
constexpr std::size_t kKeptRows = std::size_t{kListedRows} + 512;

// Qt's selection and attributes interfaces where this Qt has them (6.8), else nothing.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
using SelectionInterface = QAccessibleSelectionInterface;
using AttributesInterface = QAccessibleAttributesInterface;
#else
struct SelectionInterface {};
struct AttributesInterface {};
#endif

// A list's size or a row's place for a screen reader's attributes: ARIA's names and numbering.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
QVariant setAttributes(QAccessible::Attribute key, int rows, int row) {
    if (key != QAccessible::Attribute::Custom) {
        return {};
    }
    QHash<QString, QString> attributes{{QStringLiteral("setsize"), QString::number(rows)}};
    if (row >= 0) {
        attributes.insert(QStringLiteral("posinset"), QString::number(row + 1));
    }
    return QVariant::fromValue(attributes);
}
#endif

// One row of the list, for a screen reader. It holds no text of its own: everything is asked
// of the view when wanted, so a row that the lines no longer have simply becomes invalid.
class LineRowAccessible : public QAccessibleInterface,
                          public QAccessibleTableCellInterface,
                          public AttributesInterface {
public:
    LineRowAccessible(LineListView* view, int row)
        : view_(view)
        , row_(row) {}

    [[nodiscard]] int row() const noexcept { return row_; }
    [[nodiscard]] const LineListView* view() const noexcept { return view_; }

    bool isValid() const override { return view_ != nullptr && row_ < view_->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        switch (kind) {
        case QAccessible::Name:
            return view_->model()->index(row_, 0).data(Qt::AccessibleTextRole).toString();
        // Why a greyed row is greyed, as its tooltip says. Screen readers on Linux read the
        // description; Qt's UI Automation bridge on Windows gives it as FullDescription and the
        // help text as HelpText, and Windows screen readers differ in which they speak.
        case QAccessible::Description:
        case QAccessible::Help:
            return view_->model()->index(row_, 0).data(Qt::ToolTipRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect r = view_->rowRect(row_);
        return r.isEmpty() ? QRect() : QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return kLineListIsTable ? QAccessible::Cell : QAccessible::ListItem;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (kLineListIsTable && type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (type == QAccessible::AttributesInterface) {
            return static_cast<QAccessibleAttributesInterface*>(this);
        }
#endif
        return nullptr;
    }

    // The row as a cell of a table of one column.
    bool isSelected() const override {
        return isValid() && view_->currentRow() == row_;
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        return {};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override {
        return {};
    }
    int columnIndex() const override {
        return 0;
    }
    int rowIndex() const override {
        return row_;
    }
    int columnExtent() const override {
        return 1;
    }
    int rowExtent() const override {
        return 1;
    }
    QAccessibleInterface* table() const override {
        return parent();
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        return isValid() ? setAttributes(key, view_->rowCount(), row_) : QVariant();
    }
#endif
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = view_->currentRow() == row_;
        state.focused = state.selected && view_->hasFocus();
        // A row scrolled out of sight is offscreen, not invisible, as the cells of Qt's own item
        // views are: a screen reader's navigation (Qt's UI Automation bridge on Windows) passes
        // over invisible children, so a row out of sight could not be reached at all.
        state.offscreen = view_->rowRect(row_).isEmpty();
        state.disabled = !view_->isEnabled();
        return state;
    }

private:
    QPointer<LineListView> view_;
    int row_;
};

// The list for a screen reader: role List (on Linux with Qt 6.4 a table of one column), its rows
// as children.
class LineListAccessible : public QAccessibleWidget,
                           public QAccessibleTableInterface,
                           public SelectionInterface,
                           public AttributesInterface {
public:
    explicit LineListAccessible(LineListView* view)
        : QAccessibleWidget(view, kLineListIsTable ? QAccessible::Table : QAccessible::List) {
        // New lines: a kept row interface would stand for another line than the one a client
        // read from it, so all of them go and clients ask again.
        linesReplaced_ =
            QObject::connect(view, &LineListView::linesReplaced, view, [this] { forgetRows(); });
    }
    ~LineListAccessible() override {
        QObject::disconnect(linesReplaced_);
        forgetRows();
    }
    LineListAccessible(const LineListAccessible&) = delete;
    LineListAccessible& operator=(const LineListAccessible&) = delete;

    int childCount() const override { return lineListChildCount(view()->rowCount()); }
    QAccessibleInterface* child(int index) const override {
        if constexpr (kLineListWindowedRows) {
            return index >= 0 && index < childCount() ? rowInterface(first_ + index) : nullptr;
        }
        return rowInterface(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int row = rowOf(child);
        return row >= 0 ? indexOfRow(row) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int row = view()->rowAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 ? reached(row) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return view()->hasFocus() && view()->currentRow() >= 0 ? reached(view()->currentRow())
                                                               : nullptr;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiSelectable = false;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (kLineListIsTable && type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (type == QAccessible::SelectionInterface) {
            return static_cast<QAccessibleSelectionInterface*>(this);
        }
        if (type == QAccessible::AttributesInterface) {
            return static_cast<QAccessibleAttributesInterface*>(this);
        }
#endif
        return QAccessibleWidget::interface_cast(type);
    }

    // The list as a table of one column, each row a cell; the current row is the selection.
    QAccessibleInterface* caption() const override {
        return nullptr;
    }
    QAccessibleInterface* summary() const override {
        return nullptr;
    }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 ? rowInterface(row) : nullptr;
    }
    int selectedCellCount() const override {
        return view()->currentRow() >= 0 ? 1 : 0;
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        const int current = view()->currentRow();
        return current >= 0 ? QList<QAccessibleInterface*>{rowInterface(current)}
                            : QList<QAccessibleInterface*>{};
    }
    QString columnDescription(int) const override {
        return {};
    }
    QString rowDescription(int) const override {
        return {};
    }
    int selectedColumnCount() const override {
        return 0;
    }
    int selectedRowCount() const override {
        return selectedCellCount();
    }
    int columnCount() const override {
        return 1;
    }
    int rowCount() const override {
        return view()->rowCount();
    }
    QList<int> selectedColumns() const override {
        return {};
    }
    QList<int> selectedRows() const override {
        const int current = view()->currentRow();
        return current >= 0 ? QList<int>{current} : QList<int>{};
    }
    bool isColumnSelected(int) const override {
        return false;
    }
    bool isRowSelected(int row) const override {
        return row >= 0 && row == view()->currentRow();
    }
    bool selectRow(int row) override {
        if (row < 0 || row >= view()->rowCount()) {
            return false;
        }
        view()->setCurrentRow(row);
        return true;
    }
    bool selectColumn(int) override {
        return false;
    }
    bool unselectRow(int row) override {
        if (!isRowSelected(row)) {
            return false;
        }
        view()->setCurrentRow(-1);
        return true;
    }
    bool unselectColumn(int) override {
        return false;
    }
    // New lines reach the kept rows through the view's linesReplaced().
    void modelChange(QAccessibleTableModelChangeEvent*) override {
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

    // The selection: the current row, if any.
    int selectedItemCount() const override {
        return view()->currentRow() >= 0 ? 1 : 0;
    }
    QList<QAccessibleInterface*> selectedItems() const override {
        const int current = view()->currentRow();
        return current >= 0 ? QList<QAccessibleInterface*>{reached(current)}
                            : QList<QAccessibleInterface*>{};
    }
    bool select(QAccessibleInterface* child) override {
        const int row = rowOf(child);
        if (row < 0) {
            return false;
        }
        view()->setCurrentRow(row);
        return true;
    }
    bool unselect(QAccessibleInterface* child) override {
        if (rowOf(child) < 0 || rowOf(child) != view()->currentRow()) {
            return false;
        }
        view()->setCurrentRow(-1);
        return true;
    }
    bool selectAll() override {
        return false;
    } // one row at a time
    bool clear() override {
        view()->setCurrentRow(-1);
        return true;
    }

    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        return setAttributes(key, view()->rowCount(), -1);
    }
#endif

    // The index of `row` among the children; a window of rows first moves to hold it well
    // inside, unless it is there already.
    int indexOfRow(int row) const {
        if constexpr (kLineListWindowedRows) {
            const int listed = childCount();
            const int margin = listed / 4;
            if (row < first_ + margin || row >= first_ + listed - margin) {
                first_ = std::clamp(row - listed / 2, 0, view()->rowCount() - listed);
            }
            return row - first_;
        }
        return row;
    }

private:
    struct KeptRow {
        int row;
        QAccessible::Id id;
    };

    LineListView* view() const {
        return static_cast<LineListView*>(widget());
    }

    // The row that `child` stands for in this list, or -1.
    int rowOf(const QAccessibleInterface* child) const {
        const auto* row = dynamic_cast<const LineRowAccessible*>(child);
        return row != nullptr && row->view() == view() && row->isValid() ? row->row() : -1;
    }

    // The interface of `row`, after the window of rows, if any, has moved to it.
    QAccessibleInterface* reached(int row) const {
        (void)indexOfRow(row);
        return rowInterface(row);
    }

    // The interface of `row`, kept or made.
    QAccessibleInterface* rowInterface(int index) const {
        if (index < 0 || index >= view()->rowCount()) {
            return nullptr;
        }
        if (const auto found = rows_.constFind(index); found != rows_.cend()) {
            // Most recently asked for first.
            recent_.splice(recent_.begin(), recent_, *found);
            return QAccessible::accessibleInterface((*found)->id);
        }
        auto* row = new LineRowAccessible(view(), index);
        recent_.push_front({index, QAccessible::registerAccessibleInterface(row)});
        rows_.insert(index, recent_.begin());
        if (recent_.size() > kKeptRows) {
            const KeptRow oldest = recent_.back();
            recent_.pop_back();
            rows_.remove(oldest.row);
            QAccessible::deleteAccessibleInterface(oldest.id);
        }
        return row;
    }

    void forgetRows() {
        for (const KeptRow& kept : std::as_const(recent_)) {
            QAccessible::deleteAccessibleInterface(kept.id);
        }
        recent_.clear();
        rows_.clear();
        first_ = 0;
    }

    // The row interfaces kept, most recently asked for first, and where each row's is.
    mutable std::list<KeptRow> recent_;
    mutable QHash<int, std::list<KeptRow>::iterator> rows_;
    // Where the children are a window of rows: the row that child 0 stands for.
    mutable int first_ = 0;
    QMetaObject::Connection linesReplaced_;
};

QAccessibleInterface* lineListFactory([[maybe_unused]] const QString& className, QObject* object) {
    // By type, not by class name: a renamed or derived view keeps its screen-reader support.
    if (auto* view = qobject_cast<LineListView*>(object)) {
        return new LineListAccessible(view);
    }
    return nullptr;
}

} // namespace

int accessibleIndexOfRow(LineListView* view, int row) {
    if constexpr (kLineListWindowedRows) {
        if (auto* list =
                dynamic_cast<LineListAccessible*>(QAccessible::queryAccessibleInterface(view))) {
            return list->indexOfRow(row);
        }
    }
    return row;
}

void installLineListAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(lineListFactory);
        return true;
    }();
    (void)installed;
}

} // namespace vantrel
