/*
 * velkor_status.h - what each status code of velkor.h and velkor_properties.h
 * means, in words a host can show its user.
 *
 *     int status = SetReceiveBuf(0, 5000);
 *     if (status != NIC_SUCCESS)
 *         fprintf(stderr, "%s: %s\n", velkor_status_name(status), velkor_status_message(status));
 *
 * Header-only, for C89 and later and C++98 and later: static (inline where the
 * language has it) functions that return constant strings, with no allocation
 * and no state, so a host can call them anywhere. The library itself reports nothing but its status
 * codes; these words belong to the hosts.
 *
 * message says what went wrong (one sentence, no final stop); advice what to
 * do about it (empty for success). Both are written for any host and name no
 * command of a particular tool; a host adds what only it knows, such as the
 * index it asked for.
 */
#ifndef VELKOR_STATUS_H
#define VELKOR_STATUS_H

#include <stddef.h>

#include "velkor.h"
#include "velkor_properties.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The table, one ROW(code, message, advice) per status of velkor.h in its
 * order. A code added to velkor.h gets its row here; the bindings carry
 * copies that their tests compare with this one.
 */
#define VELKOR_STATUS_ADMIN_ADVICE \
    "Changing an adapter needs an administrator: run again from an elevated prompt (Run as administrator)."
#define VELKOR_STATUS_TABLE(ROW)                                                                              \
    ROW(NIC_SUCCESS, "the operation was carried out", "")                                                     \
    ROW(NIC_ERR_INDEX, "there is no adapter at that index",                                                   \
        "List the adapters again and use an index from that list; indexes count from 0 and change when "      \
        "adapters come or go.")                                                                               \
    ROW(NIC_ERR_PARAM, "the value is outside the range the adapter's driver allows, or an argument is missing", \
        "Choose a number between the property's minimum and maximum, both allowed, as the adapter's record "  \
        "lists them.")                                                                                        \
    ROW(NIC_ERR_SET_JUMBO, "writing the jumbo-packet setting to the adapter's driver key failed",             \
        VELKOR_STATUS_ADMIN_ADVICE)                                                                           \
    ROW(NIC_ERR_SET_RXBUF, "writing the receive-buffers setting to the adapter's driver key failed",          \
        VELKOR_STATUS_ADMIN_ADVICE)                                                                           \
    ROW(NIC_ERR_SET_TXBUF, "writing the transmit-buffers setting to the adapter's driver key failed",         \
        VELKOR_STATUS_ADMIN_ADVICE)                                                                           \
    ROW(NIC_ERR_DEVICE_SCAN, "the system refused to list the network-class devices",                          \
        "Check that the Plug and Play service is running and that Device Manager shows the network adapters, " \
        "then try again.")                                                                                    \
    ROW(NIC_ERR_PROP_DIALOG,                                                                                  \
        "the adapter's property sheet cannot be opened: devmgr.dll or its entry point is missing, or the "    \
        "adapter's device ID is unusable",                                                                    \
        "Open the adapter's properties in Device Manager (devmgmt.msc) instead.")                             \
    ROW(NIC_ERR_UNSUPPORTED, "the adapter does not offer this property",                                      \
        "Its driver has no such setting, or describes it incompletely; choose another adapter or property.")  \
    ROW(NIC_ERR_NO_MEMORY, "the system ran out of memory", "Close other programs and try again.")             \
    ROW(NIC_ERR_RESTART, "restarting the adapter failed part-way, so it may be left disabled",                \
        "Restarting an adapter needs an administrator: run again from an elevated prompt, or enable the "     \
        "adapter in Device Manager.")                                                                         \
    ROW(NIC_ERR_JUMBO_KEYWORDS,                                                                               \
        "Velkor.dll is damaged: its list of jumbo-packet keywords (string resource 101) is missing",          \
        "Reinstall Velkor.")                                                                                  \
    ROW(NIC_ERR_RXBUF_KEYWORDS,                                                                               \
        "Velkor.dll is damaged: its list of receive-buffers keywords (string resource 102) is missing",       \
        "Reinstall Velkor.")                                                                                  \
    ROW(NIC_ERR_TXBUF_KEYWORDS,                                                                               \
        "Velkor.dll is damaged: its list of transmit-buffers keywords (string resource 103) is missing",      \
        "Reinstall Velkor.")

