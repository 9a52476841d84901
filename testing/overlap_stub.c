/*
 * A library with the eight exports that does nothing but notice two calls
 * made at once: each call waits a moment inside, and a call that finds
 * another inside counts an overlap. The library locks nothing and is not
 * safe to call concurrently, so the bindings lock for their callers; their
 * tests load this in its place, call from many threads and expect no
 * overlap. EnumNIC lists kStubAdapters adapters; every call succeeds.
 */
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "velkor.h"

#define STUB_API __attribute__((visibility("default")))

enum { kStubAdapters = 2 };

static atomic_int inside;
static atomic_long calls;
static atomic_long overlaps;

static int Call(void)
{
    /* Long enough for a thread that does not wait its turn to come in. */
    const struct timespec moment = {0, 50 * 1000};
    if (atomic_fetch_add(&inside, 1) != 0) atomic_fetch_add(&overlaps, 1);
    atomic_fetch_add(&calls, 1);
    nanosleep(&moment, NULL);
    atomic_fetch_sub(&inside, 1);
    return NIC_SUCCESS;
}

STUB_API int EnumNIC(int *count)
{
    if (count != NULL) *count = kStubAdapters;
    return Call();
}

STUB_API int GetNICInfo(unsigned int index, NICInfo *info)
{
    if (index >= kStubAdapters) return NIC_ERR_INDEX;
    memset(info, 0, sizeof *info);
    return Call();
}

STUB_API int EnableJumboPacket(unsigned int index, unsigned char enable)
{
    (void)index;
    (void)enable;
    return Call();
}

STUB_API int SetReceiveBuf(unsigned int index, int value)
{
    (void)index;
    (void)value;
    return Call();
}

STUB_API int SetTransmitBuf(unsigned int index, int value)
{
    (void)index;
    (void)value;
    return Call();
}

STUB_API int ShowNICPropDialog(void *parent, unsigned int index)
{
    (void)parent;
    (void)index;
    return Call();
}

STUB_API int ShowIPv4PropDialog(void) { return Call(); }

STUB_API int ResetNIC(unsigned int index)
{
    (void)index;
    return Call();
}

/* What the stub saw: every call, and those made while another was inside. */
STUB_API long velkor_stub_calls(void) { return atomic_load(&calls); }
STUB_API long velkor_stub_overlaps(void) { return atomic_load(&overlaps); }
