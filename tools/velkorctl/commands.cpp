// velkorctl's commands: the exports called the way any host would, and what
// they answered turned into text or JSON. Nothing here reaches past velkor.h;
// the platform's part is behind machine.h.
#include <cinttypes>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "common/status_text.h"
#include "machine.h"
#include "nic_rules.h"
#include "output.h"
#include "persist.h"
#include "records.h"
#include "report.h"
#include "selection.h"
#include "velkor.h"

namespace velkorctl {
namespace {

using velkor::rules::BufferRange;
using velkor::rules::Current;
using velkor::rules::Offered;
using velkor::rules::Range;

// The library's checks, in its order, against the record: a dry run answers
// what the setter would.
int Check(const NICInfo& info, const Request& request, int32_t& number) {
    if (!Offered(info, request.property)) return NIC_ERR_UNSUPPORTED;
    if (request.property == Property::Jumbo) {
        number = velkor::rules::JumboNumber(info, request.jumboOn);
        return NIC_SUCCESS;
    }
    if (!velkor::rules::InRange(BufferRange(info, request.property), request.value)) return NIC_ERR_PARAM;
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
    if (!velkor::rules::OnStep(range, request.value))
        std::cerr << "velkorctl: note: " << request.name << " " << request.value << " is not "
                  << range.minimum << " plus a multiple of the step " << range.step << "; the driver may round it\n";
}

std::string Shown(const Request& request, int32_t number) {
    if (request.property != Property::Jumbo) return std::to_string(number);
    return std::string(request.jumboOn ? "on" : "off") + " (" + std::to_string(number) + ")";
}

// "receive buffers from 256 to 512", or with of: "receive buffers of
// adapter 0 (...) from 256 to 512"
std::string ChangeText(const NICInfo* info, const Request& request, const std::string& of = {}) {
    int32_t number = request.value;
    std::string from = "?";
    if (info != nullptr) {
        Check(*info, request, number);
        from = std::to_string(Current(*info, request.property));
    }
    return std::string(Describe(request.property).title) + (of.empty() ? "" : " of " + of) + " from " + from + " to " +
           Shown(request, number);
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

}  // namespace

void List(const Selector* selector) {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    std::vector<unsigned> chosen;
    if (selector != nullptr) {
        for (unsigned i : Select(snapshot, *selector))
            if (i < snapshot.records.size()) chosen.push_back(i);
        if (chosen.empty())
            FailWith(NIC_ERR_INDEX, "cannot list adapter " + std::to_string(selector->index),
                     IndexDetail(selector->index, snapshot.count));
    } else {
        for (unsigned i = 0; i < snapshot.records.size(); ++i) chosen.push_back(i);
    }
    if (Style().json) {
        Json adapters = Json::array();
        for (unsigned i : chosen) adapters.push_back(AdapterJson(i, snapshot.records[i]));
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        return;
    }
    if (chosen.empty()) {
        std::cout << "No wired adapters found.\n";
        return;
    }
    // The name column only where some adapter has a name worth showing.
    bool names = false;
    for (unsigned i : chosen) names = names || !ShownName(snapshot.records[i]).empty();
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"#", "Description", "MAC address", "Speed", "Connected", "Enabled",
                                       "Jumbo", "Rx buffers", "Tx buffers"};
    if (names) header.insert(header.begin() + 1, "Name");
    rows.push_back(header);
    for (unsigned i : chosen) {
        const NICInfo& info = snapshot.records[i];
        // A disabled adapter is missing from the IP Helper table, so it has
        // no description: what identifies it is its device instance ID.
        std::string description = Description(info);
        if (description.empty()) description = DeviceInstanceId(info);
        std::vector<std::string> row = {std::to_string(i), OrNone(description), OrNone(Mac(info)),
                                        LinkSpeed(info.LinkSpeed), YesNo(info.Connected), YesNo(info.Enabled),
                                        JumboState(info), Number(info.ReceiveBuffers), Number(info.TransmitBuffers)};
        if (names) row.insert(row.begin() + 1, OrNone(ShownName(info)));
        rows.push_back(row);
    }
    // The description gives way first, then the name.
    output::PrintTable(rows, names ? std::vector<std::size_t>{2, 1} : std::vector<std::size_t>{1});
}

void Show(const Selector& selector) {
    const Snapshot snapshot = Enumerate("cannot show adapter " + selector.text);
    const std::vector<unsigned> chosen = Select(snapshot, selector);
    std::vector<NICInfo> records;
    for (unsigned index : chosen) {
        NICInfo info;
        const int status = GetNICInfo(index, &info);
        if (status != NIC_SUCCESS)
            FailWith(status, "cannot show adapter " + std::to_string(index),
                     status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
        records.push_back(info);
    }
    if (Style().json) {
        // A pattern may name several adapters, so it always gets a list; so
        // does a name two adapters share.
        // On Linux, what a .link file makes last.
        auto shown = [&](std::size_t k) {
            Json adapter = AdapterJson(chosen[k], records[k]);
            if (Json lasting = LastingJson(chosen[k]); !lasting.is_null()) adapter["lasting"] = lasting;
            return adapter;
        };
        if (selector.isIndex || (!IsPattern(selector.text) && chosen.size() == 1)) {
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapter", shown(0)}});
        } else {
            Json adapters = Json::array();
            for (std::size_t k = 0; k < chosen.size(); ++k) adapters.push_back(shown(k));
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        }
        return;
    }
    const machine::Notes notes = machine::PlatformNotes();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const NICInfo& info = records[k];
        if (k > 0) std::cout << "\n";
        const std::string mac = Mac(info);
        std::cout << "Adapter " << chosen[k] << ": " << OrNone(Description(info)) << "\n";
        std::vector<std::vector<std::string>> rows = {
            {"  Name", OrNone(NetCfgInstanceId(info))},
            {"  Device instance", OrNone(DeviceInstanceId(info))},
            {"  MAC address", OrNone(mac)},
            {"  Link speed", LinkSpeed(info.LinkSpeed)},
            {"  Connected", YesNo(info.Connected)},
            {"  Enabled", YesNo(info.Enabled)},
            {"  Driver key", OrNone(DriverKey(info))},
        };
        rows.push_back({"  Jumbo packet", PropertyLine(info, Property::Jumbo, notes.jumboMapsTo)});
        rows.push_back({"  Receive buffers", PropertyLine(info, Property::ReceiveBuffers, notes.receiveMapsTo)});
        rows.push_back({"  Transmit buffers", PropertyLine(info, Property::TransmitBuffers, notes.transmitMapsTo)});
        for (std::vector<std::string>& row : LastingRows(chosen[k])) rows.push_back(std::move(row));
        output::PrintTable(rows);
        // Windows lists no disabled adapter in its IP Helper table, which is
        // where the description, address and link state come from.
        if (mac.empty() && Description(info).empty())
            std::cout << "  (The adapter is missing from the IP Helper table, as a disabled adapter is.)\n";
    }
}

// ------------------------------------------------------------------- set

namespace {

// What a change that was made but not kept leaves the user to know.
[[noreturn]] void FailNotKept(const NotKept& e, const std::string& lost) {
    throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot keep the change: ") + e.what(),
                       "Not kept: " + lost + ".\nNothing was written to " + machine::KeptIn() +
                           ": it holds the machine as it was before this command, and the next command sees that.");
}

void AdviseRestart(const Selector& selector, unsigned index) {
    const machine::Notes notes = machine::PlatformNotes();
    if (!notes.changeLasts.empty()) {
        std::cout << "The change " << notes.changeLasts << "\n";
    } else {
        std::cout << "The driver reads the new values when the adapter restarts: velkorctl reset "
                  << Again(selector, index) << " (or velkorctl set --restart next time).\n";
    }
}

void SayWhereKept() {
    if (machine::Forgets())
        std::cout << "The demo machine forgets this change when velkorctl ends, as there is no state folder (set HOME "
                     "or XDG_STATE_HOME); to keep changes: velkorctl dump-machine > m.json, then velkorctl --machine "
                     "m.json ...\n";
}

}  // namespace

