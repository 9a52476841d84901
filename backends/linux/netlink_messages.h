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
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <linux/ethtool.h>
#include <linux/netlink.h>

#include "backends/linux/kernel_interface.h"

namespace velkor::linux_backend {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- answers

// The kernel's errors are -1 to -4095; anything further down is no errno.
constexpr int kMaxErrno = 4095;

// How the answer to a request ends: a dump at NLMSG_DONE, a change at the
// NLMSG_ERROR that acknowledges it, a request for one object at the object,
// a change that the kernel answers with objects of its own (what it made
// of the change) at the acknowledgement after them.
enum class Ending { Dump, Ack, Reply, AckAfterReply };

// The answer to one request (its sequence number, our socket's port), read
// datagram by datagram as they come.
class Answer {
public:
    Answer(uint32_t sequence, uint32_t portid, Ending ending) : sequence_(sequence), portid_(portid), ending_(ending) {}

    // Reads one datagram, handing each object in it to onAnswer(bytes,
    // size), which answers 0 or an errno; true once the answer is complete.
    template <class F>
    bool Read(const uint8_t* datagram, size_t size, F&& onAnswer);

    // 0; the kernel's errno; the first errno onAnswer gave; EINTR when the
    // kernel marked a dump inconsistent (the objects changed while it ran);
    // EBADMSG, EPROTO or ENOBUFS for an answer that cannot be read.
    int error() const { return error_; }
    // Whether reading stopped before the answer's end, so that the rest of
    // it may still wait on the socket.
    bool broken() const { return broken_; }
    // The kernel's words for its errno, where it gave some (AckMessage).
    const std::string& message() const { return message_; }

private:
    bool Finish(int error) {
        error_ = error;
        return true;
    }
    bool Break(int error) {
        broken_ = true;
        return Finish(error);
    }

    uint32_t sequence_, portid_;
    Ending ending_;
    int result_ = 0;
    bool interrupted_ = false;
    int error_ = 0;
    bool broken_ = false;
    std::string message_;
};

// The message of an extended acknowledgement (NLMSGERR_ATTR_MSG) that an
// NLMSG_ERROR or NLMSG_DONE carries (NLM_F_ACK_TLVS), the request's copy
// (or its header alone, NLM_F_CAPPED) passed over; "" when there is none or
// it does not lie within the message.
std::string AckMessage(const uint8_t* message, size_t size);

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

// ---------------------------------------------------------- ethtool's kinds
//
// Replies are read with the interface index of their header (0 where it
// has none): 0, or EBADMSG for a message that is not a whole reply of its
// kind (another command, an attribute past the end, a bitset that is not
// compact). An attribute of the wrong size is skipped, as if absent.
// ParseRings above reads the index too.

// A GET of one kind (ETHTOOL_MSG_*_GET, whose header attribute is 1 for
// every kind) for the interface with that index, or with NLM_F_DUMP and no
// index for every interface when ifindex is 0; bitsets asked for compact.
void EthtoolGetRequest(Bytes& request, uint16_t family, uint8_t command, unsigned ifindex);

// ETHTOOL_MSG_STRSET_GET of one global string set; its reply's strings by
// index, COUNT of them (an index at or past COUNT is EBADMSG).
void StringSetRequest(Bytes& request, uint16_t family, uint32_t set);
int ParseStringSet(const uint8_t* message, size_t size, uint32_t set, Strings& strings);

int ParseFeatures(const uint8_t* message, size_t size, Features& features);
// ETHTOOL_MSG_FEATURES_SET_REPLY: the masks of WANTED and ACTIVE.
int ParseFeaturesOutcome(const uint8_t* message, size_t size, FeaturesOutcome& outcome);
int ParseChannels(const uint8_t* message, size_t size, Channels& channels);
int ParseCoalescing(const uint8_t* message, size_t size, Coalescing& coalescing);
int ParsePause(const uint8_t* message, size_t size, Pause& pause);
// SPEED_UNKNOWN and DUPLEX_UNKNOWN read as nullopt.
int ParseLinkModes(const uint8_t* message, size_t size, LinkModes& modes);
int ParseWakeOnLan(const uint8_t* message, size_t size, WakeOnLan& wol);

// The sets, by index with NLM_F_ACK, carrying what the change holds and
// nothing else; the features' asks for compact bitsets in the kernel's
// reply.
void FeaturesSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const BitsChange& change);
void ChannelsSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const ChannelsChange& change);
void CoalescingSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Coalescing& change);
void PauseSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Pause& change);
void WakeOnLanSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const WakeOnLanChange& change);
void LinkModesSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const LinkModesChange& change);

// How a coalescing field travels: 4 (u32), 1 (u8: the adaptive and CQE
// modes), or 0 for an attribute type this code does not know, which is
// neither read nor sent.
unsigned CoalescingWidth(unsigned attribute);

