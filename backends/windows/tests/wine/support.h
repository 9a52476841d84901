// Helpers shared by the Windows tests: the module under test, loaded from
// beside the test program, and registry keys that a test owns and removes.
#pragma once

#include <string>
#include <vector>

// winsock2.h must come before windows.h, as in the library's platform.h.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "velkor.h"

namespace velkor_test {

// Where the network class's driver keys are, below HKEY_LOCAL_MACHINE.
constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

// An export of a module looked up by name into a function pointer of its
// type; a module without it fails the test.
template <typename Function>
void Resolve(HMODULE module, const char* name, Function& function, const char* moduleName = "Velkor.dll") {
    FARPROC address = GetProcAddress(module, name);
    ASSERT_NE(address, nullptr) << moduleName << " does not export " << name;
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// Velkor.dll as a host sees it: loaded at run time, every export looked up by
// name. The build copies the module next to each test program.
class VelkorModule {
public:
    VelkorModule();
    ~VelkorModule();
    VelkorModule(const VelkorModule&) = delete;
    VelkorModule& operator=(const VelkorModule&) = delete;

    HMODULE handle() const { return module_; }
    const std::wstring& path() const { return path_; }

    int (*EnumNIC)(int*) = nullptr;
    int (*GetNICInfo)(unsigned int, NICInfo*) = nullptr;
    int (*EnableJumboPacket)(unsigned int, unsigned char) = nullptr;
    int (*SetReceiveBuf)(unsigned int, int) = nullptr;
    int (*SetTransmitBuf)(unsigned int, int) = nullptr;
    int (*ShowNICPropDialog)(void*, unsigned int) = nullptr;
    int (*ShowIPv4PropDialog)() = nullptr;
    int (*ResetNIC)(unsigned int) = nullptr;

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
};

// Opens (creating) a key below HKEY_LOCAL_MACHINE in the 64-bit view, unless
// the 32-bit view is asked for; the whole tree is deleted on destruction.
class OwnedKey {
public:
    explicit OwnedKey(std::string path, REGSAM view = KEY_WOW64_64KEY);
    ~OwnedKey();
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;

    const std::string& path() const { return path_; }
    bool created() const { return created_; }

private:
    std::string path_;
    REGSAM view_;
    bool created_ = false;
};

// Writers and readers for one value below HKEY_LOCAL_MACHINE (64-bit view),
// creating the key when writing. They report failure through gtest.
void WriteValue(const std::string& keyPath, const std::string& name, DWORD type, const void* data, DWORD bytes,
                REGSAM view = KEY_WOW64_64KEY);
void WriteString(const std::string& keyPath, const std::string& name, const std::string& text);
void WriteDword(const std::string& keyPath, const std::string& name, DWORD value);

struct RawValue {
    LSTATUS result = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
RawValue ReadValue(const std::string& keyPath, const std::string& name);

bool KeyExists(const std::string& keyPath, REGSAM view = KEY_WOW64_64KEY);
bool DeleteTree(const std::string& keyPath, REGSAM view = KEY_WOW64_64KEY);

std::wstring Widen(const std::string& text);

// Bytes in use in every heap of the process: the library's allocations, the
// C runtime's and the test-only DLLs', to the byte.
SIZE_T HeapBytesInUse();

// Whether the device-setup DLLs this process loaded are the test-only ones.
// setupapi.dll is always imported; cfgmgr32.dll only when the module takes
// CM_Get_DevNode_Status from there. program names the executable whose
// DllOverrides the CTest fixture sets, for the message.
::testing::AssertionResult TestOnlyDeviceSetupLoaded(const char* program);

// After a test's own keys are gone: removes the parents made only for them.
// The net class key goes unless it existed before the test; the fake device
// list's root goes when empty (another test process may still use it), since
// RegDeleteKeyEx refuses a key with subkeys. Reports through gtest if the net
// class key is not as it was.
void RemoveFakeDeviceParents(bool netClassExisted);

}  // namespace velkor_test
