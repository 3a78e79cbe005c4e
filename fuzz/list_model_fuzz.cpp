// Fuzz target: the seam between the core and Qt. Lines of any bytes go into a LineListModel; for
// every row, what the model gives a view (DisplayRole) and a screen reader (AccessibleTextRole,
// the row's accessible name) must be the core's shown text for the line, code unit for code
// unit: no byte-order mark dropped or obeyed, nothing normalised. And the core's UTF-8, when
// well-formed, must come through QString and back byte for byte (messages, file names).
// QtCore and QtGui only: no window, no application object.
#include "app/core_text.h"
#include "app/line_list_model.h"
#include "entries/display_rule.h"
#include "fuzz_support.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace vantrel;
using namespace vantrel::fuzz;

std::u16string unitsOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

void checkRows(std::string_view bytes) {
    LineListModel model;
    model.setLines(LineText(ByteBuffer(bytes)));
    const LineText& lines = model.lines();
    check(static_cast<std::size_t>(model.rowCount()) == lines.size(), "one row per line");
    for (int row = 0; row < model.rowCount() && row < 256; ++row) {
        const std::string_view line = lines.line(static_cast<std::size_t>(row));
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
    checkRows(bytes);
    checkUtf8RoundTrip(bytes);
    return 0;
}
