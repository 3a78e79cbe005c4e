// Writes entry files for the benchmarks: lines of letters of a chosen mean length, in UTF-8 or
// UTF-16 with a byte-order mark, up to a chosen size.
//
//   vantrel_generate OUTPUT SIZE_MIB [utf8|utf16le|utf16be] [MEAN_LINE_LENGTH]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT SIZE_MIB [utf8|utf16le|utf16be] [MEAN_LINE_LENGTH]\n",
                     argv[0]);
        return 2;
    }
    const std::string_view encoding = argc > 3 ? argv[3] : "utf8";
    const bool utf16 = encoding != "utf8";
    const bool bigEndian = encoding == "utf16be";
    const unsigned long long target = std::strtoull(argv[2], nullptr, 10) << 20;
    const unsigned long mean = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 26;

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937 random(42);
    std::uniform_int_distribution<unsigned long> length(mean / 2, mean + mean / 2);
    std::uniform_int_distribution<int> letter(0, 51);
    std::string line;
    std::string bytes;
    unsigned long long written = 0;
    if (utf16) {
        bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    }
    while (written < target) {
        line.clear();
        for (unsigned long n = length(random); n > 0; --n) {
            const int k = letter(random);
            line.push_back(static_cast<char>(k < 26 ? 'a' + k : 'A' + k - 26));
        }
        line.push_back('\n');
        if (!utf16) {
            bytes += line;
        } else {
            for (const char c : line) {
                bytes.push_back(bigEndian ? '\0' : c);
                bytes.push_back(bigEndian ? c : '\0');
            }
        }
        if (bytes.size() >= (1U << 20)) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            written += bytes.size();
            bytes.clear();
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
