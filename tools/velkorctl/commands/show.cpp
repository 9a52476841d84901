// show: an adapter's whole record, each property with what it may be, and
// on Linux which of its values last and a restart of it cut short.
#include <iostream>

#include "adapter_properties.h"
#include "commands.h"
#include "json_output.h"
#include "lasting.h"
#include "library.h"
#include "output.h"
#include "records.h"
#include "restart_plan.h"
#include "result.h"
#include "selection.h"
#include "target.h"
#include "words.h"

namespace velkorctl {
namespace {

// Every property of the adapter, after its record; what the library said
// where it could not read them.
void PrintProperties(const AdapterProperties& properties, const std::vector<std::pair<std::string, std::string>>& lasting) {
    std::cout << "\n";
    if (properties.read.status != NIC_SUCCESS) {
        std::cout << "  Properties: cannot be read: " << Summary(properties.read) << "\n";
        return;
    }
    if (properties.list.empty()) {
        std::cout << "  Properties: none\n";
        return;
    }
    output::PrintTable(PropertyRows(properties.list, lasting), {3, 2});
}

void AddPropertiesJson(Json& adapter, const AdapterProperties& properties) {
    if (properties.read.status != NIC_SUCCESS) {
        adapter["properties"] = nullptr;
        adapter["propertiesStatus"] = AnswerJson(properties.read);
        return;
    }
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(properties.list.size());
    for (const velkor::PropertyDescription& property : properties.list) list.push_back(PropertyJson(property));
    adapter["properties"] = std::move(list);
}

using Rows = std::vector<std::vector<std::string>>;

// Each property with what it may be, then what lasts and a restart cut
// short; the same on every machine.
void AddProperties(Rows& rows, const NICInfo& info, const VelkorLinuxInfo* facts,
                   const velkor::PropertyRow* leave = nullptr) {
    for (const velkor::PropertyRow& row : velkor::kProperties)
        if (&row != leave) rows.push_back({std::string("  ") + row.label, PropertyLine(info, facts, row.property)});
}

void AddLasting(Rows& rows, unsigned index, const AdapterProperties& properties) {
    for (std::vector<std::string>& row : LastingRows(index, LastingKeys(properties))) rows.push_back(std::move(row));
    if (const std::optional<RestartPlan> plan = restart::PlanOf(index))
        for (std::vector<std::string>& row : InterruptedRestartRows(*plan)) rows.push_back(std::move(row));
}

// A Windows machine (Windows, the demo machine, a description): its title,
// then the record as Windows fills it, the connection's name first.
Rows WindowsRows(const Snapshot& snapshot, unsigned index, const NICInfo& info, const AdapterProperties& properties) {
    std::cout << "Adapter " << index << ": " << OrNone(Description(info)) << "\n";
    Rows rows;
    const std::string& name = SystemName(snapshot, index);
    if (!name.empty() && name != NetCfgInstanceId(info)) rows.push_back({"  Name", output::Escape(name)});
    for (std::vector<std::string> row : Rows{{"  NetCfgInstanceId", OrNone(NetCfgInstanceId(info))},
                                             {"  Device instance", OrNone(DeviceInstanceId(info))},
                                             {"  MAC address", OrNone(Mac(info))},
                                             {"  Link speed", LinkSpeed(info.LinkSpeed)},
                                             {"  Connected", YesNo(info.Connected)},
                                             {"  Enabled", YesNo(info.Enabled)},
                                             {"  Driver key", OrNone(DriverKey(info))}})
        rows.push_back(std::move(row));
    AddProperties(rows, info, nullptr);
    AddLasting(rows, index, properties);
    return rows;
}

// The live Linux machine: its title, then what ip and ethtool tell of the
// interface first;
// the fields of the record that only mean something to Windows (its device
// instance, driver key, the jumbo numbers the MTU stands behind) under -v.
Rows LinuxRows(const Snapshot& snapshot, unsigned index, const NICInfo& info, const AdapterProperties& properties,
               bool verbose) {
    const VelkorLinuxInfo* facts = Facts(snapshot, index);
    std::cout << output::Escape(NetCfgInstanceId(info)) << ": " << OrNone(Description(info)) << "\n";
    Rows rows = {{"  Index", std::to_string(index)},
                 {"  MAC address", OrNone(ColonMac(Mac(info)))}};
    if (facts != nullptr) {
        const std::string bus = std::string(facts->bus) + " " + facts->busAddress;
        rows.push_back({"  Permanent MAC", OrNone(facts->permanentAddress)});
        rows.push_back({"  State", State(info)});
        rows.push_back({"  Link speed", LinkSpeed(info.LinkSpeed)});
        rows.push_back({"  Driver", OrNone(facts->driver)});
        rows.push_back({"  Bus", OrNone(facts->busAddress[0] != '\0' ? bus : std::string())});
        std::string mtu = Number(facts->mtu);
        if (facts->minMtu >= 0 && facts->maxMtu >= 0)
            mtu += "; allowed " + std::to_string(facts->minMtu) + " to " + std::to_string(facts->maxMtu);
        rows.push_back({"  MTU", mtu});
    } else {
        rows.push_back({"  State", State(info)});
        rows.push_back({"  Link speed", LinkSpeed(info.LinkSpeed)});
    }
    // The MTU row says what jumbo on and off stand for there.
    const velkor::PropertyRow* jumbo = nullptr;
    for (const velkor::PropertyRow& row : velkor::kProperties)
        if (row.kind == velkor::Kind::OnOff) jumbo = &row;
    AddProperties(rows, info, facts, verbose || facts == nullptr ? nullptr : jumbo);
    AddLasting(rows, index, properties);
    if (verbose)
        for (std::vector<std::string> row : Rows{{"  Device instance", OrNone(DeviceInstanceId(info))},
                                                 {"  Driver key", OrNone(DriverKey(info))},
                                                 {"  Connected", YesNo(info.Connected)},
                                                 {"  Enabled", YesNo(info.Enabled)}})
            rows.push_back(std::move(row));
    return rows;
}

}  // namespace

void Show(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const Snapshot snapshot = Enumerate("cannot show adapter " + selection.Text());
    const std::vector<unsigned> chosen = Select(snapshot, selection);
    std::vector<NICInfo> records;
    for (unsigned index : chosen) {
        NICInfo info;
        const int status = GetNICInfo(index, &info);
        if (status != NIC_SUCCESS)
            FailWith(status, "cannot show adapter " + std::to_string(index),
                     status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
        records.push_back(info);
    }
    const PropertyReading reading(snapshot, chosen);
    if (Style().json) {
        // A pattern or an option may name several adapters, so it always
        // gets a list; so does a name two adapters share. Each adapter is
        // made and written in turn, its properties with it.
        auto shown = [&](std::size_t k) {
            const AdapterProperties properties = reading.Take(k);
            Json adapter = AdapterJson(chosen[k], records[k], Facts(snapshot, chosen[k]), SystemName(snapshot, chosen[k]));
            // On Linux, what a .link file makes last.
            if (Json lasting = LastingJson(chosen[k], LastingKeys(properties)); !lasting.is_null()) adapter["lasting"] = lasting;
            AddPropertiesJson(adapter, properties);
            if (const std::optional<RestartPlan> plan = restart::PlanOf(chosen[k]))
                if (Json pending = InterruptedRestartJson(*plan); !pending.is_null()) adapter["interruptedRestart"] = pending;
            return adapter;
        };
        if (!selection.Plural() && chosen.size() == 1) PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapter", shown(0)}});
        else PrintJsonList(Json{{"schemaVersion", kSchemaVersion}}, "adapters", chosen.size(), shown);
        return;
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const AdapterProperties properties = reading.Take(k);
        if (k > 0) std::cout << "\n";
        const Rows rows = target::LiveLinux()
                              ? LinuxRows(snapshot, chosen[k], records[k], properties, arguments.verbose)
                              : WindowsRows(snapshot, chosen[k], records[k], properties);
        output::PrintTable(rows);
        // Windows lists no disabled adapter in its IP Helper table, which is
        // where the description, address and link state come from.
        if (Mac(records[k]).empty() && Description(records[k]).empty() && !target::LiveLinux())
            std::cout << "  (The adapter is missing from the IP Helper table, as a disabled adapter is.)\n";
        PrintProperties(properties, LastingOf(chosen[k]));
    }
}

}  // namespace velkorctl
