#include "report.h"

#include <iostream>

#include "common/status_text.h"
#include "machine.h"
#include "nic_rules.h"
#include "records.h"
#include "terminal.h"

namespace velkorctl {
namespace {

OutputStyle style;

}  // namespace

void SetOutputStyle(const OutputStyle& chosen) { style = chosen; }

const OutputStyle& Style() { return style; }

// As ip -j does. Text from the machine that is not UTF-8 (registry text is
// in the ANSI code page) is replaced, not fatal.
void PrintJson(const Json& document) {
    const int indent = style.pretty || terminal::IsTerminal() ? 2 : -1;
    std::cout << document.dump(indent, ' ', false, Json::error_handler_t::replace) << "\n";
}

void Usage(const std::string& message, const std::string& command) {
    throw CommandError(VELKOR_EXIT_USAGE, message,
                       command.empty() ? "Run velkorctl help for the commands."
                                       : "Run velkorctl help " + command + " for its arguments and examples.");
}

void FailWith(int status, const std::string& action, const std::string& detail) {
    const VelkorStatusText* row = velkor_status_text(status);
    if (row == nullptr) {
        throw CommandError(VELKOR_EXIT_UNKNOWN_STATUS,
                           action + ": the library answered with status " + std::to_string(status) +
                               ", which this velkorctl does not know",
                           "Use a velkorctl built with the same version of Velkor.");
    }
    std::string details = detail.empty() ? std::string() : detail + "\n";
    details += row->advice;
    const machine::Notes notes = machine::PlatformNotes();
    const bool refused = status == NIC_ERR_SET_JUMBO || status == NIC_ERR_SET_RXBUF || status == NIC_ERR_SET_TXBUF ||
                         status == NIC_ERR_RESTART;
    if (refused && !notes.privilegeAdvice.empty()) details += "\n" + notes.privilegeAdvice;
    throw CommandError(row->exit_code,
                       action + ": " + row->message + " [" + row->name + ", " + std::to_string(status) + "]", details);
}

std::string IndexDetail(unsigned index, int count) {
    if (count <= 0) return "There are no wired adapters; you asked for index " + std::to_string(index) + ".";
    if (count == 1) return "There is one adapter, index 0; you asked for " + std::to_string(index) + ".";
    return "There are " + std::to_string(count) + " adapters, indexes 0 to " + std::to_string(count - 1) +
           "; you asked for " + std::to_string(index) + ".";
}

std::string ChangeDetail(int status, unsigned index, int count, const NICInfo* info, Property property,
                         const std::string& asked) {
    const std::string title = Describe(property).title;
    switch (status) {
    case NIC_ERR_INDEX:
        return IndexDetail(index, count);
    case NIC_ERR_UNSUPPORTED: {
        std::string sentence = Name(index, info) + " has no " + title + " setting.";
        sentence[0] = 'A';
        return sentence;
    }
    case NIC_ERR_PARAM:
        if (info != nullptr && property != Property::Jumbo) {
            const velkor::rules::Range range = velkor::rules::BufferRange(*info, property);
            return "Allowed " + title + " for " + Name(index, info) + ": " + std::to_string(range.minimum) + " to " +
                   std::to_string(range.maximum) + " in steps of " + std::to_string(range.step) + "; you asked for " +
                   asked + ".";
        }
        return {};
    default:
        return {};
    }
}

}  // namespace velkorctl
