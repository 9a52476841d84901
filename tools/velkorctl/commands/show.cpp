// show: an adapter's whole record, each property with what it may be, and
// on Linux which of its values last and a restart of it cut short.
#include <iostream>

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
    if (Style().json) {
        // A pattern or an option may name several adapters, so it always
        // gets a list; so does a name two adapters share.
        // On Linux, what a .link file makes last.
        auto shown = [&](std::size_t k) {
            Json adapter = AdapterJson(chosen[k], records[k], Facts(snapshot, chosen[k]), SystemName(snapshot, chosen[k]));
            if (Json lasting = LastingJson(chosen[k]); !lasting.is_null()) adapter["lasting"] = lasting;
            if (const std::optional<RestartPlan> plan = restart::PlanOf(chosen[k]))
                if (Json pending = InterruptedRestartJson(*plan); !pending.is_null()) adapter["interruptedRestart"] = pending;
            return adapter;
        };
        if (!selection.Plural() && chosen.size() == 1) {
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapter", shown(0)}});
        } else {
            Json adapters = Json::array();
            for (std::size_t k = 0; k < chosen.size(); ++k) adapters.push_back(shown(k));
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        }
        return;
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const NICInfo& info = records[k];
        const VelkorLinuxInfo* facts = Facts(snapshot, chosen[k]);
        if (k > 0) std::cout << "\n";
        const std::string mac = Mac(info);
        std::cout << "Adapter " << chosen[k] << ": " << OrNone(Description(info)) << "\n";
        std::vector<std::vector<std::string>> rows = {
            {"  Name", OrNone(NetCfgInstanceId(info))},
            {"  Device instance", OrNone(DeviceInstanceId(info))},
            {"  MAC address", OrNone(target::LiveLinux() ? ColonMac(mac) : mac)},
            {"  Link speed", LinkSpeed(info.LinkSpeed)},
            {"  Connected", YesNo(info.Connected)},
            {"  Enabled", YesNo(info.Enabled)},
            {"  Driver key", OrNone(DriverKey(info))},
        };
        if (facts != nullptr) {
            const std::string bus = std::string(facts->bus) + " " + facts->busAddress;
            rows.push_back({"  Driver", OrNone(facts->driver)});
            rows.push_back({"  Bus", OrNone(facts->busAddress[0] != '\0' ? bus : std::string())});
            rows.push_back({"  Permanent MAC", OrNone(facts->permanentAddress)});
            std::string mtu = Number(facts->mtu);
            if (facts->minMtu >= 0 && facts->maxMtu >= 0)
                mtu += "; allowed " + std::to_string(facts->minMtu) + " to " + std::to_string(facts->maxMtu);
            rows.push_back({"  MTU", mtu});
        }
        for (const velkor::PropertyRow& row : velkor::kProperties)
            rows.push_back({std::string("  ") + row.label, PropertyLine(info, facts, row.property)});
        for (std::vector<std::string>& row : LastingRows(chosen[k])) rows.push_back(std::move(row));
        if (const std::optional<RestartPlan> plan = restart::PlanOf(chosen[k]))
            for (std::vector<std::string>& row : InterruptedRestartRows(*plan)) rows.push_back(std::move(row));
        output::PrintTable(rows);
        // Windows lists no disabled adapter in its IP Helper table, which is
        // where the description, address and link state come from.
        if (mac.empty() && Description(info).empty() && !target::LiveLinux())
            std::cout << "  (The adapter is missing from the IP Helper table, as a disabled adapter is.)\n";
    }
}

}  // namespace velkorctl
