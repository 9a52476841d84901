#include "NICConfiguration.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>

#include "alloc.h"
#include "common/utf16.h"
#include "module_handle.h"
#include "registry_layout.h"
#include "backends/windows/RegOperotor.h"
#include "resources/keywords.h"

namespace velkor::windows_backend {

namespace {

// GUID_DEVCLASS_NET, the network adapter setup class.
constexpr GUID kNetClassGuid = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The adapters' class keys live below this key; the driver key follows the
// trailing backslash directly.
using platform::registry::kClassRoot;
using platform::registry::kParamsPath;

constexpr DWORD kScanFlags = DIGCF_PRESENT | DIGCF_PROFILE;
// The fields read from an entry (AdapterName, PhysicalAddress, Description,
// OperStatus, ReceiveLinkSpeed) are there whatever address lists are skipped;
// skipping them makes the table smaller and the platform's work less.
constexpr ULONG kAdapterFlags = GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_UNICAST |
                                GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
// The table can grow between the call that reports its size and the next one.
constexpr int kAdapterTableRetries = 3;
constexpr int kKeywordTextChars = 2048;

static_assert(sizeof(SP_DEVINFO_DATA) == 32, "SP_DEVINFO_DATA as the 64-bit ABI lays it out");
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20, "SP_PROPCHANGE_PARAMS is its header and three DWORDs");

SP_DEVINFO_DATA EmptyDeviceData() {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    return device;
}

// Copies text into a fixed field, cut to fit with its NUL.
template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
    const std::size_t length = text.size() < N ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

using velkor::text::IsHighSurrogate;
using velkor::text::IsLowSurrogate;

std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Key paths are built for every registry query of every adapter; one
// allocation each instead of one per piece.
std::string JoinPath(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string path;
    path.reserve(size);
    for (std::string_view part : parts) path.append(part);
    return path;
}

}  // namespace

bool LoadKeywordList(UINT id, std::vector<std::string>& list) {
    char buffer[kKeywordTextChars] = {};
    if (LoadStringA(g_hModule, id, buffer, kKeywordTextChars) == 0) return false;
    const std::string_view text(buffer, strnlen(buffer, sizeof buffer));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) list.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

void CGxNICConfiguration::Clear() noexcept {
    m_driverKeys.clear();
    m_nics.clear();
    m_deviceIndexes.clear();
    m_paramKeywords.clear();
    m_nicDevicePositions.clear();
    m_deviceInfoSet.reset();
}

int CGxNICConfiguration::EnumerateNICs(int* count) {
    Clear();
    try {
        return Rebuild(count);
    } catch (...) {
        // Out of memory half-way: leave no list that is longer than its twin.
        Clear();
        throw;
    }
}

