#include "adapters.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "backends/windows/RegistryKeys.h"
#include "common/utf16.h"
#include "handles.h"
#include "platform.h"
#include "registry_layout.h"
#include "text.h"

namespace velkor::windows_backend::properties {
namespace {

namespace layout = velkor::platform::registry;

// GUID_DEVCLASS_NET, the network adapter setup class.
constexpr GUID kNetClassGuid = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr DWORD kScanFlags = DIGCF_PRESENT | DIGCF_PROFILE;
// Only the names are read: the address lists would make the table larger
// and the system's work longer.
constexpr ULONG kAdapterFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                GAA_FLAG_SKIP_DNS_SERVER;
constexpr int kAdapterTableTries = 4;
// As the engine keeps driver keys: one that would not fit NICInfo's
// DriverKey names some other key there.
constexpr std::size_t kDriverKeyRoom = sizeof(NICInfo::DriverKey);

// A device's property as text: "" where it cannot be read.
std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD required = 0;
    // The sizing call has to fail with ERROR_INSUFFICIENT_BUFFER.
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, nullptr, 0, &required)) return {};
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required == 0) return {};
    std::string bytes(required, '\0');
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, reinterpret_cast<BYTE*>(bytes.data()),
                                           required, nullptr))
        return {};
    bytes.resize(strnlen(bytes.data(), bytes.size()));
    return bytes;
}

std::string TextOf(const registry::Value& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return {};
    return std::string(value.data.data(), strnlen(value.data.data(), value.data.size()));
}

// A value as the engine's registry operator reads a text, so that both
// lists hold the same adapters under the same identifiers: whatever its
// type, up to its first zero byte, and only where that fits NICInfo's
// 256-byte fields.
constexpr std::size_t kTextRoom = sizeof(NICInfo::NetCfgInstanceId);
bool EngineText(const registry::Value& value, std::string& text) {
    const std::string& data = value.data;
    const std::size_t end = data.find('\0');
    if (data.size() > kTextRoom || (end == std::string::npos && data.size() == kTextRoom)) return false;
    text = data.substr(0, end);
    return true;
}

std::string Utf8(const WCHAR* text) {
    if (text == nullptr) return {};
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return velkor::text::Utf16ToUtf8(text, length);
}

// The whole IP Helper table, or an empty buffer where it cannot be had: the
// names then come from the registry.
std::vector<unsigned char> AdapterTable() {
    std::vector<unsigned char> table(16 * 1024);
    for (int attempt = 0; attempt < kAdapterTableTries; ++attempt) {
        ULONG size = static_cast<ULONG>(table.size());
        const ULONG result = GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                                                  reinterpret_cast<PIP_ADAPTER_ADDRESSES>(table.data()), &size);
        if (result == ERROR_SUCCESS) return table;
        // The table can grow between the call that sizes it and the next.
        if (result != ERROR_BUFFER_OVERFLOW || size <= table.size()) break;
        table.resize(size);
    }
    return {};
}

const IP_ADAPTER_ADDRESSES* EntryOf(const std::vector<unsigned char>& table, const std::string& id) {
    if (table.empty()) return nullptr;
    for (auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table.data()); entry != nullptr;
         entry = entry->Next)
        if (entry->AdapterName != nullptr && id == entry->AdapterName) return entry;
    return nullptr;
}

}  // namespace

int ListWiredAdapters(std::vector<ListedAdapter>& adapters, Failure& failure) {
    adapters.clear();
    velkor::platform::UniqueDevInfo set(SetupDiGetClassDevsA(&kNetClassGuid, nullptr, nullptr, kScanFlags));
    if (!set) {
        failure.error = static_cast<int>(GetLastError());
        failure.reason = "the system would not list the network-class devices (error " +
                         std::to_string(failure.error) + ")";
        return NIC_ERR_DEVICE_SCAN;
    }
    std::vector<unsigned char> table;
    bool tableRead = false;
    for (DWORD member = 0;; ++member) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set.get(), member, &device)) break;
        ULONG status = 0, problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS) continue;
        const std::string enumerator = DeviceText(set.get(), device, SPDRP_ENUMERATOR_NAME);
        if (enumerator != "PCI" && enumerator != "USB") continue;
        const std::string driverKey = DeviceText(set.get(), device, SPDRP_DRIVER);
        if (driverKey.empty() || driverKey.size() >= kDriverKeyRoom) continue;

        ListedAdapter adapter;
        adapter.driverKeyPath = layout::kClassRoot + driverKey;
        const registry::Key key = registry::Key::Open(HKEY_LOCAL_MACHINE, adapter.driverKeyPath);
        registry::Value value;
        std::string range;
        if (key.OpenSubkey(layout::kInterfacesPath + 1).Query(layout::kLowerRange, value) == ERROR_SUCCESS &&
            EngineText(value, range) && range.find("wifi") != std::string::npos)
            continue;
        if (key.Query(layout::kNetCfgInstanceId, value) != ERROR_SUCCESS ||
            !EngineText(value, adapter.identity.id) || adapter.identity.id.empty())
            continue;
        // An id two adapters share names only the first of them.
        if (std::any_of(adapters.begin(), adapters.end(),
                        [&](const ListedAdapter& a) { return a.identity.id == adapter.identity.id; }))
            continue;

        if (!tableRead) {
            table = AdapterTable();
            tableRead = true;
        }
        if (const IP_ADAPTER_ADDRESSES* entry = EntryOf(table, adapter.identity.id)) {
            adapter.identity.name = Utf8(entry->FriendlyName);
            adapter.identity.description = Utf8(entry->Description);
        }
        // The table lists the adapters the system has running; the
        // registry keeps the names of the others.
        if (adapter.identity.name.empty()) {
            const registry::Key connection = registry::Key::Open(
                HKEY_LOCAL_MACHINE, layout::kConnectionRoot + adapter.identity.id + layout::kConnectionPath);
            if (connection.Query(layout::kConnectionName, value) == ERROR_SUCCESS)
                adapter.identity.name = Utf8FromAnsi(TextOf(value));
        }
        if (adapter.identity.description.empty() && key.Query("DriverDesc", value) == ERROR_SUCCESS)
            adapter.identity.description = Utf8FromAnsi(TextOf(value));
        adapters.push_back(std::move(adapter));
    }
    return NIC_SUCCESS;
}

}  // namespace velkor::windows_backend::properties
