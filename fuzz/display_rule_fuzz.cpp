// Fuzz target: a line's bytes through the list display rule (shownText) and back (readBack).
// Besides the properties that every line must have, the results are held to a plain
// byte-by-byte reading of the rule, kept here apart from the core's fast decoder.
#include "entries/display_rule.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace vantrel;
using namespace vantrel::fuzz;

// Past the end it answers false, so the decoder can probe the bytes after a lead byte without a
// length check of its own.
bool isContinuationAt(std::string_view line, std::size_t i) {
    return i < line.size() && byteAt(line, i) >= 0x80 && byteAt(line, i) <= 0xBF;
}

// The code points that a list shows for `line`, by the rule, one step at a time.
std::u32string ruleShown(std::string_view line) {
    // Each turn of the loop either ends the line or moves `i` on by at least one byte, so any
    // input comes to an end.
    std::u32string shown;
    std::size_t i = 0;
    while (i < line.size()) {
        const unsigned first = byteAt(line, i);
        if (first == 0) {
            break;
        }
        if (first < 0x80) {
            shown += static_cast<char32_t>(first);
            ++i;
            continue;
        }
        // The length is taken from the lead byte alone. Stray continuation bytes (0x80 to 0xBF)
        // and 0xF8 to 0xFF also count as 4, so in "a\x80" one byte is left where four are wanted,
        // and only "a" shows.
        const std::size_t pattern = first >= 0xC0 && first <= 0xDF   ? 2
                                    : first >= 0xE0 && first <= 0xEF ? 3
                                                                     : 4;
        if (line.size() - i < pattern) {
            break; // cut short: neither this byte nor any after it shows
        }
        const auto low6 = [&](std::size_t k) {
            // Wraps around for a byte below 0x80, so it is called only once isContinuationAt has
            // accepted that byte.
            return char32_t{byteAt(line, i + k)} - 0x80;
        };
        bool valid = false;
        char32_t c = 0;
        // Overlong two-byte forms are accepted: C1 81 gives 1 * 0x40 + 1 = 0x41, shown as "A".
        if (pattern == 2 && isContinuationAt(line, i + 1)) {
            c = (first - 0xC0) * 0x40 + low6(1);
            valid = true;
        } else if (pattern == 3 && isContinuationAt(line, i + 1) && isContinuationAt(line, i + 2)) {
            c = (first - 0xE0) * 0x1000 + low6(1) * 0x40 + low6(2);
            // Surrogates are refused: ED A0 80 gives 0xD000 + 0x800 = 0xD800. Overlong three-byte
            // forms pass.
            valid = c < 0xD800 || c > 0xDFFF;
        } else if (pattern == 4 && first >= 0xF0 && first <= 0xF7 &&
                   isContinuationAt(line, i + 1) && isContinuationAt(line, i + 2) &&
                   isContinuationAt(line, i + 3)) {
            c = (first - 0xF0) * 0x40000 + low6(1) * 0x1000 + low6(2) * 0x40 + low6(3);
            // After F0 a second byte up to 0x8F would be an overlong form. F4 90 80 80 gives
            // 0x110000, just past the last code point, and is refused too.
            valid = c <= 0x10FFFF && (first != 0xF0 || byteAt(line, i + 1) > 0x8F);
        }
        if (valid) {
            // Reached by the overlong zeros C0 80 and E0 80 80, which end the line as a plain zero
            // byte does.
            if (c == 0) {
                break;
            }
            shown += c;
            i += pattern;
            continue;
        }
        shown += U'?';
        // One question mark stands for the lead byte and the continuation bytes passed over: ED A0
        // 80 shows a single "?", while E4 41 42 shows "?AB" because 41 is no continuation byte.
        std::size_t passOver = pattern == 2 ? 0 : pattern == 3 ? 2 : 3;
        ++i;
        while (passOver > 0 && isContinuationAt(line, i)) {
            ++i;
            --passOver;
        }
    }
    return shown;
}

// Above 0xFFFF a code point becomes a surrogate pair: for 0x1F600 the rest is 0xF600, which gives
// D83D and DE00.
std::u16string utf16Of(std::u32string_view codePoints) {
    std::u16string out;
    for (const char32_t c : codePoints) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf8Of(std::u32string_view codePoints) {
    std::string out;
    for (const char32_t c : codePoints) {
        fuzz::appendUtf8(out, c);
    }
    return out;
}

// No unpaired surrogate and no code point 0.
bool isShowable(std::u16string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char16_t u = text[k];
        if (u == 0) {
            return false;
        }
        // The second half of a pair is skipped below, so a low surrogate met here has no partner.
        if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 == text.size() || text[k + 1] < 0xDC00 || text[k + 1] > 0xDFFF) {
                return false;
            }
            ++k;
        }
    }
    return true;
}

void checkLine(std::string_view line) {
    const std::u16string shown = shownText(line);
    const std::string back = readBack(line);
    const std::u32string rule = ruleShown(line);
    const auto input = [&] {
        return "line " + hex(line);
    };

    check(isShowable(shown), "shown text is valid UTF-16 without code point 0",
          [&] { return input() + "\nshown " + hex(shown); });
    check(isWellFormedUtf8(back) && back.find('\0') == std::string::npos,
          "what comes back is well-formed UTF-8 without a zero byte",
          [&] { return input() + "\nback " + hex(back); });
    check(shown == utf16Of(rule), "shown text follows the display rule", [&] {
        return input() + "\nexpected " + hex(utf16Of(rule)) + "\ngot      " + hex(shown);
    });
    check(back == utf8Of(rule), "what comes back is the shown text as UTF-8",
          [&] { return input() + "\nexpected " + hex(utf8Of(rule)) + "\ngot      " + hex(back); });
    check(shownText(back) == shown, "what comes back shows as the line did",
          [&] { return input() + "\nback " + hex(back) + "\nshows " + hex(shownText(back)); });
    check(readBack(back) == back, "reading back twice changes nothing",
          [&] { return input() + "\nback " + hex(back) + "\nagain " + hex(readBack(back)); });
    // Other lines may change: "a", a zero byte and "b" come back as "a" alone.
    if (isWellFormedUtf8(line) && line.find('\0') == std::string_view::npos) {
        check(back == line, "a well-formed line without zero bytes comes back unchanged",
              [&] { return input() + "\nback " + hex(back); });
    }

    // Starts with text in it, so that a call that overwrote or cleared its target would be
    // noticed.
    std::u16string appended = u"before";
    appendShownText(line, appended);
    check(appended == u"before" + shown, "appendShownText appends the shown text",
          [&] { return input() + "\ngot " + hex(appended); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkLine(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
