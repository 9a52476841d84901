// velkorctl's commands, each a short sequence of export calls. A command that
// cannot be carried out throws CommandError (machine.h) with the words of
// tools/common/status_text.h for the library's status.
#pragma once

#include <cstdint>
#include <string>

namespace velkorctl {

enum class Property { Jumbo, ReceiveBuffers, TransmitBuffers };

// A change asked for with set.
struct Request {
    Property property = Property::Jumbo;
    bool jumboOn = false;  // Property::Jumbo
    int32_t value = 0;     // the buffer properties
    std::string asked;     // as typed, for messages
};

// The command line's arguments; a mistyped one is a usage error.
unsigned ParseIndex(const std::string& text);
Request ParseRequest(const std::string& property, const std::string& value);

void List(bool json);
void Show(unsigned index, bool json);
// A dry run checks the request against the adapter's record the way the
// setter does and prints what it would write.
void Set(unsigned index, const Request& request, bool dryRun);
void Reset(unsigned index);
void Props(unsigned index);
void Codes(bool json);

}  // namespace velkorctl