// RTM_NEWLINK keyed by ifi_index with NLM_F_ACK: IFLA_TXQLEN alone.
void TxQueueLengthRequest(Bytes& request, unsigned ifindex, uint32_t length);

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
// Every address of the interface is saved, with whatever lifetimes it has
// left, except those the kernel makes itself: IFA_PROTO kernel_lo,
// kernel_ra or kernel_ll, and temporary (privacy) addresses. Kernels before
// IFA_PROTO mark none of their own; where the dump shows no mark at all
// (kernelMarks false), IPv6 link-local addresses are taken for the kernel's.
// Families other than IPv4 and IPv6 are not ours.
int ClassifyAddress(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept, bool kernelMarks = false);
// Whether the kernel marked the address as one it made (IFA_PROTO
// kernel_lo, kernel_ra or kernel_ll).
bool KernelMarked(const uint8_t* message, size_t size);

// The nexthop objects a restart of one interface takes away with it, by id:
// those it makes again, and those of another protocol that it leaves.
struct NexthopIds {
    std::set<uint32_t> saved, left;
};
// A unicast route through the interface (RTA_OIF, or a nexthop of
// RTA_MULTIPATH) of protocol boot, static or none is saved; of protocol
// kernel it is not ours; of any other protocol it is another's. A route over
// a nexthop object (RTA_NH_ID) goes with the object: saved when the object
// is and the route's protocol is one of those three, another's when the
// object is left or unknown but through the interface. Local, broadcast,
// multicast and cached routes are not ours.
int ClassifyRoute(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept, const NexthopIds& nexthops = {});

// The RTM_NEWADDR / RTM_NEWROUTE (NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK)
// that adds back a saved address or route of the interface with that index,
// with only what an add takes: 0, or EINVAL when saved is not a whole
// message of its kind. elapsed is how many seconds ago it was listed: the
// lifetimes it had left then are shortened by as much, and one that has run
// out meanwhile answers ETIME (nothing to add back).
int AddressAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request, uint32_t elapsed = 0);
int RouteAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request, uint32_t elapsed = 0);

// The address's flags (IFA_FLAGS where present, else ifa_flags) and family;
// false when the message is not a whole RTM_NEWADDR.
bool AddressFlags(const uint8_t* message, size_t size, uint32_t& flags, uint8_t& family);
// Whether two RTM_NEWADDR are the same address (family, prefix length,
// IFA_LOCAL or IFA_ADDRESS).
bool SameAddress(const Bytes& a, const uint8_t* b, size_t size);

// -------------------------------------------------------- nexthop objects

// RTM_GETNEXTHOP over every nexthop object and group.
void NexthopDumpRequest(Bytes& request);

// What one RTM_NEWNEXTHOP of a dump says.
struct NexthopFacts {
    uint32_t id = 0;
    uint8_t family = 0;
    uint8_t protocol = 0;
    unsigned oif = 0;               // NHA_OIF; 0 for a group, a blackhole or a bridge's
    bool group = false;
    std::vector<uint32_t> members;  // a group's nexthops, by id
};
// 0, or EBADMSG when the message is not a whole one.
int ParseNexthop(const uint8_t* message, size_t size, NexthopFacts& facts);

// Of a whole nexthop dump, the objects that taking the interface down
// removes or changes: the nexthops through it, and the groups holding one of
// them (which lose that member, or go when it was the last). Those of
// protocol none (ip nexthop's own), boot or static are saved, nexthops
// before groups, as an add needs
// them, and a group only with its members of the interface; the rest are
// left. Each is given as its position in dump; ids says which is which by id.
int ClassifyNexthops(const std::vector<Bytes>& dump, unsigned ifindex, std::vector<std::size_t>& saved,
                     std::vector<std::size_t>& left, NexthopIds& ids);

// The RTM_NEWNEXTHOP that makes a saved nexthop again on the interface with
// that index (NLM_F_CREATE | NLM_F_EXCL), or a saved group again with the
// members it had (NLM_F_CREATE | NLM_F_REPLACE: a group that lost a member
// is still there); 0, or EINVAL when saved is not a whole message of its
// kind.
int NexthopAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request);

// --------------------------------------------------- neighbour entries

// RTM_GETNEIGH over the IPv4 and IPv6 entries of one interface (NDA_IFINDEX,
// which the kernel filters by); proxies asks for the proxy entries
// (NTF_PROXY), which a dump of the others leaves out.
void NeighbourDumpRequest(Bytes& request, unsigned ifindex, bool proxies);

