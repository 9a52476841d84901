// One adapter's driver key with a keyword of each kind, and what the calls
// of velkor_properties.h make of it: one table for the stand-in machine
// (exports/tests/) and for Wine's registry through VelkorProperties.dll
// (backends/windows/tests/wine/), each writing the entries with its own
// registry writer below a driver key of its own. Every key is written in
// alphabetical order, Wine's order of values and subkeys (keyword_cases.h).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testing/keyword_cases.h"
#include "velkor_properties.h"

namespace velkor_test {

// What the adapter's connection is called.
constexpr char kPropertyConnectionName[] = "Ethernet 2";

inline std::vector<KeywordEntry> PropertyDriverKey() {
    const std::string params = "Ndi\\Params\\";
    const std::string flow = params + "*FlowControl";
    return {
        Sz("", "*FlowControl", "3"),
        Sz("", "*PriorityVLANTag", "0"),
        Sz("", "*ReceiveBuffers", "256"),
        Sz("", "*SpeedDuplex", "0"),
        Sz("", "ITR", "81A0"),
        Sz("", "VendorMode", "x"),
        Sz(flow, "default", "3"), Sz(flow, "ParamDesc", "Flow Control"), Sz(flow, "type", "enum"),
        Sz(flow + "\\enum", "0", "Disabled"), Sz(flow + "\\enum", "1", "Tx Enabled"),
        Sz(flow + "\\enum", "2", "Rx Enabled"), Sz(flow + "\\enum", "3", "Rx & Tx Enabled"),
        Sz(params + "*PriorityVLANTag", "ParamDesc", "Twice"), Sz(params + "*PriorityVLANTag", "type", "int"),
        Sz(params + "*ReceiveBuffers", "default", "256"), Sz(params + "*ReceiveBuffers", "max", "2048"),
        Sz(params + "*ReceiveBuffers", "min", "80"), Sz(params + "*ReceiveBuffers", "ParamDesc", "Receive Buffers"),
        Sz(params + "*ReceiveBuffers", "step", "8"), Sz(params + "*ReceiveBuffers", "type", "int"),
        Sz(params + "*SpeedDuplex", "ParamDesc", "Twice"), Sz(params + "*SpeedDuplex", "type", "int"),
        Sz(params + "ITR", "base", "16"), Sz(params + "ITR", "max", "FFFF"), Sz(params + "ITR", "min", "10"),
        Sz(params + "ITR", "ParamDesc", "Interrupt Throttle Rate"), Sz(params + "ITR", "step", "10"),
        Sz(params + "ITR", "type", "dword"),
        Sz(params + "NetworkAddress", "LimitText", "12"), Sz(params + "NetworkAddress", "Optional", "1"),
        Sz(params + "NetworkAddress", "ParamDesc", "Locally Administered Address"),
        Sz(params + "NetworkAddress", "type", "edit"), Sz(params + "NetworkAddress", "UpperCase", "1"),
        Sz(params + "VendorMode", "ParamDesc", "Vendor Mode"), Sz(params + "VendorMode", "type", "slider"),
    };
}

struct PropertyExpectation {
    const char* name;
    int kind;
    const char* displayName;
    const char* current;
    int changeable;
    int hasDefault;
    int64_t minimum, maximum, step;
    unsigned base, choices, maxLength;
};

// The fields an expectation gives, one line, for a comparison that shows
// the one that differs.
inline std::string Shown(const char* name, int kind, const char* displayName, const char* current, int changeable,
                         int hasDefault, int64_t minimum, int64_t maximum, int64_t step, unsigned base,
                         unsigned choices, unsigned maxLength) {
    std::ostringstream out;
    out << name << " kind " << kind << " \"" << displayName << "\" current \"" << current << "\" changeable "
        << changeable << " default " << hasDefault << " range " << minimum << ".." << maximum << " step " << step
        << " base " << base << " choices " << choices << " maxLength " << maxLength;
    return out.str();
}
inline std::string Shown(const PropertyExpectation& e) {
    return Shown(e.name, e.kind, e.displayName, e.current, e.changeable, e.hasDefault, e.minimum, e.maximum, e.step,
                 e.base, e.choices, e.maxLength);
}
inline std::string Shown(const VelkorProperty& p) {
    return Shown(p.name, p.kind, p.displayName, p.current, p.changeable, p.hasDefault, p.minimum, p.maximum, p.step,
                 p.base, p.choices, p.maxLength);
}

// In the registry's order of the keywords.
inline std::vector<PropertyExpectation> ExpectedProperties() {
    return {
        {"*FlowControl", VELKOR_PROPERTY_CHOICE, "Flow Control", "3", 1, 1, 0, 0, 0, 0, 4, 0},
        {"*PriorityVLANTag", VELKOR_PROPERTY_NUMBER, "Twice", "0", 1, 0, INT32_MIN, INT32_MAX, 1, 10, 0, 0},
        {"*ReceiveBuffers", VELKOR_PROPERTY_NUMBER, "Receive Buffers", "256", 1, 1, 80, 2048, 8, 10, 0, 0},
        {"*SpeedDuplex", VELKOR_PROPERTY_NUMBER, "Twice", "0", 1, 0, INT32_MIN, INT32_MAX, 1, 10, 0, 0},
        {"ITR", VELKOR_PROPERTY_NUMBER, "Interrupt Throttle Rate", "81A0", 1, 0, 0x10, 0xFFFF, 0x10, 16, 0, 0},
        {"NetworkAddress", VELKOR_PROPERTY_TEXT, "Locally Administered Address", "", 1, 1, 0, 0, 0, 0, 0, 12},
        {"VendorMode", VELKOR_PROPERTY_FIXED, "Vendor Mode", "x", 0, 0, 0, 0, 0, 0, 0, 0},
    };
}

// The flow control's choices as the calls give them, the current one marked.
inline std::vector<std::string> ExpectedFlowControlChoices() {
    return {"0=Disabled", "1=Tx Enabled", "2=Rx Enabled", "3=Rx & Tx Enabled*"};
}

// Accepted changes in turn, and what each leaves under the keyword (null:
// no value): by keyword or display name, letter case aside, by value or by
// text, and "default".
struct PropertyChange {
    const char* name;
    const char* value;
    const char* keyword;
    const char* stored;
};
inline std::vector<PropertyChange> PropertyChanges() {
    return {
        {"flow control", "Rx Enabled", "*FlowControl", "2"},
        {"*flowcontrol", "0", "*FlowControl", "0"},
        {"ITR", "0x1F0", "ITR", "1F0"},
        {"Locally Administered Address", "02005e102030", "NetworkAddress", "02005E102030"},
        {"*FlowControl", "default", "*FlowControl", "3"},
        {"NetworkAddress", "default", "NetworkAddress", nullptr},
    };
}

// Refused changes: the status and what the reason says.
struct PropertyRefusal {
    const char* name;
    const char* value;
    int status;
    const char* reason;
};
inline std::vector<PropertyRefusal> PropertyRefusals() {
    return {
        {"*ReceiveBuffers", "4096", NIC_ERR_PARAM, "4096 is outside *ReceiveBuffers's range 80..2048"},
        {"*ReceiveBuffers", "84", NIC_ERR_PARAM,
         "84 is not a value of *ReceiveBuffers: 80..2048 in steps of 8 (nearest: 80 or 88)"},
        {"*ReceiveBuffers", "many", NIC_ERR_PARAM, "\"many\" is not a whole number for *ReceiveBuffers"},
        {"*FlowControl", "5", NIC_ERR_PARAM, "\"5\" is not a choice of *FlowControl"},
        {"NetworkAddress", "02005e1020301", NIC_ERR_PARAM, "longer than the 12 NetworkAddress takes"},
        {"ITR", "default", NIC_ERR_PARAM, "the driver gives ITR no default"},
        {"VendorMode", "1", NIC_ERR_UNSUPPORTED, "VendorMode has no type the advanced-properties page knows"},
        {"Twice", "1", NIC_ERR_PARAM, "\"Twice\" is the name of several properties (*PriorityVLANTag, *SpeedDuplex)"},
        {"*JumboPacket", "9014", NIC_ERR_INDEX, "the adapter has no property \"*JumboPacket\""},
    };
}

}  // namespace velkor_test
