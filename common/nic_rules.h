// What a NICInfo record means, for everyone who reads one: the exports that
// check a change against it, both backends that fill it, and the hosts that
// show it. One place, so that they cannot disagree.
#pragma once

#include <cstdint>

#include "properties.h"
#include "velkor.h"

namespace velkor::rules {

inline int32_t Current(const NICInfo& info, Property property) { return info.*Row(property).current; }

struct Range {
    int32_t current, minimum, maximum, step;
};

// The buffer range of a Number property; for an OnOff property, its current
// value and -1 for the rest.
inline Range BufferRange(const NICInfo& info, Property property) {
    const PropertyRow& row = Row(property);
    if (row.kind != Kind::Number) return {info.*row.current, -1, -1, -1};
    return {info.*row.current, info.*row.minimum, info.*row.maximum, info.*row.step};
}

// A current value of -1 is the record's "not offered": a setter refuses it
// with NIC_ERR_UNSUPPORTED before looking at anything else.
inline bool HasValue(const NICInfo& info, Property property) { return Current(info, property) != -1; }

// What a host can tell from the record alone about whether a setter will
// take the property: a current value, and the driver's description of it
// read in full (both numbers of an OnOff; a range's maximum, minimum and
// step, which are read in that order).
inline bool Offered(const NICInfo& info, Property property) {
    if (!HasValue(info, property)) return false;
    const PropertyRow& row = Row(property);
    if (row.kind == Kind::OnOff) return info.*row.on != -1 && info.*row.off != -1;
    const Range range = BufferRange(info, property);
    return range.minimum != -1 && range.maximum != -1 && range.step != -1;
}

// Both bounds allowed; the step is the driver's advice, not a rule.
inline bool InRange(const Range& range, int64_t value) { return value >= range.minimum && value <= range.maximum; }

// Whether value is the minimum plus a whole number of steps. A step of 0 or
// less advises nothing.
inline bool OnStep(const Range& range, int64_t value) {
    if (range.step <= 0) return true;
    return (value - range.minimum) % range.step == 0;
}

// The status of a write of the property that did not go through.
inline int WriteStatus(Property property) { return Row(property).writeStatus; }

// The number EnableJumboPacket writes.
inline int32_t JumboNumber(const NICInfo& info, bool enable) {
    const PropertyRow& row = Row(Property::Jumbo);
    return enable ? info.*row.on : info.*row.off;
}

// On Linux the jumbo value is the MTU plus the Ethernet header, as Windows
// drivers count a packet (1500 is 1514): what a jumbo value means as an MTU.
constexpr int32_t kEthernetHeader = 14;
inline int32_t MtuOfJumbo(int32_t value) { return value - kEthernetHeader; }

// The record's MAC address text: six bytes as "00-1B-21-0A-0B-0C". By hand:
// a scan formats one per adapter, and printf's machinery costs more than
// the rest of the record.
inline void FormatMac(const uint8_t* bytes, char (&field)[sizeof(NICInfo::MacAddress)]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 6; ++i) {
        field[i * 3] = kDigits[bytes[i] >> 4];
        field[i * 3 + 1] = kDigits[bytes[i] & 0x0F];
        field[i * 3 + 2] = i < 5 ? '-' : '\0';
    }
}

}  // namespace velkor::rules
