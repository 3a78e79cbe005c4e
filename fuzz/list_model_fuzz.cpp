// Fuzz target: the seam between the core and Qt. Lines of any bytes, held as they are and as
// UTF-16, go into a LineListModel; for
// every row, what the model gives a view (DisplayRole) and a screen reader (AccessibleTextRole,
// the row's accessible name) must be the core's shown text for the line, code unit for code
// unit: no byte-order mark dropped or obeyed, nothing normalised. And the core's UTF-8, when
// well-formed, must come through QString and back byte for byte (messages, file names). After
// a sort, the sorted list has one row per entry in use, and each row gives that entry's shown
// text, whatever bytes the entry holds (a CR or LF among them too), for a table filled as the
// read-in fills it and for one of any bytes. Typing's search finds the first row whose shown
// text starts with the typed text, ignoring case, as QString::startsWith does on the display
// role, whatever bytes the lines hold. QtCore and QtGui only: no window, no application object.
#include "app/core_text.h"
#include "app/line_list_model.h"
#include "entries/display_rule.h"
#include "entries/entry_list.h"
#include "entries/entry_table.h"
#include "fuzz_support.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace vantrel;
using namespace vantrel::fuzz;

std::u16string unitsOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The lines of `bytes` held in `form`, as a read-in gives them.
LineText linesIn(std::string_view bytes, TextForm form) {
    return LineText(ByteBuffer(bytes), 0, IndexPieces{}, form);
}

void checkRows(std::string_view bytes, TextForm form) {
    LineListModel model;
    model.setLines(linesIn(bytes, form));
    const LineText& lines = model.lines();
    check(static_cast<std::size_t>(model.rowCount()) == lines.size(), "one row per line");
    LineText::Reader reader(lines, 0);
    for (int row = 0; row < model.rowCount() && row < 256; ++row) {
        const std::string line = lines.line(static_cast<std::size_t>(row));
        check(reader.next() == line, "lines read one after the other are the lines",
              [&] { return "line " + std::to_string(row) + " " + hex(line); });
        const std::u16string expected = shownText(line.substr(0, LineListModel::kMaxShownBytes));
        const QModelIndex index = model.index(row, 0);
        for (const int role : {int{Qt::DisplayRole}, int{Qt::AccessibleTextRole}}) {
            const std::u16string got = unitsOf(index.data(role).toString());
            check(got == expected, "a row gives the line's shown text exactly", [&] {
                return std::string(role == Qt::DisplayRole ? "display" : "accessible name") +
                       ", line " + hex(line) + "\nexpected " + hex(expected) + "\ngot      " +
                       hex(got);
            });
        }
    }
}

// Sorts the table as "Vantrel sortieren" does and checks what the sorted list shows.
void checkSortedRows(EntryTable& table, std::int32_t count, const char* how,
                     std::string_view bytes) {
    sortEntries(table, count);
    LineListModel sorted;
    sorted.setLines(LineText::fromLines(outputLines(table, count)));
    const std::int32_t n = entriesInUse(count);
    const auto input = [&] {
        std::string entries;
        for (std::int32_t k = 1; k <= n; ++k) {
            entries += "\n  " + hex(table[k].bytes());
        }
        return std::string(how) + ", input " + hex(bytes) + "\ncount " + std::to_string(count) +
               ", sorted entries:" + entries;
    };
    check(sorted.rowCount() == n, "the sorted list has one row per entry in use",
          [&] { return input() + "\nrows " + std::to_string(sorted.rowCount()); });
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::u16string expected = shownText(table[k].bytes());
        const QModelIndex index = sorted.index(k - 1, 0);
        for (const int role : {int{Qt::DisplayRole}, int{Qt::AccessibleTextRole}}) {
            const std::u16string got = unitsOf(index.data(role).toString());
            check(got == expected, "each sorted row gives its entry's shown text", [&] {
                return input() + "\nrow " + std::to_string(k - 1) + "\nexpected " + hex(expected) +
                       "\ngot      " + hex(got);
            });
        }
    }
}

