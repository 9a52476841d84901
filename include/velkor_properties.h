/*
 * velkor_properties.h - every advanced property of an adapter, on both
 * systems: what it is, what it allows, and a change by name checked as the
 * system's own tools check it.
 *
 * Windows: exported by VelkorProperties.dll, a library beside Velkor.dll
 * (whose export table stays the eight functions of velkor.h). It keeps its
 * own adapter list, which it cannot share with Velkor.dll's: it names
 * adapters by their NetCfgInstanceId, never by an index of EnumNIC. Linux,
 * and the native library over the demo machine or a machine description:
 * exported by libVelkor.so.1 itself, beside velkor.h's functions, and again
 * with a list of its own, so that nothing here changes what EnumNIC's list
 * and its indexes mean.
 *
 * A property is one of five kinds (VELKOR_PROPERTY_*) and has a name, the
 * word a change takes: on Windows the driver's keyword ("*FlowControl"), on
 * Linux the word of the Linux table ("mtu", "rx", "rx-channels", "rx-gro";
 * docs/linux.md). Jumbo packets and the receive and transmit buffers are
 * properties like every other here: on Windows the keywords the library's
 * keyword lists name, on Linux "mtu", "rx" and "tx".
 *
 * Texts are UTF-8 and NUL-terminated, cut to their field at a character's
 * boundary where they are longer. Structs are versioned by size, as
 * velkor_linux.h's are: set size to sizeof the struct before the call; the
 * library fills as many bytes as size says and leaves size as it is; later
 * versions only add fields at the end.
 *
 * Threads: as velkor.h, one call at a time. On Windows the two libraries
 * share nothing, and a host that calls both calls them one at a time
 * together (the C# and Python bindings hold one lock for both).
 *
 * Compiles as C89 (with a <stdint.h>) and later, and as C++98 and later.
 */
#ifndef VELKOR_PROPERTIES_H
#define VELKOR_PROPERTIES_H

#include <stddef.h>
#include <stdint.h>

#include "velkor.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The statuses of velkor.h, and one more: a write of a property other than
 * the three of velkor.h that the system refused. Jumbo packets (Windows: the
 * jumbo keyword; Linux: "mtu") and the receive and transmit buffers answer
 * their own NIC_ERR_SET_JUMBO, NIC_ERR_SET_RXBUF and NIC_ERR_SET_TXBUF, as
 * their setters in velkor.h do. velkor_status.h words it with the others;
 * velkor_property_errno and velkor_property_reason say what the system said.
 */
enum {
    NIC_ERR_SET_PROPERTY = -14 /* the system refused to store the property's new value */
};

/* A property's kind. */
#define VELKOR_PROPERTY_SWITCH 1 /* on or off; current is "on" or "off" */
#define VELKOR_PROPERTY_NUMBER 2 /* a whole number from minimum to maximum, on step from the minimum */
#define VELKOR_PROPERTY_CHOICE 3 /* one of its choices (velkor_property_choice), or any of them at once where
                                    several is 1 */
#define VELKOR_PROPERTY_TEXT   4 /* a text of at most maxLength bytes */
#define VELKOR_PROPERTY_FIXED  5 /* a value to read that is never set (changeable is 0) */

/* One adapter of the library's list. */
typedef struct VelkorAdapter {
    uint32_t size;
    uint32_t properties;    /* how many properties the last read of this adapter's properties found
                               (velkor_property_count, velkor_property_read_all); 0 before the first */
    char id[256];           /* its NetCfgInstanceId as NICInfo holds it, which the property calls take:
                               Windows "{GUID}"; Linux the interface name */
    char name[768];         /* what the system calls it: Windows the connection name ("Ethernet 2");
                               Linux the interface name */
    char description[768];  /* as NICInfo's Description says it (Windows: where the IP Helper table has
                               none, a disabled adapter's, the driver's DriverDesc) */
} VelkorAdapter;

/* One property of an adapter as the last read found it. The fields of other
 * kinds than its own are 0 or "". */
