// The terminal on a POSIX system: the C library's locale and isatty, the
// kernel's idea of the window size, and utf8proc for the width of a
// character, which unlike wcwidth does not depend on the locale installed.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8proc.h>

#include "terminal.h"

namespace velkorctl::terminal {

void Init() { std::setlocale(LC_ALL, ""); }

bool IsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::size_t Columns() {
    if (const auto columns = ColumnsFromEnvironment()) return *columns;
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool ShowsUnicode() {
    const char* set = nl_langinfo(CODESET);
    return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

int CharWidth(char32_t c) {
    if (c > 0x10FFFF) return 1;
    const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    return width < 0 ? 1 : width;
}

}  // namespace velkorctl::terminal
