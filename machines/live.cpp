#include "live.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/properties.h"
#include "registry_layout.h"
#include "standin/machine.h"

namespace machines {
namespace {

namespace registry = velkor::platform::registry;
using velkor::Kind;
using velkor::PropertyRow;

std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The keyword the engine tries first for the property: the first of its
// candidates in the string table of a machine just reset.
std::string FirstKeyword(const PropertyRow& row) {
    const std::string& candidates = standin::machine().strings.at(row.keywords);
    return candidates.substr(0, candidates.find(','));
}

void DescribeProperty(const std::string& key, const NICInfo& record, const PropertyRow& row) {
    const int32_t current = record.*row.current;
    if (current == -1) return;
    const std::string keyword = FirstKeyword(row);
    standin::SetString(key, keyword, std::to_string(current));
    const std::string params = key + registry::kParamsPath + keyword;
    if (row.kind == Kind::OnOff) {
        if (record.*row.off == -1 || record.*row.on == -1) return;
        // The first value name is "off", the last "on".
        const std::string values = params + registry::kEnumPath;
        standin::SetString(values, std::to_string(record.*row.off), "Disabled");
        standin::SetString(values, std::to_string(record.*row.on), "Enabled");
        return;
    }
    if (record.*row.maximum == -1 || record.*row.minimum == -1 || record.*row.step == -1) return;
    standin::SetString(params, registry::kMaximum, std::to_string(record.*row.maximum));
    standin::SetString(params, registry::kMinimum, std::to_string(record.*row.minimum));
    standin::SetString(params, registry::kStep, std::to_string(record.*row.step));
}

// "8C-EC-4B-5A-2E-91" back to its bytes; an empty field stays empty.
void SetAddress(standin::Adapter& adapter, const std::string& text) {
    adapter.physicalAddressLength = 0;
    for (std::size_t i = 0; i + 1 < text.size() && adapter.physicalAddressLength < adapter.physicalAddress.size();
         i += 3)
        adapter.physicalAddress[adapter.physicalAddressLength++] =
            static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16));
}

}  // namespace

void DescribeRecords(const std::vector<NICInfo>& records) {
    standin::Reset();
    standin::machine().devmgr = standin::DevmgrMode::Absent;
    for (const NICInfo& record : records) {
        const std::string driverKey = Text(record.DriverKey, sizeof record.DriverKey);
        const std::string deviceId = Text(record.DeviceInstanceID, sizeof record.DeviceInstanceID);
        const std::string name = Text(record.NetCfgInstanceId, sizeof record.NetCfgInstanceId);
        standin::Device device;
        device.enumerator = deviceId.substr(0, deviceId.find('\\'));
        device.driverKey = driverKey;
        if (!record.Enabled) {
            device.status |= DN_HAS_PROBLEM;
            device.problem = CM_PROB_DISABLED;
        }
        standin::AddDevice(device);

        const std::string key = registry::kClassRoot + driverKey;
        standin::SetString(key, registry::kDeviceInstanceId, deviceId);
        standin::SetString(key, registry::kNetCfgInstanceId, name);
        standin::SetString(key + registry::kInterfacesPath, registry::kLowerRange, "ethernet");
        for (const PropertyRow& row : velkor::kProperties) DescribeProperty(key, record, row);

        standin::Adapter adapter;
        adapter.adapterName = name;
        std::size_t units = 0;
        while (units < 256 && record.Description[units] != 0) ++units;
        adapter.description.assign(record.Description, record.Description + units);
        SetAddress(adapter, Text(record.MacAddress, sizeof record.MacAddress));
        adapter.operStatus = record.Connected ? IfOperStatusUp : IfOperStatusDown;
        // ULONG64's maximum is IP Helper's "unknown".
        adapter.receiveLinkSpeed =
            record.LinkSpeed == -1 ? ~0ull : static_cast<ULONG64>(record.LinkSpeed) * 1000000ull;
        standin::machine().adapters.push_back(std::move(adapter));
    }
}

}  // namespace machines
