// What the Linux backend asks of the kernel, behind one small interface so
// that tests can answer in its place. Every call is keyed by interface index
// in the calling thread's network namespace and answers 0 or the errno the
// kernel gave (positive), never throwing anything but std::bad_alloc.
//
// Reading needs no privilege; every change needs CAP_NET_ADMIN over the
// namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_settings.h"

namespace velkor::linux_backend {

// What one RTM_NEWLINK of a link dump says of an interface.
struct LinkFacts {
    unsigned ifindex = 0;
    std::string name;                        // IFLA_IFNAME
    uint32_t mtu = 0;                        // IFLA_MTU
    uint32_t minMtu = 0;                     // IFLA_MIN_MTU; 0 when the kernel did not say
    uint32_t maxMtu = 0;                     // IFLA_MAX_MTU; 0 when the kernel did not say
    bool up = false;                         // IFF_UP in ifi_flags: the administrative state
    uint8_t operstate = 0;                   // IFLA_OPERSTATE (IF_OPER_*); 0 (unknown) when absent
    std::vector<uint8_t> address;            // IFLA_ADDRESS as given, of whatever length
    std::vector<uint8_t> permanentAddress;   // IFLA_PERM_ADDRESS; empty when absent
    uint32_t txqlen = 0;                     // IFLA_TXQLEN
    uint16_t type = 0;                       // ifi_type: ARPHRD_ETHER, ARPHRD_LOOPBACK, ...
    std::string kind;                        // IFLA_INFO_KIND: "veth", "bridge", "vlan", "macvlan", ...;
                                             // "" for hardware and the loopback
    unsigned lower = 0;                      // IFLA_LINK where it differs from ifindex: what a VLAN or
                                             // macvlan sits on, a veth's peer; 0 when none
    bool lowerElsewhere = false;             // IFLA_LINK_NETNSID: lower counts another namespace's links
    unsigned master = 0;                     // IFLA_MASTER: the bridge (or bond) it is a port of; 0 when none
};

// ETHTOOL's ring parameters: the current sizes and the driver's maxima.
struct Rings {
    uint32_t rx = 0, rxMini = 0, rxJumbo = 0, tx = 0;
    uint32_t rxMax = 0, rxMiniMax = 0, rxJumboMax = 0, txMax = 0;
    unsigned ifindex = 0;  // whose they are, as the reply says
};

enum class RingDirection { Receive, Transmit };

// The ring request that changes one direction to count and sends every other
// size back as the driver has it now (current, read just before).
Rings RingRequest(const Rings& current, RingDirection direction, uint32_t count);

// What taking an interface down and up would remove and nobody else would
// put back: its addresses but those the kernel makes itself (IPv4 and IPv6,
// with the lifetimes they have left), its nexthop objects and the groups of
// them, its routes of protocol boot or static, in every table, those over
// the objects included, and its static neighbour entries (permanent, noarp
// with a link-layer address, proxy). Kept as the kernel listed them, to be
// given back as they were.
struct Configuration {
    struct Object {
        std::vector<uint8_t> message;  // the whole netlink message of the dump, header included
    };
    std::vector<Object> addresses;
    std::vector<Object> routes;
    std::vector<Object> nexthops;  // nexthops before the groups that hold them
    std::vector<Object> neighbours;
    // What the restart drops and leaves to whoever installed it (a routing
    // daemon, a DHCP client, a control plane), as listed: routes and nexthop
    // objects of other protocols, externally learned neighbour entries.
    std::vector<Object> left;
    unsigned otherAddresses = 0;
    unsigned otherRoutes = 0;
    unsigned otherNexthops = 0;
    unsigned otherNeighbours = 0;
    // When it was listed (CLOCK_BOOTTIME, in milliseconds), so that what is
    // given back later has lived for as long as it did meanwhile.
    uint64_t listedMs = 0;
};

class Kernel {
public:
    virtual ~Kernel() = default;

    // Every link of the namespace, from one RTM_GETLINK dump.
    virtual int ListLinks(std::vector<LinkFacts>& links) = 0;

    // RTM_NEWLINK keyed by index: IFLA_MTU; ifi_change = IFF_UP with the
    // flag set or clear (no read-then-write of the other flags).
    virtual int SetMtu(unsigned ifindex, uint32_t mtu) = 0;
    virtual int SetUp(unsigned ifindex, bool up) = 0;

    // EOPNOTSUPP for drivers without ring parameters (veth, tap, bridges).
    virtual int GetRings(unsigned ifindex, Rings& rings) = 0;
    // Sends the four sizes; the maxima are ignored.
    virtual int SetRings(unsigned ifindex, const Rings& rings) = 0;

