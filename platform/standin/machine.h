// The stand-in machine behind platform/standin/win32.h: one in-memory
// computer with a registry, a set of network-class devices, an IP Helper
// adapter table, the library's string table and a module loader. Tests (and
// the native command-line host) script it through this interface; the library
// itself only ever sees the Win32 calls.
//
// Everything here is process-wide and unguarded, like the library it serves.
// Reset() returns the machine to its empty state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

namespace standin {

// ---------------------------------------------------------------- registry
// Key paths are relative to HKEY_LOCAL_MACHINE, components separated by a
// backslash. Key and value names compare without regard to ASCII letter case;
// keys and values enumerate in creation order.

struct RegValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// Creates the key and every missing parent. Returns false for an empty path.
bool CreateKey(std::string_view path);
// Deletes the key with everything below it. False when it does not exist.
bool DeleteKey(std::string_view path);
bool KeyExists(std::string_view path);
// Creates the key as needed; replaces a value of the same name in place, so
// its enumeration position is kept.
void SetValue(std::string_view path, std::string_view name, DWORD type, std::vector<uint8_t> data);
// REG_SZ with the terminating NUL counted in the data, as the system stores it.
void SetString(std::string_view path, std::string_view name, std::string_view text);
void SetDword(std::string_view path, std::string_view name, uint32_t value);
bool DeleteValue(std::string_view path, std::string_view name);
std::optional<RegValue> GetValue(std::string_view path, std::string_view name);
// The value itself, without a copy, or null; valid until the value or its key
// is changed or deleted.
const RegValue* FindValue(std::string_view path, std::string_view name);
std::vector<std::string> ValueNames(std::string_view path);
std::vector<std::string> SubkeyNames(std::string_view path);

// A RegOpenKeyExA, as recorded.
struct KeyOpen {
    std::string_view path;  // as passed, relative to the root it was opened under; kept in Calls::texts
    REGSAM access = 0;
    LSTATUS result = ERROR_SUCCESS;
};

// ----------------------------------------------------------------- devices
// The network class, in member order. A device set obtained by
// SetupDiGetClassDevsA lists the devices present at that moment; later
// changes to a device's properties and state are seen through every set.

enum class PropertyFault {
    None,
    // The size can be asked, but a read into a buffer of that size fails with
    // ERROR_INSUFFICIENT_BUFFER, as when the value grows between the calls.
    Grows,
    // The value holds no bytes at all, not even a terminator: the sizing
    // call succeeds with a size of 0.
    NoData,
};

struct Device {
    DEVINST devInst = 0;                     // assigned by AddDevice, never reused
    std::optional<std::string> enumerator;   // SPDRP_ENUMERATOR_NAME; nullopt: property absent
    std::optional<std::string> driverKey;    // SPDRP_DRIVER; nullopt: property absent
    ULONG status = 0x0180200A;               // DN_ bits of a started, working device
    ULONG problem = 0;
    bool stateReadable = true;               // false: CM_Get_DevNode_Status fails
    bool present = true;                     // false: not listed by later scans
    bool known = true;                       // false: the platform no longer knows it at all
    PropertyFault enumeratorFault = PropertyFault::None;  // how SPDRP_ENUMERATOR_NAME misreads, when present
    PropertyFault driverKeyFault = PropertyFault::None;   // and SPDRP_DRIVER
};

// Appends a device and returns its DevInst.
DEVINST AddDevice(Device device);
// The device with that DevInst; throws std::out_of_range for an unknown one.
Device& GetDevice(DEVINST devInst);
bool IsDisabled(const Device& device);

// ------------------------------------------------------- IP Helper table

struct Adapter {
    std::string adapterName;          // compared with NetCfgInstanceId
    std::u16string description;
    std::array<BYTE, MAX_ADAPTER_ADDRESS_LENGTH> physicalAddress{};
    ULONG physicalAddressLength = 6;
    IF_OPER_STATUS operStatus = IfOperStatusUp;
    ULONG64 receiveLinkSpeed = 1000000000ull;
    bool nameMissing = false;         // the entry's AdapterName is a null pointer
    bool descriptionMissing = false;  // and its Description
};

enum class AdapterTableFault {
    None,
    AlwaysOverflow,  // every call answers ERROR_BUFFER_OVERFLOW with the needed size
    Fail,            // every call answers ERROR_NOT_ENOUGH_MEMORY
};

// ------------------------------------------------------------ module loader

// The handle the library's module entry receives. LoadStringA finds the
// string table only through this handle.
HMODULE LibraryModule();

enum class DevmgrMode {
    Present,  // loads, and has DeviceProperties_RunDLLA
    Absent,   // LoadLibraryA fails
    NoEntry,  // loads, but GetProcAddress finds no DeviceProperties_RunDLLA
};

// "C:\Windows\system32"; devmgr.dll loads only by its full path there.
std::string SystemDirectory();
HWND DesktopWindow();

// ------------------------------------------------------------------ faults

enum class SystemDirectoryFault {
    None,
    Fail,     // GetSystemDirectoryA answers 0
    TooLong,  // the system folder's path has MAX_PATH characters: no buffer of MAX_PATH holds it
};

struct Faults {
    bool classDevsFail = false;  // SetupDiGetClassDevsA answers INVALID_HANDLE_VALUE
    AdapterTableFault adapterTable = AdapterTableFault::None;
    // Consulted for every allocation the library makes through
    // velkor::platform::AllocateNoThrow; true makes that allocation fail.
    std::function<bool(std::size_t bytes)> failAllocation;
    // 1-based number of the call, counted since Reset() (Counters), that
    // fails; 0 never.
    unsigned failEnumDeviceInfoCall = 0;
    unsigned failSetClassInstallParamsCall = 0;
    unsigned failCallClassInstallerCall = 0;
    unsigned failDevNodeStatusCall = 0;
    bool denyRegistryWrites = false;  // opens asking KEY_SET_VALUE get ERROR_ACCESS_DENIED
    bool failSetValue = false;        // RegSetValueExA answers ERROR_ACCESS_DENIED
    unsigned failSetValueCall = 0;    // that RegSetValueExA call (1-based) answers ERROR_ACCESS_DENIED
    SystemDirectoryFault systemDirectory = SystemDirectoryFault::None;
};

// ---------------------------------------------------------- what was called

struct ClassDevsCall {
    std::optional<GUID> classGuid;  // nullopt: null pointer passed
    bool enumeratorNull = true;
    HWND parent = nullptr;
    DWORD flags = 0;
};

struct PropertyCall {
    DEVINST devInst = 0;
    DWORD property = 0;
    bool typeNull = true;
    bool bufferNull = true;
    DWORD bufferSize = 0;
    bool requiredSizeNull = true;
};

struct AdaptersCall {
    ULONG family = 0;
    ULONG flags = 0;
    bool reservedNull = true;
    bool bufferNull = true;
    ULONG sizeIn = 0;
    ULONG result = 0;
};

struct LoadStringCall {
    HINSTANCE instance = nullptr;
    UINT id = 0;
    int bufferMax = 0;
};

struct ClassInstallParamsCall {
    DEVINST devInst = 0;
    DWORD size = 0;
    SP_PROPCHANGE_PARAMS params{};  // copied when size allowed it, zero otherwise
};

struct ClassInstallerCall {
    DI_FUNCTION function = 0;
    DEVINST devInst = 0;
};

struct PropertySheetCall {
    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    std::string commandLine;
    int showCommand = 0;
    bool moduleLoaded = true;  // some devmgr.dll handle was still loaded when the entry ran
};

// Holds the text of recorded calls in large blocks, so that recording one
// costs no allocation of its own. What it hands out stays valid for as long as
// the store, which moves but is never copied.
class TextStore {
public:
    std::string_view Keep(std::string_view text);
    // Forgets everything kept, so that what was handed out is no longer
    // valid; the block in use stays for what comes next.
    void Clear() noexcept;

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// The calls the machine served while it recorded them (Machine::recording),
// each list in call order.
struct Calls {
    // Name of every stand-in function called. The names are the stand-in's
    // own literals, so recording one copies no text.
    std::vector<std::string_view> log;
    std::vector<KeyOpen> keyOpens;
    std::vector<ClassDevsCall> classDevs;
    std::vector<PropertyCall> properties;
    std::vector<AdaptersCall> adapters;
    std::vector<LoadStringCall> loadStrings;
    std::vector<ClassInstallParamsCall> classInstallParams;
    std::vector<ClassInstallerCall> classInstaller;
    std::vector<std::string> loadLibrary;  // file names as passed
    std::vector<PropertySheetCall> propertySheets;
    TextStore texts;
};

struct Counters {
    int openKeys = 0;          // opened and not yet closed
    int liveDeviceSets = 0;    // obtained and not yet destroyed
    int loadedModules = 0;     // LoadLibraryA successes not yet freed
    unsigned moduleLoads = 0;  // LoadLibraryA successes since Reset()
    unsigned moduleFrees = 0;
    long liveAllocations = 0;  // AllocateNoThrow blocks not yet released
    unsigned allocations = 0;  // AllocateNoThrow calls since Reset(), failed ones included
    // Calls since Reset(), recorded or not: what the faults that pick the
    // N-th call count against.
    unsigned enumDeviceInfoCalls = 0;
    unsigned setClassInstallParamsCalls = 0;
    unsigned callClassInstallerCalls = 0;
    unsigned devNodeStatusCalls = 0;
    unsigned setValueCalls = 0;
};

// ------------------------------------------------------------- the machine

struct Machine {
    std::vector<Device> devices;
    std::vector<Adapter> adapters;
    std::map<UINT, std::string> strings;  // the library's string table
    DevmgrMode devmgr = DevmgrMode::Present;
    Faults faults;
    // Whether calls go into `calls`. Off unless a test turns it on: a host
    // that runs for days on the demo machine or a description must not keep
    // a record of every call it made. Reset() leaves it as it is.
    bool recording = false;
    Calls calls;
    Counters counters;
};

Machine& machine();

// True while a stand-in Win32 function runs on this thread. The real functions
// take their memory from the system's heaps, never through the library's
// operator new; a test that makes operator new fail asks this to leave the
// machine's own bookkeeping alone.
bool InsideMachine();

// Empty registry, no devices, empty adapter table, the library's three
// keyword strings, devmgr present, no faults, no records and counters at
// zero; recording stays on or off. Handles and device sets still open are
// forgotten.
void Reset();

// Whether Reset() has run in this process: something (a test, a host, a
// machine description being loaded) is building the machine it wants.
bool Scripted();

}  // namespace standin
