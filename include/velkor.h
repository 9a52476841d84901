/*
 * velkor.h - public interface of Velkor.dll.
 *
 * Velkor lists the machine's wired PCI and USB network adapters, reads a fixed
 * 2100-byte record for each, changes three advanced driver properties (jumbo
 * packet, receive buffers, transmit buffers) and restarts adapters.
 *
 * Call order: EnumNIC first; it rebuilds the adapter list and returns its
 * length. Every index argument counts positions in the list built by the latest
 * EnumNIC and is unsigned: a negative number from a host arrives as a very large
 * index and fails with NIC_ERR_INDEX. Records are snapshots: a change made by a
 * setter or by ResetNIC shows up in GetNICInfo only after the next EnumNIC.
 *
 * Threads: nothing is locked, and two calls at once can crash the process. A
 * host calls the exports one at a time: from one thread, or with every call
 * under a lock of its own, held also across an EnumNIC and the GetNICInfo
 * calls that read its list. The C# and Python bindings do this under one
 * lock for the process; a host that also calls the exports directly beside
 * them takes that lock.
 *
 * Compiles as C89 (with a <stdint.h>, which every compiler of this century
 * has) and later, and as C++98 and later.
 */
#ifndef VELKOR_H
#define VELKOR_H

#include <stddef.h>
#include <stdint.h>

/* Decoration for the exported functions. Windows binds the exports through the
 * module-definition file, so hosts need nothing here; a native build of the
 * library defines it to mark the symbols visible. */
#ifndef VELKOR_API
#define VELKOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Status codes returned by every export. 0 is success; each failure has its own
 * negative code. The list is closed: when a code is added, update the message
 * table in velkor_status.h and the bindings, which print these.
 */
enum {
    NIC_SUCCESS            = 0,   /* the operation was carried out */
    NIC_ERR_INDEX          = -1,  /* index not below the length of the list it counts */
    NIC_ERR_PARAM          = -2,  /* null pointer, or value outside the allowed range */
    NIC_ERR_SET_JUMBO      = -3,  /* writing the jumbo-packet value failed */
    NIC_ERR_SET_RXBUF      = -4,  /* writing the receive-buffers value failed */
    NIC_ERR_SET_TXBUF      = -5,  /* writing the transmit-buffers value failed */
    NIC_ERR_DEVICE_SCAN    = -6,  /* the network-class device set could not be obtained */
    NIC_ERR_PROP_DIALOG    = -7,  /* devmgr.dll or its property-sheet entry is missing */
    NIC_ERR_UNSUPPORTED    = -8,  /* the adapter does not offer the property */
    NIC_ERR_NO_MEMORY      = -9,  /* out of memory */
    NIC_ERR_RESTART        = -10, /* a step of the disable-then-enable sequence failed */
    NIC_ERR_JUMBO_KEYWORDS = -11, /* string resource 101 could not be loaded */
    NIC_ERR_RXBUF_KEYWORDS = -12, /* string resource 102 could not be loaded */
    NIC_ERR_TXBUF_KEYWORDS = -13  /* string resource 103 could not be loaded */
};

/*
 * One adapter, 2100 bytes, little-endian, fixed offsets. Every 32-bit field is
 * -1 when nothing was read into it; a current property value of -1 means the
 * adapter does not offer that property. Text fields are NUL-terminated and
 * zero after the NUL. Narrow texts are in the system's ANSI code page.
 */
typedef struct NICInfo {
#if defined(_WIN32)
    /* A Windows compiler's wchar_t is the same 16-bit UTF-16 unit: the text
     * passes as const wchar_t * (wprintf, MessageBoxW) without a cast. */
    wchar_t  Description[256];    /*    0  UTF-16LE, from the IP Helper entry */
#else
    uint16_t Description[256];    /*    0  UTF-16LE, from the IP Helper entry */
#endif
    char     DriverKey[256];      /*  512  relative to SYSTEM\CurrentControlSet\Control\Class\ */
    char     DeviceInstanceID[256]; /* 768 */
    char     NetCfgInstanceId[256]; /* 1024 */
    char     MacAddress[256];     /* 1280  "00-1B-21-0A-0B-0C" */
    int32_t  JumboPacket;         /* 1536  current value */
    int32_t  JumboEnableValue;    /* 1540  number that switches jumbo packets on */
    int32_t  JumboDisableValue;   /* 1544  number that switches them off */
    int32_t  ReceiveBuffers;      /* 1548 */
    int32_t  ReceiveBuffersMax;   /* 1552 */
    int32_t  ReceiveBuffersMin;   /* 1556 */
    int32_t  ReceiveBuffersStep;  /* 1560 */
    int32_t  TransmitBuffers;     /* 1564 */
    int32_t  TransmitBuffersMax;  /* 1568 */
    int32_t  TransmitBuffersMin;  /* 1572 */
    int32_t  TransmitBuffersStep; /* 1576 */
    int32_t  LinkSpeed;           /* 1580  Mbit/s; -1 when unknown */
    uint8_t  Enabled;             /* 1584  1 unless the device is disabled */
    uint8_t  Connected;           /* 1585  1 when the interface is up */
    uint8_t  Padding[2];          /* 1586  always zero */
    uint8_t  Reserved[512];       /* 1588  always zero */
} NICInfo;