void Set(const Selector& selector, const std::vector<Request>& requests, bool dryRun, bool restart, bool persist) {
    const Snapshot snapshot = Enumerate("cannot set adapter " + selector.text);
    const unsigned index = SelectOne(snapshot, selector, "set");
    const NICInfo* info = Find(snapshot, index);
    auto action = [&](const Request& request) {
        return "cannot set " + std::string(Describe(request.property).title) + " of adapter " + std::to_string(index);
    };
    const std::string unchanged = requests.size() > 1 ? "\nNothing was changed." : "";

    // Every change is checked before the first is made.
    for (const Request& request : requests) {
        int32_t number = 0;
        const int status = info == nullptr ? NIC_ERR_INDEX : Check(*info, request, number);
        if (status != NIC_SUCCESS)
            FailWith(status, action(request),
                     ChangeDetail(status, index, snapshot.count, info, request.property, request.asked) + unchanged);
    }
    for (const Request& request : requests) NoteStep(*info, request);
    // A .link file in the way refuses the command before anything changes.
    std::optional<LastingSet> lasting;
    if (persist) lasting.emplace(snapshot, index, requests, dryRun);
    if (dryRun) {
        for (const Request& request : requests)
            std::cout << "Dry run: would set " << ChangeText(info, request, Name(index, info)) << ".\n";
        if (restart) std::cout << "Dry run: would then restart " << Name(index, info) << ".\n";
        if (lasting) lasting->PrintDryRun();
        std::cout << "Nothing was written.\n";
        return;
    }

    std::vector<std::string> made, said;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        // The library decides; the record only words the answer.
        const int status = Write(index, requests[k]);
        if (status == NIC_SUCCESS) {
            made.push_back(ChangeText(info, requests[k]));
            said.push_back(ChangeText(info, requests[k], Name(index, info)));
            continue;
        }
        std::string detail = ChangeDetail(status, index, snapshot.count, info, requests[k].property, requests[k].asked);
        if (!made.empty()) {
            std::vector<std::string> notMade;
            for (std::size_t rest = k; rest < requests.size(); ++rest)
                notMade.push_back(Describe(requests[rest].property).title);
            try {
                machine::Commit();
            } catch (const NotKept& e) {
                detail += std::string(detail.empty() ? "" : "\n") + "Made but not kept, as " + e.what() + ": " +
                          Joined(made) + "; " + machine::KeptIn() + " holds the machine as it was before.";
                made.clear();
            }
            if (!made.empty()) detail += std::string(detail.empty() ? "" : "\n") + "Changed: " + Joined(made) + ".";
            detail += "\nNot changed: " + Joined(notMade) + ".";
        }
        if (lasting) detail += std::string(detail.empty() ? "" : "\n") + "Nothing was made to last.";
        FailWith(status, action(requests[k]), detail);
    }
    int restartStatus = NIC_SUCCESS;
    if (restart) restartStatus = ResetNIC(index);
    try {
        machine::Commit();
    } catch (const NotKept& e) {
        FailNotKept(e, Joined(made) + " of " + Name(index, info) + (restart ? ", and the restart" : ""));
    }
    for (const std::string& change : said) std::cout << "Set " << change << ".\n";
    if (restartStatus != NIC_SUCCESS)
        FailWith(restartStatus, "cannot restart " + Name(index, info) + " after the change",
                 "The new values were written; they take effect when the adapter restarts.");
    if (restart) {
        std::cout << "Restarted " << Name(index, info) << "; the new values are in effect.\n";
    } else if (!lasting) {
        AdviseRestart(selector, index);
    }
    if (lasting) lasting->Write();
    SayWhereKept();
}

