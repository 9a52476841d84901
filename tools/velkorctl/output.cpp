#include "output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "terminal.h"

namespace velkorctl::output {
namespace {

// Decodes one UTF-8 sequence at i; false (and one byte consumed) for a
// byte that does not start a well-formed one.
bool Decode(const std::string& text, std::size_t& i, char32_t& c) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return false;
    }
    if (i + length > text.size()) {
        ++i;
        return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += length;
    return true;
}

bool Escaped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

const char* None() { return terminal::ShowsUnicode() ? "\u2014" : "-"; }

const char* Ellipsis() { return terminal::ShowsUnicode() ? "\u2026" : "..."; }

std::string Escape(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        char32_t c = 0;
        char code[16];
        if (!Decode(utf8, i, c)) {
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(utf8[start]));
            out += code;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (Escaped(c)) {
            std::snprintf(code, sizeof code, c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
            out += code;
        } else {
            out.append(utf8, start, i - start);
        }
    }
    return out;
}

std::size_t Width(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        width += Decode(utf8, i, c) ? static_cast<std::size_t>(terminal::CharWidth(c)) : 1;
    }
    return width;
}

std::string Fit(const std::string& text, std::size_t width) {
    if (Width(text) <= width) return text;
    const std::string ellipsis = Ellipsis();
    const std::size_t room = width > Width(ellipsis) ? width - Width(ellipsis) : 0;
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t c = 0;
        const std::size_t w = Decode(text, i, c) ? static_cast<std::size_t>(terminal::CharWidth(c)) : 1;
        if (used + w > room) break;
        used += w;
        out.append(text, start, i - start);
    }
    // Marks that take no column belong to the character before them.
    return out + ellipsis;
}

void PrintTable(const std::vector<std::vector<std::string>>& rows, const std::vector<std::size_t>& shrinkable) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    }
    std::vector<std::size_t> fitted = widths;
    if (!rows.empty() && !shrinkable.empty() && terminal::IsTerminal()) {
        std::size_t total = 0;
        for (std::size_t w : widths) total += w;
        total += widths.empty() ? 0 : 2 * (widths.size() - 1);
        const std::size_t limit = terminal::Columns();
        for (std::size_t column : shrinkable) {
            if (total <= limit || column >= widths.size()) continue;
            const std::size_t floor = std::max<std::size_t>(Width(rows[0][column]), 4);
            if (fitted[column] <= floor) continue;
            const std::size_t cut = std::min(total - limit, fitted[column] - floor);
            fitted[column] -= cut;
            total -= cut;
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string cell = fitted[c] < widths[c] ? Fit(row[c], fitted[c]) : row[c];
            line += cell;
            if (c + 1 < row.size()) line += std::string(fitted[c] - Width(cell) + 2, ' ');
        }
        std::cout << line << "\n";
    }
}

}  // namespace velkorctl::output
