// How a command ends when it cannot be carried out: a CommandError with the
// words for the user and the exit status, which main() prints and returns.
#pragma once

#include <stdexcept>
#include <string>

#include "common/status_text.h"

namespace velkorctl {

// A command that cannot be carried out: what to tell the user and the exit
// status to end with.
class CommandError : public std::runtime_error {
public:
    CommandError(int exitCode, const std::string& message, std::string details = {})
        : std::runtime_error(message), exitCode_(exitCode), details_(std::move(details)) {}
    int exitCode() const { return exitCode_; }
    // Further lines: context and what to do. May be empty.
    const std::string& details() const { return details_; }

private:
    int exitCode_;
    std::string details_;
};

// A change that was made on the machine but could not be kept where the
// machine is kept (a machine file): the system's reason.
class NotKept : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A mistyped command line, found before the library is called: the message,
// and where help on it is.
[[noreturn]] inline void Usage(const std::string& message, const std::string& command = {}) {
    throw CommandError(VELKOR_EXIT_USAGE, message,
                       command.empty() ? "Run velkorctl help for the commands."
                                       : "Run velkorctl help " + command + " for its arguments and examples.");
}

}  // namespace velkorctl
