// What the stand-in machine keeps behind the Win32 calls and that the scripting
// interface in machine.h does not show: the registry tree, the tables of open
// handles and the per-function call numbers the faults count against. Private
// to the stand-in's own sources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine.h"

namespace standin::detail {

struct KeyNode {
    std::string name;
    // Shared so that an open handle can hold a weak reference: deleting a key
    // while a handle to it is open then leaves the handle dangling safely.
    std::vector<std::shared_ptr<KeyNode>> subkeys;
    std::vector<std::pair<std::string, RegValue>> values;  // "" is the default value
};

struct OpenKey {
    std::weak_ptr<KeyNode> key;
    REGSAM granted = 0;
};

struct SetMember {
    DEVINST devInst = 0;
    bool hasParams = false;
    SP_PROPCHANGE_PARAMS params{};
};

struct DeviceSet {
    std::vector<SetMember> members;
};

struct LoadedModule {
    DevmgrMode mode = DevmgrMode::Present;  // the devmgr.dll that was found at load time
};

struct State {
    std::shared_ptr<KeyNode> registryRoot = std::make_shared<KeyNode>();
    std::map<uintptr_t, OpenKey> keys;
    std::map<uintptr_t, DeviceSet> sets;
    std::map<uintptr_t, LoadedModule> modules;
    DEVINST nextDevInst = 1;
    // Calls made since Reset(), for the faults that pick the Nth call.
    unsigned enumDeviceInfoCalls = 0;
    unsigned setClassInstallParamsCalls = 0;
    unsigned callClassInstallerCalls = 0;
    unsigned devNodeStatusCalls = 0;
};

State& state();

enum class HandleKind : uintptr_t { Key = 1, DeviceSet, Module, Fixed };

// A fresh handle value. Values are never handed out twice, not even across
// Reset(), so a handle kept from before a reset cannot come back to life, and
// they are non-canonical addresses, so dereferencing one faults instead of
// reading real memory.
uintptr_t NewHandle(HandleKind kind);
// The fixed handles (library module, desktop window) use their own numbers.
uintptr_t FixedHandle(uintptr_t number);

void Log(const char* function) noexcept;
// Sets the thread's last error the way a failing stand-in function does,
// without it showing up as a SetLastError call of the library's.
void SetError(DWORD code) noexcept;

// Marks the thread as running a stand-in function for as long as it lives.
class MachineScope {
public:
    MachineScope() noexcept;
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;
};

// Runs the body of the stand-in function named. The real functions never
// throw: when the machine's own bookkeeping runs out of memory, the call fails
// the way a system call does when the system is short of memory. Each body
// records its call before it changes anything, so a failure part-way leaves
// no half-made change behind.
template <typename Result, typename Body>
Result Guarded(const char* function, Result onFailure, Body&& body) noexcept {
    MachineScope inside;
    try {
        Log(function);
        return body();
    } catch (...) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return onFailure;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace standin::detail