void Reset(const Selector& selector, bool dryRun) {
    const Snapshot snapshot = Enumerate("cannot restart adapter " + selector.text);
    const unsigned index = SelectOne(snapshot, selector, "reset");
    const std::string action = "cannot restart adapter " + std::to_string(index);
    const NICInfo* info = Find(snapshot, index);
    if (dryRun) {
        if (info == nullptr) FailWith(NIC_ERR_INDEX, action, IndexDetail(index, snapshot.count));
        std::cout << "Dry run: would restart " << Name(index, info) << ": disable it, then enable it"
                  << (info->Enabled == 0 ? " (it comes back enabled)" : "") << ". Nothing was changed.\n";
        return;
    }
    const int status = ResetNIC(index);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    try {
        machine::Commit();
    } catch (const NotKept& e) {
        FailNotKept(e, "the restart of " + Name(index, info) + " (it would leave the adapter enabled)");
    }
    std::cout << "Restarted " << Name(index, info) << ".\n";
    SayWhereKept();
}

void Props(const Selector& selector) {
    const Snapshot snapshot = Enumerate("cannot open the property sheet of adapter " + selector.text);
    const unsigned index = SelectOne(snapshot, selector, "props");
    const std::string action = "cannot open the property sheet of adapter " + std::to_string(index);
    const int status = ShowNICPropDialog(nullptr, index);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    std::cout << "Opened the property sheet of " << Name(index, Find(snapshot, index)) << ".\n";
}

