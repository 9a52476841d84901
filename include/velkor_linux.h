/*
 * velkor_linux.h - what the library adds on Linux, beside the eight
 * functions of velkor.h. Velkor.dll has none of these: its export table is
 * the eight functions and nothing else.
 *
 * On Linux the library reads and changes the live machine through the
 * kernel (sysfs, rtnetlink, ethtool), unless VELKOR_MACHINE names the demo
 * machine or a machine description. A privileged host trusts no
 * environment: a set-user-ID or file-capability program, and any process
 * whose real and effective user or group differ, ignores VELKOR_MACHINE. What the kernel said when it refused a
 * change, and the facts of an interface that NICInfo has no room for, are
 * here.
 *
 * Like velkor.h: call one function at a time. Indexes count the list built
 * by the latest EnumNIC.
 *
 * The machine is the network namespace of the calling thread (setns() moves
 * one thread): each call that reaches the kernel notices when the thread is
 * in another namespace than before and speaks to that one. A list built in
 * another namespace is not written through: a change or restart of one of
 * its adapters answers NIC_ERR_INDEX until EnumNIC has listed the
 * namespace the thread is in now.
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
 * past the list, or a list of another network namespace.
 */
VELKOR_API int velkor_may_change(unsigned int index);

/*
 * What ResetNIC would do to the adapter at index. It takes the link down and
 * up, which drops the interface's IPv6 addresses, its nexthop objects, its
 * routes and its neighbour entries; it then puts back every address but
 * those the kernel makes itself (its link-local and router-advertisement
 * addresses, temporary addresses), each with the lifetimes it has left, the
 * nexthop objects and groups of protocol boot or static, the routes of
 * protocol boot or static, those over such objects included, and the static
 * neighbour entries (permanent ones, noarp ones with a link-layer address,
 * managed ones, proxy entries) with their flags. Routes and nexthop objects of other
 * protocols (a routing daemon's, a DHCP client's) and neighbour entries a
 * control plane put in are theirs to restore. What the kernel makes again
 * (its prefix and local routes) or learns again (its neighbour entries) is
 * not part of the plan.
 *
 * Before the link goes down, the plan is written to a journal (below
 * /run/velkor, root's alone), one per interface of each network namespace;
 * a restart cut short (the process killed) leaves it behind, and the next
 * ResetNIC of that interface first finishes it: the link up, everything in
 * the journal put back with the lifetimes it has left. The journal is
 * removed once its restore succeeded; when the restore fails, it stays for
 * the next try, and velkor_last_reason names it.
 *
 * Set size before the call, as for VelkorLinuxInfo: a caller built against
 * the first version of this header (size up to otherRoutes) or the second
 * (up to journal) gets what it asked for.
 */
typedef struct VelkorRestartPlan {
    uint32_t size;
    uint32_t addresses;        /* addresses the restart puts back */
    uint32_t routes;           /* routes it puts back, in every table */
    uint32_t otherAddresses;   /* addresses it leaves to whoever installed them */
    uint32_t otherRoutes;      /* routes it leaves to whoever installed them */
    /* Since the second version of this header. */
    uint32_t nexthops;         /* nexthop objects and groups it puts back */
    uint32_t otherNexthops;    /* nexthop objects and groups it leaves */
    uint32_t items;            /* the plan item by item: velkor_restart_item 0 to items - 1 */
    int32_t  pending;          /* 1: a restart of this interface was cut short, and ResetNIC first
                                  finishes it; 0: none; -1: cannot tell (the journal folder is root's);
                                  2: ResetNIC would refuse, touching nothing, at the journal (one not
                                  whole, not root's alone, or of the interface that had this index)
                                  or its folder: velkor_last_reason and velkor_last_errno say why */
    uint32_t pendingAddresses; /* what that restart's journal puts back */
    uint32_t pendingRoutes;
    uint32_t pendingNexthops;
    char     journal[160];     /* the interface's journal file, written by each restart */
    /* Since the third version of this header. */
    uint32_t neighbours;        /* static neighbour entries it puts back: permanent, noarp, managed, proxy */
    uint32_t otherNeighbours;   /* entries a control plane put in (extern_learn), left to it */
    uint32_t pendingNeighbours; /* neighbour entries the cut-short restart's journal puts back */
} VelkorRestartPlan;

/* NIC_SUCCESS, NIC_ERR_PARAM, NIC_ERR_INDEX, NIC_ERR_UNSUPPORTED, or
 * NIC_ERR_RESTART when the kernel would not list them. */
VELKOR_API int velkor_restart_plan(unsigned int index, VelkorRestartPlan *plan);

/* The kinds of a plan's items. */
#define VELKOR_RESTART_ADDRESS 1
#define VELKOR_RESTART_ROUTE   2
#define VELKOR_RESTART_NEXTHOP 3
#define VELKOR_RESTART_NEIGHBOUR 4 /* since the third version of this header */

/*
 * One item of the plan the latest velkor_restart_plan made for the adapter at
 * index: the addresses, then the nexthop objects, then the routes, then the
 * neighbour entries, each kept (put back) or left, as listed then. Set size
 * before the call.
 */
