// velkorctl's commands, each a short sequence of export calls. A command that
// cannot be carried out throws CommandError (machine.h) with the words of
// tools/common/status_text.h for the library's status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkorctl {

enum class Property { Jumbo, ReceiveBuffers, TransmitBuffers };

// A change asked for with set.
struct Request {
    Property property = Property::Jumbo;
    bool jumboOn = false;  // Property::Jumbo
    int32_t value = 0;     // the buffer properties
    std::string name;      // as typed: rx, tx, jumbo
    std::string asked;     // the value as typed, for messages
};

// How an adapter was named on the command line: an index (a number), a
// NetCfgInstanceId (on Linux the interface name), a MAC address
// (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91, 8cec.4b5a.2e91), or a description
// (case-insensitive, with * and ?).
struct Selector {
    std::string text;
    bool isIndex = false;
    unsigned index = 0;
};

// How output is written: --json, and --pretty for indented JSON into a pipe.
struct OutputStyle {
    bool json = false;
    bool pretty = false;
};
void SetOutputStyle(const OutputStyle& style);

// The command line's arguments; a mistyped one is a usage error.
Selector ParseSelector(const std::string& text);
std::vector<Request> ParseRequests(const std::vector<std::string>& pairs);
// A number of at most 10 digits (leading zeros allowed) in unsigned's range.
unsigned ParseIndex(const std::string& text);

// A missing selector lists every adapter.
void List(const Selector* selector);
void Show(const Selector& selector);
// All requests are checked against the adapter's record first, the way
// the setters check them, and then made in order; a dry run stops after the
// checks and prints what would be written.
void Set(const Selector& selector, const std::vector<Request>& requests, bool dryRun, bool restart);
void Reset(const Selector& selector, bool dryRun);
void Props(const Selector& selector);
void Codes();
// For shell completion: the names an adapter can be given by, one a line.
void CompleteAdapters();

[[noreturn]] void Usage(const std::string& message, const std::string& command = {});

}  // namespace velkorctl
