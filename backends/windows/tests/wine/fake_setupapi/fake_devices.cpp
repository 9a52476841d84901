// A stand-in for the device-installation functions Velkor.dll imports, for
// Wine, whose own setupapi lists no network adapters and reports no
// enumerator name. The devices are whatever the test process wrote under its
// key (see fake_devices.h); everything else the library touches stays real.
// Built twice, as setupapi.dll and cfgmgr32.dll; each .def exports its share.
#include <cstring>
#include <new>
#include <string>

#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include "fake_devices.h"

using velkor_fake::kFirstDevInst;

namespace {

// GUID_DEVCLASS_NET, spelled out so that no GUID library is needed.
constexpr GUID kNetClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr DWORD kSetMagic = 0x56464B53;  // "SKFV"
constexpr DWORD kMaxDevices = 64;

struct DeviceSet {
    DWORD magic = kSetMagic;
    // Parameters of the last SetupDiSetClassInstallParamsA, by device index.
    SP_PROPCHANGE_PARAMS params[kMaxDevices] = {};
    bool hasParams[kMaxDevices] = {};
};

DeviceSet* FromHandle(HDEVINFO handle) {
    auto* set = static_cast<DeviceSet*>(handle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || set->magic != kSetMagic) return nullptr;
    return set;
}

class Key {
public:
    explicit Key(const std::string& path, REGSAM access = KEY_READ) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access | KEY_WOW64_64KEY, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }

    bool Dword(const char* name, DWORD& value) const {
        DWORD type = 0, size = sizeof value;
        DWORD data = 0;
        if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return false;
        value = data;
        return true;
    }
    bool String(const char* name, std::string& value) const {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
            return false;
        std::string data(size, '\0');
        if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            return false;
        data.resize(strnlen(data.c_str(), size));
        value = data;
        return true;
    }
    void SetDword(const char* name, DWORD value) {
        RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    void SetString(const char* name, const std::string& value) {
        RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }

private:
    HKEY key_ = nullptr;
};

std::string RootPath() { return velkor_fake::ProcessRootPath(GetCurrentProcessId()); }
std::string DevicePath(DWORD index) { return velkor_fake::DevicePath(GetCurrentProcessId(), index); }

bool IsListedDevice(DWORD index) { return index < kMaxDevices && static_cast<bool>(Key(DevicePath(index))); }

// The device a caller's SP_DEVINFO_DATA names, checked the way setupapi does.
bool DeviceIndex(const SP_DEVINFO_DATA* data, DWORD& index) {
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    index = data->DevInst - kFirstDevInst;
    if (data->DevInst < kFirstDevInst || !IsListedDevice(index)) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return false;
    }
    return true;
}

std::string Describe(DWORD value, DWORD first, const char* firstName, DWORD second, const char* secondName) {
    if (value == first) return firstName;
    if (value == second) return secondName;
    return std::to_string(value);
}

}  // namespace