    // ---- ethtool's kinds, one request each (kernel_settings.h)
    //
    // A Dump is one NLM_F_DUMP request of its kind for every interface of
    // the namespace, one record per interface that has the kind: the kernel
    // skips a driver without it (EOPNOTSUPP), so an interface missing from
    // the records has no such kind, which is not the same as zeros. Any
    // other failure of one driver ends the kernel's dump, and the call
    // answers it with no record. A Get is the same request for one index:
    // EOPNOTSUPP where the driver has no such kind, ENODEV where the index
    // names nothing. A Set sends what its change holds and nothing else.
    // Bitsets travel compact; their bits are named by StringSet. Kernels
    // without the ethtool family (before 5.6) answer EOPNOTSUPP to all of
    // them but DumpRings.

    // ETHTOOL_MSG_STRSET_GET of one of the kernel's own string sets
    // (ETH_SS_FEATURES, ETH_SS_LINK_MODES, ETH_SS_WOL_MODES), asked for
    // once and kept for the object's life: they are the same in every
    // namespace.
    virtual int StringSet(uint32_t set, StringsPtr& names) = 0;

    // ETHTOOL_MSG_FEATURES_GET; _SET with the bits of change alone, and
    // outcome from the kernel's reply.
    virtual int DumpFeatures(std::vector<Features>& all) = 0;
    virtual int GetFeatures(unsigned ifindex, Features& features) = 0;
    virtual int SetFeatures(unsigned ifindex, const BitsChange& change, FeaturesOutcome& outcome) = 0;

    // ETHTOOL_MSG_CHANNELS_GET / _SET.
    virtual int DumpChannels(std::vector<Channels>& all) = 0;
    virtual int GetChannels(unsigned ifindex, Channels& channels) = 0;
    virtual int SetChannels(unsigned ifindex, const ChannelsChange& change) = 0;

    // ETHTOOL_MSG_COALESCE_GET / _SET (the fields present in change).
    virtual int DumpCoalescing(std::vector<Coalescing>& all) = 0;
    virtual int GetCoalescing(unsigned ifindex, Coalescing& coalescing) = 0;
    virtual int SetCoalescing(unsigned ifindex, const Coalescing& change) = 0;

    // ETHTOOL_MSG_PAUSE_GET / _SET (the fields given in change).
    virtual int DumpPause(std::vector<Pause>& all) = 0;
    virtual int GetPause(unsigned ifindex, Pause& pause) = 0;
    virtual int SetPause(unsigned ifindex, const Pause& change) = 0;

    // ETHTOOL_MSG_WOL_GET / _SET. Even reading needs CAP_NET_ADMIN: EPERM,
    // for every interface at once, without it.
    virtual int DumpWakeOnLan(std::vector<WakeOnLan>& all) = 0;
    virtual int GetWakeOnLan(unsigned ifindex, WakeOnLan& wol) = 0;
    virtual int SetWakeOnLan(unsigned ifindex, const WakeOnLanChange& change) = 0;

    // ETHTOOL_MSG_LINKMODES_GET / _SET.
    virtual int DumpLinkModes(std::vector<LinkModes>& all) = 0;
    virtual int GetLinkModes(unsigned ifindex, LinkModes& modes) = 0;
    virtual int SetLinkModes(unsigned ifindex, const LinkModesChange& change) = 0;

    // ETHTOOL_MSG_RINGS_GET for every interface; where the kernel has no
    // ethtool family, one SIOCETHTOOL per link of a link dump.
    virtual int DumpRings(std::vector<Rings>& all) = 0;

    // RTM_NEWLINK keyed by index with IFLA_TXQLEN alone.
    virtual int SetTxQueueLength(unsigned ifindex, uint32_t length) = 0;

    // The kernel's own words for the last call's failure, from its extended
    // acknowledgement ("requested channel count exceeds maximum"); empty
    // when it gave none, or the last call succeeded.
    virtual const std::string& KernelMessage() const = 0;

    // The interface's configuration that a restart has to put back.
    virtual int SaveConfiguration(unsigned ifindex, Configuration& saved) = 0;
    // Adds back whatever of saved is missing; what is still there is left
    // as it is, but a group of nexthops gets back the members it had, and a
    // neighbour entry replaces whatever the kernel learned meanwhile.
    // Lifetimes are shortened by the time since saved was listed, and what
    // has run out meanwhile is not added. Every address, nexthop object and
    // route is tried; the answer is the first failure other than EEXIST. A
    // route from an IPv6 address (src) waits for the address to pass
    // duplicate address detection, up to 3 s.
    virtual int RestoreConfiguration(unsigned ifindex, const Configuration& saved) = 0;

    // 0 when the process may change links of its network namespace
    // (CAP_NET_ADMIN over it, by capget); EPERM otherwise. Changes nothing.
    virtual int MayChange() = 0;

    // Closes whatever it keeps open, so that the next call opens it anew in
    // the calling thread's network namespace (a socket stays in the
    // namespace it was opened in). A kernel that keeps nothing open need not.
    virtual void Reopen() {}
};

// The kernel of the calling thread's network namespace: rtnetlink and
// ethtool through libmnl, each socket opened on first use and kept for the
// object's life.
std::unique_ptr<Kernel> SystemKernel();

}  // namespace velkor::linux_backend
