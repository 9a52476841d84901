// The words velkorctl speaks on the machine in use. The public table
// (include/velkor_status.h) is written for Windows: driver keys, Device
// Manager, an elevated prompt. On the live Linux system the same statuses
// mean interfaces, the kernel and CAP_NET_ADMIN, so velkorctl says that
// instead; the stand-in machines imitate Windows and keep Windows words.
//
// Below them, for every command, what the library answered (answer.h) in
// those words: its line, its advice, its JSON and the failure that ends a
// command with the status's exit code.
#pragma once

#include <string>

#include "answer.h"
#include "failure.h"
#include "json_output.h"

namespace velkorctl::words {

struct StatusWords {
    bool known = false;   // whether the table has the status at all; the rest is empty when not
    std::string name;     // "NIC_ERR_INDEX"
    std::string message;  // one sentence without a final stop
    std::string advice;   // empty for success
    int exitCode = VELKOR_EXIT_UNKNOWN_STATUS;
};

// The public table's words, or the Linux ones where the live Linux machine
// is in use.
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

namespace velkorctl {

// What the library answered, worded in one go.
struct AnswerWords {
    std::string summary;  // "the kernel refused ...: needs root or CAP_NET_ADMIN [NIC_ERR_SET_RXBUF, -4]"
    std::string advice;   // the errno's where it says more than the status's
    int exitCode = VELKOR_EXIT_UNKNOWN_STATUS;
    Json json;            // {"status", "name", "message", "reason", "errno"}

    // The failure that ends a command with these words. action says what
    // was being done ("cannot set receive buffers of adapter 0"), detail adds
    // what only the command knows.
    CommandError Failure(const std::string& action, const std::string& detail = {}) const;
};
AnswerWords Worded(const Answer& answer);

// Worded(answer).summary: one line for a person.
std::string Summary(const Answer& answer);
// Worded(answer).json.
Json AnswerJson(const Answer& answer);

// Ends the command with the words for answer.
[[noreturn]] void Fail(const Answer& answer, const std::string& action, const std::string& detail = {});
// Fail for a restart that failed, but a restart the kernel refused for want
// of privilege changed nothing and fails as a refused change does (exit
// status 6). Where the interface is known to be up (read back after the
// failure, or a dry run), the status's warning that it may be left down does
// not hold: upWords say what became of the restart instead ("failed").
[[noreturn]] void FailRestart(const Answer& answer, const std::string& action, const std::string& detail = {},
                              const std::string& upWords = {});
// Fail for the call just made.
[[noreturn]] void FailWith(int status, const std::string& action, const std::string& detail = {});

// "There are 3 adapters, indexes 0 to 2; you asked for 7."
std::string IndexDetail(unsigned index, int count);

}  // namespace velkorctl