// Taking the interface down flushes every neighbour entry of it, proxy
// entries included. Saved are the administrator's static entries: PERMANENT
// ones, NOARP ones with a link-layer address, managed ones (NTF_EXT_MANAGED,
// which the kernel keeps resolved), and proxy entries. The kernel's
// NOARP entries for multicast and broadcast destinations, and whatever it
// learned (REACHABLE, STALE, ...), are not ours; an entry a control plane
// put in (NTF_EXT_LEARNED) is another's. Another interface's entries, and
// families other than IPv4 and IPv6, are not ours either.
int ClassifyNeighbour(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept);

// The RTM_NEWNEIGH (NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK) that puts a
// saved entry back on the interface with that index: its destination,
// link-layer address, state, protocol and the flags an add takes (ROUTER,
// PROXY, MANAGED); whatever the kernel learned of it since stands corrected.
// 0, or EINVAL when saved is not a whole RTM_NEWNEIGH.
int NeighbourAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request);

// --------------------------------------------------- what a plan tells

enum class ObjectKind { Address, Route, Nexthop, Neighbour };

// An address, route, nexthop object or neighbour entry of a dump as a person
// reads it, much as ip shows it ("2001:db8::2/64 valid_lft 300sec
// preferred_lft 200sec", "default via 10.0.0.1 table 100", "id 20 group
// 10/11", "10.9.0.99 lladdr 02:00:00:00:00:99 permanent"), with the protocol
// that installed it: IFA_PROTO (0 where the kernel gives none), rtm_protocol,
// nh_protocol or NDA_PROTOCOL (0 where none). 0, or EBADMSG.
struct Described {
    ObjectKind kind = ObjectKind::Address;
    uint8_t family = 0;
    uint32_t protocol = 0;
    std::string text;
};
int Describe(const uint8_t* message, size_t size, Described& described);

// ------------------------------------------------------------------ tests

// The system kernel as it is on kernels without the ethtool family: rings
// by SIOCETHTOOL only.
std::unique_ptr<Kernel> SystemKernelWithoutEthtoolNetlink();
// The system kernel, showing watch each request as it is sent, with its
// socket's protocol (NETLINK_ROUTE, NETLINK_GENERIC).
std::unique_ptr<Kernel> SystemKernelWatched(std::function<void(int protocol, const Bytes& request)> watch);

// ------------------------------------------------------------------------

template <class F>
bool Answer::Read(const uint8_t* datagram, size_t size, F&& onAnswer) {
    size_t offset = 0;
    while (offset < size) {
        nlmsghdr header;
        if (size - offset < sizeof header) return Break(EBADMSG);
        std::memcpy(&header, datagram + offset, sizeof header);
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > size - offset) return Break(EBADMSG);
        const uint8_t* message = datagram + offset;
        offset += NLMSG_ALIGN(header.nlmsg_len);
        // Nothing else is meant for us: a stale answer would be another
        // request's, and the kernel's own port is 0.
        if (header.nlmsg_seq != sequence_ || header.nlmsg_pid != portid_) return Break(EPROTO);
        if (header.nlmsg_flags & NLM_F_DUMP_INTR) interrupted_ = true;
        switch (header.nlmsg_type) {
        case NLMSG_NOOP:
            continue;
        case NLMSG_OVERRUN:
            return Break(ENOBUFS);
        case NLMSG_ERROR: {
            int error;
            if (header.nlmsg_len < NLMSG_HDRLEN + sizeof error) return Break(EBADMSG);
            std::memcpy(&error, message + NLMSG_HDRLEN, sizeof error);
            if (error > 0 || error < -kMaxErrno) return Break(EPROTO);
            if (error < 0) {
                message_ = AckMessage(message, header.nlmsg_len);
                return Finish(-error);
            }
            return ending_ == Ending::Ack || ending_ == Ending::AckAfterReply ? Finish(result_) : Break(EPROTO);
        }
        case NLMSG_DONE: {
            if (ending_ != Ending::Dump) return Break(EPROTO);
            // A dump that failed part-way says why in its end.
            int error = 0;
            if (header.nlmsg_len >= NLMSG_HDRLEN + sizeof error)
                std::memcpy(&error, message + NLMSG_HDRLEN, sizeof error);
            if (error < -kMaxErrno) return Break(EPROTO);
            if (error < 0) {
                message_ = AckMessage(message, header.nlmsg_len);
                return Finish(-error);
            }
            return Finish(interrupted_ ? EINTR : result_);
        }
        default:
            if (header.nlmsg_type < NLMSG_MIN_TYPE) continue;
            if (ending_ == Ending::Ack) return Break(EPROTO);
            // After a failure the rest is read, so that the socket is left
            // clean, but not looked at.
            if (!result_) result_ = onAnswer(message, static_cast<size_t>(header.nlmsg_len));
            if (ending_ == Ending::Reply) return offset < size ? Break(EPROTO) : Finish(result_);
        }
    }
    return false;
}

}  // namespace velkor::linux_backend
