// How velkorctl answers: a failure as a CommandError (target.h) in the words
// of the machine in use (words.h), and JSON in the style the command line
// asked for.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "arguments.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkorctl {

using Json = nlohmann::ordered_json;

// The schema of --json output; bumped only when a field changes meaning or
// goes away (new fields may be added within one version).
constexpr int kSchemaVersion = 1;

// How output is written: --json, and --pretty for indented JSON into a pipe.
struct OutputStyle {
    bool json = false;
    bool pretty = false;
};
void SetOutputStyle(const OutputStyle& style);
const OutputStyle& Style();

// Indented for a person at a terminal (or with --pretty), one line for a
// program reading a pipe.
void PrintJson(const Json& document);

[[noreturn]] void Usage(const std::string& message, const std::string& command = {});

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
// Fail for the call just made.
[[noreturn]] void FailWith(int status, const std::string& action, const std::string& detail = {});

// "There are 3 adapters, indexes 0 to 2; you asked for 7."
std::string IndexDetail(unsigned index, int count);

// Context for a refused or failed change, from the record when there is one.
std::string ChangeDetail(int status, unsigned index, int count, const NICInfo* info, const Request& request,
                         const VelkorLinuxInfo* facts);

}  // namespace velkorctl
