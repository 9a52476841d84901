#include <cstring>
#include <limits>
#include <string>

#include "common/utf16.h"
#include "registry_layout.h"

#include "machine.h"
#include "state.h"

using namespace standin;

namespace {

constexpr ULONG kAfInet = 2;
constexpr ULONG kAfInet6 = 23;

// An entry as Windows x64 lays it out (IP_ADAPTER_ADDRESSES_LH) takes 448
// bytes. The stand-in declares only the fields the library reads, but gives
// every entry the room of a real one, so that the sizes the table asks for,
// and what fits a first guess, come out as on Windows.
constexpr std::size_t kEntryBytes = 448;
static_assert(sizeof(IP_ADAPTER_ADDRESSES) <= kEntryBytes, "the declared fields fit the real entry");

// Where Windows keeps what it reads for every interface as it builds the
// table: the connection's name (registry_layout.h), and the interface's
// TCP/IP settings.
using velkor::platform::registry::kConnectionName;
using velkor::platform::registry::kConnectionPath;
using velkor::platform::registry::kConnectionRoot;
constexpr char kTcpipInterfaces[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr const char* kTcpipValues[] = {"EnableDHCP", "Domain", "DhcpDomain", "NameServer", "DhcpNameServer"};

// The connection's name, as Windows keeps it for the interface: "" where
// the machine holds none. The stand-in's narrow registry texts are UTF-8.
std::u16string ConnectionName(const Adapter& adapter) {
    const RegValue* name = FindValue(kConnectionRoot + adapter.adapterName + kConnectionPath, kConnectionName);
    if (name == nullptr || (name->type != REG_SZ && name->type != REG_EXPAND_SZ)) return {};
    const char* text = reinterpret_cast<const char*>(name->data.data());
    return velkor::text::Utf16FromUtf8(std::string(text, strnlen(text, name->data.size())));
}

// The stand-in looks the TCP/IP values up for every entry, and has no field
// to put them in: the lookups are there so that a table costs in proportion
// to its entries, as a real one does, and a benchmark sees what asking for
// it once per record instead of once per enumeration costs. Machines here
// rarely hold those keys; a lookup that fails on the way costs about as much
// whatever the number of interfaces, as building a real entry does.
std::size_t ReadInterfaceSettings(const Adapter& adapter) {
    std::size_t bytes = 0;
    const std::string tcpip = kTcpipInterfaces + adapter.adapterName;
    for (const char* value : kTcpipValues)
        if (auto setting = GetValue(tcpip, value)) bytes += setting->data.size();
    return bytes;
}

std::size_t AlignUp(std::size_t offset, std::size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

struct Placement {
    std::size_t entry = 0;
    std::size_t name = 0;
    std::size_t description = 0;
    std::size_t friendlyName = 0;
    std::u16string connection;  // the friendly name's text
};

// Each entry is followed by its own strings, so the entries are not an array:
// a reader that indexes instead of following Next reads garbage.
std::size_t Plan(const std::vector<Adapter>& adapters, std::vector<Placement>& places) {
    std::size_t offset = 0;
    places.clear();
    for (const Adapter& adapter : adapters) {
        Placement place;
        place.entry = AlignUp(offset, alignof(IP_ADAPTER_ADDRESSES));
        place.name = place.entry + kEntryBytes;
        place.description = AlignUp(place.name + adapter.adapterName.size() + 1, alignof(WCHAR));
        place.friendlyName = place.description + (adapter.description.size() + 1) * sizeof(WCHAR);
        place.connection = ConnectionName(adapter);
        offset = place.friendlyName + (place.connection.size() + 1) * sizeof(WCHAR);
        places.push_back(std::move(place));
    }
    return offset;
}

// Written byte-wise so that a caller's badly aligned buffer costs the stand-in
// nothing; the caller reading it back is then the one at fault.
void Fill(BYTE* buffer, const std::vector<Adapter>& adapters, const std::vector<Placement>& places) {
    volatile std::size_t settingBytes = 0;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& adapter = adapters[i];
        settingBytes = settingBytes + ReadInterfaceSettings(adapter);
        const Placement& place = places[i];
        IP_ADAPTER_ADDRESSES entry;
        std::memset(&entry, 0, sizeof(entry));
        std::memset(buffer + place.entry, 0, kEntryBytes);
        entry.Length = static_cast<ULONG>(kEntryBytes);
        entry.IfIndex = static_cast<DWORD>(i + 1);
        entry.Next =
            i + 1 < adapters.size() ? reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer + places[i + 1].entry) : nullptr;
        entry.AdapterName = adapter.nameMissing ? nullptr : reinterpret_cast<PCHAR>(buffer + place.name);
        entry.Description = adapter.descriptionMissing ? nullptr : reinterpret_cast<PWCHAR>(buffer + place.description);
        entry.FriendlyName = reinterpret_cast<PWCHAR>(buffer + place.friendlyName);
        std::memcpy(entry.PhysicalAddress, adapter.physicalAddress.data(), sizeof(entry.PhysicalAddress));
        entry.PhysicalAddressLength = adapter.physicalAddressLength;
        entry.OperStatus = adapter.operStatus;
        entry.ReceiveLinkSpeed = adapter.receiveLinkSpeed;
        std::memcpy(buffer + place.entry, &entry, sizeof(entry));
        std::memcpy(buffer + place.name, adapter.adapterName.c_str(), adapter.adapterName.size() + 1);
        std::memcpy(buffer + place.description, adapter.description.c_str(),
                    (adapter.description.size() + 1) * sizeof(WCHAR));
        std::memcpy(buffer + place.friendlyName, place.connection.c_str(), (place.connection.size() + 1) * sizeof(WCHAR));
    }
}

// Copies a table built elsewhere into the caller's buffer and points its
// links (Next, AdapterName, Description, FriendlyName) into the copy.
void Relocate(const std::vector<BYTE>& table, BYTE* buffer, const std::vector<Placement>& places) {
    std::memcpy(buffer, table.data(), table.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Placement& place = places[i];
        IP_ADAPTER_ADDRESSES entry;
        std::memcpy(&entry, buffer + place.entry, sizeof(entry));
        entry.Next = i + 1 < places.size() ? reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer + places[i + 1].entry)
                                           : nullptr;
        // A link the table was built without stays null.
        if (entry.AdapterName != nullptr) entry.AdapterName = reinterpret_cast<PCHAR>(buffer + place.name);
        if (entry.Description != nullptr) entry.Description = reinterpret_cast<PWCHAR>(buffer + place.description);
        entry.FriendlyName = reinterpret_cast<PWCHAR>(buffer + place.friendlyName);
        std::memcpy(buffer + place.entry, &entry, sizeof(entry));
    }
}

}  // namespace

ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses,
                           PULONG sizePointer) {
    return detail::Guarded("GetAdaptersAddresses", static_cast<ULONG>(ERROR_NOT_ENOUGH_MEMORY), [&]() -> ULONG {
        Machine& m = machine();
        AdaptersCall call;
        call.family = family;
        call.flags = flags;
        call.reservedNull = reserved == nullptr;
        call.bufferNull = addresses == nullptr;
        call.sizeIn = sizePointer ? *sizePointer : 0;
        call.result = ERROR_NOT_ENOUGH_MEMORY;
        AdaptersCall* recorded = detail::Record(m.calls.adapters, call);
        auto answer = [recorded](ULONG result) {
            if (recorded) recorded->result = result;
            return result;
        };

        if (!sizePointer || reserved || (family != AF_UNSPEC && family != kAfInet && family != kAfInet6))
            return answer(ERROR_INVALID_PARAMETER);
        if (m.faults.adapterTable == AdapterTableFault::Fail) return answer(ERROR_NOT_ENOUGH_MEMORY);
        if (m.adapters.empty()) return answer(ERROR_NO_DATA);

        std::vector<Placement> places;
        const std::size_t needed = Plan(m.adapters, places);
        if (needed > std::numeric_limits<ULONG>::max()) return answer(ERROR_NOT_ENOUGH_MEMORY);
        // Like Windows and Wine, the whole table is built before its size is
        // compared with the caller's: a call that only learns the size costs
        // as much as one that gets the table, and both grow with the entries.
        std::vector<BYTE> table(needed);
        Fill(table.data(), m.adapters, places);
        if (m.faults.adapterTable == AdapterTableFault::AlwaysOverflow || !addresses || *sizePointer < needed) {
            *sizePointer = static_cast<ULONG>(needed);
            return answer(ERROR_BUFFER_OVERFLOW);
        }
        Relocate(table, reinterpret_cast<BYTE*>(addresses), places);
        return answer(ERROR_SUCCESS);
    });
}
