/*
 * Converts through UTF-16 with lengths passed explicitly, so no terminator is needed or counted.
 * Each Windows conversion runs twice: once without a buffer to learn the length, then again to
 * fill a buffer of that length.
 */
#include "text.h"

#include <climits>
#include <vector>

#include "common/utf16.h"
#include "platform.h"

namespace velkor::windows_backend::properties {

std::string Utf8FromAnsi(std::string_view text) {
    // The Windows call takes an int length and fails on 0, so an empty text is answered here; one
    // too long for an int also comes back empty.
    if (text.empty() || text.size() > INT_MAX) return std::string();
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return std::string();
    std::vector<wchar_t> wide(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), units);
    return text::Utf16ToUtf8(wide.data(), wide.size());
}

bool AnsiFromUtf8(std::string_view text, std::string& ansi) {
    ansi.clear();
    if (text.empty()) return true;
    // A system whose code page is UTF-8 takes the text as it is (and the
    // call below takes no lost flag for it).
    if (GetACP() == CP_UTF8) {
        ansi.assign(text);
        const std::u16string wide = text::Utf16FromUtf8(ansi);
        return text::Utf16ToUtf8(wide.data(), wide.size()) == ansi;  // well-formed UTF-8 only
    }
    const std::u16string wide = text::Utf16FromUtf8(std::string(text));
    if (wide.size() > INT_MAX) return false;
    const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
    const int count = static_cast<int>(wide.size());
    BOOL lost = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, units, count, nullptr, 0, nullptr, &lost);
    // lost is set when the default character replaced one the code page lacks; ansi is still empty
    // on this return.
    if (bytes <= 0 || lost) return false;
    ansi.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, units, count, ansi.data(), bytes, nullptr, &lost);
    return !lost;
}

}  // namespace velkor::windows_backend::properties
