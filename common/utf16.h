// UTF-16 text from the library's records, as UTF-8 for a terminal or JSON.
//
// NICInfo::Description is whatever the IP Helper table held, cut to 255 units,
// and nothing guarantees well-formed UTF-16 in the first place. Every unit that is not part of a well-formed pair (a
// lone surrogate) becomes U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velkor::text {

constexpr char32_t kReplacement = 0xFFFD;

inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Converts up to count units, stopping at the first zero unit. Unit is
// uint16_t, or wchar_t where it has 16 bits (NICInfo's Description on Windows).
template <typename Unit>
inline std::string Utf16ToUtf8(const Unit* units, std::size_t count) {
    static_assert(sizeof(Unit) == 2, "UTF-16 units");
    std::string out;
    for (std::size_t i = 0; i < count && units[i] != 0; ++i) {
        const char32_t unit = static_cast<uint16_t>(units[i]);
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(static_cast<uint16_t>(units[i + 1]))) {
            const char32_t low = static_cast<uint16_t>(units[++i]);
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

// Decodes the UTF-8 sequence at i into c and moves i past it; false, with
// one byte consumed, for a byte that does not start a well-formed sequence
// (overlong, a surrogate, past U+10FFFF, cut short).
inline bool DecodeUtf8(const std::string& text, std::size_t& i, char32_t& c) {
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

// UTF-8 as UTF-16; a byte that does not start a well-formed sequence becomes
// U+FFFD, so any bytes give well-formed UTF-16.
inline std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (!DecodeUtf8(text, i, c)) c = kReplacement;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// How much of text fits a field of room bytes with its NUL: all of it, or
// the longest start that ends on a UTF-8 character's boundary.
inline std::size_t Utf8Fitting(std::string_view text, std::size_t room) {
    std::size_t length = text.size() < room ? text.size() : room - 1;
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

// text cut so into a fixed field, the rest of the field zero.
template <std::size_t N>
void CopyUtf8(char (&field)[N], std::string_view text) {
    const std::size_t length = Utf8Fitting(text, N);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace velkor::text
