// Text that came from outside (a file name, a file's content, what a machine
// reports) made safe to show on a terminal inside a message: control
// characters (C0, DEL, C1) and the bidirectional overrides written as \t,
// \n, \r, \xHH or \uHHHH, and a byte that is not UTF-8 as \xHH. Nothing else
// changes, a backslash included.
#pragma once

#include <cstdio>
#include <string>

#include "utf16.h"

namespace velkor::text {

inline bool ShownEscaped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

inline std::string Escaped(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        char32_t c = 0;
        char code[16];
        if (!DecodeUtf8(utf8, i, c)) {
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(utf8[start]));
            out += code;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (ShownEscaped(c)) {
            std::snprintf(code, sizeof code, c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
            out += code;
        } else {
            out.append(utf8, start, i - start);
        }
    }
    return out;
}

}  // namespace velkor::text
