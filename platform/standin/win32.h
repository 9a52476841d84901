// The slice of the Win32 API that Velkor calls, declared for the native
// stand-in machine. Only what the library uses is here. Types have the widths
// the 64-bit Windows ABI gives them (DWORD and LONG are 32 bits even where the
// host's long is 64), and constants carry the platform's own values, so the
// library's code reads the same on both builds.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Unsigned and exactly 32 bits: sizes and flag masks wrap and compare as on Windows, whatever the
// width of the host's long.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef LONG LSTATUS;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint64_t ULONG64;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
typedef char CHAR;
// Windows wide characters are 16 bits, while wchar_t is often 32 bits on other hosts, so wide
// literals need the u prefix here and not L.
typedef char16_t WCHAR;
typedef DWORD REGSAM;
typedef void* PVOID;
typedef void* LPVOID;
typedef void* HANDLE;
typedef CHAR* LPSTR;
typedef CHAR* PCHAR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef WCHAR* PWCHAR;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef ULONG* PULONG;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

// The structure is left incomplete, so the compiler rejects mixing registry keys with modules or
// windows. HDEVINFO below is a plain void pointer and gets no such check.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
typedef PVOID HDEVINFO;
typedef INT_PTR(WINAPI* FARPROC)();

// The cast through LONG_PTR widens -1 to pointer size, which sets every bit. SetupDiGetClassDevsA
// reports failure with this value, so a test for null would miss it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)

// Error codes (winerror.h values).
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_NO_DATA 232L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_KEY_DELETED 1018L
#define ERROR_INVALID_USER_BUFFER 0x6F8L
// Compare these two with a DWORD. Where long has 64 bits the constant is a positive number, and
// the same bits in a signed 32-bit LSTATUS would be negative and unequal.
#define ERROR_INVALID_DEVINST_NAME 0xE0000205L
#define ERROR_NO_SUCH_DEVINST 0xE000020BL

// Registry.
#define REG_NONE 0
// A type is a label kept beside the bytes. RegSetValueExA does not check the data against it, so
// readers must check the size themselves.
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
// 0x20000 together with query 0x1, enumerate 0x8 and notify 0x10. KEY_WRITE shares the 0x20000
// bit, so test for a single right such as KEY_SET_VALUE: a mask of KEY_READ and KEY_WRITE is not
// zero.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LSTATUS RegCloseKey(HKEY key);
// For reading a whole tree of keys (the advanced-property keywords) in few
// calls: subkey names, a key's counts and longest lengths, and removing a
// value.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME;
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD reserved, LPSTR className,
                      LPDWORD classChars, PFILETIME lastWriteTime);
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classChars, LPDWORD reserved, LPDWORD subkeys,
                         LPDWORD maxSubkeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);

// Errors and modules.
DWORD GetLastError();
void SetLastError(DWORD code);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// User32.
#define SW_SHOW 5
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
HWND GetDesktopWindow();

// Device setup.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

typedef DWORD DEVINST;
typedef DWORD CONFIGRET;
typedef UINT DI_FUNCTION;

typedef struct _SP_DEVINFO_DATA {
    // Set by the caller to the size of the structure before use. With 64-bit pointers that is 32
    // bytes: 4, 16 for the GUID, 4 and 8, without padding.
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;

typedef struct _SP_PROPCHANGE_PARAMS {
    // Must stay first: callers pass the whole structure through a pointer to this header, and
    // paramsSize tells how much follows it.
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
} SP_PROPCHANGE_PARAMS, *PSP_PROPCHANGE_PARAMS;

#define DIGCF_DEFAULT 0x01
#define DIGCF_PRESENT 0x02
#define DIGCF_ALLCLASSES 0x04
#define DIGCF_PROFILE 0x08
// Property numbers, one per call, unlike the DIGCF values above, which are bits to be combined.
#define SPDRP_DRIVER 0x09
#define SPDRP_ENUMERATOR_NAME 0x16
#define DIF_PROPERTYCHANGE 0x12
#define DICS_ENABLE 1
#define DICS_DISABLE 2
// Belongs in Scope, while DICS_ENABLE, also 1, belongs in StateChange; the compiler cannot tell
// them apart.
#define DICS_FLAG_GLOBAL 1

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, PSP_DEVINFO_DATA data);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD dataType,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER params,
                                   DWORD paramsSize);
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data);

// Configuration Manager.
#define CR_SUCCESS 0x00
#define CR_INVALID_POINTER 0x03
#define CR_FAILURE 0x13
// CONFIGRET codes are a numbering of their own: 0x0D here is 13, which as a Win32 error would be
// ERROR_INVALID_DATA.
#define CR_NO_SUCH_DEVNODE 0x0D
// A bit in the status word, whereas CM_PROB_DISABLED is a whole number to compare with
// problemNumber, which has meaning only when this bit is set.
#define DN_HAS_PROBLEM 0x00000400
#define CM_PROB_DISABLED 22

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags);

// IP Helper. Only the fields the library reads; the real structure has many
// more, which nothing here depends on.
#define AF_UNSPEC 0
#define GAA_FLAG_SKIP_UNICAST 0x0001
#define GAA_FLAG_SKIP_ANYCAST 0x0002
#define GAA_FLAG_SKIP_MULTICAST 0x0004
#define GAA_FLAG_SKIP_DNS_SERVER 0x0008
#define GAA_FLAG_INCLUDE_PREFIX 0x0010
#define GAA_FLAG_INCLUDE_GATEWAYS 0x0080
#define MAX_ADAPTER_ADDRESS_LENGTH 8

typedef enum {
    // Counting starts at 1, so a zeroed structure holds none of these states; the last one is 7.
    IfOperStatusUp = 1,
    IfOperStatusDown,
    IfOperStatusTesting,
    IfOperStatusUnknown,
    IfOperStatusDormant,
    IfOperStatusNotPresent,
    IfOperStatusLowerLayerDown
} IF_OPER_STATUS;

typedef struct _IP_ADAPTER_ADDRESSES {
    ULONG Length;
    DWORD IfIndex;
    struct _IP_ADAPTER_ADDRESSES* Next;
    PCHAR AdapterName;
    PWCHAR Description;
    PWCHAR FriendlyName;  // the connection's name ("Ethernet 2")
    BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
    ULONG PhysicalAddressLength;
    IF_OPER_STATUS OperStatus;
    ULONG64 ReceiveLinkSpeed;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

// On Windows sizePointer carries the buffer size in and, with ERROR_BUFFER_OVERFLOW, the size
// needed out, so callers retry with a larger buffer.
ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses,
                           PULONG sizePointer);
