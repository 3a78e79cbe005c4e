// Fuzz target: a file's bytes through the read-in pipeline that the program runs (byte-order
// mark, line splitting as the bytes arrive, UTF-16 lines converted when asked for), handed out
// whole and in pieces, and through the line index whole and in any number of pieces. The decoded
// text is worked out here independently and the lines are held to it.
#include "entries/entry_file.h"
#include "fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vantrel;
using namespace vantrel::fuzz;

// UTF-16 as UTF-8, unit by unit: a high surrogate followed by a low one is one code point, any
// other surrogate is U+FFFD, and an odd last byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [&](std::size_t k) {
        const char32_t first = byteAt(bytes, 2 * k);
        const char32_t second = byteAt(bytes, 2 * k + 1);
        return bigEndian ? first << 8 | second : second << 8 | first;
    };
    const auto isHigh = [](char32_t u) {
        return u >= 0xD800 && u <= 0xDBFF;
    };
    const auto isLow = [](char32_t u) {
        return u >= 0xDC00 && u <= 0xDFFF;
    };
    const std::size_t units = bytes.size() / 2;
    std::string out;
    out.reserve(3 * units);
    for (std::size_t k = 0; k < units; ++k) {
        const char32_t u = unitAt(k);
        if (isHigh(u) && k + 1 < units && isLow(unitAt(k + 1))) {
            appendUtf8(out, 0x10000 + (u - 0xD800) * 0x400 + (unitAt(k + 1) - 0xDC00));
            ++k;
        } else if (isHigh(u) || isLow(u)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

struct ExpectedMark {
    Encoding encoding;
    std::size_t markLength;
};

// The marks in the order they are tried.
ExpectedMark expectedMark(std::string_view bytes) {
    if (bytes.size() >= 2 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xFE) {
        return {Encoding::Utf16LE, 2};
    }
    if (bytes.size() >= 2 && byteAt(bytes, 0) == 0xFE && byteAt(bytes, 1) == 0xFF) {
        return {Encoding::Utf16BE, 2};
    }
    if (bytes.size() >= 3 && byteAt(bytes, 0) == 0xEF && byteAt(bytes, 1) == 0xBB &&
        byteAt(bytes, 2) == 0xBF) {
        return {Encoding::Utf8WithMark, 3};
    }
    return {Encoding::Utf8, 0};
}

struct Expected {
    Encoding encoding;
    std::size_t markLength;
    std::string text;
};

// Without a mark the bytes are the text as they are.
Expected expectedDecoding(std::string_view bytes) {
    const ExpectedMark mark = expectedMark(bytes);
    const std::string_view rest = bytes.substr(mark.markLength);
    switch (mark.encoding) {
    case Encoding::Utf16LE:
        return {mark.encoding, mark.markLength, utf16ToUtf8(rest, false)};
    case Encoding::Utf16BE:
        return {mark.encoding, mark.markLength, utf16ToUtf8(rest, true)};
    default:
        return {mark.encoding, mark.markLength, std::string(rest)};
    }
}

// Every CR is a break, and so is every LF that no CR comes just before; a last line that no
// break ends counts too.
std::size_t expectedLineCount(std::string_view text) {
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) {
            ++breaks;
        }
    }
    const bool lastUnended = !text.empty() && text.back() != '\r' && text.back() != '\n';
    return breaks + (lastUnended ? 1 : 0);
}

