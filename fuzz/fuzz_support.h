// What the fuzz targets share: failing loudly with the input's story, and plain reference
// versions of UTF-8 encoding and checking, written apart from the core so that they can judge it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vantrel::fuzz {

inline unsigned byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The bytes as hexadecimal, cut after `limit` bytes, for failure messages.
inline std::string hex(std::string_view bytes, std::size_t limit = 64) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += kDigits[byteAt(bytes, i) >> 4];
        out += kDigits[byteAt(bytes, i) & 0xF];
    }
    if (bytes.size() > limit) {
        out += " ... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

inline std::string hex(std::u16string_view units) {
    std::string out;
    char unit[8];
    for (const char16_t u : units) {
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(u));
        out += unit;
    }
    return out;
}

// A property that does not hold: says which and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* property, const std::string& detail = {}) {
    std::fprintf(stderr, "\nPROPERTY FAILED: %s\n%s\n", property, detail.c_str());
    std::abort();
}

inline void check(bool holds, const char* property) {
    if (!holds) {
        fail(property);
    }
}

// `detail` gives the failure's story; it is only called when the property does not hold.
template <typename Detail> void check(bool holds, const char* property, Detail&& detail) {
    if (!holds) {
        fail(property, detail());
    }
}

// Appends the shortest UTF-8 form of a code point of at most 10FFFF.
inline void appendUtf8(std::string& out, char32_t c) {
    // One append for each code point: the reference decodings of a whole input go through here.
    char bytes[4];
    std::size_t n = 0;
    const auto put = [&](std::uint32_t byte) {
        bytes[n++] = static_cast<char>(byte);
    };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | c >> 6);
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | c >> 12);
        put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | c >> 18);
        put(0x80 | (c >> 12 & 0x3F));
        put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    }
    out.append(bytes, n);
}

// Well-formed UTF-8 in the strict sense: shortest forms only, no surrogates, at most 10FFFF.
inline bool isWellFormedUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned b = byteAt(s, i);
        std::size_t length = 0;
        char32_t c = 0;
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        if (s.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned t = byteAt(s, i + k);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            c = c << 6 | (t & 0x3F);
        }
        const char32_t shortest = length == 1   ? 0
                                  : length == 2 ? 0x80
                                  : length == 3 ? 0x800
                                                : 0x10000;
        if (c < shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace vantrel::fuzz
