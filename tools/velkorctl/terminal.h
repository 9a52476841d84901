// What velkorctl needs to know about where its output goes, behind one
// interface; CMake compiles terminal_posix.cpp or terminal_windows.cpp.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace velkorctl::terminal {

// COLUMNS, when it holds a positive number of a sensible size.
inline std::optional<std::size_t> ColumnsFromEnvironment() {
    const char* columns = std::getenv("COLUMNS");
    if (columns == nullptr || *columns == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(columns, &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0 || value >= 100000) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// Runs first: takes the user's locale (LC_ALL, LC_CTYPE, LANG); on POSIX
// keeps closed standard descriptors closed to writes.
void Init();
// Whether stream 1 (standard output) or 2 (standard error) is a Windows
// console. Text for one goes to it as UTF-16 (WriteToConsole): the bytes
// of UTF-8 written through the C library come out garbled, whatever the
// console's code page. Never on POSIX, where the terminal takes the bytes.
bool IsConsole(int stream);
// Writes UTF-8 text, whole characters, to the console stream is. False when
// the console refused it.
bool WriteToConsole(int stream, std::string_view utf8);
// Whether standard output is a terminal rather than a pipe or a file.
bool IsTerminal();
// The width to fit standard output to: COLUMNS when it holds a positive
// number, else the terminal's own width, else 80. Only asked for when
// IsTerminal().
std::size_t Columns();
// Whether text beyond ASCII can be shown: the locale's character set is
// UTF-8. Otherwise an ASCII stand-in is printed for the em dash and the
// ellipsis.
bool ShowsUnicode();
// Columns code point c takes on a terminal: 0 for combining marks and
// zero-width characters, 2 for wide and fullwidth ones, else 1.
int CharWidth(char32_t c);

}  // namespace velkorctl::terminal
