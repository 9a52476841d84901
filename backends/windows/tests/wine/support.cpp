/*
 * Support code for tests that load Velkor.dll from beside the program, set up registry keys below
 * HKEY_LOCAL_MACHINE and measure the process heaps. VelkorModule and OwnedKey tie a loaded module
 * and a registry tree to a scope: the destructor frees the one and deletes the other. The registry
 * functions work by path and close each handle before they return, so they add nothing to a handle
 * count taken between calls. At the end of a test the OwnedKey objects must go first, then
 * RemoveFakeDeviceParents can remove the emptied parents.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_setupapi/fake_devices.h"

namespace velkor_test {

// GetModuleFileNameW returns the buffer size when the path does not fit, so only a smaller length
// means a whole path; otherwise the buffer doubles, from 260 to 520 characters and so on. The cut
// keeps the last separator. Without one, npos + 1 wraps to 0 and the result is empty.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

VelkorModule::VelkorModule() : path_(ProgramFolder() + L"Velkor.dll") {
    // By full path, so that no other Velkor.dll on the search path stands in.
    module_ = LoadLibraryW(path_.c_str());
    if (module_ == nullptr) {
        ADD_FAILURE() << "LoadLibraryW(Velkor.dll beside the test program) failed, error " << GetLastError();
        return;
    }
    // The assertion in Resolve returns from Resolve alone: a missing export fails the test and
    // leaves its pointer null, while the lookups after it still run.
    Resolve(module_, "EnumNIC", EnumNIC);
    Resolve(module_, "GetNICInfo", GetNICInfo);
    Resolve(module_, "EnableJumboPacket", EnableJumboPacket);
    Resolve(module_, "SetReceiveBuf", SetReceiveBuf);
    Resolve(module_, "SetTransmitBuf", SetTransmitBuf);
    Resolve(module_, "ShowNICPropDialog", ShowNICPropDialog);
    Resolve(module_, "ShowIPv4PropDialog", ShowIPv4PropDialog);
    Resolve(module_, "ResetNIC", ResetNIC);
}

VelkorModule::~VelkorModule() {
    if (module_ != nullptr) FreeLibrary(module_);
}

// A key that is already there is opened, so created() means present, not new. The destructor
// deletes the whole tree either way; pass only a path the test may lose.
OwnedKey::OwnedKey(std::string path, REGSAM view) : path_(std::move(path)), view_(view) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LSTATUS result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_READ | view_,
                                           nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create HKLM\\" << path_ << ": error " << result;
        return;
    }
    // Path and view are enough to delete the tree later, so no handle stays open for the object's
    // lifetime.
    RegCloseKey(key);
    created_ = true;
}

OwnedKey::~OwnedKey() {
    if (!DeleteTree(path_, view_)) ADD_FAILURE() << "HKLM\\" << path_ << " was left behind";
}

void WriteValue(const std::string& keyPath, const std::string& name, DWORD type, const void* data, DWORD bytes,
                REGSAM view) {
    HKEY key = nullptr;
    LSTATUS result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                     nullptr, &key, nullptr);
    ASSERT_EQ(result, ERROR_SUCCESS) << "cannot create HKLM\\" << keyPath;
    result = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    // Closed before the assertion, which returns on failure and would leave the handle open.
    RegCloseKey(key);
    ASSERT_EQ(result, ERROR_SUCCESS) << "cannot write " << name << " under HKLM\\" << keyPath;
}

void WriteString(const std::string& keyPath, const std::string& name, const std::string& text) {
    // REG_SZ data includes its terminating zero: "512" is written as 4 bytes.
    WriteValue(keyPath, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void WriteDword(const std::string& keyPath, const std::string& name, DWORD value) {
    WriteValue(keyPath, name, REG_DWORD, &value, sizeof value);
}

// Queries twice, first with a null buffer for the size, then for the data. The result field keeps
// the code of the call that failed, so a missing key and a missing value both show there.
RawValue ReadValue(const std::string& keyPath, const std::string& name) {
    RawValue value;
    HKEY key = nullptr;
    value.result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    if (value.result != ERROR_SUCCESS) return value;
    DWORD size = 0;
    value.result = RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (value.result == ERROR_SUCCESS) {
        value.data.resize(size);
        value.result = RegQueryValueExA(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        value.data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

bool KeyExists(const std::string& keyPath, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Splits the path at its last backslash: A\B\C gives parent A\B and leaf C. Without a backslash
// the parent is empty, which opens HKEY_LOCAL_MACHINE itself. A leaf that is already gone counts
// as deleted.
bool DeleteTree(const std::string& keyPath, REGSAM view) {
    const std::size_t slash = keyPath.find_last_of('\\');
    const std::string parentPath = slash == std::string::npos ? std::string() : keyPath.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? keyPath : keyPath.substr(slash + 1);
    HKEY parent = nullptr;
    // RegDeleteTree has no view flag: it follows the view of the key it is given.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parentPath.c_str(), 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
        return true;
    const LSTATUS result = RegDeleteTreeA(parent, leaf.c_str());
    RegCloseKey(parent);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

std::wstring Widen(const std::string& text) {
    // MultiByteToWideChar rejects a length of 0, so empty text must return here.
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

::testing::AssertionResult TestOnlyDeviceSetupLoaded(const char* program) {
    for (const char* fake : {"setupapi.dll", "cfgmgr32.dll"}) {
        // Looks up without loading, so the module under test, or the DLLs themselves, must be
        // loaded before this is called.
        HMODULE module = GetModuleHandleA(fake);
        if (module == nullptr && std::strcmp(fake, "cfgmgr32.dll") == 0) continue;
        if (module == nullptr || GetProcAddress(module, velkor_fake::kMarkerExport) == nullptr)
            return ::testing::AssertionFailure()
                   << "Wine's own " << fake << " is loaded, not the test-only one; run through ctest, whose fixture"
                   << " sets HKCU\\Software\\Wine\\AppDefaults\\" << program << "\\DllOverrides";
    }
    return ::testing::AssertionSuccess();
}

void RemoveFakeDeviceParents(bool netClassExisted) {
    const std::string netClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
    if (!netClassExisted) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, netClass.c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, velkor_fake::kFakeDevicesRoot, KEY_WOW64_64KEY, 0);
    // Also catches a class key that could not be deleted because a test left a subkey in it.
    EXPECT_EQ(KeyExists(netClass), netClassExisted) << "HKLM\\" << netClass;
}

SIZE_T HeapBytesInUse() {
    // The 16 spare slots leave room for heaps created between the two calls. This vector's own
    // block is counted too, but cancels out between two readings with the same number of heaps.
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    SIZE_T total = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        // A zeroed entry starts the walk at the heap's first element. Nothing in the loop may
        // allocate, since that would change the heap being walked.
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
        HeapUnlock(heap);
    }
    return total;
}

}  // namespace velkor_test
