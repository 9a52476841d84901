#include "engine_backend.h"

#include <cstring>
#include <string>

#include "NICConfiguration.h"
#include "alloc.h"
#include "common/nic_rules.h"
#include "engine_instance.h"
#include "handles.h"
#include "module_handle.h"

namespace velkor::windows_backend {

CGxNICConfiguration* g_pNICConfiguration = nullptr;

CGxNICConfiguration* GetNICConfiguration() {
    if (g_pNICConfiguration == nullptr) g_pNICConfiguration = platform::NewNoThrow<CGxNICConfiguration>();
    return g_pNICConfiguration;
}

namespace {

// Open() has made the engine before any other operation is called.
CGxNICConfiguration& Engine() { return *g_pNICConfiguration; }

// Where the engine keeps each property's keyword: the Windows column of the
// property table, in its order.
constexpr std::string NICParamKeywords::*kKeywords[] = {
    &NICParamKeywords::JumboKeyword,
    &NICParamKeywords::ReceiveBuffersKeyword,
    &NICParamKeywords::TransmitBuffersKeyword,
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == kPropertyCount, "a keyword for every property");

std::string NICParamKeywords::*KeywordOf(Property property) { return kKeywords[static_cast<std::size_t>(property)]; }

// A device instance ID never holds white space or a double quote; one that
// does would add switches to the property sheet's command line.
bool IsPlainDeviceId(const std::string& id) { return id.find_first_of(" \t\r\n\v\f\"") == std::string::npos; }

using RunDllEntry = void(WINAPI*)(HWND window, HINSTANCE instance, LPSTR commandLine, int showCommand);

}  // namespace

EngineBackend& TheEngineBackend() {
    static EngineBackend backend;
    return backend;
}

int EngineBackend::Open() { return GetNICConfiguration() != nullptr ? NIC_SUCCESS : NIC_ERR_NO_MEMORY; }

int EngineBackend::Scan(std::vector<NICInfo>& records) {
    records.clear();
    int count = 0;
    const int status = Engine().EnumerateNICs(&count);
    if (status != NIC_SUCCESS) return status;
    records.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) Engine().GetInfo(static_cast<unsigned int>(i), &records[static_cast<std::size_t>(i)]);
    return NIC_SUCCESS;
}

// A current value read under a keyword whose parameter description was
// incomplete leaves no keyword to write under; writing anyway would hit the
// key's unnamed value.
bool EngineBackend::Writable(unsigned int index, Property property) {
    NICParamKeywords keywords;
    if (Engine().GetParamKeywords(index, keywords) != NIC_SUCCESS) return false;
    return !(keywords.*KeywordOf(property)).empty();
}

int EngineBackend::Write(unsigned int index, const NICInfo& record, Property property, int32_t number) {
    NICParamKeywords keywords;
    const int status = Engine().GetParamKeywords(index, keywords);
    if (status != NIC_SUCCESS) return status;
    const std::string driverKey(record.DriverKey, strnlen(record.DriverKey, sizeof record.DriverKey));
    return Engine().SetParamValue(driverKey, keywords.*KeywordOf(property), number) ? NIC_SUCCESS
                                                                                    : rules::WriteStatus(property);
}

int EngineBackend::Restart(unsigned int index) { return Engine().RestartDevice(index); }

int EngineBackend::ShowPropertySheet(void* parent, unsigned int index, const NICInfo& record) {
    (void)index;
    HWND window = static_cast<HWND>(parent);
    if (window == nullptr) window = GetDesktopWindow();

    const std::string deviceId(record.DeviceInstanceID, strnlen(record.DeviceInstanceID, sizeof record.DeviceInstanceID));
    if (!IsPlainDeviceId(deviceId)) return NIC_ERR_PROP_DIALOG;
    std::string commandLine = "/DeviceID " + deviceId;

    // By full path: a devmgr.dll planted beside the host must not load.
    char systemDirectory[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(systemDirectory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return NIC_ERR_PROP_DIALOG;
    const std::string path = std::string(systemDirectory, length) + "\\devmgr.dll";

    velkor::platform::UniqueModule devmgr(LoadLibraryA(path.c_str()));
    if (!devmgr) return NIC_ERR_PROP_DIALOG;
    FARPROC address = GetProcAddress(devmgr.get(), "DeviceProperties_RunDLLA");
    if (address == nullptr) return NIC_ERR_PROP_DIALOG;
    // FARPROC declares no parameters; the detour through a plain function
    // pointer type keeps the conversion well-defined.
    auto entry = reinterpret_cast<RunDllEntry>(reinterpret_cast<void (*)()>(address));
    entry(window, g_hModule, commandLine.data(), SW_SHOW);
    return NIC_SUCCESS;
}

}  // namespace velkor::windows_backend
