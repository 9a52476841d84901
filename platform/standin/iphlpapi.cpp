#include <cstring>
#include <limits>

#include "machine.h"
#include "state.h"

using namespace standin;

namespace {

constexpr ULONG kAfInet = 2;
constexpr ULONG kAfInet6 = 23;

std::size_t AlignUp(std::size_t offset, std::size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

struct Placement {
    std::size_t entry = 0;
    std::size_t name = 0;
    std::size_t description = 0;
};

// Each entry is followed by its own strings, so the entries are not an array:
// a reader that indexes instead of following Next reads garbage.
std::size_t Plan(const std::vector<Adapter>& adapters, std::vector<Placement>& places) {
    std::size_t offset = 0;
    places.clear();
    for (const Adapter& adapter : adapters) {
        Placement place;
        place.entry = AlignUp(offset, alignof(IP_ADAPTER_ADDRESSES));
        place.name = place.entry + sizeof(IP_ADAPTER_ADDRESSES);
        place.description = AlignUp(place.name + adapter.adapterName.size() + 1, alignof(WCHAR));
        offset = place.description + (adapter.description.size() + 1) * sizeof(WCHAR);
        places.push_back(place);
    }
    return offset;
}

// Written byte-wise so that a caller's badly aligned buffer costs the stand-in
// nothing; the caller reading it back is then the one at fault.
void Fill(BYTE* buffer, const std::vector<Adapter>& adapters, const std::vector<Placement>& places) {
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& adapter = adapters[i];
        const Placement& place = places[i];
        IP_ADAPTER_ADDRESSES entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.Length = sizeof(IP_ADAPTER_ADDRESSES);
        entry.IfIndex = static_cast<DWORD>(i + 1);
        entry.Next =
            i + 1 < adapters.size() ? reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer + places[i + 1].entry) : nullptr;
        entry.AdapterName = adapter.nameMissing ? nullptr : reinterpret_cast<PCHAR>(buffer + place.name);
        entry.Description = adapter.descriptionMissing ? nullptr : reinterpret_cast<PWCHAR>(buffer + place.description);
        std::memcpy(entry.PhysicalAddress, adapter.physicalAddress.data(), sizeof(entry.PhysicalAddress));
        entry.PhysicalAddressLength = adapter.physicalAddressLength;
        entry.OperStatus = adapter.operStatus;
        entry.ReceiveLinkSpeed = adapter.receiveLinkSpeed;
        std::memcpy(buffer + place.entry, &entry, sizeof(entry));
        std::memcpy(buffer + place.name, adapter.adapterName.c_str(), adapter.adapterName.size() + 1);
        std::memcpy(buffer + place.description, adapter.description.c_str(),
                    (adapter.description.size() + 1) * sizeof(WCHAR));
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
        m.calls.adapters.push_back(call);
        ULONG& recorded = m.calls.adapters.back().result;
        auto answer = [&recorded](ULONG result) { return recorded = result; };

        if (!sizePointer || reserved || (family != AF_UNSPEC && family != kAfInet && family != kAfInet6))
            return answer(ERROR_INVALID_PARAMETER);
        if (m.faults.adapterTable == AdapterTableFault::Fail) return answer(ERROR_NOT_ENOUGH_MEMORY);
        if (m.adapters.empty()) return answer(ERROR_NO_DATA);

        std::vector<Placement> places;
        const std::size_t needed = Plan(m.adapters, places);
        if (needed > std::numeric_limits<ULONG>::max()) return answer(ERROR_NOT_ENOUGH_MEMORY);
        if (m.faults.adapterTable == AdapterTableFault::AlwaysOverflow || !addresses || *sizePointer < needed) {
            *sizePointer = static_cast<ULONG>(needed);
            return answer(ERROR_BUFFER_OVERFLOW);
        }
        Fill(reinterpret_cast<BYTE*>(addresses), m.adapters, places);
        return answer(ERROR_SUCCESS);
    });
}
