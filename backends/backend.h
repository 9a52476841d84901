// The machine below the exports: the operations every backend has,
// implemented once per system and chosen once per process
// (exports/choose_backend.h).
//
//   Windows, and the stand-in machine natively:  backends/windows/, the
//       engine (CGxNICConfiguration) over the registry and device APIs
//   the live Linux system:                       backends/linux/
//
// The exports keep everything a host can rely on whatever the machine: the
// argument checks, the statuses, and the NIC list itself (the records of the
// last scan, which GetNICInfo copies and the setters check against). A
// backend only scans, writes one property of one adapter, restarts one
// adapter and shows its property sheet.
//
// Every operation answers a status of velkor.h. Running out of memory may
// throw std::bad_alloc, which the exports turn into NIC_ERR_NO_MEMORY; no
// other exception leaves a backend.
#pragma once

#include <cstdint>
#include <vector>

#include "common/properties.h"
#include "velkor.h"

namespace velkor {

// What the native library adds (velkor_linux.h): backends/linux_extras.h.
class LinuxExtras;
// The operations of velkor_properties.h: backends/properties.h.
class PropertyBackend;

class Backend {
public:
    virtual ~Backend() = default;

    // Makes the backend ready for an export call: makes what it keeps for
    // the whole process (the engine) if it is not there yet, and forgets why
    // the last call failed. Every export but ShowIPv4PropDialog calls this
    // first: NIC_ERR_NO_MEMORY when there is no memory for it, and the next
    // call tries again.
    virtual int Open() = 0;

    // Rescans the machine and replaces records with one NICInfo per adapter,
    // in list order. On a failure status records is left empty.
    virtual int Scan(std::vector<NICInfo>& records) = 0;

    // Whether Write can store the property of the adapter at index of the
    // last scan. The record's current value is checked by the exports.
    virtual bool Writable(unsigned int index, Property property) = 0;

    // Stores number, already checked against record (the adapter's record
    // of the last scan, at index): NIC_SUCCESS, or the property's write
    // status (NIC_ERR_SET_JUMBO, NIC_ERR_SET_RXBUF, NIC_ERR_SET_TXBUF).
    virtual int Write(unsigned int index, const NICInfo& record, Property property, int32_t number) = 0;

    // Restarts the adapter at index of the NIC list: NIC_SUCCESS,
    // NIC_ERR_INDEX or NIC_ERR_RESTART. The backend checks the index against
    // what it kept of its last scan (the engine maps it to its device list,
    // where wireless adapters also stand).
    virtual int Restart(unsigned int index) = 0;

    // Opens the adapter's property sheet; parent is the host's window or
    // null. record is the NIC list's entry at index.
    virtual int ShowPropertySheet(void* parent, unsigned int index, const NICInfo& record) = 0;

    // What the native library adds, for its entry points; null where the
    // machine has none of it (Windows, and the engine natively). A machine
    // that has it has no device list wider than the NIC list, so that the
    // exports check Restart's index against the NIC list for it.
    virtual LinuxExtras* Linux() { return nullptr; }

    // The property operations over the same machine, where the backend has
    // them itself (the live Linux system); null for the engine, whose machine
    // the keyword layer beside it serves (exports/choose_backend.h), so that
    // Velkor.dll holds none of it.
    virtual PropertyBackend* Properties() { return nullptr; }
};

}  // namespace velkor