// The lines of `text`, the UTF-8 of `lines` as a whole, however they were split, and the breaks
// between them.
void checkLines(std::string_view text, const LineText& lines, const char* how) {
    // Held as UTF-8, a line is a view into the text itself.
    const bool viewed = lines.form() == TextForm::Utf8;
    check(lines.size() == expectedLineCount(text), "the line count", [&] {
        return std::string(how) + ": text " + hex(text) + "\nexpected " +
               std::to_string(expectedLineCount(text)) + ", got " + std::to_string(lines.size());
    });

    // Walk the text: each line stands where the one before and its break ended, and is followed
    // by one break (CR LF, LF or CR); only the last line may end the text without one. The lines
    // come one after the other from a Reader, as the list paints them.
    std::vector<std::string_view> walked; // each a part of `text`
    walked.reserve(lines.size());
    std::size_t at = 0;
    LineText::Reader reader(lines, 0);
    // Beside it, for UTF-16, the starts of the lines, as the list's search reads them: at least so
    // many bytes, and the line's own (held as UTF-8, the lines are views, checked below).
    LineText::Reader starts(lines, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = reader.next();
        walked.push_back(text.substr(at, line.size()));
        const auto checkStart = [&](std::size_t bytes, std::string_view start) {
            check(start.size() >= std::min(bytes, line.size()) && line.starts_with(start),
                  "a line's start starts the line", [&] {
                      return std::string(how) + ": text " + hex(text) + "\nline " +
                             std::to_string(i) + ", " + std::to_string(bytes) +
                             " bytes: " + hex(start);
                  });
        };
        if (!viewed) {
            checkStart(i % 11, starts.next(i % 11));
            // The first lines cut after each of their first units.
            for (std::size_t bytes = 0; i < 4 && bytes < 11; ++bytes) {
                std::string scratch;
                checkStart(bytes, lines.linePrefix(i, bytes, scratch));
            }
        }
        const auto detail = [&] {
            return std::string(how) + ": text " + hex(text) + "\nline " + std::to_string(i) + ": " +
                   hex(line) + " expected at offset " + std::to_string(at);
        };
        check(line.find('\r') == std::string_view::npos &&
                  line.find('\n') == std::string_view::npos,
              "a line holds no CR or LF", detail);
        check(text.substr(at, line.size()) == line &&
                  (!viewed || line.data() == lines.held().data() + at),
              "the lines re-joined give the text", detail);
        at += line.size();
        std::size_t lineBreak = 0;
        if (at < text.size() && text[at] == '\r') {
            ++lineBreak;
        }
        if (at + lineBreak < text.size() && text[at + lineBreak] == '\n') {
            ++lineBreak;
        }
        check(lineBreak > 0 || (i + 1 == lines.size() && at == text.size()),
              "a break ends every line but a last one at the end of the text", detail);
        at += lineBreak;
    }
    // A line looked up by its number: its mark's line, the lines around it (the one before the
    // next mark is found by the most steps), and the first and last lines; every line only in
    // short texts, since each lookup steps from its mark.
    std::string scratch;
    const auto lookUp = [&](std::uint64_t i) {
        if (i >= lines.size()) {
            return;
        }
        const auto index = static_cast<std::size_t>(i);
        check(lines.linePrefix(index, std::string_view::npos, scratch) == walked[index],
              "a line looked up is the line read in turn", [&] {
                  return std::string(how) + ": text " + hex(text) + "\nline " + std::to_string(i);
              });
    };
    if (lines.size() <= 256) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            lookUp(i);
        }
    } else {
        for (const LineMark& mark : lines.marks()) {
            if (mark.line > 0) {
                lookUp(mark.line - 1);
            }
            lookUp(mark.line);
            lookUp(mark.line + 1);
        }
        lookUp(lines.size() - 1);
    }
    check(at == text.size(), "the lines and their breaks cover the whole text", [&] {
        return std::string(how) + ": text " + hex(text) + "\ncovered " + std::to_string(at);
    });
}

