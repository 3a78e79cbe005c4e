// Writes entry files for the benchmarks: lines of random letters of a chosen mean length, Latin
// (ASCII) or CJK (three bytes each in UTF-8, one code unit in UTF-16), in UTF-8 or UTF-16 with a
// byte-order mark, up to a chosen size. The same arguments but the encoding give the same lines.
//
//   vantrel_generate OUTPUT SIZE [utf8|utf16le|utf16be] [MEAN_LINE_LENGTH] [latin|cjk]
//
// SIZE is in MiB, or `max` for the largest file that is read in (2,147,483,647 bytes), cut after
// the last whole line that fits. A MEAN_LINE_LENGTH of 0 gives empty lines only.
#include <cstdio>
#include <cstdlib>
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
    const bool cjk = argc > 5 && std::string_view(argv[5]) == "cjk";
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
        for (unsigned long n = mean == 0 ? 0 : length(random); n > 0; --n) {
            char32_t c = 0;
            if (cjk) {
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
        if (utf16) {
            appendUtf16(line, U'\n', bigEndian);
        } else {
            line.push_back('\n');
        }
        if (exact && written + bytes.size() + line.size() > target) {
            break;
        }
        bytes += line;
        if (bytes.size() >= (1U << 20)) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            written += bytes.size();
            bytes.clear();
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