int CGxNICConfiguration::Rebuild(int* count) {
    const int scan = ScanNetDevices();
    if (scan != NIC_SUCCESS) return scan;

    std::vector<std::string> jumboCandidates;
    std::vector<std::string> receiveCandidates;
    std::vector<std::string> transmitCandidates;
    if (!LoadKeywordList(IDS_JUMBO_KEYWORDS, jumboCandidates)) return NIC_ERR_JUMBO_KEYWORDS;
    if (!LoadKeywordList(IDS_RXBUF_KEYWORDS, receiveCandidates)) return NIC_ERR_RXBUF_KEYWORDS;
    if (!LoadKeywordList(IDS_TXBUF_KEYWORDS, transmitCandidates)) return NIC_ERR_TXBUF_KEYWORDS;

    CRegOperotor* registry = GetRegOperotor();
    if (registry == nullptr) return NIC_ERR_NO_MEMORY;

    // One adapter table for every record of this enumeration, fetched when
    // the first record needs it. Building it is most of what an enumeration
    // costs the system, and the cost grows with the number of interfaces.
    std::optional<velkor::platform::Buffer> adapterTable;
    bool adapterTableRead = false;

    for (std::size_t position = 0; position < m_driverKeys.size(); ++position) {
        NICInfo info;
        InitNICInfo(info);
        NICParamKeywords keywords;
        const std::string classKeyPath = JoinPath({kClassRoot, m_driverKeys[position]});
        if (IsWirelessAdapter(classKeyPath)) continue;

        CopyText(info.DriverKey, m_driverKeys[position]);
        registry->QueryStringValue(HKEY_LOCAL_MACHINE, classKeyPath, "DeviceInstanceID", info.DeviceInstanceID);
        registry->QueryStringValue(HKEY_LOCAL_MACHINE, classKeyPath, "NetCfgInstanceId", info.NetCfgInstanceId);

        keywords.JumboKeyword = DiscoverProperty(*registry, classKeyPath, jumboCandidates, info.JumboPacket,
                                                 &CGxNICConfiguration::ReadJumboEnumValues, info);
        keywords.ReceiveBuffersKeyword =
            DiscoverProperty(*registry, classKeyPath, receiveCandidates, info.ReceiveBuffers,
                             &CGxNICConfiguration::ReadReceiveBufferRange, info);
        keywords.TransmitBuffersKeyword =
            DiscoverProperty(*registry, classKeyPath, transmitCandidates, info.TransmitBuffers,
                             &CGxNICConfiguration::ReadTransmitBufferRange, info);

        if (!adapterTable) {
            adapterTable.emplace(m_adapterTableBytes);
            adapterTableRead = FetchAdapterTable(*adapterTable);
        }
        if (adapterTableRead) LookupAdapterAddresses(*adapterTable, info);
        info.Enabled = IsDeviceDisabled(position) ? 0 : 1;

        m_nics.push_back(info);
        m_paramKeywords.push_back(std::move(keywords));
        m_nicDevicePositions.push_back(position);
    }

    *count = static_cast<int>(m_nics.size());
    return NIC_SUCCESS;
}

// The first candidate whose current value and parameter description can both
// be read wins. A rejected candidate's partial reads stay in the record: the
// current value of the last readable candidate, and whatever part of its
// description was read before a value was missing.
std::string CGxNICConfiguration::DiscoverProperty(CRegOperotor& registry, const std::string& classKeyPath,
                                                  const std::vector<std::string>& candidates,
                                                  int32_t& currentValue, DescriptionReader reader,
                                                  NICInfo& info) {
    for (const std::string& candidate : candidates) {
        if (!registry.QueryIntValue(HKEY_LOCAL_MACHINE, classKeyPath, candidate, &currentValue)) continue;
        if ((this->*reader)(classKeyPath, candidate, info)) return candidate;
    }
    return std::string();
}

int CGxNICConfiguration::GetInfo(unsigned int index, NICInfo* destination) {
    if (index >= m_nics.size()) return NIC_ERR_INDEX;
    std::memcpy(destination, &m_nics[index], sizeof(NICInfo));
    return NIC_SUCCESS;
}

int CGxNICConfiguration::GetParamKeywords(unsigned int index, NICParamKeywords& keywords) {
    if (index >= m_paramKeywords.size()) return NIC_ERR_INDEX;
    keywords = m_paramKeywords[index];
    return NIC_SUCCESS;
}

bool CGxNICConfiguration::SetParamValue(std::string driverKey, std::string keyword, int value) {
    const std::string classKeyPath = JoinPath({kClassRoot, driverKey});
    char text[12];  // "-2147483648" and the NUL
    std::snprintf(text, sizeof text, "%d", value);
    CRegOperotor* registry = GetRegOperotor();
    if (registry == nullptr) return false;
    return registry->SetStringValue(HKEY_LOCAL_MACHINE, classKeyPath, keyword, text);
}

int CGxNICConfiguration::RestartDevice(unsigned int index) {
    if (index >= m_nicDevicePositions.size()) return NIC_ERR_INDEX;
    const DWORD member = m_deviceIndexes[m_nicDevicePositions[index]];
    HDEVINFO set = m_deviceInfoSet.get();

    SP_DEVINFO_DATA device = EmptyDeviceData();
    if (!SetupDiEnumDeviceInfo(set, member, &device)) return NIC_ERR_RESTART;

    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_DISABLE;
    params.Scope = DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    if (!SetupDiSetClassInstallParamsA(set, &device, &params.ClassInstallHeader, sizeof params)) return NIC_ERR_RESTART;
    // A failed disable must not be followed by an enable: the installer may
    // have left the device half-way, and the caller has to see that.
    if (!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device)) return NIC_ERR_RESTART;

    params.StateChange = DICS_ENABLE;
    if (!SetupDiSetClassInstallParamsA(set, &device, &params.ClassInstallHeader, sizeof params)) return NIC_ERR_RESTART;
    if (!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device)) return NIC_ERR_RESTART;
    return NIC_SUCCESS;
}

