// velkorctl's commands: the exports called the way any host would, and what
// they answered turned into text or JSON. Nothing here reaches past velkor.h;
// the platform's part is behind machine.h.
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/status_text.h"
#include "utf16.h"
#include "commands.h"
#include "machine.h"
#include "velkor.h"

namespace velkorctl {
namespace {

using Json = nlohmann::ordered_json;

// The schema of --json output; bumped only when a field changes meaning or
// goes away (new fields may be added within one version).
constexpr int kSchemaVersion = 1;
constexpr const char* kNone = "\u2014";  // em dash: the adapter does not offer it

// ------------------------------------------------------------ the records

struct PropertyInfo {
    const char* title;    // in sentences: "receive buffers"
    const char* label;    // in show's table
    const char* jsonKey;  // in --json output
};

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

struct Range {
    int32_t current, minimum, maximum, step;
};

Range BufferRange(const NICInfo& info, Property property) {
    if (property == Property::ReceiveBuffers)
        return {info.ReceiveBuffers, info.ReceiveBuffersMin, info.ReceiveBuffersMax, info.ReceiveBuffersStep};
    return {info.TransmitBuffers, info.TransmitBuffersMin, info.TransmitBuffersMax, info.TransmitBuffersStep};
}

int32_t Current(const NICInfo& info, Property property) {
    return property == Property::Jumbo ? info.JumboPacket : BufferRange(info, property).current;
}

// Whether a setter can write the property. The library keeps the keyword it
// found to itself; what the record shows is that a value was read (current
// not -1) and that the driver's description of it was read in full, which
// for a range means its step, the last number read.
bool Offered(const NICInfo& info, Property property) {
    if (Current(info, property) == -1) return false;
    if (property == Property::Jumbo) return info.JumboEnableValue != -1 && info.JumboDisableValue != -1;
    const Range range = BufferRange(info, property);
    return range.minimum != -1 && range.maximum != -1 && range.step != -1;
}

std::string Text(const char* field, std::size_t size) {
    std::size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

std::string Description(const NICInfo& info) {
    return velkor::text::Utf16ToUtf8(info.Description, sizeof info.Description / sizeof info.Description[0]);
}

// "adapter 0 (Intel(R) Ethernet ...)", for messages.
std::string Name(unsigned index, const NICInfo* info) {
    std::string name = "adapter " + std::to_string(index);
    if (info != nullptr) {
        const std::string description = Description(*info);
        if (!description.empty()) name += " (" + description + ")";
    }
    return name;
}

std::string LinkSpeed(int32_t megabits) {
    if (megabits < 0) return kNone;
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

std::string Number(int32_t value) { return value == -1 ? std::string(kNone) : std::to_string(value); }

// ----------------------------------------------------------------- failures

// Ends the command with the table's words for status. action says what was
// being done ("cannot set receive buffers of adapter 0"), detail adds what
// only this host knows.
[[noreturn]] void FailWith(int status, const std::string& action, const std::string& detail = {}) {
    const VelkorStatusText* row = velkor_status_text(status);
    if (row == nullptr) {
        throw CommandError(VELKOR_EXIT_UNKNOWN_STATUS,
                           action + ": the library answered with status " + std::to_string(status) +
                               ", which this velkorctl does not know",
                           "Use a velkorctl built with the same version of Velkor.");
    }
    std::string details = detail.empty() ? std::string() : detail + "\n";
    details += row->advice;
    throw CommandError(row->exit_code,
                       action + ": " + row->message + " [" + row->name + ", " + std::to_string(status) + "]", details);
}

std::string IndexDetail(unsigned index, int count) {
    if (count <= 0) return "There are no wired adapters; you asked for index " + std::to_string(index) + ".";
    if (count == 1) return "There is one adapter, index 0; you asked for " + std::to_string(index) + ".";
    return "There are " + std::to_string(count) + " adapters, indexes 0 to " + std::to_string(count - 1) +
           "; you asked for " + std::to_string(index) + ".";
}

// Context for a refused or failed change, from the record when there is one.
std::string ChangeDetail(int status, unsigned index, int count, const NICInfo* info, Property property,
                         const std::string& asked) {
    const std::string title = Describe(property).title;
    switch (status) {
    case NIC_ERR_INDEX:
        return IndexDetail(index, count);
    case NIC_ERR_UNSUPPORTED: {
        std::string sentence = Name(index, info) + " has no " + title + " setting.";
        sentence[0] = 'A';
        return sentence;
    }
    case NIC_ERR_PARAM:
        if (info != nullptr && property != Property::Jumbo) {
            const Range range = BufferRange(*info, property);
            return "Allowed " + title + " for " + Name(index, info) + ": " + std::to_string(range.minimum) + " to " +
                   std::to_string(range.maximum) + " in steps of " + std::to_string(range.step) + "; you asked for " +
                   asked + ".";
        }
        return {};
    default:
        return {};
    }
}

// ------------------------------------------------------------ the library

struct Snapshot {
    int count = 0;
    std::vector<NICInfo> records;
};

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

// ---------------------------------------------------------------- output

Json OrNull(int32_t value) { return value == -1 ? Json(nullptr) : Json(value); }

Json AdapterJson(unsigned index, const NICInfo& info) {
    Json out = Json::object();
    out["index"] = index;
    out["description"] = Description(info);
    out["macAddress"] = Text(info.MacAddress, sizeof info.MacAddress);
    out["linkSpeedMbps"] = OrNull(info.LinkSpeed);
    out["connected"] = info.Connected != 0;
    out["enabled"] = info.Enabled != 0;
    out["driverKey"] = Text(info.DriverKey, sizeof info.DriverKey);
    out["deviceInstanceId"] = Text(info.DeviceInstanceID, sizeof info.DeviceInstanceID);
    out["netCfgInstanceId"] = Text(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId);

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

void PrintJson(const Json& document) { std::cout << document.dump(2) << "\n"; }

// Left-aligned columns, measured in terminal columns rather than bytes.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], velkor::text::DisplayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - velkor::text::DisplayWidth(row[c]) + 2, ' ');
        }
        std::cout << line << "\n";
    }
}

std::string YesNo(uint8_t flag) { return flag != 0 ? "yes" : "no"; }

std::string OrNone(const std::string& text) { return text.empty() ? std::string(kNone) : text; }

std::string PropertyLine(const NICInfo& info, Property property) {
    const int32_t current = Current(info, property);
    if (current == -1) return std::string(kNone) + " (not offered)";
    std::string line = std::to_string(current);
    if (!Offered(info, property)) return line + " (not changeable: the driver describes it incompletely)";
    if (property == Property::Jumbo) {
        if (current == info.JumboEnableValue) line += " (on)";
        else if (current == info.JumboDisableValue) line += " (off)";
        return line + "; on = " + std::to_string(info.JumboEnableValue) + ", off = " +
               std::to_string(info.JumboDisableValue);
    }
    const Range range = BufferRange(info, property);
    return line + "; allowed " + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) +
           ", step " + std::to_string(range.step);
}

// The library's checks, in its order, against the record: a dry run answers
// what the setter would.
int Check(const NICInfo& info, const Request& request, int32_t& number) {
    if (!Offered(info, request.property)) return NIC_ERR_UNSUPPORTED;
    if (request.property == Property::Jumbo) {
        number = request.jumboOn ? info.JumboEnableValue : info.JumboDisableValue;
        return NIC_SUCCESS;
    }
    const Range range = BufferRange(info, request.property);
    if (request.value < range.minimum || request.value > range.maximum) return NIC_ERR_PARAM;
    number = request.value;
    return NIC_SUCCESS;
}

int Write(unsigned index, const Request& request) {
    switch (request.property) {
    case Property::Jumbo:
        return EnableJumboPacket(index, request.jumboOn ? 1 : 0);
    case Property::ReceiveBuffers:
        return SetReceiveBuf(index, request.value);
    case Property::TransmitBuffers:
        break;
    }
    return SetTransmitBuf(index, request.value);
}

// The step is the driver's advice, not a rule the library enforces.
void NoteStep(const NICInfo& info, const Request& request) {
    if (request.property == Property::Jumbo) return;
    const Range range = BufferRange(info, request.property);
    if (range.step > 0 && (static_cast<int64_t>(request.value) - range.minimum) % range.step != 0)
        std::cerr << "velkorctl: note: " << request.value << " is not " << range.minimum << " plus a multiple of the step "
                  << range.step << "; the driver may round it\n";
}

std::string Shown(const Request& request, int32_t number) {
    if (request.property != Property::Jumbo) return std::to_string(number);
    return std::string(request.jumboOn ? "on" : "off") + " (" + std::to_string(number) + ")";
}

[[noreturn]] void Usage(const std::string& message) {
    throw CommandError(VELKOR_EXIT_USAGE, message, "Run velkorctl --help for the commands.");
}

}  // namespace

