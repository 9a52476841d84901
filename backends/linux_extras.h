// What the native library adds below its entry points (velkor_linux.h,
// exports/linux_exports.cpp), given by a backend through Backend::Linux():
// the system's reason for the last failure, the Linux facts of an adapter,
// its MTU, whether the process may change it, what a restart puts back,
// item by item, the interfaces a scan left out and the devices that follow
// an adapter's MTU.
// The live Linux system has it all; a machine description that cannot be
// loaded has only its reason.
#pragma once

#include <cstdint>
#include <string>

#include "backends/properties.h"
#include "velkor_linux.h"

namespace velkor {

// Each index counts the NIC list of the last scan. The operations that
// have a default say that the machine has no such thing.
class LinuxExtras {
public:
    virtual ~LinuxExtras() = default;

    // Why the last failed operation failed, for a host that asks
    // (velkor_last_errno, velkor_last_reason): the kernel's errno, or 0 and a
    // reason when the failure was not the system's; forgotten by
    // Backend::Open.
    virtual const Failure* LastFailure() const = 0;

    virtual int LinuxInfo(unsigned int /*index*/, VelkorLinuxInfo& /*info*/) { return NIC_ERR_UNSUPPORTED; }
    virtual int WriteMtu(unsigned int /*index*/, int32_t /*mtu*/) { return NIC_ERR_UNSUPPORTED; }
    // 0 when this process may change the adapter, else the errno a change
    // would meet; writes nothing.
    virtual int MayChange(unsigned int /*index*/) { return 0; }
    virtual int RestartPlan(unsigned int /*index*/, VelkorRestartPlan& /*plan*/) { return NIC_ERR_UNSUPPORTED; }
    // The item-th item of the latest RestartPlan of the adapter at index;
    // NIC_ERR_INDEX past its items or for another adapter's plan.
    virtual int RestartItem(unsigned int /*index*/, unsigned int /*item*/, VelkorRestartItem& /*out*/) {
        return NIC_ERR_UNSUPPORTED;
    }
    // Interfaces the last scan left out because sysfs showed another network
    // namespace than the process's.
    virtual unsigned int ForeignInterfaces() const { return 0; }
    // The interfaces the last scan left out, and why.
    virtual unsigned int LeftOutCount() const { return 0; }
    virtual int LeftOut(unsigned int /*item*/, VelkorLeftOut& /*out*/) { return NIC_ERR_INDEX; }
    // What the kernel would do to the devices stacked on the adapter at
    // index if its MTU became mtu, kept for MtuFollower: NIC_ERR_INDEX
    // past the kept ones or for another adapter's.
    virtual int MtuFollowers(unsigned int /*index*/, int32_t /*mtu*/, unsigned int& /*count*/) {
        return NIC_ERR_UNSUPPORTED;
    }
    virtual int MtuFollower(unsigned int /*index*/, unsigned int /*item*/, VelkorMtuFollower& /*out*/) {
        return NIC_ERR_UNSUPPORTED;
    }
};

}  // namespace velkor