int CGxNICConfiguration::ScanNetDevices() {
    HDEVINFO set = SetupDiGetClassDevsA(&kNetClassGuid, nullptr, nullptr, kScanFlags);
    if (set == INVALID_HANDLE_VALUE) return NIC_ERR_DEVICE_SCAN;
    m_deviceInfoSet.reset(set);

    for (DWORD member = 0;; ++member) {
        SP_DEVINFO_DATA device = EmptyDeviceData();
        if (!SetupDiEnumDeviceInfo(set, member, &device)) break;

        ULONG status = 0;
        ULONG problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS) continue;

        const std::string enumerator = GetDevicePropertyString(set, device, SPDRP_ENUMERATOR_NAME);
        if (enumerator != "PCI" && enumerator != "USB") continue;

        std::string driverKey = GetDevicePropertyString(set, device, SPDRP_DRIVER);
        // A driver key cut to fit DriverKey would name some other key.
        if (driverKey.empty() || driverKey.size() >= sizeof(NICInfo::DriverKey)) continue;

        m_deviceIndexes.push_back(member);
        m_driverKeys.push_back(std::move(driverKey));
    }
    return NIC_SUCCESS;
}

bool CGxNICConfiguration::IsWirelessAdapter(const std::string& classKeyPath) {
    char lowerRange[kRegistryTextBytes] = {};
    CRegOperotor* registry = GetRegOperotor();
    if (registry == nullptr) return false;
    if (!registry->QueryStringValue(HKEY_LOCAL_MACHINE, JoinPath({classKeyPath, "\\Ndi\\Interfaces"}), "LowerRange",
                                    lowerRange))
        return false;
    return std::strstr(lowerRange, "wifi") != nullptr;
}

std::string CGxNICConfiguration::GetDevicePropertyString(HDEVINFO set, SP_DEVINFO_DATA device, DWORD property) {
    DWORD required = 0;
    // The sizing call has to fail with ERROR_INSUFFICIENT_BUFFER; anything
    // else means the property cannot be read.
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, nullptr, 0, &required)) return std::string();
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();

    // Without the memory for it the device cannot be told from one that is
    // not there; skipping it would report a machine without it as complete.
    velkor::platform::Buffer buffer(required);
    if (!buffer) throw std::bad_alloc();
    BYTE* bytes = static_cast<BYTE*>(buffer.get());
    // A value stored without its NUL must not run on into bytes the call did
    // not write.
    std::memset(bytes, 0, required);
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, bytes, required, nullptr))
        return std::string();
    return FieldText(reinterpret_cast<const char*>(bytes), required);
}

bool CGxNICConfiguration::ReadJumboEnumValues(const std::string& classKeyPath, const std::string& keyword,
                                              NICInfo& info) {
    CRegOperotor* registry = GetRegOperotor();
    if (registry == nullptr) return false;
    std::vector<std::string> names;
    names.reserve(4);  // drivers list two or three jumbo sizes
    if (!registry->EnumValueNames(HKEY_LOCAL_MACHINE, JoinPath({classKeyPath, kParamsPath, keyword, "\\Enum"}), names))
        return false;
    // The driver lists "off" first and "on" last; the numbers are not compared.
    info.JumboDisableValue = ParseDecimalText(names.front().c_str());
    info.JumboEnableValue = ParseDecimalText(names.back().c_str());
    return true;
}