extern "C" {

// Lets a test tell this DLL from Wine's own: Wine, when it takes its builtin
// setupapi, names it after the file it found in the program's folder.
DWORD WINAPI Fake_VelkorFakeDevices() { return kSetMagic; }

HDEVINFO WINAPI Fake_SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags) {
    // Without the process's key the set is empty, as on a machine without
    // network adapters.
    Key root(RootPath(), KEY_READ | KEY_SET_VALUE);
    if (root) root.SetDword("ClassDevsFlags", flags);
    DWORD fail = 0;
    if (root && root.Dword("FailClassDevs", fail) && fail != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    // Only what the library asks for is modelled: every present net device.
    if (classGuid == nullptr || std::memcmp(classGuid, &kNetClass, sizeof kNetClass) != 0 || enumerator != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DeviceSet* set = new (std::nothrow) DeviceSet;
    if (set == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return set;
}

BOOL WINAPI Fake_SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    DeviceSet* set = FromHandle(handle);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    set->magic = 0;
    delete set;
    return TRUE;
}

BOOL WINAPI Fake_SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data) {
    if (FromHandle(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!IsListedDevice(index)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = kNetClass;
    data->DevInst = kFirstDevInst + index;
    data->Reserved = 0;
    return TRUE;
}

BOOL WINAPI Fake_SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property,
                                                   PDWORD type, PBYTE buffer, DWORD bufferSize, PDWORD required) {
    DWORD index = 0;
    if (FromHandle(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!DeviceIndex(data, index)) return FALSE;
    const char* name = property == SPDRP_ENUMERATOR_NAME ? "Enumerator" : property == SPDRP_DRIVER ? "Driver" : nullptr;
    std::string value;
    if (name == nullptr || !Key(DevicePath(index)).String(name, value)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const DWORD bytes = static_cast<DWORD>(value.size() + 1);
    if (required != nullptr) *required = bytes;
    if (buffer == nullptr || bufferSize < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.c_str(), bytes);
    if (type != nullptr) *type = REG_SZ;
    return TRUE;
}

BOOL WINAPI Fake_SetupDiSetClassInstallParamsA(HDEVINFO handle, PSP_DEVINFO_DATA data,
                                               PSP_CLASSINSTALL_HEADER params, DWORD paramsSize) {
    DeviceSet* set = FromHandle(handle);
    DWORD index = 0;
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!DeviceIndex(data, index)) return FALSE;
    if (params == nullptr || paramsSize != sizeof(SP_PROPCHANGE_PARAMS) ||
        params->cbSize != sizeof(SP_CLASSINSTALL_HEADER) || params->InstallFunction != DIF_PROPERTYCHANGE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(&set->params[index], params, sizeof(SP_PROPCHANGE_PARAMS));
    set->hasParams[index] = true;
    return TRUE;
}

BOOL WINAPI Fake_SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO handle, PSP_DEVINFO_DATA data) {
    DeviceSet* set = FromHandle(handle);
    DWORD index = 0;
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!DeviceIndex(data, index)) return FALSE;
    if (function != DIF_PROPERTYCHANGE || !set->hasParams[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SP_PROPCHANGE_PARAMS& params = set->params[index];
    Key device(DevicePath(index), KEY_READ | KEY_SET_VALUE);
    std::string record;
    device.String("StateChanges", record);
    record += Describe(params.StateChange, DICS_DISABLE, "disable", DICS_ENABLE, "enable") + " " +
              Describe(params.Scope, DICS_FLAG_GLOBAL, "global", DICS_FLAG_CONFIGSPECIFIC, "config") + " " +
              std::to_string(params.HwProfile) + ";";
    device.SetString("StateChanges", record);

    DWORD refused = 0;
    if (device.Dword("FailStateChange", refused) && refused == params.StateChange) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // What the device manager shows afterwards: a disabled device carries
    // problem 22 until it is enabled again.
    DWORD status = DN_DRIVER_LOADED | DN_STARTED;
    device.Dword("Status", status);
    if (params.StateChange == DICS_DISABLE) {
        device.SetDword("Status", (status | DN_HAS_PROBLEM) & ~DWORD(DN_STARTED));
        device.SetDword("Problem", CM_PROB_DISABLED);
    } else if (params.StateChange == DICS_ENABLE) {
        device.SetDword("Status", (status & ~DWORD(DN_HAS_PROBLEM)) | DN_STARTED);
        device.SetDword("Problem", 0);
    }
    return TRUE;
}

CONFIGRET WINAPI Fake_CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags) {
    if (status == nullptr || problem == nullptr) return CR_INVALID_POINTER;
    if (flags != 0) return CR_INVALID_FLAG;
    const DWORD index = devInst - kFirstDevInst;
    if (devInst < kFirstDevInst || !IsListedDevice(index)) return CR_NO_SUCH_DEVNODE;
    Key device(DevicePath(index));
    DWORD result = CR_SUCCESS;
    if (device.Dword("CMResult", result) && result != CR_SUCCESS) return result;
    DWORD value = DN_DRIVER_LOADED | DN_STARTED;
    device.Dword("Status", value);
    *status = value;
    value = 0;
    device.Dword("Problem", value);
    *problem = value;
    return CR_SUCCESS;
}

}  // extern "C"
