#include "records.h"

#include <cstdio>

#include "nic_rules.h"
#include "output.h"
#include "utf16.h"

namespace velkorctl {

using velkor::rules::BufferRange;
using velkor::rules::Current;
using velkor::rules::Offered;
using velkor::rules::Range;

PropertyInfo Describe(Property property) {
    switch (property) {
    case Property::Jumbo:
        return {"jumbo packets", "Jumbo packet", "jumboPacket"};
    case Property::ReceiveBuffers:
        return {"receive buffers", "Receive buffers", "receiveBuffers"};
    case Property::TransmitBuffers:
        break;
    }
    return {"transmit buffers", "Transmit buffers", "transmitBuffers"};
}

Snapshot Enumerate(const std::string& action) {
    Snapshot snapshot;
    const int status = EnumNIC(&snapshot.count);
    if (status != NIC_SUCCESS) FailWith(status, action);
    for (int i = 0; i < snapshot.count; ++i) {
        NICInfo info;
        const int got = GetNICInfo(static_cast<unsigned>(i), &info);
        if (got != NIC_SUCCESS) FailWith(got, action);
        snapshot.records.push_back(info);
    }
    return snapshot;
}

const NICInfo* Find(const Snapshot& snapshot, unsigned index) {
    return index < snapshot.records.size() ? &snapshot.records[index] : nullptr;
}

std::string Text(const char* field, std::size_t size) {
    std::size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

std::string Description(const NICInfo& info) {
    return velkor::text::Utf16ToUtf8(info.Description, sizeof info.Description / sizeof info.Description[0]);
}

std::string NetCfgInstanceId(const NICInfo& info) { return Text(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId); }
std::string DeviceInstanceId(const NICInfo& info) { return Text(info.DeviceInstanceID, sizeof info.DeviceInstanceID); }
std::string DriverKey(const NICInfo& info) { return Text(info.DriverKey, sizeof info.DriverKey); }
std::string Mac(const NICInfo& info) { return Text(info.MacAddress, sizeof info.MacAddress); }

// Windows names an adapter by a braced GUID, which says nothing to a
// person; the live Linux machine by its interface name, which does.
std::string ShownName(const NICInfo& info) {
    const std::string name = NetCfgInstanceId(info);
    if (name.size() >= 2 && name.front() == '{' && name.back() == '}') return {};
    return name;
}

std::string Name(unsigned index, const NICInfo* info) {
    std::string name = "adapter " + std::to_string(index);
    if (info != nullptr) {
        std::string description = Description(*info);
        if (description.empty()) description = ShownName(*info);
        if (description.empty()) description = DeviceInstanceId(*info);
        if (!description.empty()) name += " (" + output::Escape(description) + ")";
    }
    return name;
}

std::string LinkSpeed(int32_t megabits) {
    if (megabits < 0) return output::None();
    if (megabits < 1000) return std::to_string(megabits) + " Mbit/s";
    std::string text = std::to_string(megabits / 1000);
    if (megabits % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", megabits % 1000);
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        text += digits;
    }
    return text + " Gbit/s";
}

std::string Number(int32_t value) { return value == -1 ? std::string(output::None()) : std::to_string(value); }

std::string YesNo(uint8_t flag) { return flag != 0 ? "yes" : "no"; }

std::string OrNone(const std::string& text) {
    return text.empty() ? std::string(output::None()) : output::Escape(text);
}

std::string JumboState(const NICInfo& info) {
    if (info.JumboPacket == -1) return output::None();
    if (info.JumboPacket == info.JumboEnableValue) return "on";
    if (info.JumboPacket == info.JumboDisableValue) return "off";
    return std::to_string(info.JumboPacket);
}

std::string PropertyLine(const NICInfo& info, Property property, const std::string& mapsTo) {
    const int32_t current = Current(info, property);
    if (current == -1) return std::string(output::None()) + " (not offered)";
    std::string line = std::to_string(current);
    const std::string onMachine = mapsTo.empty() ? std::string() : "; on this machine: " + mapsTo;
    if (!Offered(info, property)) return line + " (not changeable: the driver describes it incompletely)" + onMachine;
    if (property == Property::Jumbo) {
        if (current == info.JumboEnableValue) line += " (on)";
        else if (current == info.JumboDisableValue) line += " (off)";
        return line + "; on = " + std::to_string(info.JumboEnableValue) + ", off = " +
               std::to_string(info.JumboDisableValue) + onMachine;
    }
    const Range range = BufferRange(info, property);
    return line + "; allowed " + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + ", step " +
           std::to_string(range.step) + onMachine;
}

namespace {

Json OrNull(int32_t value) { return value == -1 ? Json(nullptr) : Json(value); }

}  // namespace

Json AdapterJson(unsigned index, const NICInfo& info) {
    Json out = Json::object();
    out["index"] = index;
    out["description"] = Description(info);
    out["macAddress"] = Mac(info);
    out["linkSpeedMbps"] = OrNull(info.LinkSpeed);
    out["connected"] = info.Connected != 0;
    out["enabled"] = info.Enabled != 0;
    out["driverKey"] = DriverKey(info);
    out["deviceInstanceId"] = DeviceInstanceId(info);
    out["netCfgInstanceId"] = NetCfgInstanceId(info);

    Json jumbo = Json::object();
    jumbo["offered"] = Offered(info, Property::Jumbo);
    jumbo["current"] = OrNull(info.JumboPacket);
    jumbo["on"] = info.JumboPacket == -1 ? Json(nullptr) : Json(info.JumboPacket == info.JumboEnableValue);
    jumbo["onValue"] = OrNull(info.JumboEnableValue);
    jumbo["offValue"] = OrNull(info.JumboDisableValue);
    out["jumboPacket"] = jumbo;
    for (Property property : {Property::ReceiveBuffers, Property::TransmitBuffers}) {
        const Range range = BufferRange(info, property);
        Json buffers = Json::object();
        buffers["offered"] = Offered(info, property);
        buffers["current"] = OrNull(range.current);
        buffers["min"] = OrNull(range.minimum);
        buffers["max"] = OrNull(range.maximum);
        buffers["step"] = OrNull(range.step);
        out[Describe(property).jsonKey] = buffers;
    }
    return out;
}

}  // namespace velkorctl
