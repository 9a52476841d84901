// The console on Windows. Descriptions and the em dash are printed as UTF-8,
// which the console shows only once told to; the code page it had is put
// back when velkorctl ends, so the shell it ran in is left as it was.
#include <cstdlib>

#include <windows.h>

#include "terminal.h"

namespace velkorctl::terminal {
namespace {

UINT savedCodePage = 0;

void RestoreCodePage() {
    if (savedCodePage != 0) SetConsoleOutputCP(savedCodePage);
}

}  // namespace

void Init() {
    savedCodePage = GetConsoleOutputCP();  // 0 without a console
    if (savedCodePage != 0 && savedCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreCodePage);
    else savedCodePage = 0;
}

bool IsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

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
