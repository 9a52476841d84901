/*
 * status_text.h - what each Velkor status code means to a person, in one place.
 *
 * Every host that reports a status to a user takes its words from here:
 * velkorctl prints them (and exits with the code given), the Python binding
 * carries a copy that its tests compare with this table. When velkor.h gains a
 * code, add its row here first.
 *
 * message says what went wrong, advice what to do about it. Both are written
 * for any host, so they name no command of one particular tool; a host adds
 * what only it knows (the index asked for, the allowed range of the adapter).
 *
 * Header-only; compiles as C (C99 or later) and as C++.
 */
#ifndef VELKOR_STATUS_TEXT_H
#define VELKOR_STATUS_TEXT_H

#include <stddef.h>

#include "velkor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelkorStatusText {
    int status;          /* the code from velkor.h */
    const char *name;    /* its name there, e.g. "NIC_ERR_INDEX" */
    const char *message; /* what went wrong, one sentence without a final stop */
    const char *advice;  /* what to do, one or two sentences; empty for success */
    int exit_code;       /* velkorctl's exit status for it: one per kind of failure */
} VelkorStatusText;

/* velkorctl's own exit statuses, next to the ones the table assigns. */
enum {
    VELKOR_EXIT_OK = 0,
    VELKOR_EXIT_UNKNOWN_STATUS = 1, /* a status missing from this table, or an internal error */
    VELKOR_EXIT_USAGE = 2,          /* the command line is wrong */
    VELKOR_EXIT_MACHINE_FILE = 12   /* native build: the machine description cannot be read or written */
};

/* Row i of the table, in the order of velkor.h; NULL past the last one. */
static inline const VelkorStatusText *velkor_status_text_at(size_t i)
{
    static const VelkorStatusText table[] = {
        {NIC_SUCCESS, "NIC_SUCCESS",
         "the operation was carried out", "", 0},
        {NIC_ERR_INDEX, "NIC_ERR_INDEX",
         "there is no adapter at that index",
         "List the adapters again and use an index from that list; indexes count from 0 and change when "
         "adapters come or go.", 3},
        {NIC_ERR_PARAM, "NIC_ERR_PARAM",
         "the value is outside the range the adapter's driver allows, or an argument is missing",
         "Choose a number between the property's minimum and maximum, both allowed, as the adapter's record "
         "lists them.", 4},
        {NIC_ERR_SET_JUMBO, "NIC_ERR_SET_JUMBO",
         "writing the jumbo-packet setting to the adapter's driver key failed",
         "Changing an adapter needs an administrator: run again from an elevated prompt (Run as administrator).",
         6},
        {NIC_ERR_SET_RXBUF, "NIC_ERR_SET_RXBUF",
         "writing the receive-buffers setting to the adapter's driver key failed",
         "Changing an adapter needs an administrator: run again from an elevated prompt (Run as administrator).",
         6},
        {NIC_ERR_SET_TXBUF, "NIC_ERR_SET_TXBUF",
         "writing the transmit-buffers setting to the adapter's driver key failed",
         "Changing an adapter needs an administrator: run again from an elevated prompt (Run as administrator).",
         6},
        {NIC_ERR_DEVICE_SCAN, "NIC_ERR_DEVICE_SCAN",
         "the system refused to list the network-class devices",
         "Check that the Plug and Play service is running and that Device Manager shows the network adapters, "
         "then try again.", 9},
        {NIC_ERR_PROP_DIALOG, "NIC_ERR_PROP_DIALOG",
         "the adapter's property sheet cannot be opened: devmgr.dll or its entry point is missing, or the "
         "adapter's device ID is unusable",
         "Open the adapter's properties in Device Manager (devmgmt.msc) instead.", 8},
        {NIC_ERR_UNSUPPORTED, "NIC_ERR_UNSUPPORTED",
         "the adapter does not offer this property",
         "Its driver has no such setting, or describes it incompletely; choose another adapter or property.", 5},
        {NIC_ERR_NO_MEMORY, "NIC_ERR_NO_MEMORY",
         "the system ran out of memory",
         "Close other programs and try again.", 11},
        {NIC_ERR_RESTART, "NIC_ERR_RESTART",
         "restarting the adapter failed part-way, so it may be left disabled",
         "Restarting an adapter needs an administrator: run again from an elevated prompt, or enable the adapter "
         "in Device Manager.", 7},
        {NIC_ERR_JUMBO_KEYWORDS, "NIC_ERR_JUMBO_KEYWORDS",
         "Velkor.dll is damaged: its list of jumbo-packet keywords (string resource 101) is missing",
         "Reinstall Velkor.", 10},
        {NIC_ERR_RXBUF_KEYWORDS, "NIC_ERR_RXBUF_KEYWORDS",
         "Velkor.dll is damaged: its list of receive-buffers keywords (string resource 102) is missing",
         "Reinstall Velkor.", 10},
        {NIC_ERR_TXBUF_KEYWORDS, "NIC_ERR_TXBUF_KEYWORDS",
         "Velkor.dll is damaged: its list of transmit-buffers keywords (string resource 103) is missing",
         "Reinstall Velkor.", 10},
    };
    return i < sizeof table / sizeof table[0] ? &table[i] : NULL;
}

/* The row for status; NULL for a code the table does not know. */
static inline const VelkorStatusText *velkor_status_text(int status)
{
    const VelkorStatusText *row;
    size_t i;
    for (i = 0; (row = velkor_status_text_at(i)) != NULL; ++i)
        if (row->status == status) return row;
    return NULL;
}

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_STATUS_TEXT_H */
