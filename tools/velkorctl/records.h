// Each record's fields as velkorctl shows them: as text for a person, and
// as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "common/properties.h"
#include "json_output.h"
#include "library.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkorctl {

using velkor::Property;

// ----------------------------------------------------------- the fields

// A text field up to its NUL, or its whole size when it has none.
std::string Text(const char* field, std::size_t size);
// As UTF-8 (a lone surrogate becomes U+FFFD).
std::string Description(const NICInfo& info);
std::string NetCfgInstanceId(const NICInfo& info);
std::string DeviceInstanceId(const NICInfo& info);
std::string DriverKey(const NICInfo& info);
std::string Mac(const NICInfo& info);
// The MAC address as ip and ethtool print it: lower case, colons.
std::string ColonMac(const std::string& mac);

// The adapter's name when it says something to a person (an interface
// name), empty for a braced GUID.
std::string ShownName(const NICInfo& info);

// The one way a message names an adapter, escaped for a terminal: as the
// system does, on the live Linux machine by its interface name ("enp3s0"),
// elsewhere by its connection name in quotes ("\"Ethernet 2\"", which may
// hold spaces); where it has none, by its index and what identifies it
// ("adapter 0 (Intel(R) Ethernet ...)"); past the list "adapter 7".
std::string Name(const Snapshot& snapshot, unsigned index);

// The MTU on the live Linux machine: the interface's, else what the jumbo
// value stands for; empty elsewhere or when unknown.
std::optional<int32_t> Mtu(const NICInfo& info, const VelkorLinuxInfo* facts);
// The MTU the jumbo number gives, on the live Linux machine.
std::optional<int32_t> JumboMtu(int32_t number);

// ---------------------------------------------------------- as text

// For a sentence: "1 Gbit/s", "100 Mbit/s", or the dash.
std::string LinkSpeed(int32_t megabits);
// For a table, without a space: "1G", "2.5G", "100M", or the dash.
std::string ShortSpeed(int32_t megabits);
// The number, or the dash for -1.
std::string Number(int32_t value);
std::string YesNo(uint8_t flag);
// up (connected), down (enabled, no link) or disabled; on the live Linux
// machine up, no-carrier (up, no link) or down (set down).
std::string State(const NICInfo& info);
// Escaped, or the dash for "".
std::string OrNone(const std::string& text);
// The MAC in the platform's usual form: as ip prints it on the live Linux
// machine, as the record has it elsewhere.
std::string TableMac(const NICInfo& info);
// on, off, or the value where it is neither (on Linux the MTU); the dash when
// not offered.
std::string JumboState(const NICInfo& info, const VelkorLinuxInfo* facts);
// show's line for a property: the value, what it may be, and what it is on
// the machine in use.
std::string PropertyLine(const NICInfo& info, const VelkorLinuxInfo* facts, Property property);

// ------------------------------------ a changed property's value, for set

// A request's property in sentences: its title, or "MTU" for mtu N.
std::string Title(const Request& request);
// A number of the request's property as set says it: "512"; for an OnOff
// property set by its word, the word and the number: "on (9014)".
std::string ValueText(const Request& request, int32_t number);
// What a change of the request's property from one number to another does,
// after its title: " from 256 to 512". On the live Linux machine jumbo
// packets say what they do to the MTU: " to off: MTU 1400 → 1500".
std::string MoveText(const Request& request, int32_t from, int32_t to);
// After the title and the adapter: " already at 256", " already off (MTU
// 1500)".
std::string AlreadyText(const Request& request, int32_t number);
// The MTU a number of an OnOff property set by its word stands for, on the
// live Linux machine; empty for every other change.
std::optional<int32_t> MtuOf(const Request& request, int32_t number);
// What the record (info, facts) of the adapter called name says of a change
// the check refused with status: the property it lacks, or the values it
// allows. Empty for any other status.
std::string LimitText(int status, const Request& request, const std::string& name, const NICInfo* info,
                      const VelkorLinuxInfo* facts);

// A change of a property by its name, in the same words: property is the
// first it changes (null where the adapter has none so named), group an
// alias's long name where it changes several.
std::string NamedTitle(const Request& request, const velkor::PropertyDescription* property, const std::string& group);
// " from 3 (Rx & Tx Enabled) to 0 (Disabled)"
std::string NamedMoveText(const velkor::PropertyDescription* property, const std::string& from, const std::string& to);
// " already 3 (Rx & Tx Enabled)"
std::string NamedAlreadyText(const velkor::PropertyDescription* property, const std::string& value);
// What the adapter called name says of a change by name the check refused
// with status: what it takes, or that it has no such property (show lists
// them: again names the adapter as the user can type it).
std::string NamedLimitText(int status, const Request& request, const velkor::PropertyDescription* property,
                           const std::string& name, const std::string& again);

// ---------------------------------------------------------- as JSON

// name: what the system calls the adapter ("" for none).
Json AdapterJson(unsigned index, const NICInfo& info, const VelkorLinuxInfo* facts, const std::string& name);

// ------------------------------------- every property, by its name (velkor_properties.h)

// The kind as the schema words it: "switch", "number", "choice", "text", "fixed".
const char* KindWord(velkor::Kind kind);
// How sentences name a property: Linux its name ("rx-gro"), Windows its
// display name and keyword ("Flow Control (*FlowControl)").
std::string PropertyTitle(const velkor::PropertyDescription& property);
// A value of the property for a person: a choice's value with its text
// where they differ ("3 (Rx & Tx Enabled)"), the dash for none.
std::string PropertyValue(const velkor::PropertyDescription& property, const std::string& value);
// What it takes: "on or off", "80 to 2048, step 8", "0 (Disabled), 1
// (Enabled)", "any of phy, magic, or off", "up to 12 characters, stored in
// capitals", "fixed"; and its default where the system has one.
std::string AllowedText(const velkor::PropertyDescription& property);
// show's table of an adapter's properties, with a header: Windows the
// keyword, display name, value and what it takes; Linux group by group the
// name, value, what it takes and the .link key that makes it last, with
// what that adapter's .link file sets for the key (lasting: key and value,
// as the file holds them).
std::vector<std::vector<std::string>> PropertyRows(const std::vector<velkor::PropertyDescription>& list,
                                                   const std::vector<std::pair<std::string, std::string>>& lasting);
// A value as JSON: a number for a number in base 10, else the text; null
// for none.
Json PropertyValueJson(const velkor::PropertyDescription& property, const std::string& value);
Json PropertyJson(const velkor::PropertyDescription& property);

}  // namespace velkorctl