typedef struct VelkorProperty {
    uint32_t size;
    int32_t  kind;              /* VELKOR_PROPERTY_* */
    int32_t  changeable;        /* 1 when velkor_property_set may change it here (the privilege to
                                   change an adapter aside) */
    char     name[256];         /* what the calls take: Windows the keyword ("*FlowControl"); Linux the
                                   table's word ("rx-gro", "rx-channels", "flow-control-rx", "mtu") */
    char     displayName[256];  /* Windows: the driver's ParamDesc ("Flow Control"); Linux: a few English
                                   words, or for a feature ethtool's long name ("generic-receive-offload") */
    char     group[32];         /* Linux: "link", "rings", "channels", "coalescing", "pause", "wake-on-lan",
                                   "link-modes", "features"; Windows: "" */
    char     current[256];      /* the value as text: "on", "off", a number (Windows: in the keyword's
                                   base), a choice's value, several choices' values with a space between
                                   (cut at a space where they are longer; their selected flags say all), a
                                   text; "" where the system holds none */
    char     defaultValue[256]; /* the driver's default, where hasDefault */
    char     lastingKey[64];    /* Linux: the systemd .link key that makes it last ("GenericReceiveOffload");
                                   "" where none does, and on Windows, where the driver key keeps it */
    int32_t  hasDefault;        /* 1 when the system has a default ("default" puts it back) */
    int64_t  minimum;           /* NUMBER */
    int64_t  maximum;           /* NUMBER */
    int64_t  step;              /* NUMBER: 1 where the system gives none */
    uint32_t base;              /* NUMBER: 10, or 16 where the driver writes its numbers in hexadecimal */
    uint32_t choices;           /* CHOICE: how many */
    uint32_t maxLength;         /* TEXT: the most bytes it takes */
    int32_t  upperCase;         /* TEXT: 1 when the system stores it in capitals */
    int32_t  several;           /* CHOICE: 1 when it is any number of its choices at once ("phy magic"),
                                   "off" for none */
} VelkorProperty;

/* One choice of a CHOICE property. */
typedef struct VelkorChoice {
    uint32_t size;
    int32_t  selected;  /* 1 when it is the current value, or one of them */
    char     value[256];  /* what is stored and what the calls take ("0", "3", "magic") */
    char     text[256];   /* what a person reads ("Disabled", "Rx & Tx Enabled"); Linux: the value */
} VelkorChoice;

/* Layout checks, as velkor.h makes them for NICInfo: the same offsets in
 * every compiler and language mode, which the bindings' copies are held to. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define VELKOR_PROPERTIES_LAYOUT(cond, name) static_assert(cond, "velkor_properties.h layout: " #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VELKOR_PROPERTIES_LAYOUT(cond, name) _Static_assert(cond, "velkor_properties.h layout: " #name)
#else
#define VELKOR_PROPERTIES_LAYOUT(cond, name) typedef char velkor_properties_layout_##name[(cond) ? 1 : -1]
#endif
VELKOR_PROPERTIES_LAYOUT(sizeof(VelkorAdapter) == 1800, adapter_size);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorAdapter, properties) == 4, adapter_properties);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorAdapter, id) == 8, adapter_id);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorAdapter, name) == 264, adapter_name);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorAdapter, description) == 1032, adapter_description);
VELKOR_PROPERTIES_LAYOUT(sizeof(VelkorProperty) == 1184, property_size);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, kind) == 4, property_kind);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, changeable) == 8, property_changeable);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, name) == 12, property_name);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, displayName) == 268, property_displayName);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, group) == 524, property_group);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, current) == 556, property_current);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, defaultValue) == 812, property_defaultValue);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, lastingKey) == 1068, property_lastingKey);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, hasDefault) == 1132, property_hasDefault);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, minimum) == 1136, property_minimum);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, maximum) == 1144, property_maximum);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, step) == 1152, property_step);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, base) == 1160, property_base);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, choices) == 1164, property_choices);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, maxLength) == 1168, property_maxLength);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, upperCase) == 1172, property_upperCase);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorProperty, several) == 1176, property_several);
VELKOR_PROPERTIES_LAYOUT(sizeof(VelkorChoice) == 520, choice_size);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorChoice, selected) == 4, choice_selected);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorChoice, value) == 8, choice_value);
VELKOR_PROPERTIES_LAYOUT(offsetof(VelkorChoice, text) == 264, choice_text);
#undef VELKOR_PROPERTIES_LAYOUT

/*
 * The library's adapter list: the same adapters as EnumNIC lists (wired, on
 * the PCI or USB bus) that an id names, one adapter an id (Windows: one whose
 * driver key has no NetCfgInstanceId is left out, and so is a second of the
 * same one), rescanned by each velkor_adapter_count, which forgets every
 * adapter's properties. NIC_ERR_PARAM for a null count;
 * NIC_ERR_DEVICE_SCAN when the system would not list them (the list is then
 * empty). velkor_adapter_get: NIC_ERR_PARAM for a null adapter or a size
 * below its first field's end, NIC_ERR_INDEX past the list; adapter is left
 * alone on any failure.
 */
