#include "json_output.h"

#include <iostream>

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

}  // namespace velkorctl
