// The list for a screen reader: the list with role List, and one interface per row that asks
// the view for everything when wanted, so that a row the lines no longer have becomes invalid.
#include "app/line_list_accessible.h"

#include "app/line_list_view.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <utility>

namespace vantrel {

namespace {

// One row of the list, for a screen reader. It holds no text of its own: everything is asked
// of the view when wanted, so a row that the lines no longer have simply becomes invalid.
class LineRowAccessible : public QAccessibleInterface {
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
    QAccessible::Role role() const override { return QAccessible::ListItem; }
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

// The list for a screen reader: role List, its rows as children.
class LineListAccessible : public QAccessibleWidget {
public:
    explicit LineListAccessible(LineListView* view)
        : QAccessibleWidget(view, QAccessible::List) {}
    ~LineListAccessible() override {
        for (QAccessible::Id id : std::as_const(rows_)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return view()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= view()->rowCount()) {
            return nullptr;
        }
        if (const auto found = rows_.constFind(index); found != rows_.cend()) {
            return QAccessible::accessibleInterface(*found);
        }
        auto* row = new LineRowAccessible(view(), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const LineRowAccessible*>(child);
        return row != nullptr && row->view() == view() && row->isValid() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int row = view()->rowAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 ? child(row) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return view()->hasFocus() && view()->currentRow() >= 0 ? child(view()->currentRow())
                                                               : nullptr;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiSelectable = false;
        return state;
    }

private:
    LineListView* view() const { return static_cast<LineListView*>(widget()); }

    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* lineListFactory([[maybe_unused]] const QString& className, QObject* object) {
    // By type, not by class name: a renamed or derived view keeps its screen-reader support.
    if (auto* view = qobject_cast<LineListView*>(object)) {
        return new LineListAccessible(view);
    }
    return nullptr;
}

} // namespace

void installLineListAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(lineListFactory);
        return true;
    }();
    (void)installed;
}

} // namespace vantrel