void CompleteAdapters() {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        std::cout << i << "\n";
        const std::string name = ShownName(snapshot.records[i]);
        if (!name.empty() && name.find_first_of(" \t\n") == std::string::npos) std::cout << name << "\n";
        if (!Mac(snapshot.records[i]).empty()) std::cout << Mac(snapshot.records[i]) << "\n";
    }
}

// ----------------------------------------------------------------- codes

namespace {

struct ExitStatus {
    int code;
    const char* meaning;
};

// Each exit status with the statuses of the table that end in it; the ones
// without a status are velkorctl's own.
const ExitStatus kExitStatuses[] = {
    {VELKOR_EXIT_OK, "done"},
    {VELKOR_EXIT_UNKNOWN_STATUS, "the library answered with a status velkorctl does not know, or an internal error"},
    {VELKOR_EXIT_USAGE, "the command line is wrong: an unknown command, a missing or malformed argument, or an adapter "
                        "pattern that matches several adapters for a command that takes one"},
    {3, "there is no adapter at that index, or none matches the name, address or pattern"},
    {4, "the value is outside the allowed range"},
    {5, "the adapter does not offer the property"},
    {6, "writing to the driver key failed; changing an adapter needs an administrator"},
    {7, "restarting the adapter failed part-way"},
    {8, "the property sheet cannot be opened"},
    {9, "the system refused the device scan"},
    {10, "the library's keyword strings are missing (a damaged Velkor.dll)"},
    {11, "out of memory"},
    {VELKOR_EXIT_MACHINE_FILE, "native build: the machine description cannot be read, or a change cannot be kept in it"},
    {VELKOR_EXIT_LASTING, "Linux: a setting cannot be made to last: another .link file comes first for the adapter, or "
                          "the .link files cannot be read or written"},
};

}  // namespace

void Codes() {
    if (Style().json) {
        Json statuses = Json::array();
        for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
            statuses.push_back({{"status", row->status},
                                {"name", row->name},
                                {"message", row->message},
                                {"advice", row->advice},
                                {"exitCode", row->exit_code}});
        Json exits = Json::array();
        for (const ExitStatus& exit : kExitStatuses) {
            Json names = Json::array();
            for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
                if (row->exit_code == exit.code) names.push_back(row->name);
            exits.push_back({{"exitCode", exit.code}, {"meaning", exit.meaning}, {"statuses", names}});
        }
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"statuses", statuses}, {"exitStatuses", exits}});
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"Status", "Name", "Exit", "Meaning"}};
    for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
        rows.push_back({std::to_string(row->status), row->name, std::to_string(row->exit_code), row->message});
    output::PrintTable(rows, {3});
    std::cout << "\nExit statuses:\n";
    rows = {};
    for (const ExitStatus& exit : kExitStatuses) rows.push_back({"  " + std::to_string(exit.code), exit.meaning});
    output::PrintTable(rows, {1});
}

}  // namespace velkorctl
