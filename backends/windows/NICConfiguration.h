// The engine: scans the network-class devices, keeps a device list (every PCI
// or USB network device with a driver key, wireless ones included) and a NIC
// list (the same without the wireless adapters, one NICInfo and one keyword
// triple each), writes advanced properties and restarts adapters.
//
// Both lists are snapshots of the last EnumerateNICs; nothing else changes
// them. Every index the operations take counts the NIC list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "NICInfo.h"
#include "alloc.h"
#include "handles.h"
#include "platform.h"

namespace velkor::windows_backend {

class CRegOperotor;

class CGxNICConfiguration final {
public:
    CGxNICConfiguration() = default;

    // Empties every list, rescans and rebuilds. On success writes the NIC
    // count; on failure leaves it alone and the NIC list empty.
    virtual int EnumerateNICs(int* count);
    virtual int GetInfo(unsigned int index, NICInfo* destination);
    virtual int GetParamKeywords(unsigned int index, NICParamKeywords& keywords);
    // Writes value as decimal REG_SZ text under keyword in the adapter's
    // class key. Tests nothing: the callers do.
    virtual bool SetParamValue(std::string driverKey, std::string keyword, int value);
    // Disables, then enables the device of the NIC at index.
    virtual int RestartDevice(unsigned int index);
    virtual int ScanNetDevices();
    virtual bool IsWirelessAdapter(const std::string& classKeyPath);

private:
    using DescriptionReader = bool (CGxNICConfiguration::*)(const std::string&, const std::string&, NICInfo&);

    void Clear() noexcept;
    int Rebuild(int* count);
    std::string DiscoverProperty(CRegOperotor& registry, const std::string& classKeyPath,
                                 const std::vector<std::string>& candidates, int32_t& currentValue,
                                 DescriptionReader reader, NICInfo& info);

    std::string GetDevicePropertyString(HDEVINFO set, SP_DEVINFO_DATA device, DWORD property);
    bool ReadJumboEnumValues(const std::string& classKeyPath, const std::string& keyword, NICInfo& info);
    bool ReadReceiveBufferRange(const std::string& classKeyPath, const std::string& keyword, NICInfo& info);
    bool ReadTransmitBufferRange(const std::string& classKeyPath, const std::string& keyword, NICInfo& info);
    // Fills table with the whole IP Helper adapter table; false when it could
    // not be read (the table's entries are then not to be used).
    bool FetchAdapterTable(velkor::platform::Buffer& table);
    bool LookupAdapterAddresses(const velkor::platform::Buffer& table, NICInfo& info);
    bool IsDeviceDisabled(std::size_t devicePosition);

    // Device list: driver key and member index in m_deviceInfoSet, in scan order.
    std::vector<std::string> m_driverKeys;
    // NIC list: one record per non-wireless device, in the same order.
    std::vector<NICInfo> m_nics;
    // The set of the last scan; released when the next enumeration starts.
    velkor::platform::UniqueDevInfo m_deviceInfoSet;
    std::vector<DWORD> m_deviceIndexes;
    std::vector<NICParamKeywords> m_paramKeywords;
    // For each NIC, its position in the device list: a wireless adapter
    // earlier in the scan makes the two differ.
    std::vector<std::size_t> m_nicDevicePositions;
    // The first buffer for the adapter table: what the last successful fetch
    // took, or, before any, the size Microsoft's documentation recommends.
    ULONG m_adapterTableBytes = 15000;
};

// Loads string resource id from this module and appends each comma-separated
// entry to list (empty entries are dropped). False when the string cannot be
// loaded; true also when it yields no entry.
bool LoadKeywordList(UINT id, std::vector<std::string>& list);

}  // namespace velkor::windows_backend