namespace {

bool ReadRange(const std::string& classKeyPath, const std::string& keyword, int32_t& maximum, int32_t& minimum,
               int32_t& step) {
    CRegOperotor* registry = GetRegOperotor();
    if (registry == nullptr) return false;
    const std::string key = JoinPath({classKeyPath, kParamsPath, keyword});
    return registry->QueryIntValue(HKEY_LOCAL_MACHINE, key, "max", &maximum) &&
           registry->QueryIntValue(HKEY_LOCAL_MACHINE, key, "min", &minimum) &&
           registry->QueryIntValue(HKEY_LOCAL_MACHINE, key, "step", &step);
}

}  // namespace

bool CGxNICConfiguration::ReadReceiveBufferRange(const std::string& classKeyPath, const std::string& keyword,
                                                 NICInfo& info) {
    return ReadRange(classKeyPath, keyword, info.ReceiveBuffersMax, info.ReceiveBuffersMin, info.ReceiveBuffersStep);
}

bool CGxNICConfiguration::ReadTransmitBufferRange(const std::string& classKeyPath, const std::string& keyword,
                                                  NICInfo& info) {
    return ReadRange(classKeyPath, keyword, info.TransmitBuffersMax, info.TransmitBuffersMin,
                     info.TransmitBuffersStep);
}

bool CGxNICConfiguration::FetchAdapterTable(velkor::platform::Buffer& table) {
    ULONG size = static_cast<ULONG>(table.size());
    for (int retry = 0;; ++retry) {
        // Without a buffer the call can only report the size it needs.
        if (!table) size = 0;
        const ULONG result = GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                                                  static_cast<PIP_ADAPTER_ADDRESSES>(table.get()), &size);
        if (result == ERROR_SUCCESS) {
            if (!table) return false;
            m_adapterTableBytes = static_cast<ULONG>(table.size());
            return true;
        }
        if (result != ERROR_BUFFER_OVERFLOW || retry == kAdapterTableRetries) return false;
        // Every record would lose its link data without a word.
        table.reset(size);
        if (!table) throw std::bad_alloc();
    }
}

bool CGxNICConfiguration::LookupAdapterAddresses(const velkor::platform::Buffer& table, NICInfo& info) {
    const IP_ADAPTER_ADDRESSES* entry = static_cast<const IP_ADAPTER_ADDRESSES*>(table.get());
    for (; entry != nullptr; entry = entry->Next) {
        if (entry->AdapterName != nullptr && std::strcmp(entry->AdapterName, info.NetCfgInstanceId) == 0) break;
    }
    if (entry == nullptr) return false;

    // Above INT_MAX Mbit/s is no real link: that is the table's "speed
    // unknown" sentinel, which a cut to 32 bits would turn into a number.
    const ULONG64 megabits = entry->ReceiveLinkSpeed / 1000000u;
    info.LinkSpeed = megabits > static_cast<ULONG64>(INT_MAX) ? -1 : static_cast<int32_t>(megabits);
    info.Connected = entry->OperStatus == IfOperStatusUp ? 1 : 0;
    const BYTE* mac = entry->PhysicalAddress;
    std::snprintf(info.MacAddress, sizeof info.MacAddress, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    if (entry->Description != nullptr) {
        const PWCHAR text = entry->Description;
        const std::size_t limit = sizeof info.Description / sizeof info.Description[0] - 1;
        std::size_t length = 0;
        while (length < limit && text[length] != 0) ++length;
        // A cut between the two halves of a surrogate pair would leave half a
        // character; the whole pair goes instead.
        if (length == limit && IsHighSurrogate(text[limit - 1]) && IsLowSurrogate(text[limit])) --length;
        for (std::size_t i = 0; i < length; ++i) info.Description[i] = static_cast<uint16_t>(text[i]);
    }
    return true;
}

bool CGxNICConfiguration::IsDeviceDisabled(std::size_t devicePosition) {
    if (devicePosition >= m_deviceIndexes.size()) return false;
    SP_DEVINFO_DATA device = EmptyDeviceData();
    if (!SetupDiEnumDeviceInfo(m_deviceInfoSet.get(), m_deviceIndexes[devicePosition], &device)) return false;
    ULONG status = 0;
    ULONG problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS) return false;
    return (status & DN_HAS_PROBLEM) != 0 && problem == CM_PROB_DISABLED;
}

}  // namespace velkor::windows_backend
