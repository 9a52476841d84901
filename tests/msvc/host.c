/*
 * A host in the MSVC ABI, linked as a Visual Studio user's would be: clang in
 * MSVC mode and lld-link against Velkor.lib, with no C runtime and no Windows
 * SDK. Built by hand (check_host.cmake) and through find_package with
 * clang-cl (consumer/). Only velkor.h and velkor_status.h are included; the
 * five kernel32 functions it needs are declared below.
 *
 * It calls every export through the import library by name, finds each
 * again by its ordinal, calls EnumNIC by ordinal, and checks the statuses
 * a machine without a wired adapter (a plain Wine prefix) answers. Prints one
 * line per check; exits with the number of checks that failed.
 */

/* Bind through __imp_ pointers, as Visual Studio's dllimport does: &EnumNIC is
 * then the address inside Velkor.dll, which GetProcAddress must agree with. */
#define VELKOR_API __declspec(dllimport)
#include <velkor.h>
#include <velkor_status.h>

typedef void *HANDLE;
typedef unsigned long DWORD;
typedef int (*Export)(void);

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall GetModuleHandleA(const char *name);
__declspec(dllimport) Export __stdcall GetProcAddress(HANDLE module, const char *name);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, DWORD size, DWORD *written,
                                              void *overlapped);

#define STD_OUTPUT_HANDLE ((DWORD)-11)

/* The first adapter's record, or why there is none. The C example of the
 * README's quick start and of docs/windows.md, word for word. */
/* README:begin */
#include <velkor.h>
#include <velkor_status.h>

/* Reads the first adapter's record into *info: NULL when done, else what went wrong. */
const char *read_first_adapter(NICInfo *info)
{
    int count = 0;
    int status = EnumNIC(&count);
    if (status == NIC_SUCCESS)
        status = GetNICInfo(0, info);   /* NIC_ERR_INDEX when there is no adapter */
    return status == NIC_SUCCESS ? NULL : velkor_status_message(status);
}
/* README:end */

static int failures;

static DWORD length(const char *text)
{
    DWORD n = 0;
    while (text[n]) ++n;
    return n;
}

static void say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length(text), &written, 0);
}

static void say_number(int value)
{
    char digits[16];
    char *end = digits + sizeof digits - 1;
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    *end = 0;
    do {
        *--end = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--end = '-';
    say(end);
}

static int same_text(const char *a, const char *b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static void check_of(const char *subject, const char *what, int got, int expected)
{
    say(got == expected ? "ok   " : "FAIL ");
    if (subject) {
        say(subject);
        say(" ");
    }
    say(what);
    say(": ");
    say_number(got);
    if (got != expected) {
        say(", expected ");
        say_number(expected);
        ++failures;
    }
    say("\n");
}

static void check(const char *what, int got, int expected)
{
    check_of(NULL, what, got, expected);
}

static const struct {
    const char *name;
    unsigned short ordinal;
} exports[8] = {
    {"EnumNIC", 100}, {"GetNICInfo", 101}, {"EnableJumboPacket", 102}, {"SetReceiveBuf", 103},
    {"SetTransmitBuf", 104}, {"ShowNICPropDialog", 105}, {"ShowIPv4PropDialog", 106}, {"ResetNIC", 107},
};

void mainCRTStartup(void)
{
    HANDLE module = GetModuleHandleA("Velkor.dll");
    check("Velkor.dll loaded with the program", module != 0, 1);

    /* Through Velkor.lib. Assigned, not initialised: in an initialiser clang
     * takes a dllimport function's address as that of the program's own jump
     * stub, where an expression reads the import table. */
    Export bound[8];
    bound[0] = (Export)&EnumNIC;
    bound[1] = (Export)&GetNICInfo;
    bound[2] = (Export)&EnableJumboPacket;
    bound[3] = (Export)&SetReceiveBuf;
    bound[4] = (Export)&SetTransmitBuf;
    bound[5] = (Export)&ShowNICPropDialog;
    bound[6] = (Export)&ShowIPv4PropDialog;
    bound[7] = (Export)&ResetNIC;

    for (unsigned i = 0; i < 8; ++i) {
        /* An ordinal goes where the name would, as MAKEINTRESOURCE does. */
        const char *ordinal = (const char *)(unsigned long long)exports[i].ordinal;
        check_of(exports[i].name, "bound through Velkor.lib at the address of its ordinal",
                 GetProcAddress(module, ordinal) == bound[i], 1);
    }

    int count = -7;
    check("EnumNIC(&count)", EnumNIC(&count), NIC_SUCCESS);
    check("  count", count, 0);
    check("EnumNIC(NULL)", EnumNIC(0), NIC_ERR_PARAM);

    typedef int (*EnumNICByOrdinal)(int *);
    EnumNICByOrdinal by_ordinal = (EnumNICByOrdinal)GetProcAddress(module, (const char *)100);
    count = -7;
    check("EnumNIC by ordinal 100", by_ordinal ? by_ordinal(&count) : -100, NIC_SUCCESS);
    check("  count", count, 0);

    NICInfo info;
    /* volatile: an optimiser would make the loop a call of memset, which a
     * program without a C runtime does not have. */
    volatile unsigned char *bytes = (volatile unsigned char *)&info;
    for (unsigned i = 0; i < sizeof info; ++i) bytes[i] = 0xA5;
    check("GetNICInfo(0, &info)", GetNICInfo(0, &info), NIC_ERR_INDEX);
    unsigned untouched = 0;
    for (unsigned i = 0; i < sizeof info; ++i) untouched += bytes[i] == 0xA5;
    check("  bytes of info left alone", (int)untouched, (int)sizeof info);
    check("GetNICInfo(0, NULL)", GetNICInfo(0, 0), NIC_ERR_PARAM);
    check("  its advice is a null pointer's",
          same_text(velkor_call_advice("GetNICInfo", NIC_ERR_PARAM), VELKOR_STATUS_NULL_POINTER_ADVICE), 1);
    check("  a setter's NIC_ERR_PARAM keeps the range's advice",
          same_text(velkor_call_advice("SetReceiveBuf", NIC_ERR_PARAM), velkor_status_advice(NIC_ERR_PARAM)), 1);
    {
        /* A Windows compiler takes the description as wide text, no cast. */
        const wchar_t *description = info.Description;
        check("  Description is const wchar_t *", description == (const wchar_t *)&info, 1);
    }
    check("EnableJumboPacket(0, 1)", EnableJumboPacket(0, 1), NIC_ERR_INDEX);
    check("SetReceiveBuf(0, 512)", SetReceiveBuf(0, 512), NIC_ERR_INDEX);
    check("SetTransmitBuf(0, 512)", SetTransmitBuf(0, 512), NIC_ERR_INDEX);
    check("ShowNICPropDialog(NULL, 0)", ShowNICPropDialog(0, 0), NIC_ERR_INDEX);
    check("ShowIPv4PropDialog()", ShowIPv4PropDialog(), NIC_SUCCESS);
    check("ResetNIC(0xFFFFFFFF)", ResetNIC(0xFFFFFFFFu), NIC_ERR_INDEX);

    const char *why = read_first_adapter(&info);
    check("the README's example says there is no adapter",
          why != 0 && same_text(why, "there is no adapter at that index"), 1);
    check("velkor_status_name(NIC_ERR_UNSUPPORTED) from velkor_status.h",
          same_text(velkor_status_name(NIC_ERR_UNSUPPORTED), "NIC_ERR_UNSUPPORTED"), 1);

    say(failures ? "FAILED\n" : "all checks passed\n");
    ExitProcess((unsigned)failures);
}
