// A stand-in for the device manager's property-sheet entry, for Wine, which
// has no devmgr.dll. Instead of opening a sheet it records how it was called
// (see fake_devmgr.h) and returns at once, as the real entry does once its
// window closes.
//
// Velkor.dll loads and frees this DLL on every call, so it uses nothing of
// the C++ library: linked in statically, that library's start-up takes 73 KB
// of the shared C runtime heap that unloading does not give back, and the
// soak would count every sheet as a leak.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "fake_devmgr.h"
#include "../fake_setupapi/fake_devices.h"

namespace {

void SetQword(HKEY key, const char* name, std::uint64_t value) {
    RegSetValueExA(key, name, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void SetDword(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void SetString(HKEY key, const char* name, const char* value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
}

// The path this DLL was loaded from: the test checks that the library took
// the copy in the system folder and not the one beside the program.
void OwnPath(char (&path)[MAX_PATH]) {
    HMODULE self = nullptr;
    path[0] = 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&SetQword), &self))
        return;
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    path[length < MAX_PATH ? length : 0] = 0;
}

}  // namespace

extern "C" {

DWORD WINAPI Fake_VelkorFakeDevmgr() { return 0x564B444D; }  // "VKDM"

void WINAPI Fake_DeviceProperties_RunDLLA(HWND window, HINSTANCE instance, LPSTR commandLine, int showCommand) {
    char rootPath[128];
    std::snprintf(rootPath, sizeof rootPath, "%s\\%lu", velkor_fake::kFakeDevicesRoot, GetCurrentProcessId());
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, rootPath, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &root) != ERROR_SUCCESS)
        return;
    DWORD calls = 0, type = 0, size = sizeof calls;
    if (RegQueryValueExA(root, velkor_fake::kSheetCalls, nullptr, &type, reinterpret_cast<BYTE*>(&calls), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        calls = 0;
    SetDword(root, velkor_fake::kSheetCalls, calls + 1);
    SetQword(root, velkor_fake::kSheetWindow, reinterpret_cast<std::uintptr_t>(window));
    SetQword(root, velkor_fake::kSheetInstance, reinterpret_cast<std::uintptr_t>(instance));
    SetString(root, velkor_fake::kSheetCommandLine, commandLine != nullptr ? commandLine : "<null>");
    SetDword(root, velkor_fake::kSheetShowCommand, static_cast<DWORD>(showCommand));
    char path[MAX_PATH];
    OwnPath(path);
    SetString(root, velkor_fake::kSheetModule, path);
    RegCloseKey(root);
}

}  // extern "C"
