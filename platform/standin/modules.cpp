#include <algorithm>
#include <cstring>

#include "machine.h"
#include "state.h"

namespace standin {

namespace {

constexpr uintptr_t kLibraryModuleNumber = 1;
constexpr uintptr_t kDesktopWindowNumber = 2;

// devmgr.dll's entry as the stand-in provides it: it shows nothing, it only
// remembers how it was asked.
void DeviceProperties_RunDLLA(HWND window, HINSTANCE instance, LPSTR commandLine, int showCommand) {
    detail::Guarded("DeviceProperties_RunDLLA", 0, [&] {
        PropertySheetCall call;
        call.window = window;
        call.instance = instance;
        call.commandLine = commandLine ? commandLine : "";
        call.showCommand = showCommand;
        call.moduleLoaded = !detail::state().modules.empty();
        detail::Record(machine().calls.propertySheets, std::move(call));
        return 0;
    });
}

}  // namespace

HMODULE LibraryModule() { return reinterpret_cast<HMODULE>(detail::FixedHandle(kLibraryModuleNumber)); }

std::string SystemDirectory() { return "C:\\Windows\\system32"; }

HWND DesktopWindow() { return reinterpret_cast<HWND>(detail::FixedHandle(kDesktopWindowNumber)); }

}  // namespace standin

using namespace standin;

HMODULE LoadLibraryA(LPCSTR fileName) {
    return detail::Guarded("LoadLibraryA", HMODULE{}, [&]() -> HMODULE {
        detail::Record(machine().calls.loadLibrary, std::string(fileName ? fileName : ""));
        if (!fileName) {
            detail::SetError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Only the copy in the system directory is trusted; a bare name would
        // be searched for along a path an attacker may control.
        const std::string devmgr = SystemDirectory() + "\\devmgr.dll";
        if (!detail::EqualsNoCase(fileName, devmgr) || machine().devmgr == DevmgrMode::Absent) {
            detail::SetError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        const uintptr_t handle = detail::NewHandle(detail::HandleKind::Module);
        detail::state().modules[handle] = {machine().devmgr};
        ++machine().counters.loadedModules;
        ++machine().counters.moduleLoads;
        return reinterpret_cast<HMODULE>(handle);
    });
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    return detail::Guarded("GetProcAddress", FARPROC{}, [&]() -> FARPROC {
        const auto& modules = detail::state().modules;
        auto it = modules.find(reinterpret_cast<uintptr_t>(module));
        if (it == modules.end()) {
            detail::SetError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // Values below 64K name an export by ordinal, not by a string.
        const bool byName = reinterpret_cast<uintptr_t>(procName) >= 0x10000;
        if (it->second.mode == DevmgrMode::Present && byName &&
            std::strcmp(procName, "DeviceProperties_RunDLLA") == 0) {
            // Through void(*)(), the one function type every other converts
            // to without a cast-function-type warning.
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DeviceProperties_RunDLLA));
        }
        detail::SetError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    });
}

BOOL FreeLibrary(HMODULE module) {
    return detail::Guarded("FreeLibrary", FALSE, [&]() -> BOOL {
        if (detail::state().modules.erase(reinterpret_cast<uintptr_t>(module)) == 0) {
            detail::SetError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        --machine().counters.loadedModules;
        ++machine().counters.moduleFrees;
        return TRUE;
    });
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return detail::Guarded("GetSystemDirectoryA", UINT{0}, [&]() -> UINT {
        switch (machine().faults.systemDirectory) {
            case SystemDirectoryFault::None: break;
            case SystemDirectoryFault::Fail: detail::SetError(ERROR_INVALID_PARAMETER); return 0;
            case SystemDirectoryFault::TooLong:
                // The size it would take, as for any buffer too small.
                return MAX_PATH + 1;
        }
        const std::string directory = SystemDirectory();
        const UINT length = static_cast<UINT>(directory.size());
        // Too small: the size it would take, terminator included, and nothing
        // written.
        if (!buffer || size < length + 1) return length + 1;
        std::memcpy(buffer, directory.c_str(), length + 1);
        return length;
    });
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    return detail::Guarded("LoadStringA", 0, [&]() -> int {
        detail::Record(machine().calls.loadStrings, {instance, id, bufferMax});
        if (instance != LibraryModule() || !buffer || bufferMax <= 0) return 0;
        const auto& strings = machine().strings;
        auto it = strings.find(id);
        // A string table has no way to hold an empty entry, so one reads as
        // absent.
        if (it == strings.end() || it->second.empty()) return 0;
        const std::size_t copied = std::min(it->second.size(), static_cast<std::size_t>(bufferMax) - 1);
        std::memcpy(buffer, it->second.data(), copied);
        buffer[copied] = '\0';
        return static_cast<int>(copied);
    });
}

HWND GetDesktopWindow() {
    return detail::Guarded("GetDesktopWindow", DesktopWindow(), [] { return DesktopWindow(); });
}
