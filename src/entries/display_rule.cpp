// The lenient UTF-8 decoder behind both lists. No library decodes by these rules (a sequence cut
// short by the end of the line hides the rest of it, overlong forms are accepted), so it is
// written here by hand, with a fast path for the ASCII runs that most lines are made of.
#include "entries/display_rule.h"

#include "entries/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vantrel {

namespace {

bool isContinuation(unsigned char byte) noexcept {
    return (byte & 0xC0U) == 0x80U;
}

// Length of the run of bytes from `from` on that are ASCII and not zero, which show as
// themselves.
std::size_t plainRun(const unsigned char* bytes, std::size_t from, std::size_t size) noexcept {
    std::size_t i = from;
    while (i < size && bytes[i] - 1U < 0x7FU) { // 01 to 7F
        ++i;
    }
    return i - from;
}

// Decodes `line` by the display rule and hands each shown code point to `emit`, runs of plain
// ASCII to `emitRun`.
template <typename EmitRun, typename Emit>
void decode(std::string_view line, EmitRun&& emitRun, Emit&& emit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size) {
        if (const std::size_t run = plainRun(bytes, i, size); run > 0) {
            emitRun(line.substr(i, run));
            i += run;
            continue;
        }
        const unsigned char first = bytes[i];
        if (first == 0) {
            return; // code point 0 ends the shown text
        }
        const std::size_t pattern = first >= 0xC0 && first <= 0xDF   ? 2
                                    : first >= 0xE0 && first <= 0xEF ? 3
                                                                     : 4;
        if (size - i < pattern) {
            return; // cut short by the end of the line: nothing from here on shows
        }
        char32_t codePoint = 0;
        bool valid = false;
        if (pattern == 2) {
            valid = isContinuation(bytes[i + 1]);
            codePoint = (char32_t{first} & 0x1FU) << 6 | (char32_t{bytes[i + 1]} & 0x3FU);
        } else if (pattern == 3) {
            valid = isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2]);
            codePoint = (char32_t{first} & 0x0FU) << 12 | (char32_t{bytes[i + 1]} & 0x3FU) << 6 |
                        (char32_t{bytes[i + 2]} & 0x3FU);
            valid = valid && (codePoint < 0xD800 || codePoint > 0xDFFF);
        } else if (first >= 0xF0 && first <= 0xF7) {
            valid = isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2]) &&
                    isContinuation(bytes[i + 3]) && (first != 0xF0 || bytes[i + 1] > 0x8F);
            codePoint = (char32_t{first} & 0x07U) << 18 | (char32_t{bytes[i + 1]} & 0x3FU) << 12 |
                        (char32_t{bytes[i + 2]} & 0x3FU) << 6 | (char32_t{bytes[i + 3]} & 0x3FU);
            valid = valid && codePoint <= 0x10FFFF;
        }
        if (valid) {
            if (codePoint == 0) {
                return; // an overlong form of code point 0 ends the shown text too
            }
            emit(codePoint);
            i += pattern;
            continue;
        }
        emit(U'?');
        // Go on after the first byte, passing over the continuation bytes that follow it.
        std::size_t skip = pattern == 2 ? 0 : pattern == 3 ? 2 : 3;
        ++i;
        while (skip > 0 && i < size && isContinuation(bytes[i])) {
            ++i;
            --skip;
        }
    }
}

} // namespace

void appendShownText(std::string_view line, std::u16string& out) {
    decode(
        line, [&out](std::string_view run) { out.append(run.begin(), run.end()); },
        [&out](char32_t codePoint) {
            if (codePoint < 0x10000) {
                out.push_back(static_cast<char16_t>(codePoint));
            } else {
                const char32_t v = codePoint - 0x10000;
                out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            }
        });
}

std::u16string shownText(std::string_view line) {
    std::u16string out;
    out.reserve(line.size());
    appendShownText(line, out);
    return out;
}

std::u16string shownTextOfUtf16(std::string_view units, bool bigEndian, std::size_t maxUtf8Bytes) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(units.data());
    const std::size_t count = units.size() / 2;
    const auto unitAt = [bytes, bigEndian](std::size_t k) -> char16_t {
        const unsigned a = bytes[2 * k];
        const unsigned b = bytes[2 * k + 1];
        return static_cast<char16_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    const auto isLow = [](char16_t unit) {
        return unit >= 0xDC00 && unit <= 0xDFFF;
    };
    // Each unit shown stands for at least one byte of UTF-8 and one unit of the line.
    std::u16string out(std::min(count, maxUtf8Bytes), u'\0');
    char16_t* to = out.data();
    std::size_t left = maxUtf8Bytes; // of the UTF-8 that the units stand for
    for (std::size_t k = 0; k < count; ++k) {
        const char16_t unit = unitAt(k);
        if (unit == 0) {
            break;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < count && isLow(unitAt(k + 1))) {
            if (left < 4) {
                break;
            }
            left -= 4;
            *to++ = unit;
            *to++ = unitAt(++k);
            continue;
        }
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        const std::size_t length = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; // U+FFFD: 3
        if (left < length) {
            break;
        }
        left -= length;
        *to++ = surrogate ? u'\uFFFD' : unit;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::string readBack(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    decode(
        line, [&out](std::string_view run) { out.append(run); },
        [&out](char32_t codePoint) {
            char bytes[4];
            out.append(bytes, encodeUtf8(codePoint, bytes));
        });
    return out;
}

std::string readBackPrefix(std::string_view line, std::size_t maxBytes) {
    // Each step of the decoder reads at most four bytes and writes at least one, so the first
    // maxBytes bytes that come back depend on no more than the first 4 * maxBytes bytes, and a
    // little more keeps the artificial end from cutting a sequence short before that.
    const std::size_t enough = maxBytes > (SIZE_MAX - 8) / 4 ? SIZE_MAX : 4 * maxBytes + 8;
    std::string start = readBack(line.substr(0, enough));
    if (start.size() > maxBytes) {
        start.resize(maxBytes);
    }
    return start;
}

} // namespace vantrel