VELKOR_API int velkor_adapter_count(unsigned int *count);
VELKOR_API int velkor_adapter_get(unsigned int index, VelkorAdapter *adapter);

/*
 * An adapter's properties, read afresh and kept until the adapter's next
 * read. velkor_property_count reads one adapter's (one read of every kind)
 * and gives their number; velkor_property_read_all reads every adapter's of
 * the list at once, as one read of each kind for all of them (on Linux one
 * netlink dump of each kind, however many adapters there are); each
 * adapter's number is then its VelkorAdapter's properties. The other calls
 * answer from what was read, reading an adapter first that was not read
 * since the list was made.
 *
 * adapter is an id of the list. NIC_ERR_INDEX for an adapter not in the
 * list, or gone from the system since; NIC_ERR_PARAM for a null argument.
 * A property the system would not let this process read (Linux: wake-on-LAN
 * without CAP_NET_ADMIN) is left out.
 */
VELKOR_API int velkor_property_count(const char *adapter, unsigned int *count);
VELKOR_API int velkor_property_read_all(void);
/* NIC_ERR_INDEX past the adapter's properties, or past the property's choices. */
VELKOR_API int velkor_property_get(const char *adapter, unsigned int index, VelkorProperty *property);
VELKOR_API int velkor_property_choice(const char *adapter, unsigned int index, unsigned int choice,
                                      VelkorChoice *out);

/*
 * The index of the property that name names: Windows its keyword or its
 * display name, letter case aside (a display name two keywords share names
 * neither: NIC_ERR_PARAM); Linux its word, or for a feature also ethtool's
 * alias ("gro", "generic-receive-offload"), where an alias of several
 * features ("tso") finds the first. NIC_ERR_INDEX when none.
 */
VELKOR_API int velkor_property_find(const char *adapter, const char *name, unsigned int *index);

/*
 * A change by name (as velkor_property_find takes it). value is a text: a
 * number (Windows: in the keyword's base, base 16 also with 0x), "on" or
 * "off", a choice's value or, on Windows, its text, several values with
 * spaces between, a text, or "default" for the driver's default where the
 * system has one (on Windows an optional keyword without a default is
 * removed, as the system's own reset does); _number gives a number (on
 * Windows a choice's value). Everything is checked before anything is
 * written, against the adapter as the system has it at the call, and
 * nothing is written where the adapter has the value already.
 *
 * NIC_SUCCESS; NIC_ERR_INDEX (no such adapter or property); NIC_ERR_PARAM (a
 * null argument, or a value the property does not take: out of range, off
 * the step, not a choice, too long, no default); NIC_ERR_UNSUPPORTED (the
 * property cannot be changed here, or the adapter no longer has it); or,
 * when the system refused the write, NIC_ERR_SET_JUMBO, NIC_ERR_SET_RXBUF,
 * NIC_ERR_SET_TXBUF for those three and NIC_ERR_SET_PROPERTY for every
 * other, also where Linux took the request but left a feature otherwise
 * than asked (another it depends on is off). Afterwards, whatever the
 * status, the adapter's properties are read afresh: they hold what the
 * system made of the change, features it switched along with the one asked
 * included.
 *
 * velkor_property_check answers as velkor_property_set would and writes
 * nothing; *changes (changes may be NULL) is 1 when the value differs from
 * what the adapter has, so that a set would write it, else 0.
 */
VELKOR_API int velkor_property_check(const char *adapter, const char *name, const char *value, int *changes);
VELKOR_API int velkor_property_set(const char *adapter, const char *name, const char *value);
VELKOR_API int velkor_property_set_number(const char *adapter, const char *name, int64_t value);

/*
 * Why the last call failed, for a person: what the property takes for a
 * value it refused ("4097 is outside *ReceiveBuffers's range 80..2048"), the
 * system's words for a refusal ("the kernel refused: Invalid argument
 * (requested channel count exceeds maximum)"); "" after a success. Valid
 * until the next call. velkor_property_errno: the system's code of that
 * failure, errno on Linux, the Win32 error on Windows; 0 where the system
 * gave none (the library refused it itself, or Linux left a feature as it
 * was without an error).
 */
VELKOR_API int velkor_property_errno(void);
VELKOR_API const char *velkor_property_reason(void);

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_PROPERTIES_H */
