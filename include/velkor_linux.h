/*
 * velkor_linux.h - what the library adds on Linux, beside the eight
 * functions of velkor.h. Velkor.dll has none of these: its export table is
 * the eight functions and nothing else.
 *
 * On Linux the library reads and changes the live machine through the
 * kernel (sysfs, rtnetlink, ethtool), unless VELKOR_MACHINE names the demo
 * machine or a machine description. What the kernel said when it refused a
 * change, and the facts of an interface that NICInfo has no room for, are
 * here.
 *
 * Like velkor.h: call one function at a time. Indexes count the list built
 * by the latest EnumNIC.
 */
#ifndef VELKOR_LINUX_H
#define VELKOR_LINUX_H

#include <stdint.h>

#include "velkor.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Why the last call into the library failed, beyond its status.
 *
 * velkor_last_errno: the errno the kernel or the C library gave (EPERM,
 * EINVAL, ENODEV, ...); 0 when the last call succeeded, or failed for a
 * reason of the library's own (an index past the list, a value out of range).
 *
 * velkor_last_reason: one phrase for a person, without a final stop, such as
 * "needs root or CAP_NET_ADMIN", "the driver refused 4096 (Invalid
 * argument)", "eth3 is gone" or "VELKOR_MACHINE: m.json: No such file or
 * directory"; "" when there is nothing to add to the status. It stays valid
 * until the next call into the library.
 */
VELKOR_API int velkor_last_errno(void);
VELKOR_API const char *velkor_last_reason(void);

/*
 * The Linux facts of an adapter. Set size to sizeof(VelkorLinuxInfo) before
 * the call; a later version of the library may add fields at the end, and
 * fills only as many bytes as size says. Texts are NUL-terminated; "" and -1
 * mean unknown.
 */
typedef struct VelkorLinuxInfo {
    uint32_t size;
    uint32_t ifindex;            /* the interface's index in the process's network namespace */
    char     name[16];           /* the interface name, as NetCfgInstanceId holds it */
    char     driver[64];         /* the device's driver, "" when none is bound */
    char     bus[8];             /* "pci" or "usb" */
    char     busAddress[64];     /* "0000:03:00.0"; "2-1.3" for a USB port path */
    char     path[128];          /* the device's path as udev's ID_PATH names it: "pci-0000:03:00.0",
                                    "pci-0000:00:14.0-usb-0:1.4:1.0" for USB; "" where udev would give none */
    uint16_t vendorId;           /* PCI vendor or USB idVendor */
    uint16_t deviceId;           /* PCI device or USB idProduct */
    char     vendor[128];        /* the vendor's name from the hardware database */
    char     model[128];         /* the product's name from the hardware database */
    char     permanentAddress[24]; /* "8c:ec:4b:5a:2e:91"; "" when the kernel has none */
    int32_t  mtu;
    int32_t  minMtu;             /* the kernel's bounds for the MTU; where it gives none (older */
    int32_t  maxMtu;             /* kernels, or a driver that sets none), 68, the smallest MTU IPv4
                                    allows, and 65535, the largest IP packet without jumbograms */
} VelkorLinuxInfo;

/*
 * Fills info for the adapter at index. NIC_ERR_PARAM for a null info or a
 * size too small for the first field after it, NIC_ERR_INDEX for an index
 * past the list, NIC_ERR_UNSUPPORTED when the machine in use is not the live
 * Linux system (the demo machine, a machine description).
 */
VELKOR_API int velkor_linux_info(unsigned int index, VelkorLinuxInfo *info);

/*
 * Sets the MTU of the adapter at index after checking it against the
 * kernel's minimum and maximum: NIC_SUCCESS, NIC_ERR_INDEX, NIC_ERR_PARAM
 * (outside the bounds), NIC_ERR_UNSUPPORTED (not the live Linux system), or
 * NIC_ERR_SET_JUMBO when the kernel refused (velkor_last_reason says why).
 */
VELKOR_API int velkor_set_mtu(unsigned int index, int mtu);

/*
 * Whether this process may change the adapter at index, found out without
 * changing anything: 0, or the errno a change would meet (EPERM without
 * CAP_NET_ADMIN over the interface's network namespace). -1 for an index
 * past the list.
 */
VELKOR_API int velkor_may_change(unsigned int index);

/*
 * What ResetNIC would do to the adapter at index. It takes the link down and
 * up, which drops the interface's routes and its IPv6 addresses; it then puts
 * back the permanent addresses and the routes of protocol boot or static,
 * which nobody else would. Addresses and routes installed by a DHCP client or
 * a network manager are theirs to restore. Set size before the call, as for
 * VelkorLinuxInfo.
 */
typedef struct VelkorRestartPlan {
    uint32_t size;
    uint32_t addresses;        /* permanent addresses the restart puts back */
    uint32_t routes;           /* routes of protocol boot or static it puts back, in every table */
    uint32_t otherAddresses;   /* addresses left to whoever installed them */
    uint32_t otherRoutes;      /* routes left to whoever installed them */
} VelkorRestartPlan;

/* NIC_SUCCESS, NIC_ERR_PARAM, NIC_ERR_INDEX, NIC_ERR_UNSUPPORTED, or
 * NIC_ERR_RESTART when the kernel would not list them. */
VELKOR_API int velkor_restart_plan(unsigned int index, VelkorRestartPlan *plan);

/*
 * How many interfaces the latest EnumNIC left out because /sys shows another
 * network namespace than the one the process is in (as after unshare -n
 * without remounting /sys; ip netns exec remounts it). Their facts would mix
 * two namespaces.
 */
VELKOR_API unsigned int velkor_foreign_interfaces(void);

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_LINUX_H */
