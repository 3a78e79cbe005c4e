// Where text crosses between the core's strings and Qt's. Every crossing goes through these, and
// each carries the text exactly: no byte-order mark is looked for or dropped, nothing is
// normalised, and no valid code point is replaced.
//
// Qt's own shortcuts are not exact: QString::fromUtf16 takes a leading U+FEFF or U+FFFE for a
// byte-order mark (dropping the first, byte-swapping the whole text for the second), and
// QString::fromUtf8 / fromStdString drop a leading U+FEFF.
#pragma once

#include <QString>
#include <QStringDecoder>

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantrel {

// Shown text of the core (UTF-16 in host order) as a QString, unit for unit.
[[nodiscard]] inline QString qStringFromShown(std::u16string_view shown) {
    return QString(reinterpret_cast<const QChar*>(shown.data()),
                   static_cast<qsizetype>(shown.size()));
}

// The core's UTF-8 (a message, a file name) as a QString. Well-formed UTF-8 converts exactly; an
// invalid sequence becomes U+FFFD.
[[nodiscard]] inline QString qStringFromUtf8(std::string_view text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// A QString (a file name from the open-file dialog or a drop) as the core's UTF-8. Exact for
// every valid UTF-16 text; a lone surrogate, which no UTF-8 can carry, becomes U+FFFD.
[[nodiscard]] inline std::string utf8FromQString(const QString& text) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A file's name from the open-file dialog or a drop as the core's file layer takes it, exactly
// (see FileSource): where the system's names are UTF-16 (Windows), its units unchanged, a lone
// surrogate included, which no UTF-8 could carry; elsewhere the core's UTF-8.
[[nodiscard]] inline std::filesystem::path systemPathFromQString(const QString& path) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t> &&
                  sizeof(wchar_t) == sizeof(char16_t)) {
        return std::filesystem::path(path.toStdWString());
    } else {
        return std::filesystem::path(utf8FromQString(path));
    }
}

} // namespace vantrel
