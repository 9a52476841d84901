/*
 * Turns a status from the library into what velkorctl prints or throws. Answered pairs the status
 * with the errno and reason behind it; Summary and Advice put that answer into words, which Fail
 * throws as a CommandError and AnswerJson lays out as fields. A status with no row in
 * velkor_status_text still gets a message, advice and an exit code. IndexDetail and ChangeDetail
 * build the extra sentence a caller can hand to Fail as its detail. The output style is the one
 * piece of state kept here, and PrintJson reads it on each call.
 */
#include "report.h"

#include <iostream>

#include "common/status_text.h"
#include "linux_extras.h"
#include "target.h"
#include "nic_rules.h"
#include "records.h"
#include "terminal.h"
#include "words.h"

namespace velkorctl {
namespace {

// Both flags are false until SetOutputStyle runs, so it has to run before the first output that
// depends on them. There is no lock around it.
OutputStyle style;

}  // namespace

void SetOutputStyle(const OutputStyle& chosen) { style = chosen; }

const OutputStyle& Style() { return style; }

// As ip -j does. Text from the machine that is not UTF-8 (registry text is
// in the ANSI code page) is replaced, not fatal.
void PrintJson(const Json& document) {
    // An indent of -1 makes dump write everything on one line; 2 breaks and indents it.
    const int indent = style.pretty || terminal::IsTerminal() ? 2 : -1;
    std::cout << document.dump(indent, ' ', false, Json::error_handler_t::replace) << "\n";
}

void Usage(const std::string& message, const std::string& command) {
    throw CommandError(VELKOR_EXIT_USAGE, message,
                       command.empty() ? "Run velkorctl help for the commands."
                                       : "Run velkorctl help " + command + " for its arguments and examples.");
}

Answer Answered(int status) {
    Answer answer;
    answer.status = status;
    // On success error stays 0 and reason empty, so nothing left from an earlier failure is
    // attached to it.
    if (status != NIC_SUCCESS) {
        answer.error = kernel::LastErrno();
        answer.reason = words::Reason(kernel::LastReason(), answer.error);
    }
    return answer;
}

std::string Summary(const Answer& answer) {
    const VelkorStatusText* row = velkor_status_text(answer.status);
    if (row == nullptr)
        return "the library answered with status " + std::to_string(answer.status) + ", which this velkorctl does not know";
    const words::StatusWords said = words::ForStatus(answer.status);
    return said.message + (answer.reason.empty() ? "" : ": " + answer.reason) + " [" + row->name + ", " +
           std::to_string(answer.status) + "]";
}

std::string Advice(const Answer& answer) {
    // Tested first because an unknown status has no words of its own to fall back on.
    if (velkor_status_text(answer.status) == nullptr) return "Use a velkorctl built with the same version of Velkor.";
    // An errno without advice of its own gives an empty string and falls through to the status's
    // advice.
    if (machine::LiveLinux())
        if (const std::string advice = words::ErrnoAdvice(answer.error); !advice.empty()) return advice;
    return words::ForStatus(answer.status).advice;
}

Json AnswerJson(const Answer& answer) {
    // A known status gets its bare message, since reason and code have their own fields; an
    // unknown one gets a null name and Summary's sentence.
    const VelkorStatusText* row = velkor_status_text(answer.status);
    return Json{{"status", answer.status},
                {"name", row != nullptr ? Json(row->name) : Json(nullptr)},
                {"message", row != nullptr ? words::ForStatus(answer.status).message : Summary(answer)},
                {"reason", answer.reason},
                {"errno", answer.error}};
}

void Fail(const Answer& answer, const std::string& action, const std::string& detail) {
    const VelkorStatusText* row = velkor_status_text(answer.status);
    const int exit = row != nullptr ? row->exit_code : VELKOR_EXIT_UNKNOWN_STATUS;
    // The detail takes a line of its own above the advice; without one the advice comes first,
    // with no blank line.
    std::string details = detail.empty() ? std::string() : detail + "\n";
    throw CommandError(exit, action + ": " + Summary(answer), details + Advice(answer));
}

void FailWith(int status, const std::string& action, const std::string& detail) {
    // The arguments are built before Answered runs, so building action or detail must not call
    // into the library, or the reason is lost.
    Fail(Answered(status), action, detail);
}

std::string IndexDetail(unsigned index, int count) {
    // Also keeps a count of 0 from reading "indexes 0 to -1" below.
    if (count <= 0) return "There are no wired adapters; you asked for index " + std::to_string(index) + ".";
    if (count == 1) return "There is one adapter, index 0; you asked for " + std::to_string(index) + ".";
    return "There are " + std::to_string(count) + " adapters, indexes 0 to " + std::to_string(count - 1) +
           "; you asked for " + std::to_string(index) + ".";
}

std::string ChangeDetail(int status, unsigned index, int count, const NICInfo* info, const Request& request,
                         const VelkorLinuxInfo* facts) {
    const std::string title = Title(request);
    switch (status) {
    case NIC_ERR_INDEX:
        return IndexDetail(index, count);
    case NIC_ERR_UNSUPPORTED: {
        std::string sentence = Name(index, info) + " has no " + title + " setting.";
        sentence[0] = 'A';
        if (request.mtu)
            sentence += machine::LiveLinux()
                            ? " This library tells no MTU bounds (velkor_linux_info answers NIC_ERR_UNSUPPORTED)."
                            : " The MTU is set as a number only on the live Linux machine; here use jumbo on or off.";
        return sentence;
    }
    case NIC_ERR_PARAM:
        if (request.mtu && facts != nullptr)
            return "Allowed MTU for " + Name(index, info) + ": " + std::to_string(facts->minMtu) + " to " +
                   std::to_string(facts->maxMtu) + "; you asked for " + request.asked + ".";
        // Jumbo requests and a missing record get no range here and end in the empty string, which
        // Fail leaves out.
        if (info != nullptr && request.property != Property::Jumbo) {
            // A range of 80, 2048 and 8 reads "80 to 2048 in steps of 8".
            const velkor::rules::Range range = velkor::rules::BufferRange(*info, request.property);
            return "Allowed " + title + " for " + Name(index, info) + ": " + std::to_string(range.minimum) + " to " +
                   std::to_string(range.maximum) + " in steps of " + std::to_string(range.step) + "; you asked for " +
                   request.asked + ".";
        }
        return {};
    default:
        return {};
    }
}

}  // namespace velkorctl
