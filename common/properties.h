// The property model, as one vocabulary that every layer reads instead of a
// switch of its own. A property has a name, a kind, its current value, what
// it allows, whether it can be changed and, on Linux, the systemd .link key
// that makes it last (PropertyDescription): every advanced property of an
// adapter, as velkor_properties.h gives them, is described so, from one
// table per system (Windows: the driver key's keyword types; Linux: the
// settings table, backends/linux/settings.h).
//
// Three of them are also the NIC record's: jumbo packets and the receive and
// transmit buffers, the rows of kProperties. The exports read the rows for
// where a value lives in the record and what a failed write answers,
// velkorctl for the words it takes and prints and the .link key; a row also
// names the property in each system's table, so that a change of it by name
// answers its own write status there too. One more property of the record
// is one more row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "resources/keywords.h"
#include "velkor.h"
#include "velkor_properties.h"

namespace velkor {

// A row of the table, by its place in it.
enum class Property : std::uint8_t { Jumbo, ReceiveBuffers, TransmitBuffers };

// What a property's value is. For the record's rows the exports check a
// Number against its minimum and maximum alone (the driver's step is advice
// there), and an OnOff is one of two numbers the driver names; the model's
// own checks take the step too.
enum class Kind : std::uint8_t {
    OnOff,   // on or off
    Number,  // a whole number from a minimum to a maximum, on a step from the minimum
    Choice,  // one of named values, or any of them at once where the property says so
    Text,    // a text of at most a length
    Fixed,   // a value to read, never to set
};

struct PropertyRow {
    Property property;
    Kind kind;
    const char* name;     // the word a host takes: "rx"
    const char* title;    // in a sentence: "receive buffers"
    const char* label;    // beside its value: "Receive buffers"
    const char* jsonKey;  // in a host's JSON: "receiveBuffers"
    const char* unit;     // what a Number counts: "buffers"; "" for an OnOff
    // Where a NICInfo keeps it: the current value and what the value may
    // be, a Number's minimum, maximum and step or an OnOff's two numbers.
    // Those of the other kind are null.
    int32_t NICInfo::*current;
    int32_t NICInfo::*minimum;
    int32_t NICInfo::*maximum;
    int32_t NICInfo::*step;
    int32_t NICInfo::*on;
    int32_t NICInfo::*off;
    int writeStatus;      // the status of a write that did not go through
    unsigned keywords;    // on Windows: the string-table id of its keyword candidates, first to last
    const char* onLinux;  // what it is on Linux: "the RX ring size"
    const char* linkKey;  // the key of a systemd .link file that makes it last on Linux
    // The property in each system's table: on Windows its keyword candidates
    // as the string table holds them by default ("*JumboPacket,..."), on
    // Linux the settings table's name.
    const char* windowsKeywords;
    const char* linuxName;
};

inline constexpr PropertyRow kProperties[] = {
    {Property::Jumbo, Kind::OnOff, "jumbo", "jumbo packets", "Jumbo packet", "jumboPacket", "",
     &NICInfo::JumboPacket, nullptr, nullptr, nullptr, &NICInfo::JumboEnableValue, &NICInfo::JumboDisableValue,
     NIC_ERR_SET_JUMBO, IDS_JUMBO_KEYWORDS, "the MTU", "MTUBytes", IDS_JUMBO_KEYWORDS_TEXT, "mtu"},
    {Property::ReceiveBuffers, Kind::Number, "rx", "receive buffers", "Receive buffers", "receiveBuffers", "buffers",
     &NICInfo::ReceiveBuffers, &NICInfo::ReceiveBuffersMin, &NICInfo::ReceiveBuffersMax, &NICInfo::ReceiveBuffersStep,
     nullptr, nullptr, NIC_ERR_SET_RXBUF, IDS_RXBUF_KEYWORDS, "the RX ring size", "RxBufferSize",
     IDS_RXBUF_KEYWORDS_TEXT, "rx"},
    {Property::TransmitBuffers, Kind::Number, "tx", "transmit buffers", "Transmit buffers", "transmitBuffers",
     "buffers",
     &NICInfo::TransmitBuffers, &NICInfo::TransmitBuffersMin, &NICInfo::TransmitBuffersMax,
     &NICInfo::TransmitBuffersStep, nullptr, nullptr, NIC_ERR_SET_TXBUF, IDS_TXBUF_KEYWORDS, "the TX ring size",
     "TxBufferSize", IDS_TXBUF_KEYWORDS_TEXT, "tx"},
};

inline constexpr std::size_t kPropertyCount = sizeof kProperties / sizeof kProperties[0];

constexpr bool RowsInOrder() {
    for (std::size_t i = 0; i < kPropertyCount; ++i)
        if (static_cast<std::size_t>(kProperties[i].property) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "a row's place in kProperties is its Property");

inline const PropertyRow& Row(Property property) { return kProperties[static_cast<std::size_t>(property)]; }

// The row a host's word names; null for none.
inline const PropertyRow* FindProperty(const char* name) {
    for (const PropertyRow& row : kProperties)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// ------------------------------------------------------------------ the model

struct PropertyChoice {
    std::string value;  // what is stored, and what a change takes
    std::string text;   // what a person reads
    bool selected = false;  // the current value is it, or holds it
};

// One property of one adapter, as the system had it when it was read. The
// fields of other kinds than its own are left as they are made.
struct PropertyDescription {
    std::string name;         // what a change takes
    std::string displayName;  // what a person reads
    std::string group;        // what it belongs to, where the system groups them
    Kind kind = Kind::Fixed;
    bool changeable = false;
    std::string current;  // as text: "on", "off", a number, a choice's value, several values spaced, a text
    bool hasDefault = false;
    std::string defaultValue;
    std::string lastingKey;  // Linux: the .link key that makes it last
    int64_t minimum = 0, maximum = 0, step = 1;  // Number
    unsigned base = 10;                          // Number
    std::vector<PropertyChoice> choices;         // Choice
    bool several = false;                        // Choice: any number of them at once
    unsigned maxLength = 0;                      // Text
    bool upperCase = false;                      // Text

    // As made, keeping the memory its texts and choices have, so that
    // describing one property after another allocates once.
    void Clear() {
        name.clear();
        displayName.clear();
        group.clear();
        kind = Kind::Fixed;
        changeable = false;
        current.clear();
        hasDefault = false;
        defaultValue.clear();
        lastingKey.clear();
        minimum = maximum = 0;
        step = 1;
        base = 10;
        choices.clear();
        several = false;
        maxLength = 0;
        upperCase = false;
    }
};

// A value as a host gives it: a text, or a number.
struct PropertyValue {
    std::string_view text;
    bool isNumber = false;
    int64_t number = 0;
};

// Whether a list as the string table writes it ("*JumboPacket,MaxPacketSize")
// holds name, compared by equal.
template <typename Equal>
bool ListHolds(std::string_view list, std::string_view name, Equal&& equal) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (equal(list.substr(0, comma), name)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The status of a refused write of a property named so: the record's row's
// own where the name is one of its keywords (Windows) or its Linux name,
// NIC_ERR_SET_PROPERTY for every other.
template <typename Equal>
int WriteStatusOfKeyword(std::string_view keyword, Equal&& equal) {
    for (const PropertyRow& row : kProperties)
        if (ListHolds(row.windowsKeywords, keyword, equal)) return row.writeStatus;
    return NIC_ERR_SET_PROPERTY;
}
inline int WriteStatusOfLinuxName(std::string_view name) {
    for (const PropertyRow& row : kProperties)
        if (name == row.linuxName) return row.writeStatus;
    return NIC_ERR_SET_PROPERTY;
}

}  // namespace velkor
