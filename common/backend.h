// The machine below the exports: one table of operations, implemented once
// per platform and chosen once per process (exports/choose_backend.h).
//
//   Windows, and the stand-in machine natively:  exports/engine_backend.cpp,
//       the engine (CGxNICConfiguration) over the registry and device APIs
//   the live Linux system:                       platform/linux/
//
// The exports keep everything a host can rely on whatever the machine: the
// argument checks, the statuses, and the NIC list itself (the records of the
// last scan, which GetNICInfo copies and the setters check against). A
// backend only scans, writes one property of one adapter, restarts one
// adapter and shows its property sheet.
//
// Every operation answers a status of velkor.h. Running out of memory may
// throw std::bad_alloc, which the exports turn into NIC_ERR_NO_MEMORY; no
// other exception leaves a backend. The operations marked optional have a
// default that says the machine has no such thing; the exports call them only
// from the Linux additions (velkor_linux.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velkor.h"
#include "velkor_linux.h"

namespace velkor {

enum class Property { Jumbo, ReceiveBuffers, TransmitBuffers };

// Why the last operation failed, in the system's terms, for a host that asks
// (velkor_last_errno, velkor_last_reason). Empty when the failure was not
// the system's, or on Windows, where the library keeps no such state.
struct Failure {
    int error = 0;       // errno as the kernel gave it; 0 when none
    std::string reason;  // one phrase for a person: "the driver refused 4096 (Invalid argument)"
};

class Backend {
public:
    virtual ~Backend() = default;

    // Makes what the backend keeps for the whole process (the engine) if it
    // is not there yet. Every export but ShowIPv4PropDialog calls this first:
    // NIC_ERR_NO_MEMORY when there is no memory for it, and the next call
    // tries again.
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

    // -------------------------------------------------------------- optional

    // The system's reason for the last failed operation; null where the
    // backend keeps none. Forgotten at the start of every export call.
    virtual const Failure* LastFailure() const { return nullptr; }
    virtual void ForgetFailure() {}

    // What velkor_linux.h adds; NIC_ERR_UNSUPPORTED where the machine is not
    // the live Linux system. index counts the NIC list of the last scan.
    virtual int LinuxInfo(unsigned int /*index*/, VelkorLinuxInfo& /*info*/) { return NIC_ERR_UNSUPPORTED; }
    virtual int WriteMtu(unsigned int /*index*/, int32_t /*mtu*/) { return NIC_ERR_UNSUPPORTED; }
    // 0 when this process may change the adapter, else the errno a change
    // would meet; writes nothing.
    virtual int MayChange(unsigned int /*index*/) { return 0; }
    virtual int RestartPlan(unsigned int /*index*/, VelkorRestartPlan& /*plan*/) { return NIC_ERR_UNSUPPORTED; }
    virtual int RestartItem(unsigned int /*index*/, unsigned int /*item*/, VelkorRestartItem& /*out*/) {
        return NIC_ERR_UNSUPPORTED;
    }
    // Whether Restart counts the NIC list, so that the exports check the
    // index against it as for every other adapter; the engine counts its
    // device list instead, wireless adapters included.
    virtual bool RestartCountsTheNicList() const { return false; }
    // Interfaces the last scan left out because sysfs showed another network
    // namespace than the process's.
    virtual unsigned int ForeignInterfaces() const { return 0; }
};

}  // namespace velkor
