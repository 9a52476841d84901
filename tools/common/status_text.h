/*
 * status_text.h - velkorctl's view of the status codes: the words of the
 * public table in include/velkor_status.h, and the exit status velkorctl
 * gives each kind of failure.
 *
 * The Python and C# bindings carry copies of the words that their tests
 * compare with this table through `velkorctl codes --json`.
 *
 * Header-only; compiles as C (C99 or later) and as C++.
 */
#ifndef VELKOR_STATUS_TEXT_H
#define VELKOR_STATUS_TEXT_H

#include <stddef.h>

#include "velkor_status.h"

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
    VELKOR_EXIT_MACHINE_FILE = 12,  /* native build: the machine description cannot be read or written */
    VELKOR_EXIT_LASTING = 13,       /* Linux: a setting cannot be made to last (a .link file in the way, or unwritable) */
    VELKOR_EXIT_CHANGED_UNSAID = 14 /* the command changed the machine, but standard output could not say so */
};
/* The highest of them: velkorctl's exit statuses are 0 to this. */
#define VELKOR_EXIT_LAST VELKOR_EXIT_CHANGED_UNSAID

/* The exit status of each code of the table. A code added to velkor.h and its
 * table fails to compile here until it has one. */
#define VELKOR_EXIT_FOR_NIC_SUCCESS 0
#define VELKOR_EXIT_FOR_NIC_ERR_INDEX 3
#define VELKOR_EXIT_FOR_NIC_ERR_PARAM 4
#define VELKOR_EXIT_FOR_NIC_ERR_SET_JUMBO 6
#define VELKOR_EXIT_FOR_NIC_ERR_SET_RXBUF 6
#define VELKOR_EXIT_FOR_NIC_ERR_SET_TXBUF 6
#define VELKOR_EXIT_FOR_NIC_ERR_DEVICE_SCAN 9
#define VELKOR_EXIT_FOR_NIC_ERR_PROP_DIALOG 8
#define VELKOR_EXIT_FOR_NIC_ERR_UNSUPPORTED 5
#define VELKOR_EXIT_FOR_NIC_ERR_NO_MEMORY 11
#define VELKOR_EXIT_FOR_NIC_ERR_RESTART 7
#define VELKOR_EXIT_FOR_NIC_ERR_JUMBO_KEYWORDS 10
#define VELKOR_EXIT_FOR_NIC_ERR_RXBUF_KEYWORDS 10
#define VELKOR_EXIT_FOR_NIC_ERR_TXBUF_KEYWORDS 10

/* Row i of the table, in the order of velkor.h; NULL past the last one. */
static inline const VelkorStatusText *velkor_status_text_at(size_t i)
{
#define VELKOR_STATUS_TEXT_ROW(code, message, advice) {code, #code, message, advice, VELKOR_EXIT_FOR_##code},
    static const VelkorStatusText table[] = {VELKOR_STATUS_TABLE(VELKOR_STATUS_TEXT_ROW)};
#undef VELKOR_STATUS_TEXT_ROW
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
