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
};

// ETHTOOL's ring parameters: the current sizes and the driver's maxima.
struct Rings {
    uint32_t rx = 0, rxMini = 0, rxJumbo = 0, tx = 0;
    uint32_t rxMax = 0, rxMiniMax = 0, rxJumboMax = 0, txMax = 0;
};

enum class RingDirection { Receive, Transmit };

// The ring request that changes one direction to count and sends every other
// size back as the driver has it now (current, read just before).
Rings RingRequest(const Rings& current, RingDirection direction, uint32_t count);

// What taking an interface down and up would remove and nobody else would
// put back: its addresses but those the kernel makes itself (IPv4 and IPv6,
// with the lifetimes they have left), its nexthop objects and the groups of
// them, and its routes of protocol boot or static, in every table, those
// over the objects included. Kept as the kernel listed them, to be given back
// as they were.
struct Configuration {
    struct Object {
        std::vector<uint8_t> message;  // the whole netlink message of the dump, header included
    };
    std::vector<Object> addresses;
    std::vector<Object> routes;
    std::vector<Object> nexthops;  // nexthops before the groups that hold them
    // What the restart drops and leaves to whoever installed it (a routing
    // daemon, a DHCP client), as listed: routes and nexthop objects of
    // other protocols.
    std::vector<Object> left;
    unsigned otherAddresses = 0;
    unsigned otherRoutes = 0;
    unsigned otherNexthops = 0;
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

    // The interface's configuration that a restart has to put back.
    virtual int SaveConfiguration(unsigned ifindex, Configuration& saved) = 0;
    // Adds back whatever of saved is missing; what is still there is left
    // as it is, but a group of nexthops gets back the members it had.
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