/* The one status velkor_properties.h adds, which Velkor.dll never answers:
 * a table of its own, so that VELKOR_STATUS_TABLE stays velkor.h's. The
 * functions below know both. */
#define VELKOR_PROPERTY_STATUS_TABLE(ROW)                                                                     \
    ROW(NIC_ERR_SET_PROPERTY, "the system refused to store the property's new value",                         \
        "Changing an adapter needs an administrator or root; the library's reason for the refusal says what " \
        "else the system objected to.")

/* What velkor_status_message says of a code the table does not know: a
 * library newer than this header. */
#define VELKOR_STATUS_UNKNOWN_MESSAGE "the library answered with a status this program does not know"

/* inline came with C99 and C++; C89 has static functions only, which GCC and
 * clang would warn about where a host calls none of them. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define VELKOR_STATUS_FUNCTION static inline
#elif defined(__GNUC__)
#define VELKOR_STATUS_FUNCTION static __inline__ __attribute__((__unused__))
#elif defined(_MSC_VER)
#define VELKOR_STATUS_FUNCTION static __inline
#else
#define VELKOR_STATUS_FUNCTION static
#endif

/* NIC_ERR_PARAM has two causes that a status alone cannot tell apart: EnumNIC
 * and GetNICInfo return it for a null pointer only, the setters for a value
 * out of range only. velkor_call_advice gives the advice for the cause. */
#define VELKOR_STATUS_NULL_POINTER_ADVICE                                                                     \
    "Pass a pointer to memory of the caller's own: an int for EnumNIC's count, 2100 writable bytes (a "      \
    "NICInfo) for GetNICInfo's record."

/* The status's name in velkor.h ("NIC_ERR_INDEX"); NULL for an unknown code. */
VELKOR_STATUS_FUNCTION const char *velkor_status_name(int status)
{
    switch (status) {
#define VELKOR_STATUS_NAME_CASE(code, message, advice) case code: return #code;
    VELKOR_STATUS_TABLE(VELKOR_STATUS_NAME_CASE)
    VELKOR_PROPERTY_STATUS_TABLE(VELKOR_STATUS_NAME_CASE)
#undef VELKOR_STATUS_NAME_CASE
    }
    return NULL;
}

/* What went wrong; VELKOR_STATUS_UNKNOWN_MESSAGE for an unknown code, never NULL. */
VELKOR_STATUS_FUNCTION const char *velkor_status_message(int status)
{
    switch (status) {
#define VELKOR_STATUS_MESSAGE_CASE(code, message, advice) case code: return message;
    VELKOR_STATUS_TABLE(VELKOR_STATUS_MESSAGE_CASE)
    VELKOR_PROPERTY_STATUS_TABLE(VELKOR_STATUS_MESSAGE_CASE)
#undef VELKOR_STATUS_MESSAGE_CASE
    }
    return VELKOR_STATUS_UNKNOWN_MESSAGE;
}

/* What to do about it; "" for success and for an unknown code, never NULL. */
VELKOR_STATUS_FUNCTION const char *velkor_status_advice(int status)
{
    switch (status) {
#define VELKOR_STATUS_ADVICE_CASE(code, message, advice) case code: return advice;
    VELKOR_STATUS_TABLE(VELKOR_STATUS_ADVICE_CASE)
    VELKOR_PROPERTY_STATUS_TABLE(VELKOR_STATUS_ADVICE_CASE)
#undef VELKOR_STATUS_ADVICE_CASE
    }
    return "";
}

/* Not strcmp: a host may be built without the C runtime's headers. */
VELKOR_STATUS_FUNCTION int velkor_status_same_text_(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/* The advice for status as the export named function ("GetNICInfo") returned
 * it: for NIC_ERR_PARAM from EnumNIC or GetNICInfo, a null pointer's;
 * otherwise velkor_status_advice(status). Never NULL; function may be NULL. */
VELKOR_STATUS_FUNCTION const char *velkor_call_advice(const char *function, int status)
{
    if (status == NIC_ERR_PARAM && function != NULL &&
        (velkor_status_same_text_(function, "EnumNIC") || velkor_status_same_text_(function, "GetNICInfo")))
        return VELKOR_STATUS_NULL_POINTER_ADVICE;
    return velkor_status_advice(status);
}

#undef VELKOR_STATUS_FUNCTION

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_STATUS_H */