#define VELKOR_NICINFO_SIZE 2100

/* Layout checks, at compile time in every language mode a host may use: C++11
 * (and Visual C++ 2010 on, which has static_assert whatever __cplusplus says),
 * C11, and C89/C99 and C++98/03 compilers that know no static assertion
 * (there a false check is an array of negative size). */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define VELKOR_LAYOUT_CHECK(cond, name) static_assert(cond, "NICInfo layout: " #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VELKOR_LAYOUT_CHECK(cond, name) _Static_assert(cond, "NICInfo layout: " #name)
#else
#define VELKOR_LAYOUT_CHECK(cond, name) typedef char velkor_layout_check_##name[(cond) ? 1 : -1]
#endif
VELKOR_LAYOUT_CHECK(sizeof(NICInfo) == VELKOR_NICINFO_SIZE, size);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, Description) == 0, Description);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, DriverKey) == 512, DriverKey);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, DeviceInstanceID) == 768, DeviceInstanceID);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, NetCfgInstanceId) == 1024, NetCfgInstanceId);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, MacAddress) == 1280, MacAddress);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, JumboPacket) == 1536, JumboPacket);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, JumboEnableValue) == 1540, JumboEnableValue);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, JumboDisableValue) == 1544, JumboDisableValue);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, ReceiveBuffers) == 1548, ReceiveBuffers);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, ReceiveBuffersMax) == 1552, ReceiveBuffersMax);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, ReceiveBuffersMin) == 1556, ReceiveBuffersMin);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, ReceiveBuffersStep) == 1560, ReceiveBuffersStep);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, TransmitBuffers) == 1564, TransmitBuffers);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, TransmitBuffersMax) == 1568, TransmitBuffersMax);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, TransmitBuffersMin) == 1572, TransmitBuffersMin);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, TransmitBuffersStep) == 1576, TransmitBuffersStep);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, LinkSpeed) == 1580, LinkSpeed);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, Enabled) == 1584, Enabled);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, Connected) == 1585, Connected);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, Padding) == 1586, Padding);
VELKOR_LAYOUT_CHECK(offsetof(NICInfo, Reserved) == 1588, Reserved);
#undef VELKOR_LAYOUT_CHECK

/* Ordinal 100. Rebuilds the adapter list and writes its length to *count.
 * Returns NIC_ERR_PARAM for a null count; on any failure *count is unwritten and,
 * past the pointer check, the list is empty afterwards. */
VELKOR_API int EnumNIC(int *count);

/* Ordinal 101. Copies the record at index into the caller's 2100 bytes.
 * NIC_ERR_PARAM for a null destination, NIC_ERR_INDEX for an index past the
 * list; on failure the destination is untouched. */
VELKOR_API int GetNICInfo(unsigned int index, NICInfo *info);

/* Ordinal 102. Writes the adapter's jumbo "on" number when enable is non-zero,
 * its "off" number otherwise. Only this byte is read: a C or C++ bool passes
 * unchanged. */
VELKOR_API int EnableJumboPacket(unsigned int index, unsigned char enable);

/* Ordinals 103 and 104. Write a new number of receive or transmit buffers after
 * checking it against the driver's inclusive minimum and maximum. */
VELKOR_API int SetReceiveBuf(unsigned int index, int value);
VELKOR_API int SetTransmitBuf(unsigned int index, int value);

/* Ordinal 105. Opens the system's device property sheet for the adapter. parent
 * is an HWND or null (the desktop window is used then). */
VELKOR_API int ShowNICPropDialog(void *parent, unsigned int index);

/* Ordinal 106. Takes no action and always returns NIC_SUCCESS. */
VELKOR_API int ShowIPv4PropDialog(void);

/* Ordinal 107. Restarts (disables, then enables) the adapter at index. */
VELKOR_API int ResetNIC(unsigned int index);

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_H */
