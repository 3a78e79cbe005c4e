// The list model over a LineText.
#include "app/line_list_model.h"

#include "app/core_text.h"
#include "entries/display_rule.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include <climits>
#include <utility>

namespace vantrel {

LineListModel::LineListModel(QObject* parent)
    : QAbstractListModel(parent) {
}

void LineListModel::setFirstUnsortedRow(int row) {
    beginResetModel();
    firstUnsortedRow_ = row;
    endResetModel();
}

void LineListModel::clear() {
    setLines(LineText());
}

void LineListModel::setLines(LineText lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

std::string LineListModel::readBack(int row, std::size_t maxBytes) const {
    return readBackPrefix(lines_.line(static_cast<std::size_t>(row)), maxBytes);
}

int LineListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    // A view counts rows in int; a text of more lines shows the first INT_MAX.
    return lines_.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                             : static_cast<int>(lines_.size());
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const bool unsorted = firstUnsortedRow_ >= 0 && index.row() >= firstUnsortedRow_;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // A screen reader's name for the row is the text the row shows.
        const std::string_view line = lines_.line(static_cast<std::size_t>(index.row()));
        return qStringFromShown(shownText(line.substr(0, kMaxShownBytes)));
    }
    case Qt::ForegroundRole:
        if (unsorted) {
            return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        }
        return {};
    case Qt::FontRole:
        // Italic as well as grey: the difference must not be in colour alone.
        if (unsorted) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    case Qt::ToolTipRole:
        if (unsorted) {
            return QStringLiteral("Nur die ersten zehn Zeilen werden sortiert.");
        }
        return {};
    default:
        return {};
    }
}

} // namespace vantrel
