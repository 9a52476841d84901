// A stand-in for the IP Helper table, for velkorctl's console test under
// Wine, whose own table holds the build machine's interfaces with their own
// descriptions: one wired adapter whose description is beyond ASCII, past
// the Basic Multilingual Plane included, and longer than a console's line,
// and whose connection has a name of its own (FriendlyName).
// Its interface GUID is the one the test writes into the adapter's class key.
#include <cstring>
#include <cwchar>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "fake_adapter.h"

extern "C" ULONG WINAPI Fake_GetAdaptersAddresses(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES adapters,
                                                  PULONG size) {
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    // The wide texts after the name start on a wchar_t's boundary: the name
    // has an odd length.
    const std::size_t nameBytes =
        (sizeof velkorctl_fake::kInterface + alignof(wchar_t) - 1) / alignof(wchar_t) * alignof(wchar_t);
    const std::size_t descriptionBytes = (std::wcslen(velkorctl_fake::kDescription) + 1) * sizeof(wchar_t);
    const std::size_t connectionBytes = (std::wcslen(velkorctl_fake::kConnection) + 1) * sizeof(wchar_t);
    const std::size_t needed =
        sizeof(IP_ADAPTER_ADDRESSES) + nameBytes + descriptionBytes + connectionBytes + sizeof(wchar_t);
    if (adapters == nullptr || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(adapters, 0, needed);
    auto* text = reinterpret_cast<char*>(adapters + 1);
    IP_ADAPTER_ADDRESSES& entry = *adapters;
    entry.Length = sizeof entry;
    entry.IfIndex = 7;
    entry.AdapterName = text;
    std::memcpy(text, velkorctl_fake::kInterface, sizeof velkorctl_fake::kInterface);
    entry.Description = reinterpret_cast<PWCHAR>(text + nameBytes);
    std::memcpy(entry.Description, velkorctl_fake::kDescription, descriptionBytes);
    entry.FriendlyName = reinterpret_cast<PWCHAR>(text + nameBytes + descriptionBytes);
    std::memcpy(entry.FriendlyName, velkorctl_fake::kConnection, connectionBytes);
    entry.DnsSuffix = reinterpret_cast<PWCHAR>(text + nameBytes + descriptionBytes + connectionBytes);
    static const BYTE mac[] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
    std::memcpy(entry.PhysicalAddress, mac, sizeof mac);
    entry.PhysicalAddressLength = sizeof mac;
    entry.IfType = IF_TYPE_ETHERNET_CSMACD;
    entry.OperStatus = IfOperStatusUp;
    entry.Mtu = 1500;
    entry.TransmitLinkSpeed = entry.ReceiveLinkSpeed = 1000000000ULL;
    return ERROR_SUCCESS;
}