// The table as the read-in fills it: the lines of the input, as the list gives them back. Held
// as UTF-16, the lines give the entries that their UTF-8 would.
void checkSortAfterReadIn(std::string_view bytes, TextForm form) {
    const auto fill = [](LineText lines, EntryTable& table, std::int32_t& count) {
        LineListModel list;
        list.setLines(std::move(lines));
        storeLines(table, count, list.rowCount(),
                   [&](std::int32_t position) { return list.readRow(position, Entry::kMaxBytes); });
    };
    EntryTable table;
    std::int32_t count = 0;
    LineText lines = linesIn(bytes, form);
    const std::string utf8 = lines.utf8Text();
    fill(std::move(lines), table, count);
    if (form != TextForm::Utf8) {
        EntryTable fromUtf8;
        std::int32_t countFromUtf8 = 0;
        fill(LineText(ByteBuffer(utf8)), fromUtf8, countFromUtf8);
        bool same = count == countFromUtf8;
        for (std::int32_t k = 1; same && k <= entriesInUse(count); ++k) {
            same = table[k].bytes() == fromUtf8[k].bytes();
        }
        check(same, "UTF-16 lines give the entries of their UTF-8",
              [&] { return "input " + hex(bytes) + "\nas UTF-8 " + hex(utf8); });
    }
    checkSortedRows(table, count, "read in", bytes);
}

// A table of any bytes: the first input byte is the count (-128 to 127), then each entry is a
// length byte (taken modulo 51) and that many bytes.
void checkSortOfAnyTable(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    EntryTable table;
    const auto count = static_cast<std::int32_t>(static_cast<std::int8_t>(byteAt(bytes, 0)));
    std::size_t at = 1;
    for (std::int32_t k = 1; k <= EntryTable::kCapacity && at < bytes.size(); ++k) {
        const std::size_t length = byteAt(bytes, at) % (Entry::kMaxBytes + 1);
        table[k].store(bytes.substr(at + 1, length));
        at += 1 + length;
    }
    checkSortedRows(table, count, "any table", bytes);
}

// The first of `rows` rows from `from` on, round to the top, whose shown text starts with
// `text`: by the model's search, and plainly.
void checkSearchFor(const LineListModel& model, const QString& text, int from, int rows) {
    int expected = -1;
    for (int k = 0; k < rows && expected < 0; ++k) {
        const int row = (from + k) % rows;
        if (model.index(row, 0)
                .data(Qt::DisplayRole)
                .toString()
                .startsWith(text, Qt::CaseInsensitive)) {
            expected = row;
        }
    }
    int got = model.findRowStartingWith(text, from, rows);
    if (got < 0) {
        got = model.findRowStartingWith(text, 0, from);
    }
    check(got == expected, "typing finds the first row that starts with the text", [&] {
        return "text " + hex(unitsOf(text)) + ", from row " + std::to_string(from) + "\nexpected " +
               std::to_string(expected) + ", got " + std::to_string(got);
    });
}

// Typed texts: the starts of the first lines' shown text in either case, and the input's last
// bytes as UTF-8 (a letter beyond ASCII, a sign that folds to one).
void checkSearch(std::string_view bytes, TextForm form) {
    LineListModel model;
    model.setLines(linesIn(bytes, form));
    const int rows = std::min(model.rowCount(), 256);
    if (rows == 0) {
        return;
    }
    const int from = static_cast<int>(bytes.size() % static_cast<std::size_t>(rows));
    for (int row = 0; row < rows && row < 8; ++row) {
        const QString shown = model.index(row, 0).data(Qt::DisplayRole).toString();
        for (qsizetype length = 1; length <= 3 && length <= shown.size(); ++length) {
            checkSearchFor(model, shown.left(length), from, rows);
            checkSearchFor(model, shown.left(length).toUpper(), from, rows);
        }
    }
    const QString tail =
        qStringFromUtf8(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 4)));
    if (!tail.isEmpty()) {
        checkSearchFor(model, tail, from, rows);
    }
}

void checkUtf8RoundTrip(std::string_view bytes) {
    if (!isWellFormedUtf8(bytes)) {
        return;
    }
    const QString text = qStringFromUtf8(bytes);
    // One UTF-16 unit for each byte that starts a character, two for a four-byte one.
    std::size_t units = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned b = byteAt(bytes, i);
        units += b >= 0xF0 ? 2 : (b & 0xC0) == 0x80 ? 0 : 1;
    }
    check(static_cast<std::size_t>(text.size()) == units && utf8FromQString(text) == bytes,
          "well-formed UTF-8 crosses into QString and back unchanged",
          [&] { return "bytes " + hex(bytes) + "\nunits " + hex(unitsOf(text)); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Each input's bytes also as UTF-16, of one byte order or the other.
    const TextForm utf16 = bytes.size() % 2 == 0 ? TextForm::Utf16LE : TextForm::Utf16BE;
    for (const TextForm form : {TextForm::Utf8, utf16}) {
        checkRows(bytes, form);
        checkSearch(bytes, form);
        checkSortAfterReadIn(bytes, form);
    }
    checkUtf8RoundTrip(bytes);
    checkSortOfAnyTable(bytes);
    return 0;
}
