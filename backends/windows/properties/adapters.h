// The adapters the property calls name on Windows: the network-class devices
// on the PCI or USB bus that have a driver key and are not wireless, the
// adapters the engine lists, found by a scan of this layer's own (the
// companion library cannot see the engine's lists, and natively the engine's
// must not move under the exports); each with its NetCfgInstanceId from its
// driver key, and its connection name and description from the IP Helper
// table, or where the table lacks the adapter (a disabled one) from the
// registry.
#pragma once

#include <string>
#include <vector>

#include "backends/properties.h"

namespace velkor::windows_backend::properties {

struct ListedAdapter {
    AdapterIdentity identity;   // texts in UTF-8
    std::string driverKeyPath;  // below HKEY_LOCAL_MACHINE
};

// In scan order. NIC_SUCCESS, or NIC_ERR_DEVICE_SCAN with the system's
// error when the device set cannot be had (adapters is then empty). An
// adapter whose driver key names no NetCfgInstanceId (as NICInfo would hold
// it) is left out, since no call could name it, and so is one whose id an
// earlier adapter has, since no call could tell the two apart. May throw
// std::bad_alloc.
int ListWiredAdapters(std::vector<ListedAdapter>& adapters, Failure& failure);

}  // namespace velkor::windows_backend::properties
