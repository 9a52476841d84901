// The netlink messages the system kernel (kernel.cpp) sends and reads, built
// and parsed by pure functions so that tests can check every byte without a
// kernel.
//
// Builders fill request (resized, zeroed) with one whole message; the
// sequence number is left 0 for the sender to stamp. Parsers take the bytes
// as they came, at any alignment, and refuse a message whose header or
// attributes run past its end rather than read a part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <linux/ethtool.h>

#include "linux/kernel.h"

namespace velkor::live {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------ links

// RTM_GETLINK over every link, statistics left out.
void LinkDumpRequest(Bytes& request);
// RTM_NEWLINK keyed by ifi_index with NLM_F_ACK: IFLA_MTU alone; or
// ifi_change = IFF_UP and ifi_flags = IFF_UP or 0, and no attribute.
void MtuRequest(Bytes& request, unsigned ifindex, uint32_t mtu);
void UpRequest(Bytes& request, unsigned ifindex, bool up);

// One RTM_NEWLINK of a dump: 0, or EBADMSG when the message is not one or
// is truncated. An attribute of the wrong size is skipped, as if absent.
int ParseLink(const uint8_t* message, size_t size, LinkFacts& link);

// ------------------------------------------------------------------ rings

// CTRL_CMD_GETFAMILY for the generic netlink family of that name.
void FamilyRequest(Bytes& request, const char* name);
// The family's id from the controller's answer: 0, or EBADMSG.
int ParseFamily(const uint8_t* message, size_t size, uint16_t& family);

// ETHTOOL_MSG_RINGS_GET / _SET for the interface with that index; the set
// carries the four sizes of rings and nothing else.
void RingsGetRequest(Bytes& request, uint16_t family, unsigned ifindex);
void RingsSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Rings& rings);
// ETHTOOL_MSG_RINGS_GET_REPLY: 0, or EBADMSG. A size the driver does not
// have (no mini or jumbo ring) is absent from the reply and reads 0.
int ParseRings(const uint8_t* message, size_t size, Rings& rings);

// The SIOCETHTOOL argument of ETHTOOL_SRINGPARAM, for kernels without the
// ethtool family.
ethtool_ringparam RingsSetIoctl(const Rings& rings);
Rings RingsFromIoctl(const ethtool_ringparam& param);

// ----------------------------------------------- addresses and routes

// RTM_GETADDR and RTM_GETROUTE over every family, interface and table.
void AddressDumpRequest(Bytes& request);
void RouteDumpRequest(Bytes& request);

// What a restart means to one address or route of a dump: 0, or EBADMSG
// when the message is not a whole one of its kind.
enum class Kept {
    Saved,    // the interface's own, which nobody but us would put back
    Other,    // the interface's, installed by someone who restores it
    NotOurs,  // another interface's, or the kernel's own (it makes it again)
};
// An address of the interface with IFA_F_PERMANENT is saved, one without it
// is another's; IPv6 link-local addresses are the kernel's. Families other
// than IPv4 and IPv6 are not ours.
int ClassifyAddress(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept);
// A unicast route through the interface (RTA_OIF, or a nexthop of
// RTA_MULTIPATH) of protocol boot or static is saved; of protocol kernel it
// is not ours; of any other protocol, or through a nexthop object we cannot
// make again, it is another's. Local, broadcast, multicast and cached
// routes are not ours.
int ClassifyRoute(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept);

// The RTM_NEWADDR / RTM_NEWROUTE (NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK)
// that adds back a saved address or route of the interface with that index,
// with only what an add takes: 0, or EINVAL when saved is not a whole
// message of its kind.
int AddressAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request);
int RouteAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request);

// The address's flags (IFA_FLAGS where present, else ifa_flags) and family;
// false when the message is not a whole RTM_NEWADDR.
bool AddressFlags(const uint8_t* message, size_t size, uint32_t& flags, uint8_t& family);
// Whether two RTM_NEWADDR are the same address (family, prefix length,
// IFA_LOCAL or IFA_ADDRESS).
bool SameAddress(const Bytes& a, const uint8_t* b, size_t size);

// ------------------------------------------------------------------ tests

// The system kernel as it is on kernels without the ethtool family: rings
// by SIOCETHTOOL only.
std::unique_ptr<Kernel> SystemKernelWithoutEthtoolNetlink();

}  // namespace velkor::live
