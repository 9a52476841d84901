#include <cstring>
#include <stdexcept>
#include <string>

#include "machine.h"
#include "state.h"

namespace standin {

using detail::DeviceSet;
using detail::SetMember;
using detail::state;

namespace {

// {4D36E972-E325-11CE-BFC1-08002BE10318}, the network adapter class.
constexpr GUID kNetClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// State changes the class installer accepts without any effect the machine
// models: a restart, and starting or stopping for the current profile.
constexpr DWORD kDicsPropChange = 3;
constexpr DWORD kDicsStart = 4;
constexpr DWORD kDicsStop = 5;
// Enabling or disabling in one hardware profile only, which to this machine
// with its one profile is the same as everywhere.
constexpr DWORD kDicsFlagOneProfile = 2;
constexpr CONFIGRET kCrOutOfMemory = 0x02;

// Comparing bytes equals comparing fields here, because GUID's 4, 2, 2 and 8 bytes leave no
// padding.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Null when no device has the number. The pointer leads into machine().devices, so look the device
// up again rather than keep it across changes to that list.
Device* FindDevice(DEVINST devInst) {
    for (Device& device : machine().devices)
        if (device.devInst == devInst) return &device;
    return nullptr;
}

// Uses find, not operator[], so that an unknown handle does not create an empty set. The pointer
// is dead once SetupDiDestroyDeviceInfoList erases the entry.
DeviceSet* FindSet(HDEVINFO set) {
    auto it = state().sets.find(reinterpret_cast<uintptr_t>(set));
    return it == state().sets.end() ? nullptr : &it->second;
}

// The caller must have filled in cbSize before the call; DevInst is read only after this check has
// passed.
bool WellFormed(const SP_DEVINFO_DATA* data) { return data && data->cbSize == sizeof(SP_DEVINFO_DATA); }

// For the call records, which are written before data is checked: null or a wrong cbSize is
// recorded as device 0 instead of being dereferenced.
DEVINST DevInstOf(const SP_DEVINFO_DATA* data) { return WellFormed(data) ? data->DevInst : 0; }

// The element the caller names must be one this set handed out.
SetMember* FindMember(DeviceSet& set, const SP_DEVINFO_DATA* data) {
    if (!WellFormed(data)) return nullptr;
    // DevInst alone decides the match; ClassGuid and Reserved are not compared.
    for (SetMember& member : set.members)
        if (member.devInst == data->DevInst) return &member;
    return nullptr;
}

BOOL Fail(DWORD code) {
    detail::SetError(code);
    return FALSE;
}

}  // namespace

// Overwrites any devInst the caller filled in. With nextDevInst at 5 the device becomes 5 and the
// next one 6, so the number does not depend on the position in the list.
DEVINST AddDevice(Device device) {
    device.devInst = state().nextDevInst++;
    machine().devices.push_back(std::move(device));
    return machine().devices.back().devInst;
}

Device& GetDevice(DEVINST devInst) {
    Device* device = FindDevice(devInst);
    if (!device) throw std::out_of_range("no stand-in device with DevInst " + std::to_string(devInst));
    return *device;
}

// Both halves are needed: a problem code without DN_HAS_PROBLEM does not count, nor does a device
// with some other problem. SetupDiCallClassInstaller sets and clears the two together.
bool IsDisabled(const Device& device) {
    return (device.status & DN_HAS_PROBLEM) != 0 && device.problem == CM_PROB_DISABLED;
}

}  // namespace standin