void checkDecoding(std::string_view bytes) {
    const Expected expected = expectedDecoding(bytes);
    const DetectedEncoding detected = detectEncoding(bytes);
    check(detected.encoding == expected.encoding && detected.markLength == expected.markLength,
          "the byte-order mark decides the encoding", [&] { return hex(bytes, 4); });

    MemorySource source(bytes);
    const LineText lines = readEntryText(source);
    const std::string text = lines.utf8Text();
    check(text == expected.text, "the decoded text is the text after the mark, as UTF-8", [&] {
        return "input    " + hex(bytes) + "\nexpected " + hex(expected.text) + "\ngot      " +
               hex(text);
    });
    if (expected.encoding == Encoding::Utf16LE || expected.encoding == Encoding::Utf16BE) {
        check(isWellFormedUtf8(text), "UTF-16 gives well-formed UTF-8", [&] { return hex(text); });
    }
    checkLines(text, lines, "decoded");
    // The index of a large text is built in pieces, one for each core; any number of pieces must
    // give the index of the whole, mark for mark. They run one after the other on this thread: a
    // thread of its own costs far more than the rest of a run under the sanitizers, so only a
    // small share of runs starts them.
    // Its lines are the read-in's, checked above, once its marks are found equal below.
    const std::string_view held = lines.held();
    const LineText whole(ByteBuffer(held), 0, IndexPieces{1, false}, lines.form());
    static unsigned runs = 0;
    const unsigned run = runs++;
    for (unsigned pieces = 2; pieces <= 8; ++pieces) {
        // One run in 128 puts one of the counts, in turn, on threads.
        const bool onThreads = run % 128 == 0 && pieces == 2 + run / 128 % 7;
        const LineText split(ByteBuffer(held), 0, IndexPieces{pieces, onThreads}, lines.form());
        check(split.size() == whole.size() &&
                  std::equal(split.marks().begin(), split.marks().end(), whole.marks().begin(),
                             whole.marks().end()),
              "the index in pieces is the index of the whole", [&] {
                  return "text " + hex(text) + "\nin " + std::to_string(pieces) + " pieces" +
                         (onThreads ? " on threads" : "");
              });
    }
    check(lines.marks().size() == whole.marks().size() &&
              std::equal(lines.marks().begin(), lines.marks().end(), whole.marks().begin()),
          "the read-in's index is the index of the whole", [&] { return "text " + hex(text); });
}

// A file arrives in reads of any size, its size known or not (a file under /proc); a mark, a
// code unit or a surrogate pair cut between two reads must come out whole. The input's own bytes
// choose the piece sizes (1 to 61 bytes, in turn to the end), so that every cut is reachable
// while a large input takes hundreds of reads rather than thousands, and which of the six ways
// it is read:
// a UTF-16 mark of either byte order or none in front, the size told or not (all six on every
// input would make a run six times as long for the same paths; taken from the input, a finding
// replays alone).
void checkPiecewiseReadingWay(std::string_view input, const std::vector<std::size_t>& pieces,
                              std::size_t way) {
    const std::string_view mark =
        std::array<std::string_view, 3>{"\xFF\xFE", "\xFE\xFF", ""}[way % 3];
    const bool sizeKnown = way < 3;
    const std::string bytes = std::string(mark) + std::string(input);
    const ExpectedMark expected = expectedMark(bytes);
    MemorySource source(bytes, pieces, sizeKnown);
    const LineText lines = readEntryText(source);
    // What the text decodes to is checked on the whole input; here, that the pieces give the text
    // as held and its index as a whole text has them.
    const std::string_view held = lines.held();
    std::string_view expectedHeld = std::string_view(bytes).substr(expected.markLength);
    if (lines.form() != TextForm::Utf8) {
        expectedHeld.remove_suffix(expectedHeld.size() % 2);
    }
    const LineText whole(ByteBuffer(held), 0, IndexPieces{1, false}, lines.form());
    check(held == expectedHeld && lines.size() == whole.size() &&
              std::ranges::equal(lines.marks(), whole.marks()),
          "bytes read in pieces are held and indexed as a whole", [&] {
              std::string sizes;
              for (const std::size_t size : pieces) {
                  sizes += std::to_string(size) + " ";
              }
              return "input " + hex(bytes) + (sizeKnown ? "" : " (size unknown)") + "\npieces " +
                     sizes + "\nexpected " + hex(expectedHeld) + "\ngot      " + hex(held);
          });
}

void checkPiecewiseReading(std::string_view input) {
    std::vector<std::size_t> pieces;
    for (std::size_t at = 0; at < input.size() && pieces.size() < 64; ++at) {
        pieces.push_back(1 + byteAt(input, at) % 61);
    }
#ifdef VANTREL_FUZZ_REPLAY
    for (std::size_t way = 0; way < 6; ++way) {
        checkPiecewiseReadingWay(input, pieces, way);
    }
#else
    const unsigned middle = input.empty() ? 0 : byteAt(input, input.size() / 2);
    checkPiecewiseReadingWay(input, pieces, (input.size() + middle) % 6);
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkDecoding(bytes);
    checkPiecewiseReading(bytes);
    return 0;
}
