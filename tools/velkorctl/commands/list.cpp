// list: one row per adapter, or one line for scripts, or JSON.
#include <iostream>

#include "answer.h"
#include "commands.h"
#include "json_output.h"
#include "library.h"
#include "output.h"
#include "records.h"
#include "selection.h"
#include "target.h"

namespace velkorctl {
namespace {

// Every adapter of the snapshot, or the ones the selection names.
std::vector<unsigned> Chosen(const Snapshot& snapshot, const Selection& selection) {
    std::vector<unsigned> chosen;
    if (!selection.adapter && !selection.HasOptions()) {
        for (unsigned i = 0; i < snapshot.records.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    for (unsigned i : Select(snapshot, selection)) {
        if (i >= snapshot.records.size())
            FailWith(NIC_ERR_INDEX, "cannot list adapter " + std::to_string(i), IndexDetail(i, snapshot.count));
        chosen.push_back(i);
    }
    return chosen;
}

// A field of the brief table: never empty, never with a space inside.
std::string Field(const std::string& text) {
    if (text.empty()) return "-";
    std::string out;
    for (char c : output::Escape(text)) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return out;
}

}  // namespace

void List(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const bool brief = arguments.brief;
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    const std::vector<unsigned> chosen = Chosen(snapshot, selection);
    if (Style().json) {
        Json adapters = Json::array();
        for (unsigned i : chosen) adapters.push_back(AdapterJson(i, snapshot.records[i], Facts(snapshot, i)));
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        return;
    }
    if (brief) {
        // For awk and column -t: a fixed set of fields, "-" for none, the
        // dash of the locale never.
        for (unsigned i : chosen) {
            const NICInfo& info = snapshot.records[i];
            const VelkorLinuxInfo* facts = Facts(snapshot, i);
            const std::string mac = target::LiveLinux() ? ColonMac(Mac(info)) : Mac(info);
            auto number = [](int32_t value) { return value == -1 ? std::string("-") : std::to_string(value); };
            std::string jumbo = info.JumboPacket == -1 ? "-" : JumboState(info, facts);
            std::cout << i << ' ' << Field(NetCfgInstanceId(info)) << ' ' << Field(mac) << ' '
                      << (info.LinkSpeed < 0 ? "-" : ShortSpeed(info.LinkSpeed)) << ' ' << State(info) << ' ' << jumbo
                      << ' ' << number(info.ReceiveBuffers) << ' ' << number(info.TransmitBuffers) << '\n';
        }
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
    std::vector<std::string> header = {"#", "Description", "MAC", "Speed", "State", "Jumbo", "Rx", "Tx"};
    if (names) header.insert(header.begin() + 1, "Name");
    rows.push_back(header);
    for (unsigned i : chosen) {
        const NICInfo& info = snapshot.records[i];
        // A disabled adapter is missing from the IP Helper table, so it has
        // no description: what identifies it is its device instance ID.
        std::string description = Description(info);
        if (description.empty()) description = DeviceInstanceId(info);
        std::vector<std::string> row = {std::to_string(i),       OrNone(description),
                                        TableMac(info),          ShortSpeed(info.LinkSpeed),
                                        State(info),             JumboState(info, Facts(snapshot, i)),
                                        Number(info.ReceiveBuffers), Number(info.TransmitBuffers)};
        if (names) row.insert(row.begin() + 1, OrNone(ShownName(info)));
        rows.push_back(row);
    }
    // The description gives way first, then the name.
    output::PrintTable(rows, names ? std::vector<std::size_t>{2, 1} : std::vector<std::size_t>{1});
}

}  // namespace velkorctl
