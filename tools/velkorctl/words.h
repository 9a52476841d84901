// The words velkorctl speaks on the machine in use. The public table
// (include/velkor_status.h) is written for Windows: driver keys, Device
// Manager, an elevated prompt. On the live Linux system the same statuses
// mean interfaces, the kernel and CAP_NET_ADMIN, so velkorctl says that
// instead; the stand-in machines imitate Windows and keep Windows words.
#pragma once

#include <string>

namespace velkorctl::words {

struct StatusWords {
    std::string message;  // one sentence without a final stop
    std::string advice;   // empty for success
};

// The public table's words, or the Linux ones where the live Linux machine
// is in use. An unknown status has none.
StatusWords ForStatus(int status);
// Always the Linux words, for codes --json.
StatusWords LinuxStatus(int status);

// What an exit status means, in the words of the machine in use.
std::string ExitMeaning(int code, bool linuxWords);

// Advice for a failure the system explained with errno error, on Linux;
// empty where the status's own advice says it best.
std::string ErrnoAdvice(int error);

// The kernel's reason for a failure as it goes into a message: the library's
// phrase, else the system's text for error; empty when there is neither.
std::string Reason(const std::string& reason, int error);

// After a change that was made, what the user still has to know: on Windows
// and the stand-in machines the driver reads it when the adapter restarts
// (again names the adapters as the user can type them; several: more than
// one); the kernel applies it at once.
std::string AfterChange(const std::string& again, bool several);

// "→" where the terminal shows it, else "->".
const char* Arrow();

}  // namespace velkorctl::words
