// Writes entry files for the benchmarks: lines of random letters of a chosen mean length, Latin
// (ASCII) or CJK (three bytes each in UTF-8, one code unit in UTF-16), or lines of exactly that
// many `a`, in UTF-8 or UTF-16 with a byte-order mark, up to a chosen size, each line ended by
// LF, CR LF, CR or nothing (one line). The same arguments but the encoding give the same lines.
//
//   vantrel_generate OUTPUT SIZE [utf8|utf16le|utf16be] [MEAN_LINE_LENGTH] [latin|cjk|a]
//                    [lf|crlf|cr|none]
//
// SIZE is in MiB, or `max` for the largest file that is read in (2,147,483,647 bytes), cut after
// the last whole line that fits. A MEAN_LINE_LENGTH of 0 gives empty lines only. A failed write
// (a full disk) ends it with a message and exit code 1, never with a short file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        // The letters here are below U+10000 and at least U+0800: three bytes.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(std::string& out, char32_t c, bool bigEndian) {
    const auto high = static_cast<char>(c >> 8);
    const auto low = static_cast<char>(c & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
}

void writeAll(const std::string& bytes, std::FILE* out, const char* name) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::perror(name);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT SIZE_MIB|max [utf8|utf16le|utf16be] [MEAN_LINE_LENGTH] "
                     "[latin|cjk]\n",
                     argv[0]);
        return 2;
    }
    const std::string_view size = argv[2];
    const std::string_view encoding = argc > 3 ? argv[3] : "utf8";
    const bool utf16 = encoding != "utf8";
    const bool bigEndian = encoding == "utf16be";
    const unsigned long mean = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 26;
    const std::string_view letters = argc > 5 ? argv[5] : "latin";
    const bool cjk = letters == "cjk";
    const bool onlyA = letters == "a";
    const std::string_view ending = argc > 6 ? argv[6] : "lf";
    if ((letters != "latin" && !cjk && !onlyA) ||
        (ending != "lf" && ending != "crlf" && ending != "cr" && ending != "none")) {
        std::fprintf(stderr, "unknown letters %s or line ending %s\n", argv[5],
                     argc > 6 ? argv[6] : "lf");
        return 2;
    }
    if (mean == 0 && ending == "none") {
        std::fprintf(stderr, "empty lines need a line ending\n");
        return 2;
    }
    const std::u32string lineBreak = ending == "lf"     ? U"\n"
                                     : ending == "crlf" ? U"\r\n"
                                     : ending == "cr"   ? U"\r"
                                                        : U"";
    // A size in MiB is reached and passed by the last block written; `max` is never passed.
    const bool exact = size == "max";
    const unsigned long long target =
        exact ? 2'147'483'647ULL : std::strtoull(argv[2], nullptr, 10) << 20;

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937 random(42);
    std::uniform_int_distribution<unsigned long> length(mean / 2, mean + mean / 2);
    std::uniform_int_distribution<int> letter(0, 51);
    std::uniform_int_distribution<char32_t> ideograph(0x4E00, 0x9FA5);
    std::string line;
    std::string bytes;
    unsigned long long written = 0;
    if (utf16) {
        bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    }
    while (written < target) {
        line.clear();
        for (unsigned long n = mean == 0 ? 0 : onlyA ? mean : length(random); n > 0; --n) {
            char32_t c = 0;
            if (onlyA) {
                c = U'a';
            } else if (cjk) {
                c = ideograph(random);
            } else {
                const int k = letter(random);
                c = static_cast<char32_t>(k < 26 ? 'a' + k : 'A' + k - 26);
            }
            if (utf16) {
                appendUtf16(line, c, bigEndian);
            } else {
                appendUtf8(line, c);
            }
        }
        for (const char32_t c : lineBreak) {
            if (utf16) {
                appendUtf16(line, c, bigEndian);
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        if (exact && written + bytes.size() + line.size() > target) {
            break;
        }
        bytes += line;
        if (bytes.size() >= (1U << 20)) {
            writeAll(bytes, out, argv[1]);
            written += bytes.size();
            bytes.clear();
        }
    }
    writeAll(bytes, out, argv[1]);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