void List(bool json) {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    if (json) {
        Json adapters = Json::array();
        for (unsigned i = 0; i < snapshot.records.size(); ++i) adapters.push_back(AdapterJson(i, snapshot.records[i]));
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        return;
    }
    if (snapshot.records.empty()) {
        std::cout << "No wired adapters found.\n";
        return;
    }
    std::vector<std::vector<std::string>> rows = {
        {"#", "Description", "MAC address", "Speed", "Connected", "Enabled", "Jumbo", "Rx buffers", "Tx buffers"}};
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        const NICInfo& info = snapshot.records[i];
        rows.push_back({std::to_string(i), OrNone(Description(info)), OrNone(Text(info.MacAddress, sizeof info.MacAddress)),
                        LinkSpeed(info.LinkSpeed), YesNo(info.Connected), YesNo(info.Enabled),
                        Number(info.JumboPacket), Number(info.ReceiveBuffers), Number(info.TransmitBuffers)});
    }
    PrintTable(rows);
}

void Show(unsigned index, bool json) {
    const std::string action = "cannot show adapter " + std::to_string(index);
    const Snapshot snapshot = Enumerate(action);
    NICInfo info;
    const int status = GetNICInfo(index, &info);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    if (json) {
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapter", AdapterJson(index, info)}});
        return;
    }
    const std::string mac = Text(info.MacAddress, sizeof info.MacAddress);
    std::cout << "Adapter " << index << ": " << OrNone(Description(info)) << "\n";
    std::vector<std::vector<std::string>> rows = {
        {"  MAC address", OrNone(mac)},
        {"  Link speed", LinkSpeed(info.LinkSpeed)},
        {"  Connected", YesNo(info.Connected)},
        {"  Enabled", YesNo(info.Enabled)},
        {"  Driver key", OrNone(Text(info.DriverKey, sizeof info.DriverKey))},
        {"  Device instance", OrNone(Text(info.DeviceInstanceID, sizeof info.DeviceInstanceID))},
        {"  NetCfgInstanceId", OrNone(Text(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId))},
    };
    for (Property property : {Property::Jumbo, Property::ReceiveBuffers, Property::TransmitBuffers})
        rows.push_back({std::string("  ") + Describe(property).label, PropertyLine(info, property)});
    PrintTable(rows);
    // Windows lists no disabled adapter in its IP Helper table, which is
    // where the description, address and link state come from.
    if (mac.empty() && Description(info).empty())
        std::cout << "  (The adapter is missing from the IP Helper table, as a disabled adapter is.)\n";
}

