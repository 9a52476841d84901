// What the library answered, in the words of the machine in use (words.h):
// one line for a person, the advice, the JSON, and the failure that ends a
// command with the status's exit code.
#pragma once

#include <string>

#include "json_output.h"
#include "velkor.h"

namespace velkorctl {

// What one call into the library answered, with the system's reason where
// the library kept one (the live Linux machine).
struct Answer {
    int status = NIC_SUCCESS;
    int error = 0;       // errno; 0 when the failure was not the system's
    std::string reason;  // "needs root or CAP_NET_ADMIN"; "" when there is nothing to add
};
// status, with the reason the library keeps for the call just made. Ask
// before the next call into the library, which forgets it.
Answer Answered(int status);

// "the kernel refused ...: needs root or CAP_NET_ADMIN [NIC_ERR_SET_RXBUF, -4]"
std::string Summary(const Answer& answer);
// The advice for the answer: the errno's where it says more than the status's.
std::string Advice(const Answer& answer);
// {"status", "name", "message", "reason", "errno"}
Json AnswerJson(const Answer& answer);

// Ends the command with the words for answer. action says what was being
// done ("cannot set receive buffers of adapter 0"), detail adds what only
// this host knows.
[[noreturn]] void Fail(const Answer& answer, const std::string& action, const std::string& detail = {});
// Fail for a restart that failed, but a restart the kernel refused for want
// of privilege changed nothing and fails as a refused change does (exit
// status 6).
[[noreturn]] void FailRestart(const Answer& answer, const std::string& action, const std::string& detail = {});
// Fail for the call just made.
[[noreturn]] void FailWith(int status, const std::string& action, const std::string& detail = {});

// "There are 3 adapters, indexes 0 to 2; you asked for 7."
std::string IndexDetail(unsigned index, int count);

}  // namespace velkorctl
