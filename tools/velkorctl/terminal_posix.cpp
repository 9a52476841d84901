// The terminal on a POSIX system: the C library's locale and isatty, the
// kernel's idea of the window size, and utf8proc for the width of a
// character, which unlike wcwidth does not depend on the locale installed.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utf8proc.h>

#include "terminal.h"

namespace velkorctl::terminal {

void Init() {
    // Only the character set matters: velkorctl speaks English and writes
    // numbers and JSON the same in every locale. Loading every category
    // costs a file or two each at every start, more than a scan of the
    // machine.
    std::setlocale(LC_CTYPE, "");
    // A descriptor of 0 to 2 left closed by whoever started velkorctl would
    // go to the next file opened, a machine description say, and the output
    // with it. /dev/null opened for reading holds the place: a write there
    // fails with EBADF, as it would on the closed descriptor.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDONLY);
}

bool IsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// A terminal here takes the UTF-8 bytes themselves.
bool IsConsole(int) { return false; }

bool WriteToConsole(int, std::string_view) { return false; }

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