// ------------------------------------------------------------------- set

void Set(unsigned index, const Request& request, bool dryRun) {
    const std::string title = Describe(request.property).title;
    const std::string action = "cannot set " + title + " of adapter " + std::to_string(index);
    const Snapshot snapshot = Enumerate(action);
    const NICInfo* info = Find(snapshot, index);
    auto fail = [&](int status) {
        FailWith(status, action, ChangeDetail(status, index, snapshot.count, info, request.property, request.asked));
    };

    if (dryRun) {
        if (info == nullptr) fail(NIC_ERR_INDEX);
        int32_t number = 0;
        const int status = Check(*info, request, number);
        if (status != NIC_SUCCESS) fail(status);
        NoteStep(*info, request);
        std::cout << "Dry run: would set " << title << " of " << Name(index, info) << " from "
                  << Current(*info, request.property) << " to " << Shown(request, number)
                  << ". Nothing was written.\n";
        return;
    }

    // The library decides; the record only words the answer.
    const int status = Write(index, request);
    if (status != NIC_SUCCESS) fail(status);
    machine::Commit();
    int32_t number = request.value;
    if (info != nullptr) {
        Check(*info, request, number);
        NoteStep(*info, request);
    }
    std::cout << "Set " << title << " of " << Name(index, info) << " from "
              << (info != nullptr ? std::to_string(Current(*info, request.property)) : std::string("?")) << " to "
              << Shown(request, number) << ".\n"
              << "The driver reads it when the adapter restarts (velkorctl reset " << index << ").\n";
}

