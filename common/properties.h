// The properties Velkor tunes, as one table that every layer reads instead
// of a switch of its own: the exports and the backends for where a value
// lives in the record and what a failed write answers, velkorctl for the
// words it takes and prints and for the systemd .link key that makes a
// value last. A property is a row; one more property is one more row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resources/keywords.h"
#include "velkor.h"

namespace velkor {

// A row of the table, by its place in it.
enum class Property : std::uint8_t { Jumbo, ReceiveBuffers, TransmitBuffers };

enum class Kind : std::uint8_t {
    OnOff,   // one of two numbers the driver names, on and off
    Number,  // a number from a minimum to a maximum; the driver's step is advice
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
};

inline constexpr PropertyRow kProperties[] = {
    {Property::Jumbo, Kind::OnOff, "jumbo", "jumbo packets", "Jumbo packet", "jumboPacket", "",
     &NICInfo::JumboPacket, nullptr, nullptr, nullptr, &NICInfo::JumboEnableValue, &NICInfo::JumboDisableValue,
     NIC_ERR_SET_JUMBO, IDS_JUMBO_KEYWORDS, "the MTU", "MTUBytes"},
    {Property::ReceiveBuffers, Kind::Number, "rx", "receive buffers", "Receive buffers", "receiveBuffers", "buffers",
     &NICInfo::ReceiveBuffers, &NICInfo::ReceiveBuffersMin, &NICInfo::ReceiveBuffersMax, &NICInfo::ReceiveBuffersStep,
     nullptr, nullptr, NIC_ERR_SET_RXBUF, IDS_RXBUF_KEYWORDS, "the RX ring size", "RxBufferSize"},
    {Property::TransmitBuffers, Kind::Number, "tx", "transmit buffers", "Transmit buffers", "transmitBuffers",
     "buffers",
     &NICInfo::TransmitBuffers, &NICInfo::TransmitBuffersMin, &NICInfo::TransmitBuffersMax,
     &NICInfo::TransmitBuffersStep, nullptr, nullptr, NIC_ERR_SET_TXBUF, IDS_TXBUF_KEYWORDS, "the TX ring size",
     "TxBufferSize"},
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

}  // namespace velkor
