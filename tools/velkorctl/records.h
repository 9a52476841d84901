// The adapters' records as velkorctl reads them: the latest enumeration, and
// each record's fields as text for a person and as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "report.h"
#include "velkor.h"

namespace velkorctl {

struct PropertyInfo {
    const char* title;    // in sentences: "receive buffers"
    const char* label;    // in show's table
    const char* jsonKey;  // in --json output
};
PropertyInfo Describe(Property property);

// ------------------------------------------------------------ the library

// The records of one EnumNIC, read with GetNICInfo one by one.
struct Snapshot {
    int count = 0;
    std::vector<NICInfo> records;
};

// Fails with the library's status, action saying what was being done.
Snapshot Enumerate(const std::string& action);
// Null past the list.
const NICInfo* Find(const Snapshot& snapshot, unsigned index);

// ----------------------------------------------------------- the fields

// A text field up to its NUL, or its whole size when it has none.
std::string Text(const char* field, std::size_t size);
// As UTF-8 (a lone surrogate becomes U+FFFD).
std::string Description(const NICInfo& info);
std::string NetCfgInstanceId(const NICInfo& info);
std::string DeviceInstanceId(const NICInfo& info);
std::string DriverKey(const NICInfo& info);
std::string Mac(const NICInfo& info);

// The adapter's name when it says something to a person (an interface
// name), empty for a braced GUID.
std::string ShownName(const NICInfo& info);

// "adapter 0 (Intel(R) Ethernet ...)", for messages; escaped for a terminal.
std::string Name(unsigned index, const NICInfo* info);

// ---------------------------------------------------------- as text

std::string LinkSpeed(int32_t megabits);
// The number, or the dash for -1.
std::string Number(int32_t value);
std::string YesNo(uint8_t flag);
// Escaped, or the dash for "".
std::string OrNone(const std::string& text);
// on, off, the number where it is neither, or the dash.
std::string JumboState(const NICInfo& info);
// show's line for a property: the value, what it may be, and what it is on
// the machine in use (mapsTo, may be empty).
std::string PropertyLine(const NICInfo& info, Property property, const std::string& mapsTo);

// ---------------------------------------------------------- as JSON

Json AdapterJson(unsigned index, const NICInfo& info);

}  // namespace velkorctl
