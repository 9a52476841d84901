// The console on Windows. Text reaches a console as UTF-16 through
// WriteConsoleW, which shows every character whatever the console's code
// page, so that is left as the shell had it; a pipe or a file gets the UTF-8
// bytes. (UTF-8 through the C library's printf after SetConsoleOutputCP(65001)
// comes out garbled.) The manifest makes the ANSI code page UTF-8, so argv
// arrives as UTF-8 too.
#include <algorithm>
#include <climits>
#include <string>

#include <windows.h>

#include "terminal.h"

namespace velkorctl::terminal {
namespace {

HANDLE StreamHandle(int stream) { return GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

}  // namespace

void Init() {}

bool IsConsole(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

bool WriteToConsole(int stream, std::string_view utf8) {
    if (utf8.empty()) return true;
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int size = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (units <= 0) return false;
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), units);
    const HANDLE console = StreamHandle(stream);
    for (std::size_t done = 0; done < text.size();) {
        // In pieces, as large console writes have failed on old Windows;
        // never between the two halves of a surrogate pair.
        std::size_t piece = std::min<std::size_t>(text.size() - done, 8192);
        if (piece < text.size() - done && IS_HIGH_SURROGATE(text[done + piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(piece), &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool IsTerminal() { return IsConsole(1); }

std::size_t Columns() {
    if (const auto columns = ColumnsFromEnvironment()) return *columns;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 80;
}

bool ShowsUnicode() { return true; }

// No utf8proc for the cross-build: the system's character types tell the
// marks that take no column, and the blocks below the wide ones.
int CharWidth(char32_t c) {
    if (c < 0x10000) {
        const WCHAR unit = static_cast<WCHAR>(c);
        WORD type = 0;
        if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF) return 0;
        if (GetStringTypeW(CT_CTYPE3, &unit, 1, &type) && (type & C3_NONSPACING) != 0) return 0;
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

}  // namespace velkorctl::terminal
