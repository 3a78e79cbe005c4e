// The lines of a list, for a LineListView: one row per line of a LineText, shown by the list
// display rule when a row is drawn, never converted up front.
#pragma once

#include "entries/line_text.h"

#include <QAbstractListModel>
#include <QString>

#include <cstddef>
#include <string>

namespace vantrel {

class LineListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LineListModel(QObject* parent = nullptr);

    // Rows from `row` on are drawn greyed and italic, with a tooltip saying that only the first
    // rows are sorted; -1 (the default) marks none.
    void setFirstUnsortedRow(int row);

    // Empties the list.
    void clear();
    // Replaces every line of the list by `lines`.
    void setLines(LineText lines);
    [[nodiscard]] const LineText& lines() const noexcept { return lines_; }

    // Reads the line at `row` from the list: what the list gives back (its shown text in UTF-8,
    // readBack() of the display rule), up to `maxBytes` bytes; a line of a gigabyte is not
    // decoded whole to store its first few bytes.
    [[nodiscard]] std::string readRow(int row, std::size_t maxBytes) const;

    // A row shows at most this many bytes of its line: no list is wide enough for more, and a
    // file without line breaks would otherwise be decoded whole every time its row is drawn.
    static constexpr std::size_t kMaxShownBytes = std::size_t{64} << 10;

    // The first row in [from, to) whose shown text (the display role) starts with `text`,
    // ignoring case as QString::startsWith(text, Qt::CaseInsensitive) does; -1 when none. Reads
    // the bytes of the lines, and decodes only the starts of lines that are not plain ASCII
    // where the text is compared.
    [[nodiscard]] int findRowStartingWith(const QString& text, int from, int to) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    LineText lines_;
    int firstUnsortedRow_ = -1;
};

} // namespace vantrel
