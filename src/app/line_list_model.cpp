// The list model over a LineText.
#include "app/line_list_model.h"

#include "app/core_text.h"
#include "entries/display_rule.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

namespace {

// What the bytes of a line tell about whether its shown text starts with a text, before
// anything is decoded.
enum class Start { No, Yes, Unsure };

// A text to look for at the starts of lines, ready for comparing bytes: its leading run of
// characters that fold to ASCII, folded, and whether more follows.
struct Prefix {
    QString text;
    std::string ascii; // folded, as QString's case-insensitive compare folds each code point
    bool more = false; // a character that folds to something beyond ASCII follows
};

Prefix searchPrefix(const QString& text) {
    Prefix prefix{text, {}, false};
    for (const char32_t c : text.toUcs4()) {
        const char32_t folded = QChar::toCaseFolded(c);
        if (folded >= 0x80 || folded == 0) {
            prefix.more = true;
            break;
        }
        prefix.ascii.push_back(static_cast<char>(folded));
    }
    return prefix;
}

// Whether `line` shows as a text starting with `prefix`, as far as its bytes tell. While a line
// is ASCII without zero bytes, it shows as itself, byte for character; a byte from 0x80 on
// starts a sequence whose character only decoding tells (it may even fold to ASCII, as the
// Kelvin sign folds to k), and a zero byte ends the shown text.
Start startOf(std::string_view line, const Prefix& prefix) noexcept {
    const std::size_t n = prefix.ascii.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= line.size()) {
            return Start::No;
        }
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x80) {
            return Start::Unsure;
        }
        const auto lower =
            static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
        if (byte == 0 || lower != prefix.ascii[i]) {
            return Start::No;
        }
    }
    if (!prefix.more) {
        return Start::Yes;
    }
    // An ASCII character, or the "?" of an invalid byte, never folds to one beyond ASCII.
    return n < line.size() && static_cast<unsigned char>(line[n]) >= 0x80 ? Start::Unsure
                                                                          : Start::No;
}

} // namespace

LineListModel::LineListModel(QObject* parent)
    : QAbstractListModel(parent) {
}

// The full reset makes an attached LineListView drop its selection and return to the top, even
// though the lines stay the same.
void LineListModel::setFirstUnsortedRow(int row) {
    beginResetModel();
    firstUnsortedRow_ = row;
    endResetModel();
}

void LineListModel::clear() {
    setLines(LineText());
}

// The move sits between the two reset calls, so a view counts rows again only once the new lines
// are in place. The greying threshold carries over to them.
void LineListModel::setLines(LineText lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

std::string LineListModel::readRow(int row, std::size_t maxBytes) const {
    // The display rule's read-back is defined on UTF-8, which the table holds too: a line held
    // as UTF-16 is converted to UTF-8 first (its start only), and read back from that.
    // What readBackPrefix() looks at of the line: four bytes for each byte it gives, and a few.
    const std::size_t enough = maxBytes > (SIZE_MAX - 8) / 4 ? SIZE_MAX : 4 * maxBytes + 8;
    std::string scratch;
    return readBackPrefix(lines_.linePrefix(static_cast<std::size_t>(row), enough, scratch),
                          maxBytes);
}

int LineListModel::findRowStartingWith(const QString& text, int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, rowCount());
    if (from >= to) {
        return -1;
    }
    const Prefix prefix = searchPrefix(text);
    // The first text.size() characters of a line's shown text come from at most four bytes each,
    // and the shown text of the start of a line is the start of its shown text.
    const auto enough = std::min(kMaxShownBytes, 4 * static_cast<std::size_t>(text.size()) + 8);
    // The bytes compared are UTF-8: lines held as UTF-16 are converted (their starts only), and
    // where the bytes cannot tell, the shown text is made from that UTF-8.
    LineText::Reader reader(lines_, static_cast<std::size_t>(from));
    for (int row = from; row < to; ++row) {
        const std::string_view line = reader.next(enough);
        switch (startOf(line, prefix)) {
        case Start::No:
            break;
        case Start::Yes:
            return row;
        case Start::Unsure:
            if (qStringFromShown(shownText(line.substr(0, enough)))
                    .startsWith(text, Qt::CaseInsensitive)) {
                return row;
            }
            break;
        }
    }
    return -1;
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
        const std::string_view line = lines_.heldLine(static_cast<std::size_t>(index.row()));
        if (lines_.form() == TextForm::Utf8) {
            return qStringFromShown(shownText(line.substr(0, kMaxShownBytes)));
        }
        // Straight from the held units to the shown text, without the line's UTF-8 between.
        return qStringFromShown(
            shownTextOfUtf16(line, lines_.form() == TextForm::Utf16BE, kMaxShownBytes));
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