typedef struct VelkorRestartItem {
    uint32_t size;
    uint32_t kind;       /* VELKOR_RESTART_ADDRESS, _ROUTE, _NEXTHOP or _NEIGHBOUR */
    uint32_t kept;       /* 1: the restart puts it back; 0: it is left to whoever installed it */
    uint32_t protocol;   /* who installed it, by number: an address's IFA_PROTO (0 when the kernel
                            gives none), a route's rtm_protocol (4 static, 16 dhcp, 42 ...), a
                            nexthop object's nh_protocol, a neighbour entry's NDA_PROTOCOL (0 when
                            none) */
    uint32_t family;     /* AF_INET or AF_INET6; AF_UNSPEC for a nexthop group */
    char     text[192];  /* much as ip shows it: "2001:db8::2/64", "default via 10.0.0.1 table 100",
                            "10.20.0.0/16 nhid 10", "id 20 group 10/11",
                            "10.9.0.99 lladdr 02:00:00:00:00:99 permanent"; cut to fit */
} VelkorRestartItem;

/* NIC_SUCCESS, NIC_ERR_PARAM (a null item, or a size too small for kind),
 * NIC_ERR_INDEX (no such item, or the latest plan was not made for index),
 * NIC_ERR_UNSUPPORTED. */
VELKOR_API int velkor_restart_item(unsigned int index, unsigned int item, VelkorRestartItem *out);

/*
 * How many interfaces the latest EnumNIC left out because /sys shows another
 * network namespace than the one the process is in (as after unshare -n
 * without remounting /sys; ip netns exec remounts it). Their facts would mix
 * two namespaces.
 */
VELKOR_API unsigned int velkor_foreign_interfaces(void);

/* Why the latest EnumNIC left an interface out of its list. */
#define VELKOR_LEFT_OUT_VIRTUAL   1 /* it has no device: a veth, bridge, VLAN, macvlan, tunnel, the loopback */
#define VELKOR_LEFT_OUT_WIRELESS  2 /* a wireless adapter */
#define VELKOR_LEFT_OUT_OTHER_BUS 3 /* its device is on a bus other than PCI and USB (platform, vmbus, ...) */
#define VELKOR_LEFT_OUT_FOREIGN   4 /* /sys shows it in another network namespace (velkor_foreign_interfaces) */

/*
 * An interface the latest EnumNIC saw and left out, with the reason: so
 * that a host asked for it by name can say why it is no adapter. Set size
 * before the call.
 */
typedef struct VelkorLeftOut {
    uint32_t size;
    uint32_t reason;   /* VELKOR_LEFT_OUT_* */
    uint32_t ifindex;  /* its index in the process's network namespace; for FOREIGN, as /sys has it */
    char     name[16];
    char     kind[16]; /* what the kernel says it is (ip -d link's kind): "veth", "bridge", "vlan",
                          "macvlan", ...; "loopback" for the loopback; "" for hardware and where it
                          says nothing */
    char     bus[32];  /* OTHER_BUS: the bus its device is on, as sysfs names it ("platform") */
} VelkorLeftOut;

/*
 * How many interfaces the latest EnumNIC left out (0 where the machine in
 * use is not the live Linux system), and each of them, in the order of
 * their indexes: NIC_SUCCESS, NIC_ERR_PARAM (a null out, or a size too small
 * for reason), NIC_ERR_INDEX past them.
 */
VELKOR_API unsigned int velkor_left_out_count(void);
VELKOR_API int velkor_left_out(unsigned int item, VelkorLeftOut *out);

/* How a device stacked on an adapter follows the adapter's MTU. */
#define VELKOR_FOLLOWS_CAPPED 1 /* a VLAN, macvlan or macvtap device: lowered to its lower device's MTU where
                                   its own is larger, never raised */
#define VELKOR_FOLLOWS_BRIDGE 2 /* a bridge: its smallest port's MTU, up or down */
#define VELKOR_FOLLOWS_NOT    3 /* a bridge whose MTU is not its smallest port's, as after it was set by
                                   hand: the kernel leaves it as it is */

/*
 * A device the kernel changes along with the adapter's MTU. Set size before
 * the call.
 */
typedef struct VelkorMtuFollower {
    uint32_t size;
    uint32_t ifindex;
    uint32_t lower;    /* the index of what it follows: the adapter, or a follower listed before it (a
                          VLAN on a bridge the adapter is a port of) */
    uint32_t how;      /* VELKOR_FOLLOWS_* */
    int32_t  mtu;      /* its MTU now */
    int32_t  after;    /* its MTU once the adapter has the new one; the same as mtu for FOLLOWS_NOT */
    char     name[16];
    char     kind[16]; /* "vlan", "macvlan", "macvtap", "bridge" */
} VelkorMtuFollower;

/*
 * What the kernel does to the devices stacked on the adapter at index
 * (those of this network namespace) when the adapter's MTU becomes mtu,
 * worked out from the links as they are now and changing nothing: every
 * device whose MTU the kernel changes with it, in the order it changes
 * them, and every bridge it would have changed but for an MTU set by hand
 * (VELKOR_FOLLOWS_NOT). A bridge whose MTU was set by hand to exactly its
 * smallest port's cannot be told from one that follows, and is given as
 * following. velkor_mtu_followers gives how many there are and keeps them;
 * velkor_mtu_follower gives each of those the latest velkor_mtu_followers
 * kept for index. NIC_SUCCESS, NIC_ERR_PARAM (a null count or out, or a
 * size too small for ifindex), NIC_ERR_INDEX (past the NIC list or the
 * followers, or another adapter's), NIC_ERR_UNSUPPORTED (not the live
 * Linux system), NIC_ERR_DEVICE_SCAN when the kernel would not list its
 * links.
 */
VELKOR_API int velkor_mtu_followers(unsigned int index, int mtu, unsigned int *count);
VELKOR_API int velkor_mtu_follower(unsigned int index, unsigned int item, VelkorMtuFollower *out);

#ifdef __cplusplus
}
#endif

#endif /* VELKOR_LINUX_H */