void Reset(unsigned index) {
    const std::string action = "cannot restart adapter " + std::to_string(index);
    const Snapshot snapshot = Enumerate(action);
    const int status = ResetNIC(index);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    machine::Commit();
    std::cout << "Restarted " << Name(index, Find(snapshot, index)) << ".\n";
}

void Props(unsigned index) {
    const std::string action = "cannot open the property sheet of adapter " + std::to_string(index);
    const Snapshot snapshot = Enumerate(action);
    const int status = ShowNICPropDialog(nullptr, index);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    std::cout << "Opened the property sheet of " << Name(index, Find(snapshot, index)) << ".\n";
}

void Codes(bool json) {
    if (json) {
        Json statuses = Json::array();
        for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
            statuses.push_back({{"status", row->status},
                                {"name", row->name},
                                {"message", row->message},
                                {"advice", row->advice},
                                {"exitCode", row->exit_code}});
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"statuses", statuses}});
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"Status", "Name", "Exit", "Meaning"}};
    for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
        rows.push_back({std::to_string(row->status), row->name, std::to_string(row->exit_code), row->message});
    PrintTable(rows);
    std::cout << "\nOther exit statuses: " << VELKOR_EXIT_UNKNOWN_STATUS
              << " an unknown status or an internal error, " << VELKOR_EXIT_USAGE << " a wrong command line, "
              << VELKOR_EXIT_MACHINE_FILE << " a machine description that cannot be read or written (native build).\n";
}

// INDEX as typed: a whole number from 0 on. Numbers beyond unsigned int
// would wrap, and a wrapped index could name a real adapter.
unsigned ParseIndex(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        Usage("INDEX must be a whole number from 0 on (see velkorctl list), not \"" + text + "\"");
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (text.size() > 10 || value > std::numeric_limits<unsigned>::max()) Usage("INDEX " + text + " is too large");
    return static_cast<unsigned>(value);
}

Request ParseRequest(const std::string& property, const std::string& value) {
    Request request;
    request.asked = value;
    if (property == "jumbo") {
        request.property = Property::Jumbo;
        if (value != "on" && value != "off") Usage("jumbo takes on or off, not \"" + value + "\"");
        request.jumboOn = value == "on";
        return request;
    }
    request.property = property == "rx" ? Property::ReceiveBuffers : Property::TransmitBuffers;
    const std::size_t digits = value.size() > 0 && value[0] == '-' ? 1 : 0;
    if (value.size() == digits || value.find_first_not_of("0123456789", digits) != std::string::npos ||
        value.size() > 11)
        Usage(property + " takes a whole number of buffers, not \"" + value + "\"");
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        Usage(property + " " + value + " is too large");
    request.value = static_cast<int32_t>(number);
    return request;
}

}  // namespace velkorctl