using namespace standin;

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    return detail::Guarded("SetupDiGetClassDevsA", INVALID_HANDLE_VALUE, [&]() -> HDEVINFO {
        ClassDevsCall call;
        if (classGuid) call.classGuid = *classGuid;
        call.enumeratorNull = enumerator == nullptr;
        call.parent = parent;
        call.flags = flags;
        detail::Record(machine().calls.classDevs, call);
        if (machine().faults.classDevsFail) {
            detail::SetError(ERROR_INVALID_DATA);
            return INVALID_HANDLE_VALUE;
        }
        DeviceSet set;
        // Every device here is in the network class: asking for another class
        // finds nothing.
        const bool wanted = (flags & DIGCF_ALLCLASSES) || !classGuid || SameGuid(*classGuid, kNetClass);
        if (wanted)
            for (const Device& device : machine().devices)
                if (device.present) set.members.push_back({device.devInst, false, {}});
        const uintptr_t handle = detail::NewHandle(detail::HandleKind::DeviceSet);
        state().sets[handle] = std::move(set);
        ++machine().counters.liveDeviceSets;
        return reinterpret_cast<HDEVINFO>(handle);
    });
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    return detail::Guarded("SetupDiDestroyDeviceInfoList", FALSE, [&]() -> BOOL {
        // erase returns 0 for an unknown or already destroyed handle, so a second destroy fails
        // without lowering liveDeviceSets twice.
        if (state().sets.erase(reinterpret_cast<uintptr_t>(set)) == 0) return Fail(ERROR_INVALID_HANDLE);
        --machine().counters.liveDeviceSets;
        return TRUE;
    });
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, PSP_DEVINFO_DATA data) {
    return detail::Guarded("SetupDiEnumDeviceInfo", FALSE, [&]() -> BOOL {
        const unsigned call = ++machine().counters.enumDeviceInfoCalls;
        DeviceSet* devices = FindSet(set);
        if (!devices) return Fail(ERROR_INVALID_HANDLE);
        if (!WellFormed(data)) return Fail(ERROR_INVALID_USER_BUFFER);
        if (memberIndex >= devices->members.size()) return Fail(ERROR_NO_MORE_ITEMS);
        if (machine().faults.failEnumDeviceInfoCall == call) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        data->ClassGuid = kNetClass;
        data->DevInst = devices->members[memberIndex].devInst;
        data->Reserved = memberIndex + 1;
        return TRUE;
    });
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD dataType,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
    return detail::Guarded("SetupDiGetDeviceRegistryPropertyA", FALSE, [&]() -> BOOL {
        PropertyCall call;
        call.devInst = DevInstOf(data);
        call.property = property;
        call.typeNull = dataType == nullptr;
        call.bufferNull = buffer == nullptr;
        call.bufferSize = bufferSize;
        call.requiredSizeNull = requiredSize == nullptr;
        detail::Record(machine().calls.properties, call);

        DeviceSet* devices = FindSet(set);
        if (!devices) return Fail(ERROR_INVALID_HANDLE);
        if (!FindMember(*devices, data)) return Fail(ERROR_INVALID_PARAMETER);
        const Device* device = FindDevice(data->DevInst);
        if (!device || !device->known) return Fail(ERROR_INVALID_DATA);
        const std::optional<std::string>* text = nullptr;
        PropertyFault fault = PropertyFault::None;
        if (property == SPDRP_ENUMERATOR_NAME) {
            text = &device->enumerator;
            fault = device->enumeratorFault;
        }
        if (property == SPDRP_DRIVER) {
            text = &device->driverKey;
            fault = device->driverKeyFault;
        }
        if (!text || !text->has_value()) return Fail(ERROR_INVALID_DATA);

        const DWORD needed = fault == PropertyFault::NoData ? 0 : static_cast<DWORD>((*text)->size() + 1);
        if (requiredSize) *requiredSize = needed;
        if (needed == 0) {
            // Nothing to copy: any buffer, none included, is large enough.
            if (dataType) *dataType = REG_SZ;
            return TRUE;
        }
        // A value that keeps growing outgrows every buffer sized for it.
        if (!buffer || bufferSize < needed || fault == PropertyFault::Grows) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(buffer, (*text)->c_str(), needed);
        if (dataType) *dataType = REG_SZ;
        return TRUE;
    });
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG /*flags*/) {
    return detail::Guarded("CM_Get_DevNode_Status", kCrOutOfMemory, [&]() -> CONFIGRET {
        const unsigned call = ++machine().counters.devNodeStatusCalls;
        if (!status || !problemNumber) return CR_INVALID_POINTER;
        const Device* device = FindDevice(devInst);
        if (!device || !device->known) return CR_NO_SUCH_DEVNODE;
        if (!device->stateReadable) return CR_FAILURE;
        if (machine().faults.failDevNodeStatusCall == call) return CR_FAILURE;
        *status = device->status;
        *problemNumber = device->problem;
        return CR_SUCCESS;
    });
}

BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER params,
                                   DWORD paramsSize) {
    return detail::Guarded("SetupDiSetClassInstallParamsA", FALSE, [&]() -> BOOL {
        const unsigned call = ++machine().counters.setClassInstallParamsCalls;
        ClassInstallParamsCall record;
        record.devInst = DevInstOf(data);
        record.size = paramsSize;
        if (params && paramsSize >= sizeof(SP_PROPCHANGE_PARAMS))
            std::memcpy(&record.params, params, sizeof(record.params));
        detail::Record(machine().calls.classInstallParams, record);

        DeviceSet* devices = FindSet(set);
        if (!devices) return Fail(ERROR_INVALID_HANDLE);
        SetMember* member = nullptr;
        if (data) {
            member = FindMember(*devices, data);
            if (!member) return Fail(ERROR_INVALID_PARAMETER);
        }
        SP_PROPCHANGE_PARAMS stored{};
        if (params) {
            if (paramsSize < sizeof(SP_CLASSINSTALL_HEADER)) return Fail(ERROR_INVALID_PARAMETER);
            if (params->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) return Fail(ERROR_INVALID_USER_BUFFER);
            const bool propertyChange = params->InstallFunction == DIF_PROPERTYCHANGE;
            if (propertyChange && paramsSize < sizeof(SP_PROPCHANGE_PARAMS)) return Fail(ERROR_INVALID_PARAMETER);
            std::memcpy(&stored, params, propertyChange ? sizeof(stored) : sizeof(SP_CLASSINSTALL_HEADER));
        } else if (paramsSize != 0) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (machine().faults.failSetClassInstallParamsCall == call) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        // Parameters for the whole set are accepted, but the class installer
        // only ever acts on a device's own, so they are not kept. No
        // parameters at all clear what was installed before.
        if (member) {
            member->hasParams = params != nullptr;
            member->params = stored;
        }
        return TRUE;
    });
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
    return detail::Guarded("SetupDiCallClassInstaller", FALSE, [&]() -> BOOL {
        const unsigned call = ++machine().counters.callClassInstallerCalls;
        detail::Record(machine().calls.classInstaller, {function, DevInstOf(data)});

        DeviceSet* devices = FindSet(set);
        if (!devices) return Fail(ERROR_INVALID_HANDLE);
        // Only per-device property changes are modelled: a request without a
        // device, or for another installer function, changes nothing and
        // fails.
        if (!data || function != DIF_PROPERTYCHANGE) return Fail(ERROR_INVALID_PARAMETER);
        SetMember* member = FindMember(*devices, data);
        if (!member) return Fail(ERROR_INVALID_PARAMETER);
        if (!member->hasParams || member->params.ClassInstallHeader.InstallFunction != DIF_PROPERTYCHANGE)
            return Fail(ERROR_INVALID_PARAMETER);
        if (machine().faults.failCallClassInstallerCall == call) return Fail(ERROR_ACCESS_DENIED);
        Device* device = FindDevice(member->devInst);
        if (!device || !device->known) return Fail(ERROR_NO_SUCH_DEVINST);

        const SP_PROPCHANGE_PARAMS& change = member->params;
        switch (change.StateChange) {
            case DICS_ENABLE:
            case DICS_DISABLE:
                if (change.Scope != DICS_FLAG_GLOBAL && change.Scope != kDicsFlagOneProfile)
                    return Fail(ERROR_INVALID_PARAMETER);
                if (change.StateChange == DICS_DISABLE) {
                    device->status |= DN_HAS_PROBLEM;
                    device->problem = CM_PROB_DISABLED;
                } else {
                    device->status &= ~static_cast<ULONG>(DN_HAS_PROBLEM);
                    device->problem = 0;
                }
                return TRUE;
            case kDicsPropChange:
            case kDicsStart:
            case kDicsStop:
                return TRUE;
            default:
                return Fail(ERROR_INVALID_PARAMETER);
        }
    });
}
