// How velkorctl answers: a failure as a CommandError (machine.h) in the words
// of tools/common/status_text.h, and JSON in the style the command line
// asked for.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "arguments.h"
#include "velkor.h"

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

// Ends the command with the table's words for status. action says what was
// being done ("cannot set receive buffers of adapter 0"), detail adds what
// only this host knows.
[[noreturn]] void FailWith(int status, const std::string& action, const std::string& detail = {});

// "There are 3 adapters, indexes 0 to 2; you asked for 7."
std::string IndexDetail(unsigned index, int count);

// Context for a refused or failed change, from the record when there is one.
std::string ChangeDetail(int status, unsigned index, int count, const NICInfo* info, Property property,
                         const std::string& asked);

}  // namespace velkorctl
