// The list box of the window: a view over a list model that draws only the rows on screen.
//
// Every row has the same height, taken from the font, so the view needs no memory per row and
// keeps no layout: a file of forty million lines costs nothing here beyond the rows in sight.
// The vertical scroll bar counts rows (its value is the top row), which keeps the range within
// an int at any number of lines. One row at a time is selected, by mouse or keys; the selected
// row is the current row. Typing selects the next row that starts with what was typed, as Qt's
// item views do. Screen readers see the list with its rows (line_list_accessible.h).
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class QAbstractItemModel;
class QStyleOptionViewItem;

namespace vantrel {

class LineListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LineListView(QWidget* parent = nullptr);
    ~LineListView() override;

    // The rows shown; the view does not own the model.
    void setModel(QAbstractItemModel* model);
    [[nodiscard]] QAbstractItemModel* model() const noexcept { return model_; }
    [[nodiscard]] int rowCount() const;

    // The selected row, -1 when none. A new model, or new lines in it, select none.
    [[nodiscard]] int currentRow() const noexcept { return currentRow_; }
    [[nodiscard]] QModelIndex currentIndex() const;
    // Selects `row` (clamped to the rows there are; -1 for none) and scrolls it into sight.
    void setCurrentRow(int row);

    // The first row in sight, and how many rows fit the viewport whole (at least one).
    [[nodiscard]] int topRow() const;
    [[nodiscard]] int rowsPerPage() const;
    [[nodiscard]] int rowHeight() const noexcept { return rowHeight_; }
    // The row at `pos` in viewport coordinates, or -1.
    [[nodiscard]] int rowAt(const QPoint& pos) const;
    // Where `row` is drawn, in viewport coordinates (empty when out of sight).
    [[nodiscard]] QRect rowRect(int row) const;
    // What the row shows, through the model's display role.
    [[nodiscard]] QString rowText(int row) const;

    // Selects the next row whose text starts with `text`, ignoring case, as
    // QAbstractItemView::keyboardSearch does: text typed within
    // QApplication::keyboardInputInterval() of the last adds to it, a new search starts after
    // the current row, the same key again steps to the next row that starts with it, the search
    // wraps at the end, and no match leaves the selection as it is. A long search goes on in
    // slices between events, so the window keeps answering; a new search, another selection or
    // new lines end it.
    void keyboardSearch(const QString& text);
    // Whether a search is still going on.
    [[nodiscard]] bool isSearching() const noexcept { return search_.has_value(); }

Q_SIGNALS:
    void currentRowChanged(int row);
    // The lines were replaced, or rows added, removed or reordered: what was known of a row
    // (its line) no longer holds.
    void linesReplaced();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // New lines, or lines added, removed, reordered or gone with their model: no row is
    // selected, the view is at the top, and the widths are measured anew.
    void startAfresh();
    void updateRowHeight();
    void updateScrollBars();
    void scrollTo(int row);
    [[nodiscard]] QStyleOptionViewItem rowOption(int row) const;
    [[nodiscard]] QFont rowFont(const QModelIndex& index) const;
    // Widens the horizontal scroll range to the widest row in sight; whether it grew, which
    // calls for drawing the rows afresh. Called whenever other rows come into sight (new lines,
    // a scroll, a larger viewport, another font), never while painting: a wider range may add a
    // scroll bar, which resizes the viewport.
    bool measureRowsInSight();
    // Searches on from where the search got to, for a slice of time.
    void searchOn();
    // The first row in [from, to) that starts with `text`, or -1.
    [[nodiscard]] int findRow(const QString& text, int from, int to) const;

    // A search that has not yet found its row or run through all rows.
    struct Search {
        QString text;
        int next = 0;       // the row to look at next
        long long left = 0; // how many rows are still to be looked at
    };

    QPointer<QAbstractItemModel> model_;
    int currentRow_ = -1;
    int rowHeight_ = 1;
    // The widest row in sight since the lines last changed: the horizontal scroll range.
    // Measuring every row up front would defeat drawing only the rows in sight.
    int contentWidth_ = 0;
    // What has been typed, and when last: the next key within the interval adds to it.
    QString typed_;
    QElapsedTimer typedAt_;
    std::optional<Search> search_;
    QTimer searchSlices_;
    QTimer drawSoon_; // draws new lines once the event loop has turned
};

} // namespace vantrel
