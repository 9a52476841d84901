// The command line's arguments as velkorctl's commands take them. A
// mistyped one is a usage error (report.h), found before the library is
// called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend.h"

namespace velkorctl {

using velkor::Property;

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

Selector ParseSelector(const std::string& text);
std::vector<Request> ParseRequests(const std::vector<std::string>& pairs);
// A number of at most 10 digits (leading zeros allowed) in unsigned's range.
unsigned ParseIndex(const std::string& text);

}  // namespace velkorctl
