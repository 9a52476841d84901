// The eight exports. Each returns a status from velkor.h; the engine's
// statuses pass through unchanged, and nothing thrown inside ever reaches the
// host: running out of memory anywhere becomes NIC_ERR_NO_MEMORY.
#include <cstring>
#include <string>

#include "alloc.h"
#include "engine/NICConfiguration.h"
#include "handles.h"
#include "module.h"
#include "velkor.h"

CGxNICConfiguration* g_pNICConfiguration = nullptr;

CGxNICConfiguration* GetNICConfiguration() {
    if (g_pNICConfiguration == nullptr) g_pNICConfiguration = velkor::platform::NewNoThrow<CGxNICConfiguration>();
    return g_pNICConfiguration;
}

namespace {

template <typename Operation>
int WithEngine(Operation&& operation) noexcept {
    try {
        CGxNICConfiguration* engine = GetNICConfiguration();
        if (engine == nullptr) return NIC_ERR_NO_MEMORY;
        return operation(*engine);
    } catch (...) {
        return NIC_ERR_NO_MEMORY;
    }
}

// What distinguishes the three setters.
struct Property {
    int32_t NICInfo::*current;
    int32_t NICInfo::*minimum;  // null: no range to check
    int32_t NICInfo::*maximum;
    std::string NICParamKeywords::*keyword;
    int writeFailure;
};

constexpr Property kJumbo = {&NICInfo::JumboPacket, nullptr, nullptr, &NICParamKeywords::JumboKeyword,
                             NIC_ERR_SET_JUMBO};
constexpr Property kReceiveBuffers = {&NICInfo::ReceiveBuffers, &NICInfo::ReceiveBuffersMin,
                                      &NICInfo::ReceiveBuffersMax, &NICParamKeywords::ReceiveBuffersKeyword,
                                      NIC_ERR_SET_RXBUF};
constexpr Property kTransmitBuffers = {&NICInfo::TransmitBuffers, &NICInfo::TransmitBuffersMin,
                                       &NICInfo::TransmitBuffersMax, &NICParamKeywords::TransmitBuffersKeyword,
                                       NIC_ERR_SET_TXBUF};

// Checks the request against the snapshot of the last EnumNIC and writes.
// chooseNumber turns the checked record into the number to store.
template <typename ChooseNumber>
int SetProperty(const Property& property, unsigned int index, ChooseNumber&& chooseNumber) noexcept {
    return WithEngine([&](CGxNICConfiguration& engine) -> int {
        NICInfo info;
        InitNICInfo(info);
        NICParamKeywords keywords;
        int status = engine.GetInfo(index, &info);
        if (status != NIC_SUCCESS) return status;
        status = engine.GetParamKeywords(index, keywords);
        if (status != NIC_SUCCESS) return status;

        // A current value read under a keyword whose parameter description
        // was incomplete leaves no keyword to write under; writing anyway
        // would hit the key's unnamed value.
        const std::string& keyword = keywords.*property.keyword;
        if (info.*property.current == -1 || keyword.empty()) return NIC_ERR_UNSUPPORTED;

        int number = 0;
        status = chooseNumber(info, number);
        if (status != NIC_SUCCESS) return status;

        const std::string driverKey(info.DriverKey, strnlen(info.DriverKey, sizeof info.DriverKey));
        return engine.SetParamValue(driverKey, keyword, number) ? NIC_SUCCESS : property.writeFailure;
    });
}

int SetBufferCount(const Property& property, unsigned int index, int value) noexcept {
    return SetProperty(property, index, [&](const NICInfo& info, int& number) -> int {
        // Both bounds inclusive; the step is the driver's advice, not a rule.
        if (value < info.*property.minimum || value > info.*property.maximum) return NIC_ERR_PARAM;
        number = value;
        return NIC_SUCCESS;
    });
}

// A device instance ID never holds white space or a double quote; one that
// does would add switches to the property sheet's command line.
bool IsPlainDeviceId(const std::string& id) { return id.find_first_of(" \t\r\n\v\f\"") == std::string::npos; }

using RunDllEntry = void(WINAPI*)(HWND window, HINSTANCE instance, LPSTR commandLine, int showCommand);

}  // namespace

extern "C" {

VELKOR_API int EnumNIC(int* count) {
    if (count == nullptr) return NIC_ERR_PARAM;
    return WithEngine([&](CGxNICConfiguration& engine) -> int { return engine.EnumerateNICs(count); });
}

VELKOR_API int GetNICInfo(unsigned int index, NICInfo* info) {
    if (info == nullptr) return NIC_ERR_PARAM;
    return WithEngine([&](CGxNICConfiguration& engine) -> int { return engine.GetInfo(index, info); });
}

VELKOR_API int EnableJumboPacket(unsigned int index, unsigned char enable) {
    return SetProperty(kJumbo, index, [&](const NICInfo& info, int& number) -> int {
        number = enable != 0 ? info.JumboEnableValue : info.JumboDisableValue;
        return NIC_SUCCESS;
    });
}

VELKOR_API int SetReceiveBuf(unsigned int index, int value) { return SetBufferCount(kReceiveBuffers, index, value); }

VELKOR_API int SetTransmitBuf(unsigned int index, int value) {
    return SetBufferCount(kTransmitBuffers, index, value);
}

VELKOR_API int ShowNICPropDialog(void* parent, unsigned int index) {
    HWND window = static_cast<HWND>(parent);
    if (window == nullptr) window = GetDesktopWindow();
    return WithEngine([&](CGxNICConfiguration& engine) -> int {
        NICInfo info;
        InitNICInfo(info);
        const int status = engine.GetInfo(index, &info);
        if (status != NIC_SUCCESS) return status;

        const std::string deviceId(info.DeviceInstanceID, strnlen(info.DeviceInstanceID, sizeof info.DeviceInstanceID));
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
    });
}

VELKOR_API int ShowIPv4PropDialog(void) { return NIC_SUCCESS; }

VELKOR_API int ResetNIC(unsigned int index) {
    return WithEngine([&](CGxNICConfiguration& engine) -> int { return engine.RestartDevice(index); });
}

}  // extern "C"
