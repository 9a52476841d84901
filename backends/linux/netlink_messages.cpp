/*
 * Turns netlink messages into plain structs and builds the requests that read or change links,
 * ethtool settings, addresses, routes, nexthop objects and neighbours; it works on byte buffers
 * alone and opens no socket. A request goes through Start, which sizes a zeroed buffer, then
 * libmnl's put calls, then Finish, which trims it. A reply goes through Parse, Fixed and
 * ForEachAttribute, whose attributes are views into the caller's message. For objects lost with an
 * interface, the Classify functions sort a dump and the AddRequest functions turn saved messages
 * into adds. Nexthops are classified before routes, because ClassifyRoute needs their ids.
 */
#include "netlink_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <arpa/inet.h>
#include <sys/socket.h>

namespace velkor::linux_backend {
namespace {

// Room for every fixed request below; the adds are sized by what they copy.
constexpr size_t kSmallRequest = 128;

// The flags an add takes from us; the kernel works the others out itself
// (PERMANENT and DEPRECATED from the lifetimes, SECONDARY from the other
// addresses, TENTATIVE and DADFAILED from duplicate address detection), and
// IPv4 would keep a stale one as given.
constexpr uint32_t kAddressAddFlags = IFA_F_NODAD | IFA_F_OPTIMISTIC | IFA_F_HOMEADDRESS | IFA_F_MANAGETEMPADDR |
                                      IFA_F_NOPREFIXROUTE | IFA_F_MCAUTOJOIN;
// Of a route's and a nexthop's flags, only ONLINK is asked for; DEAD and
// LINKDOWN describe the moment of the dump and are refused on an add.
constexpr uint32_t kRouteAddFlags = RTNH_F_ONLINK;
// An address lifetime that never runs out.
constexpr uint32_t kForever = 0xFFFFFFFFu;

// One attribute of a message, wherever it lies in memory.
struct Attribute {
    // ForEachAttribute has already masked off the nested and byte-order flag bits, so this
    // compares directly with the kernel's constants.
    uint16_t type;
    // Points into the message and owns nothing, so the message buffer has to outlive the
    // attribute. No alignment is assumed; values are copied out with memcpy.
    const uint8_t* data;
    size_t size;

    // To be asked before U32, which reads four bytes without looking at size.
    bool Is32() const { return size == sizeof(uint32_t); }
    uint32_t U32() const {
        uint32_t value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }
};

// Calls f on each attribute of the size bytes at p; false when one runs past
// the end. The last attribute may come without its padding.
template <class F>
bool ForEachAttribute(const uint8_t* p, size_t size, F&& f) {
    // Invariant: offset is a multiple of four, and everything before it has been handed to f. On
    // false, f has already run for the attributes before the broken one, so callers that fill a
    // struct have to discard or ignore it.
    size_t offset = 0;
    while (offset < size) {
        if (size - offset < sizeof(nlattr)) return false;
        nlattr header;
        std::memcpy(&header, p + offset, sizeof header);
        // The lower bound also keeps the loop moving: a length of 0 would leave offset where it is
        // for good. The upper bound keeps the payload inside the size bytes.
        if (header.nla_len < sizeof(nlattr) || header.nla_len > size - offset) return false;
        f(Attribute{static_cast<uint16_t>(header.nla_type & NLA_TYPE_MASK), p + offset + NLA_HDRLEN,
                    static_cast<size_t>(header.nla_len - NLA_HDRLEN)});
        // May step past size after an unpadded last attribute: with size 5 and nla_len 5 the
        // offset becomes 8, the loop ends and the walk counts as whole.
        offset += NLA_ALIGN(header.nla_len);
    }
    return true;
}

// A message of one type with a fixed header of its family (ifinfomsg,
// ifaddrmsg, rtmsg, genlmsghdr) and the attributes after it.
struct Parsed {
    // The header is a copy, while fixed and attributes point into the message given to Parse.
    nlmsghdr header;
    const uint8_t* fixed;
    const uint8_t* attributes;
    size_t attributesSize;
};

// Checks lengths only; the message type, or the generic netlink command, is left to the caller.
// Bytes after nlmsg_len are ignored, so size may be the rest of a buffer holding several messages.
// On false, parsed is not to be used.
bool Parse(const uint8_t* message, size_t size, size_t fixedSize, Parsed& parsed) {
    if (size < sizeof(nlmsghdr)) return false;
    std::memcpy(&parsed.header, message, sizeof parsed.header);
    const size_t length = parsed.header.nlmsg_len;
    // The attributes start after the padded fixed header: 16 + 4 = 20 for a genlmsghdr, 16 + 8 =
    // 24 for an ifaddrmsg, 16 + 16 = 32 for an ifinfomsg.
    const size_t start = NLMSG_HDRLEN + NLMSG_ALIGN(fixedSize);
    if (length > size || length < NLMSG_HDRLEN + fixedSize) return false;
    parsed.fixed = message + NLMSG_HDRLEN;
    // A message that ends with its fixed header gets an empty attribute range at its end, which
    // ForEachAttribute takes as whole.
    parsed.attributes = message + (start < length ? start : length);
    parsed.attributesSize = start < length ? length - start : 0;
    return true;
}

// T has to be the type whose size Parse was given, since that check is what guarantees the bytes
// are there. The copy avoids an unaligned read.
template <class T>
T Fixed(const Parsed& parsed) {
    T fixed;
    std::memcpy(&fixed, parsed.fixed, sizeof fixed);
    return fixed;
}

// A request of type and flags with the fixed header fixed; attributes are
// added with libmnl after it.
template <class T>
nlmsghdr* Start(Bytes& request, size_t capacity, uint16_t type, uint16_t flags, const T& fixed) {
    // Zero filling means that padding and unset bytes go out as zeros. The returned header points
    // into request, so request must not be resized or reassigned before Finish. The plain
    // mnl_attr_put calls do not check the capacity, so it has to cover all they add.
    request.assign(capacity, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(request.data());
    header->nlmsg_type = type;
    header->nlmsg_flags = flags;
    std::memcpy(mnl_nlmsg_put_extra_header(header, sizeof fixed), &fixed, sizeof fixed);
    return header;
}

// Cuts the buffer to what libmnl has counted in nlmsg_len. The header lies inside request; its
// length is read before the resize.
void Finish(Bytes& request, const nlmsghdr* header) { request.resize(header->nlmsg_len); }

// Copies the attribute into the request, or clears fits when it would pass capacity. As fits is
// never set back to true here, a caller can add many attributes and test it once before Finish.
void PutAttribute(nlmsghdr* header, size_t capacity, const Attribute& attribute, bool& fits) {
    if (!mnl_attr_put_check(header, capacity, attribute.type, attribute.size, attribute.data)) fits = false;
}

// The header nest of an ethtool reply: its interface index, where it has one.
bool ReadIndex(const Attribute& header, unsigned& ifindex) {
    // Leaves ifindex as it was when the nest names no index, so the caller sets the starting
    // value.
    return ForEachAttribute(header.data, header.size, [&](const Attribute& a) {
        if (a.type == ETHTOOL_A_HEADER_DEV_INDEX && a.Is32()) ifindex = a.U32();
    });
}

bool IsIpFamily(uint8_t family) { return family == AF_INET || family == AF_INET6; }

// A route or nexthop object of an administrator's, which nobody else would
// make again: ip's own protocol (boot for a route, none for a nexthop
// object), static, or none at all.
bool Administrators(uint8_t protocol) {
    return protocol == RTPROT_UNSPEC || protocol == RTPROT_BOOT || protocol == RTPROT_STATIC;
}

// The rtnexthop entries of an RTA_MULTIPATH, each with its offset; false
// when one runs past the end. The last may come without its padding.
template <class F>
bool ForEachNexthop(const Attribute& multipath, F&& f) {
    size_t offset = 0;
    // Stops when fewer bytes remain than an rtnexthop needs; the return below then tells a clean
    // end from a stray tail of one to seven bytes.
    while (offset < multipath.size && multipath.size - offset >= sizeof(rtnexthop)) {
        rtnexthop nexthop;
        std::memcpy(&nexthop, multipath.data + offset, sizeof nexthop);
        // As with attributes, the lower bound guarantees progress. It also lets callers subtract
        // sizeof(rtnexthop) from rtnh_len without wrapping.
        if (nexthop.rtnh_len < sizeof(rtnexthop) || nexthop.rtnh_len > multipath.size - offset) return false;
        f(nexthop, offset);
        offset += RTNH_ALIGN(nexthop.rtnh_len);
    }
    return offset >= multipath.size;
}

}  // namespace

// ------------------------------------------------------------------ links

void LinkDumpRequest(Bytes& request) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    // The index stays 0 and NLM_F_DUMP asks for all links, each of which comes back as an
    // RTM_NEWLINK for ParseLink.
    nlmsghdr* header = Start(request, kSmallRequest, RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, info);
    // The statistics would make each answer several times larger.
    mnl_attr_put_u32(header, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
    Finish(request, header);
}

// RTM_NEWLINK without NLM_F_CREATE changes an existing link and creates none. The flags and the
// change mask stay 0, so the request leaves the administrative state alone. The kernel's verdict
// comes back as the acknowledgement.
void MtuRequest(Bytes& request, unsigned ifindex, uint32_t mtu) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = static_cast<int>(ifindex);
    nlmsghdr* header = Start(request, kSmallRequest, RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK, info);
    mnl_attr_put_u32(header, IFLA_MTU, mtu);
    Finish(request, header);
}

void UpRequest(Bytes& request, unsigned ifindex, bool up) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = static_cast<int>(ifindex);
    // The kernel changes only the flags named in ifi_change, so nobody's
    // change to another flag between a read and this write is undone.
    info.ifi_change = IFF_UP;
    // With IFF_UP named in the mask, 0 here means take the link down, not leave it alone.
    info.ifi_flags = up ? IFF_UP : 0;
    nlmsghdr* header = Start(request, kSmallRequest, RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK, info);
    Finish(request, header);
}

// Answers 0 or EBADMSG, and leaves link at its defaults on failure. An attribute of an unexpected
// size is passed over, so its field keeps the default rather than failing the whole link.
int ParseLink(const uint8_t* message, size_t size, LinkFacts& link) {
    link = LinkFacts{};
    Parsed parsed;
    if (!Parse(message, size, sizeof(ifinfomsg), parsed) || parsed.header.nlmsg_type != RTM_NEWLINK) return EBADMSG;
    const auto info = Fixed<ifinfomsg>(parsed);
    // Indexes start at 1; refusing the rest also makes the cast to unsigned below exact.
    if (info.ifi_index <= 0) return EBADMSG;
    link.ifindex = static_cast<unsigned>(info.ifi_index);
    // IFF_RUNNING is the operational state, which follows the carrier; the
    // administrative state is IFF_UP alone.
    link.up = (info.ifi_flags & IFF_UP) != 0;
    link.type = info.ifi_type;
    // The callback cannot return a result through ForEachAttribute, so a broken IFLA_LINKINFO nest
    // is noted here and judged after the walk.
    bool kindWhole = true;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case IFLA_IFNAME: {
            // The search stays within the attribute, so a name without its terminating zero is
            // taken whole instead of being read past its end.
            const void* end = std::memchr(a.data, 0, a.size);
            link.name.assign(reinterpret_cast<const char*>(a.data),
                             end ? static_cast<const uint8_t*>(end) - a.data : a.size);
            break;
        }
        case IFLA_MTU:
            if (a.Is32()) link.mtu = a.U32();
            break;
        case IFLA_MIN_MTU:
            if (a.Is32()) link.minMtu = a.U32();
            break;
        case IFLA_MAX_MTU:
            if (a.Is32()) link.maxMtu = a.U32();
            break;
        case IFLA_OPERSTATE:
            if (a.size == 1) link.operstate = a.data[0];
            break;
        case IFLA_ADDRESS:
            link.address.assign(a.data, a.data + a.size);
            break;
        case IFLA_PERM_ADDRESS:
            link.permanentAddress.assign(a.data, a.data + a.size);
            break;
        case IFLA_TXQLEN:
            if (a.Is32()) link.txqlen = a.U32();
            break;
        case IFLA_LINK:
            // A link that names itself has nothing below it, so lower keeps its default.
            if (a.Is32() && a.U32() != link.ifindex) link.lower = a.U32();
            break;
        case IFLA_LINK_NETNSID:
            // The presence of the attribute is enough. The index in IFLA_LINK then belongs to
            // another namespace and may equal that of an unrelated local device, which is why
            // MtuFollowers skips such links.
            link.lowerElsewhere = true;
            break;
        case IFLA_MASTER:
            if (a.Is32()) link.master = a.U32();
            break;
        case IFLA_LINKINFO:
            // The driver's kind sits one level deeper, in the nest. MtuFollowers compares this
            // string with "vlan", "macvlan", "macvtap" and "bridge".
            kindWhole = ForEachAttribute(a.data, a.size, [&](const Attribute& info) {
                if (info.type != IFLA_INFO_KIND) return;
                const void* end = std::memchr(info.data, 0, info.size);
                link.kind.assign(reinterpret_cast<const char*>(info.data),
                                 end ? static_cast<const uint8_t*>(end) - info.data : info.size);
            });
            break;
        default:
            break;
        }
    });
    // Either failure throws away everything read, so a caller cannot mistake half a link for one
    // with default values.
    if (!whole || !kindWhole) {
        link = LinkFacts{};
        return EBADMSG;
    }
    return 0;
}

// ------------------------------------------------------------------ rings

void FamilyRequest(Bytes& request, const char* name) {
    // Ethtool's generic netlink family has no fixed number. This asks the controller for it by
    // name; ParseFamily reads the answer, and the later ethtool requests carry that number as
    // their message type.
    genlmsghdr genl{};
    genl.cmd = CTRL_CMD_GETFAMILY;
    genl.version = 1;
    nlmsghdr* header = Start(request, kSmallRequest, GENL_ID_CTRL, NLM_F_REQUEST, genl);
    // Put with its terminating zero and without a check of the room: the name has to fit in what
    // kSmallRequest leaves after 24 bytes of headers.
    mnl_attr_put_strz(header, CTRL_ATTR_FAMILY_NAME, name);
    Finish(request, header);
}

// The family is meaningful only when the result is 0. It starts at 0, which doubles as the sign
// that no id of the right size came.
int ParseFamily(const uint8_t* message, size_t size, uint16_t& family) {
    family = 0;
    Parsed parsed;
    if (!Parse(message, size, sizeof(genlmsghdr), parsed) || parsed.header.nlmsg_type != GENL_ID_CTRL) return EBADMSG;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == CTRL_ATTR_FAMILY_ID && a.size == sizeof(uint16_t)) std::memcpy(&family, a.data, sizeof family);
    });
    return whole && family != 0 ? 0 : EBADMSG;
}

namespace {

// Begins a rings request and closes its header nest, so that callers can append ring sizes
// directly after it. The device is named by index alone.
nlmsghdr* RingsStart(Bytes& request, uint16_t family, uint8_t command, uint16_t flags, unsigned ifindex) {
    genlmsghdr genl{};
    genl.cmd = command;
    genl.version = ETHTOOL_GENL_VERSION;
    nlmsghdr* header = Start(request, kSmallRequest, family, flags, genl);
    nlattr* nest = mnl_attr_nest_start(header, ETHTOOL_A_RINGS_HEADER);
    mnl_attr_put_u32(header, ETHTOOL_A_HEADER_DEV_INDEX, ifindex);
    mnl_attr_nest_end(header, nest);
    return header;
}

}  // namespace

void RingsGetRequest(Bytes& request, uint16_t family, unsigned ifindex) {
    Finish(request, RingsStart(request, family, ETHTOOL_MSG_RINGS_GET, NLM_F_REQUEST, ifindex));
}

// Sends all four current sizes, changed or not, so rings should start from a fresh reading, as
// RingRequest makes it. The maxima and the index inside rings are not used; the device is the
// ifindex argument.
void RingsSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Rings& rings) {
    nlmsghdr* header = RingsStart(request, family, ETHTOOL_MSG_RINGS_SET, NLM_F_REQUEST | NLM_F_ACK, ifindex);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_RX, rings.rx);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_RX_MINI, rings.rxMini);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_RX_JUMBO, rings.rxJumbo);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_TX, rings.tx);
    Finish(request, header);
}

// Reads one reply of a single get or of a dump. The message type is the family's run-time number
// and is not checked here; the command in the generic header identifies the reply. Sizes the
// driver does not report keep their defaults.
int ParseRings(const uint8_t* message, size_t size, Rings& rings) {
    rings = Rings{};
    Parsed parsed;
    if (!Parse(message, size, sizeof(genlmsghdr), parsed)) return EBADMSG;
    if (Fixed<genlmsghdr>(parsed).cmd != ETHTOOL_MSG_RINGS_GET_REPLY) return EBADMSG;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        // The index lets the caller match a reply of a dump to its device.
        if (a.type == ETHTOOL_A_RINGS_HEADER) ReadIndex(a, rings.ifindex);
        if (!a.Is32()) return;
        switch (a.type) {
        case ETHTOOL_A_RINGS_RX_MAX: rings.rxMax = a.U32(); break;
        case ETHTOOL_A_RINGS_RX_MINI_MAX: rings.rxMiniMax = a.U32(); break;
        case ETHTOOL_A_RINGS_RX_JUMBO_MAX: rings.rxJumboMax = a.U32(); break;
        case ETHTOOL_A_RINGS_TX_MAX: rings.txMax = a.U32(); break;
        case ETHTOOL_A_RINGS_RX: rings.rx = a.U32(); break;
        case ETHTOOL_A_RINGS_RX_MINI: rings.rxMini = a.U32(); break;
        case ETHTOOL_A_RINGS_RX_JUMBO: rings.rxJumbo = a.U32(); break;
        case ETHTOOL_A_RINGS_TX: rings.tx = a.U32(); break;
        default: break;
        }
    });
    if (!whole) {
        rings = Rings{};
        return EBADMSG;
    }
    return 0;
}

// The ioctl counterpart of RingsSetRequest, carrying the same four sizes. The interface is not
// part of the structure, so the caller names it separately.
ethtool_ringparam RingsSetIoctl(const Rings& rings) {
    // The kernel checks the sizes against the driver's own maxima, not ours.
    ethtool_ringparam param{};
    param.cmd = ETHTOOL_SRINGPARAM;
    param.rx_pending = rings.rx;
    param.rx_mini_pending = rings.rxMini;
    param.rx_jumbo_pending = rings.rxJumbo;
    param.tx_pending = rings.tx;
    return param;
}

Rings RingsFromIoctl(const ethtool_ringparam& param) {
    Rings rings;
    rings.rx = param.rx_pending;
    rings.rxMini = param.rx_mini_pending;
    rings.rxJumbo = param.rx_jumbo_pending;
    rings.tx = param.tx_pending;
    rings.rxMax = param.rx_max_pending;
    rings.rxMiniMax = param.rx_mini_max_pending;
    rings.rxJumboMax = param.rx_jumbo_max_pending;
    rings.txMax = param.tx_max_pending;
    return rings;
}

// Copies the current sizes and replaces one, because a set sends all four. With rx 512 and tx 256,
// Receive and 4096 give rx 4096 and tx still 256. The count is not held against the maxima here.
Rings RingRequest(const Rings& current, RingDirection direction, uint32_t count) {
    Rings request = current;
    (direction == RingDirection::Receive ? request.rx : request.tx) = count;
    return request;
}

// ---------------------------------------------------------- ethtool's kinds

namespace {

// Every kind's request and reply start with the common header under the
// same attribute type.
constexpr uint16_t kHeader = 1;
// EthtoolStart and ReadReply use kHeader for every command, so a header file that numbered one of
// these differently has to stop the build.
static_assert(ETHTOOL_A_STRSET_HEADER == kHeader && ETHTOOL_A_FEATURES_HEADER == kHeader &&
              ETHTOOL_A_CHANNELS_HEADER == kHeader && ETHTOOL_A_COALESCE_HEADER == kHeader &&
              ETHTOOL_A_PAUSE_HEADER == kHeader && ETHTOOL_A_WOL_HEADER == kHeader &&
              ETHTOOL_A_LINKMODES_HEADER == kHeader && ETHTOOL_A_RINGS_HEADER == kHeader);

// Room for an ethtool request's headers and scalar attributes; bitsets
// add their words.
constexpr size_t kEthtoolRequest = 256;

// Coalescing fields kernels after our headers have, numbered as they
// number them (after ETHTOOL_A_COALESCE_USE_CQE_MODE_RX).
constexpr unsigned kCoalesceTxAggrMaxBytes = 26;
// The frames limit between the two is number 27; CoalescingWidth accepts the range up to 28, so it
// needs no constant of its own.
constexpr unsigned kCoalesceTxAggrTimeUsecs = 28;
// Stops the build when the included headers do not end the earlier fields at 25, since the literal
// numbers above would then be out of step with them.
static_assert(ETHTOOL_A_COALESCE_USE_CQE_MODE_RX + 1 == kCoalesceTxAggrMaxBytes);

// A string set larger than this is no string set of the kernel's.
constexpr uint32_t kMostStrings = 65536;

// Builds the generic header and the common header nest for any ethtool command. An ifindex of 0
// leaves the device out, as a dump or a global query needs, and headerFlags of 0 adds no flags
// attribute; the nest itself is sent even when empty. The capacity must cover all that callers
// append.
nlmsghdr* EthtoolStart(Bytes& request, size_t capacity, uint16_t family, uint8_t command, uint16_t flags,
                       unsigned ifindex, uint32_t headerFlags) {
    genlmsghdr genl{};
    genl.cmd = command;
    genl.version = ETHTOOL_GENL_VERSION;
    nlmsghdr* header = Start(request, capacity, family, flags, genl);
    nlattr* nest = mnl_attr_nest_start(header, kHeader);
    if (ifindex != 0) mnl_attr_put_u32(header, ETHTOOL_A_HEADER_DEV_INDEX, ifindex);
    if (headerFlags != 0) mnl_attr_put_u32(header, ETHTOOL_A_HEADER_FLAGS, headerFlags);
    mnl_attr_nest_end(header, nest);
    return header;
}

// A set asks for an acknowledgement, so that success or an errno comes back even when the command
// has no reply of its own.
nlmsghdr* SetStart(Bytes& request, size_t capacity, uint16_t family, uint8_t command, unsigned ifindex,
                   uint32_t headerFlags = 0) {
    return EthtoolStart(request, capacity, family, command, NLM_F_REQUEST | NLM_F_ACK, ifindex, headerFlags);
}

// The words of bits, zero past its own, words of them.
void PutWords(nlmsghdr* header, uint16_t type, const Bits& bits, size_t words) {
    // Padding gives value and mask the same number of words even if the caller's vectors differ,
    // and bits beyond the shorter one go out as 0.
    std::vector<uint32_t> padded(words, 0);
    std::copy(bits.words.begin(), bits.words.begin() + std::min(words, bits.words.size()), padded.begin());
    mnl_attr_put(header, type, words * sizeof(uint32_t), padded.data());
}

// A compact value/mask bitset: the bits of mask become as in value.
void PutBitset(nlmsghdr* header, uint16_t type, const BitsChange& change) {
    // One size describes both bitmaps, so the longer vector decides: a value of one word with a
    // mask of two gives a size of 64 bits and eight bytes for each bitmap. Bits outside the mask
    // are left as they are by the kernel.
    const size_t words = std::max(change.value.words.size(), change.mask.words.size());
    nlattr* nest = mnl_attr_nest_start(header, type);
    mnl_attr_put_u32(header, ETHTOOL_A_BITSET_SIZE, static_cast<uint32_t>(words * 32));
    PutWords(header, ETHTOOL_A_BITSET_VALUE, change.value, words);
    PutWords(header, ETHTOOL_A_BITSET_MASK, change.mask, words);
    mnl_attr_nest_end(header, nest);
}

// The bytes of both bitmaps, to be added to kEthtoolRequest, whose slack takes the attribute
// headers: two words come to 2 * 4 * 2 = 16 bytes.
size_t BitsetRoom(const BitsChange& change) {
    return 2 * sizeof(uint32_t) * std::max(change.value.words.size(), change.mask.words.size());
}

// The words of a compact bitset's value or mask, bits past size cleared;
// false when there are fewer bytes than size needs.
bool ReadWords(const Attribute& a, uint32_t size, Bits& bits) {
    // Rounds up to whole words: 64 bits need 2, 65 need 3. Widening first keeps the addition of 31
    // from wrapping for a size near the 32-bit limit.
    const size_t words = (size_t{size} + 31) / 32;
    // Checked before the resize, so a large size cannot cause an allocation bigger than the
    // attribute that came with it.
    if (a.size < words * sizeof(uint32_t)) return false;
    bits.words.resize(words);
    if (words) std::memcpy(bits.words.data(), a.data, words * sizeof(uint32_t));
    // For a size of 67 the remainder is 3 and the last word is masked with 7. A multiple of 32
    // skips this, as does size 0, so back() has a word to work on.
    if (size % 32) bits.words.back() &= (1u << (size % 32)) - 1;
    return true;
}

// A compact bitset (we always ask for compact ones): its size, value and,
// where it has one and mask is given, its mask. False for a bit-by-bit one,
// or one whose words fall short of its size.
bool ReadBitset(const Attribute& nest, uint32_t& size, Bits& value, Bits* mask) {
    // The views are only noted during the walk and read after it, because the words cannot be
    // measured until the size is known, wherever it stands in the nest.
    Attribute values{}, masks{};
    bool haveSize = false, haveValue = false, haveMask = false, verbose = false;
    size = 0;
    const bool whole = ForEachAttribute(nest.data, nest.size, [&](const Attribute& a) {
        switch (a.type) {
        case ETHTOOL_A_BITSET_SIZE:
            if (a.Is32()) size = a.U32(), haveSize = true;
            break;
        case ETHTOOL_A_BITSET_VALUE: values = a, haveValue = true; break;
        case ETHTOOL_A_BITSET_MASK: masks = a, haveMask = true; break;
        case ETHTOOL_A_BITSET_BITS: verbose = true; break;
        default: break;
        }
    });
    // Cleared before any return, so that a failed or empty set does not leave the words of an
    // earlier reading behind.
    value.words.clear();
    if (mask) mask->words.clear();
    if (!whole || verbose || !haveSize) return false;
    // An empty set is valid and needs no value attribute; the caller gets no words and must not
    // index them unasked.
    if (size == 0) return true;
    if (!haveValue || !ReadWords(values, size, value)) return false;
    // A missing mask is not an error: the caller's mask stays empty. Only a mask that is present
    // but too short fails.
    return !mask || !haveMask || ReadWords(masks, size, *mask);
}

// An ethtool reply of command: the index of its header into ifindex, every
// other attribute to f, which answers false for one it cannot read; false
// when the message is not a whole reply.
template <class F>
bool ReadReply(const uint8_t* message, size_t size, uint8_t command, unsigned& ifindex, F&& f) {
    // Shared by the ethtool parsers below, each of which supplies its own f. The index is set to 0
    // first and stays so when the reply names no device.
    ifindex = 0;
    Parsed parsed;
    if (!Parse(message, size, sizeof(genlmsghdr), parsed) || Fixed<genlmsghdr>(parsed).cmd != command) return false;
    bool readable = true;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        // The walk goes on after an unreadable attribute, so f may still run for later ones; the
        // flag remembers the failure for the end.
        if (!(a.type == kHeader ? ReadIndex(a, ifindex) : f(a))) readable = false;
    });
    return whole && readable;
}

// An empty result keeps a setting that was not given, or came in another size, apart from one that
// is off.
std::optional<bool> Flag(const Attribute& a) {
    if (a.size != 1) return std::nullopt;
    return a.data[0] != 0;
}

// An unset flag adds no attribute, which leaves that setting out of the change; false is sent as
// an explicit 0.
void PutFlag(nlmsghdr* header, uint16_t type, const std::optional<bool>& flag) {
    if (flag) mnl_attr_put_u8(header, type, *flag ? 1 : 0);
}

// A count of 0 is sent like any other; only an unset one is left out.
void PutCount(nlmsghdr* header, uint16_t type, const std::optional<uint32_t>& count) {
    if (count) mnl_attr_put_u32(header, type, *count);
}

}  // namespace

// An index of 0 asks for all devices by a dump, any other for that one. Compact bitsets are
// requested because ReadBitset refuses the bit-by-bit form.
void EthtoolGetRequest(Bytes& request, uint16_t family, uint8_t command, unsigned ifindex) {
    const uint16_t flags = ifindex == 0 ? NLM_F_REQUEST | NLM_F_DUMP : NLM_F_REQUEST;
    Finish(request, EthtoolStart(request, kEthtoolRequest, family, command, flags, ifindex,
                                 ETHTOOL_FLAG_COMPACT_BITSETS));
}

// Asks for one of the string sets that belong to no device, so neither an index nor the dump flag
// is given. The id sits two nests deep, in a list of sets holding a single entry; ParseStringSet
// reads the answer with the same id.
void StringSetRequest(Bytes& request, uint16_t family, uint32_t set) {
    nlmsghdr* header = EthtoolStart(request, kEthtoolRequest, family, ETHTOOL_MSG_STRSET_GET, NLM_F_REQUEST, 0, 0);
    nlattr* sets = mnl_attr_nest_start(header, ETHTOOL_A_STRSET_STRINGSETS);
    nlattr* one = mnl_attr_nest_start(header, ETHTOOL_A_STRINGSETS_STRINGSET);
    mnl_attr_put_u32(header, ETHTOOL_A_STRINGSET_ID, set);
    mnl_attr_nest_end(header, one);
    mnl_attr_nest_end(header, sets);
    Finish(request, header);
}

// Fills strings so that the position is the bit or string number, as the kernel indexes them. The
// wanted set has to occur exactly once; without it the result is EBADMSG and an empty list, even
// if the message itself is whole.
int ParseStringSet(const uint8_t* message, size_t size, uint32_t set, Strings& strings) {
    strings.clear();
    bool found = false;
    // One string set: its strings, once its id says it is the one asked for.
    const auto readSet = [&](const Attribute& stringset) {
        // Id, count and list are gathered first and judged after the walk, so their order within
        // the nest does not matter.
        uint32_t id = 0, count = 0;
        bool haveId = false, haveCount = false;
        Attribute list{};
        bool haveList = false;
        if (!ForEachAttribute(stringset.data, stringset.size, [&](const Attribute& a) {
                if (a.type == ETHTOOL_A_STRINGSET_ID && a.Is32()) id = a.U32(), haveId = true;
                if (a.type == ETHTOOL_A_STRINGSET_COUNT && a.Is32()) count = a.U32(), haveCount = true;
                if (a.type == ETHTOOL_A_STRINGSET_STRINGS) list = a, haveList = true;
            }))
            return false;
        // A different set is passed over, not treated as an error; one without an id cannot be
        // matched and is passed over too.
        if (!haveId || id != set) return true;
        // The limit comes before the assign below, so a count in the message cannot ask for an
        // unbounded allocation. A second set with the wanted id is refused too.
        if (!haveCount || count > kMostStrings || found) return false;
        found = true;
        // Creates every entry up front, so an index the kernel does not mention stays an empty
        // string and does not shift the later ones.
        strings.assign(count, std::string());
        if (!haveList) return count == 0;
        bool inRange = true;
        const bool whole = ForEachAttribute(list.data, list.size, [&](const Attribute& string) {
            if (string.type != ETHTOOL_A_STRINGS_STRING) return;
            uint32_t index = 0;
            bool haveIndex = false;
            Attribute text{};
            // The walk stands first in the condition and the old inRange last, so that each string
            // is read even after an earlier one failed, while a failure is still kept.
            inRange = ForEachAttribute(string.data, string.size, [&](const Attribute& a) {
                if (a.type == ETHTOOL_A_STRING_INDEX && a.Is32()) index = a.U32(), haveIndex = true;
                if (a.type == ETHTOOL_A_STRING_VALUE) text = a;
            }) && haveIndex && index < count && inRange;
            // Guards the write below: with count 3 only the indexes 0 to 2 are stored. The flag
            // has been cleared already, so the whole set fails later.
            if (!haveIndex || index >= count) return;
            const void* end = std::memchr(text.data, 0, text.size);
            strings[index].assign(reinterpret_cast<const char*>(text.data),
                                  end ? static_cast<const uint8_t*>(end) - text.data : text.size);
        });
        return whole && inRange;
    };
    unsigned ifindex = 0;
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_STRSET_GET_REPLY, ifindex, [&](const Attribute& a) {
        // Other attributes of the reply are accepted unread.
        if (a.type != ETHTOOL_A_STRSET_STRINGSETS) return true;
        bool each = true;
        const bool listed = ForEachAttribute(a.data, a.size, [&](const Attribute& stringset) {
            if (stringset.type == ETHTOOL_A_STRINGSETS_STRINGSET && !readSet(stringset)) each = false;
        });
        return listed && each;
    });
    // Strings may be partly filled when a later entry turns out broken, hence the clearing on
    // failure.
    if (!whole || !found) {
        strings.clear();
        return EBADMSG;
    }
    return 0;
}

// Clears the words instead of replacing the object, so the vectors can keep their storage from one
// device to the next. On EBADMSG whatever was read up to then remains, so features is to be used
// only after 0.
int ParseFeatures(const uint8_t* message, size_t size, Features& features) {
    features.count = 0;
    for (Bits* bits : {&features.hw, &features.wanted, &features.active, &features.nochange}) bits->words.clear();
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_FEATURES_GET_REPLY, features.ifindex, [&](const Attribute& a) {
        uint32_t bits = 0;
        switch (a.type) {
        // The hw set carries every feature the kernel knows as its mask.
        case ETHTOOL_A_FEATURES_HW:
            if (!ReadBitset(a, bits, features.hw, nullptr)) return false;
            // The width of the hw set becomes the number of features: a size of 64 gives 64 even
            // when the highest bits are clear. ParseStringSet's strings have the matching
            // positions.
            features.count = std::max(features.count, bits);
            return true;
        case ETHTOOL_A_FEATURES_WANTED: return ReadBitset(a, bits, features.wanted, nullptr);
        case ETHTOOL_A_FEATURES_ACTIVE: return ReadBitset(a, bits, features.active, nullptr);
        case ETHTOOL_A_FEATURES_NOCHANGE: return ReadBitset(a, bits, features.nochange, nullptr);
        default: return true;
        }
    });
    return whole ? 0 : EBADMSG;
}

// Reads what the kernel made of a FeaturesSetRequest. An attribute that is missing leaves its bits
// empty, meaning nothing unmet or nothing changed; nowActive has a meaning only for bits set in
// changed.
int ParseFeaturesOutcome(const uint8_t* message, size_t size, FeaturesOutcome& outcome) {
    outcome = FeaturesOutcome{};
    unsigned ifindex = 0;
    // The value of the WANTED set is read because ReadBitset needs somewhere to put it, then
    // dropped.
    Bits asked;
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_FEATURES_SET_REPLY, ifindex, [&](const Attribute& a) {
        uint32_t bits = 0;
        // WANTED: the asked bits whose result differs from the ask, in its
        // mask; ACTIVE: the bits that changed in its mask, their new state
        // in its value.
        if (a.type == ETHTOOL_A_FEATURES_WANTED) return ReadBitset(a, bits, asked, &outcome.unmet);
        if (a.type == ETHTOOL_A_FEATURES_ACTIVE) return ReadBitset(a, bits, outcome.nowActive, &outcome.changed);
        return true;
    });
    if (!whole) {
        outcome = FeaturesOutcome{};
        return EBADMSG;
    }
    return 0;
}

// Counts and maxima the driver does not report keep the defaults of Channels. The header goes to
// ReadReply, so the callback sees the count attributes alone.
int ParseChannels(const uint8_t* message, size_t size, Channels& channels) {
    channels = Channels{};
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_CHANNELS_GET_REPLY, channels.ifindex, [&](const Attribute& a) {
        if (!a.Is32()) return true;
        switch (a.type) {
        case ETHTOOL_A_CHANNELS_RX_MAX: channels.rxMax = a.U32(); break;
        case ETHTOOL_A_CHANNELS_TX_MAX: channels.txMax = a.U32(); break;
        case ETHTOOL_A_CHANNELS_OTHER_MAX: channels.otherMax = a.U32(); break;
        case ETHTOOL_A_CHANNELS_COMBINED_MAX: channels.combinedMax = a.U32(); break;
        case ETHTOOL_A_CHANNELS_RX_COUNT: channels.rx = a.U32(); break;
        case ETHTOOL_A_CHANNELS_TX_COUNT: channels.tx = a.U32(); break;
        case ETHTOOL_A_CHANNELS_OTHER_COUNT: channels.other = a.U32(); break;
        case ETHTOOL_A_CHANNELS_COMBINED_COUNT: channels.combined = a.U32(); break;
        default: break;
        }
        return true;
    });
    if (!whole) {
        channels = Channels{};
        return EBADMSG;
    }
    return 0;
}

// The payload size of a coalescing field, or 0 for a number that is none, such as the header (1)
// or anything above 28. The reader and the writer both use it: RX_USECS gives 4, USE_ADAPTIVE_RX
// gives 1.
unsigned CoalescingWidth(unsigned attribute) {
    if (attribute < ETHTOOL_A_COALESCE_RX_USECS || attribute > kCoalesceTxAggrTimeUsecs) return 0;
    switch (attribute) {
    case ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX:
    case ETHTOOL_A_COALESCE_USE_ADAPTIVE_TX:
    case ETHTOOL_A_COALESCE_USE_CQE_MODE_TX:
    case ETHTOOL_A_COALESCE_USE_CQE_MODE_RX:
        return 1;
    default:
        return 4;
    }
}

// Stores fields under their attribute number, so that CoalescingSetRequest can write them back
// without a table of names. A field whose size differs from its width is dropped, as if the driver
// had not reported it.
int ParseCoalescing(const uint8_t* message, size_t size, Coalescing& coalescing) {
    coalescing = Coalescing{};
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_COALESCE_GET_REPLY, coalescing.ifindex, [&](const Attribute& a) {
        const unsigned width = CoalescingWidth(a.type);
        if (width == 4 && a.Is32()) coalescing.Put(a.type, a.U32());
        // Any non-zero byte becomes 1, so two readings of the same switch compare equal.
        if (width == 1 && a.size == 1) coalescing.Put(a.type, a.data[0] != 0 ? 1 : 0);
        return true;
    });
    if (!whole) {
        coalescing = Coalescing{};
        return EBADMSG;
    }
    return 0;
}

// Each flag stays unset when the reply does not carry it, which keeps unsupported apart from off.
int ParsePause(const uint8_t* message, size_t size, Pause& pause) {
    pause = Pause{};
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_PAUSE_GET_REPLY, pause.ifindex, [&](const Attribute& a) {
        if (a.type == ETHTOOL_A_PAUSE_AUTONEG) pause.autoneg = Flag(a);
        if (a.type == ETHTOOL_A_PAUSE_RX) pause.rx = Flag(a);
        if (a.type == ETHTOOL_A_PAUSE_TX) pause.tx = Flag(a);
        return true;
    });
    if (!whole) {
        pause = Pause{};
        return EBADMSG;
    }
    return 0;
}

// As in ParseFeatures, the bit vectors are cleared in place and the contents count only when the
// result is 0.
int ParseLinkModes(const uint8_t* message, size_t size, LinkModes& modes) {
    modes.autoneg.reset(), modes.speed.reset(), modes.duplex.reset();
    modes.lanes = 0;
    for (Bits* bits : {&modes.supported, &modes.advertised, &modes.peer}) bits->words.clear();
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_LINKMODES_GET_REPLY, modes.ifindex, [&](const Attribute& a) {
        uint32_t bits = 0;
        switch (a.type) {
        case ETHTOOL_A_LINKMODES_AUTONEG: modes.autoneg = Flag(a); return true;
        // Advertised in the value, supported in the mask.
        case ETHTOOL_A_LINKMODES_OURS: return ReadBitset(a, bits, modes.advertised, &modes.supported);
        case ETHTOOL_A_LINKMODES_PEER: return ReadBitset(a, bits, modes.peer, nullptr);
        case ETHTOOL_A_LINKMODES_SPEED:
            // The unknown speed is -1 in the header and 0xFFFFFFFF on the wire; it leaves speed
            // unset instead of reporting a huge number.
            if (a.Is32() && a.U32() != static_cast<uint32_t>(SPEED_UNKNOWN)) modes.speed = a.U32();
            return true;
        case ETHTOOL_A_LINKMODES_DUPLEX:
            // Likewise, an unknown duplex leaves the field unset.
            if (a.size == 1 && a.data[0] != DUPLEX_UNKNOWN) modes.duplex = a.data[0];
            return true;
        case ETHTOOL_A_LINKMODES_LANES:
            // A lanes value of 0, set above, stands for not reported.
            if (a.Is32()) modes.lanes = a.U32();
            return true;
        default: return true;
        }
    });
    return whole ? 0 : EBADMSG;
}

// Reads which wake modes the device supports and which are on. An attribute of MODES that cannot
// be read fails the whole reply.
int ParseWakeOnLan(const uint8_t* message, size_t size, WakeOnLan& wol) {
    wol = WakeOnLan{};
    const bool whole = ReadReply(message, size, ETHTOOL_MSG_WOL_GET_REPLY, wol.ifindex, [&](const Attribute& a) {
        // Only the presence of the password attribute is kept, not its bytes.
        if (a.type == ETHTOOL_A_WOL_SOPASS) wol.sopass = true;
        if (a.type != ETHTOOL_A_WOL_MODES) return true;
        // The modes are the bits of one word (ethtool_wolinfo's wolopts).
        uint32_t bits = 0;
        Bits enabled, supported;
        if (!ReadBitset(a, bits, enabled, &supported)) return false;
        // A bitset of size 0 leaves no words at all, so both vectors are tested before their first
        // word is taken.
        wol.enabled = enabled.words.empty() ? 0 : enabled.words[0];
        wol.supported = supported.words.empty() ? 0 : supported.words[0];
        return true;
    });
    if (!whole) {
        wol = WakeOnLan{};
        return EBADMSG;
    }
    return 0;
}

// The compact flag concerns the reply here: ParseFeaturesOutcome can read only compact bitsets.
// The room grows with the change, since the number of feature words is not fixed.
void FeaturesSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const BitsChange& change) {
    nlmsghdr* header = SetStart(request, kEthtoolRequest + BitsetRoom(change), family, ETHTOOL_MSG_FEATURES_SET,
                                ifindex, ETHTOOL_FLAG_COMPACT_BITSETS);
    PutBitset(header, ETHTOOL_A_FEATURES_WANTED, change);
    Finish(request, header);
}

// Sends only the counts that are set. A device may count its queues as combined or as separate rx
// and tx, so an unset kind must stay out instead of going as 0.
void ChannelsSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const ChannelsChange& change) {
    nlmsghdr* header = SetStart(request, kEthtoolRequest, family, ETHTOOL_MSG_CHANNELS_SET, ifindex);
    PutCount(header, ETHTOOL_A_CHANNELS_RX_COUNT, change.rx);
    PutCount(header, ETHTOOL_A_CHANNELS_TX_COUNT, change.tx);
    PutCount(header, ETHTOOL_A_CHANNELS_OTHER_COUNT, change.other);
    PutCount(header, ETHTOOL_A_CHANNELS_COMBINED_COUNT, change.combined);
    Finish(request, header);
}

// Writes the fields marked as present, each in the width CoalescingWidth gives it. A marked number
// that is no field has width 0 and adds nothing.
void CoalescingSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Coalescing& change) {
    // The fixed room is enough for every field at once: 32 bytes of headers with the device index,
    // and 27 fields (2 to 28) of 8 padded bytes each, come to 248 of 256.
    nlmsghdr* header = SetStart(request, kEthtoolRequest, family, ETHTOOL_MSG_COALESCE_SET, ifindex);
    for (unsigned attribute = 0; attribute < Coalescing::kFields; ++attribute) {
        if (!change.Has(attribute)) continue;
        const uint16_t type = static_cast<uint16_t>(attribute);
        const unsigned width = CoalescingWidth(attribute);
        if (width == 4) mnl_attr_put_u32(header, type, change.value[attribute]);
        if (width == 1) mnl_attr_put_u8(header, type, change.value[attribute] != 0 ? 1 : 0);
    }
    Finish(request, header);
}

// Takes the same struct that ParsePause fills; its ifindex is not used, and flags left unset are
// not part of the change.
void PauseSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Pause& change) {
    nlmsghdr* header = SetStart(request, kEthtoolRequest, family, ETHTOOL_MSG_PAUSE_SET, ifindex);
    PutFlag(header, ETHTOOL_A_PAUSE_AUTONEG, change.autoneg);
    PutFlag(header, ETHTOOL_A_PAUSE_RX, change.rx);
    PutFlag(header, ETHTOOL_A_PAUSE_TX, change.tx);
    Finish(request, header);
}

void WakeOnLanSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const WakeOnLanChange& change) {
    BitsChange modes;
    // One word each for value and mask. With value 0x20 and mask 0x21, bit 5 is switched on, bit 0
    // off, and all other modes stay.
    modes.value.words = {change.value};
    modes.mask.words = {change.mask};
    nlmsghdr* header = SetStart(request, kEthtoolRequest + BitsetRoom(modes), family, ETHTOOL_MSG_WOL_SET, ifindex);
    // A mask of 0 changes no mode, so the bitset is left out and a password can be sent alone.
    if (change.mask != 0) PutBitset(header, ETHTOOL_A_WOL_MODES, modes);
    if (change.sopass) mnl_attr_put(header, ETHTOOL_A_WOL_SOPASS, change.sopass->size(), change.sopass->data());
    Finish(request, header);
}

void LinkModesSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const LinkModesChange& change) {
    // Only an advertised-modes change needs extra room; the scalar attributes fit in the fixed
    // part.
    const size_t room = kEthtoolRequest + (change.advertise ? BitsetRoom(*change.advertise) : 0);
    nlmsghdr* header = SetStart(request, room, family, ETHTOOL_MSG_LINKMODES_SET, ifindex);
    PutFlag(header, ETHTOOL_A_LINKMODES_AUTONEG, change.autoneg);
    // The value holds the modes to advertise and the mask those being decided, the reverse reading
    // of the same attribute in ParseLinkModes, where the mask holds the supported modes.
    if (change.advertise) PutBitset(header, ETHTOOL_A_LINKMODES_OURS, *change.advertise);
    PutCount(header, ETHTOOL_A_LINKMODES_SPEED, change.speed);
    if (change.duplex) mnl_attr_put_u8(header, ETHTOOL_A_LINKMODES_DUPLEX, *change.duplex);
    Finish(request, header);
}

// Goes through the link message like MtuRequest, with the same effect of leaving flags and state
// untouched, because the queue length is a link attribute and not an ethtool setting.
void TxQueueLengthRequest(Bytes& request, unsigned ifindex, uint32_t length) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = static_cast<int>(ifindex);
    nlmsghdr* header = Start(request, kSmallRequest, RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK, info);
    mnl_attr_put_u32(header, IFLA_TXQLEN, length);
    Finish(request, header);
}

// Extracts the kernel's explanatory text from an acknowledgement or the end of a dump. An empty
// string covers all the cases without one: no such attributes, another message type, or a message
// cut short.
std::string AckMessage(const uint8_t* message, size_t size) {
    nlmsghdr header;
    if (size < sizeof header) return {};
    std::memcpy(&header, message, sizeof header);
    if (!(header.nlmsg_flags & NLM_F_ACK_TLVS) || header.nlmsg_len > size) return {};
    // From here on the bounds are those of this message, so bytes of a following one in the same
    // buffer are not read as attributes.
    size = header.nlmsg_len;
    // After the errno: in an NLMSG_ERROR the request, whole or (capped) its
    // header alone; in an NLMSG_DONE nothing.
    size_t offset = NLMSG_HDRLEN + sizeof(int);
    if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsghdr request;
        if (size < offset + sizeof request) return {};
        std::memcpy(&request, message + offset, sizeof request);
        // The errno ends at 20. A capped message repeats just the 16-byte header, so attributes
        // start at 36; otherwise the whole request stands there, and one of 44 bytes puts them at
        // 64.
        if (header.nlmsg_flags & NLM_F_CAPPED) {
            offset += sizeof request;
        } else {
            // The length comes from the echoed request, so it is checked against what remains
            // before the offset moves over it.
            if (request.nlmsg_len < sizeof request || request.nlmsg_len > size - offset) return {};
            offset += NLMSG_ALIGN(request.nlmsg_len);
        }
    } else if (header.nlmsg_type != NLMSG_DONE) {
        return {};
    }
    if (offset >= size) return {};
    std::string text;
    // The result of the walk is not used: text found before a broken attribute is still worth
    // showing.
    ForEachAttribute(message + offset, size - offset, [&](const Attribute& a) {
        if (a.type != NLMSGERR_ATTR_MSG) return;
        const void* end = std::memchr(a.data, 0, a.size);
        text.assign(reinterpret_cast<const char*>(a.data), end ? static_cast<const uint8_t*>(end) - a.data : a.size);
    });
    return text;
}

// ----------------------------------------------- addresses and routes

void AddressDumpRequest(Bytes& request) {
    ifaddrmsg address{};
    address.ifa_family = AF_UNSPEC;
    // AF_UNSPEC asks for the addresses of all families on all interfaces; ClassifyAddress picks
    // out the ones that matter.
    Finish(request, Start(request, kSmallRequest, RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, address));
}

void RouteDumpRequest(Bytes& request) {
    // No RTM_F_LOOKUP_TABLE, no table: every route of every table, as the
    // tables hold them.
    rtmsg route{};
    route.rtm_family = AF_UNSPEC;
    Finish(request, Start(request, kSmallRequest, RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, route));
}

// Starts with the byte in the fixed header and lets IFA_FLAGS replace it, whichever flags fit.
// Both outputs count only when the result is true.
bool AddressFlags(const uint8_t* message, size_t size, uint32_t& flags, uint8_t& family) {
    Parsed parsed;
    if (!Parse(message, size, sizeof(ifaddrmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWADDR) return false;
    const auto address = Fixed<ifaddrmsg>(parsed);
    family = address.ifa_family;
    flags = address.ifa_flags;
    // IFA_FLAGS carries the flags that do not fit ifa_flags' byte.
    return ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == IFA_FLAGS && a.Is32()) flags = a.U32();
    });
}

namespace {

// The address itself: IFA_LOCAL where the kernel gave one (it is the local
// end of a point-to-point address), else IFA_ADDRESS.
bool LocalAddress(const Parsed& parsed, Attribute& local) {
    bool haveLocal = false, haveAddress = false;
    Attribute address{};
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == IFA_LOCAL) local = a, haveLocal = true;
        if (a.type == IFA_ADDRESS) address = a, haveAddress = true;
    });
    // With neither attribute present this copies an empty view, but the return below is then
    // false.
    if (!haveLocal) local = address;
    return whole && (haveLocal || haveAddress);
}

}  // namespace

// False also for an address without the attribute, so by itself it does not prove that somebody
// else made the address. The kernelMarks argument of ClassifyAddress says whether a missing mark
// means anything.
bool KernelMarked(const uint8_t* message, size_t size) {
    Parsed parsed;
    if (!Parse(message, size, sizeof(ifaddrmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWADDR) return false;
    bool marked = false;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == IFA_PROTO && a.size == 1)
            marked = a.data[0] == IFAPROT_KERNEL_LO || a.data[0] == IFAPROT_KERNEL_RA || a.data[0] == IFAPROT_KERNEL_LL;
    });
    return marked;
}

// Sorts one dumped address into Saved or NotOurs; a result of 0 means only that the message was
// readable. Without kernel marks the prefix decides: fe80::1 and febf::1 match, as 0x80 and 0xbf
// both give 0x80 under the mask 0xc0, while fec0::1 gives 0xc0 and is kept.
int ClassifyAddress(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept, bool kernelMarks) {
    kept = Kept::NotOurs;
    Parsed parsed;
    if (!Parse(message, size, sizeof(ifaddrmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWADDR) return EBADMSG;
    const auto address = Fixed<ifaddrmsg>(parsed);
    uint32_t flags = 0;
    uint8_t family = 0;
    Attribute local{};
    if (!AddressFlags(message, size, flags, family) || !LocalAddress(parsed, local)) return EBADMSG;
    // An address of another interface or family is no error; it stays NotOurs.
    if (address.ifa_index != ifindex || !IsIpFamily(family)) return 0;
    // The kernel makes these again itself: its link-local and router
    // advertisement addresses when the link comes up, the temporary ones
    // from the address they stand in for.
    if (KernelMarked(message, size) || (flags & IFA_F_TEMPORARY)) return 0;
    // A kernel that marks none of its own leaves fe80::/10 to be told by
    // the prefix alone.
    if (!kernelMarks && family == AF_INET6 && local.size == 16 && local.data[0] == 0xfe &&
        (local.data[1] & 0xc0) == 0x80)
        return 0;
    kept = Kept::Saved;
    return 0;
}

// Sorts one dumped route: Saved is one to add again, Other goes through the interface but belongs
// to somebody else, and NotOurs is not concerned. The nexthops argument has to come from
// ClassifyNexthops for the same interface, or routes over nexthop objects are misjudged.
int ClassifyRoute(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept, const NexthopIds& nexthops) {
    kept = Kept::NotOurs;
    Parsed parsed;
    if (!Parse(message, size, sizeof(rtmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWROUTE) return EBADMSG;
    const auto route = Fixed<rtmsg>(parsed);
    // A route can lead through the interface in three ways, all gathered in one walk: its own
    // RTA_OIF, an entry of RTA_MULTIPATH, or a nexthop object.
    bool through = false, nexthopObject = false, wholeNexthops = true;
    uint32_t nexthopId = 0;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == RTA_OIF && a.Is32() && a.U32() == ifindex) through = true;
        if (a.type == RTA_NH_ID && a.Is32()) nexthopObject = true, nexthopId = a.U32();
        if (a.type == RTA_MULTIPATH) {
            // One matching entry is enough, so a multipath route with a single leg on the
            // interface counts as going through it. The earlier wholeNexthops comes last in the
            // condition, so that the entries are walked regardless of it.
            wholeNexthops = ForEachNexthop(a, [&](const rtnexthop& nexthop, size_t) {
                if (nexthop.rtnh_ifindex > 0 && static_cast<unsigned>(nexthop.rtnh_ifindex) == ifindex) through = true;
            }) && wholeNexthops;
        }
    });
    if (!whole || !wholeNexthops) return EBADMSG;
    if (!IsIpFamily(route.rtm_family) || route.rtm_type != RTN_UNICAST) return 0;
    // Cloned entries are cached copies of other routes, and the kernel's own routes come back with
    // the addresses that brought them.
    if ((route.rtm_flags & RTM_F_CLONED) || route.rtm_protocol == RTPROT_KERNEL) return 0;
    const bool ours = Administrators(route.rtm_protocol);
    // The kernel drops a route with the nexthop object it goes over; the
    // dump names the object's device only in compatibility mode, so the
    // object tells.
    if (nexthopObject) {
        // An object that is to be made again allows its routes to be saved, provided an
        // administrator made them.
        if (nexthops.saved.count(nexthopId)) {
            kept = ours ? Kept::Saved : Kept::Other;
        } else if (nexthops.left.count(nexthopId) || through) {
            // The object will not be added again from here, so a route over it cannot be either,
            // not even an administrator's.
            kept = Kept::Other;
        }
        return 0;
    }
    if (through) kept = ours ? Kept::Saved : Kept::Other;
    return 0;
}

// Turns a saved RTM_NEWADDR into an add for ifindex, which may differ from the index in the dump.
// The elapsed time is in seconds since the dump, as the lifetimes are. EINVAL means the message
// could not be used, ETIME that the address would have run out; in both cases request is
// unfinished and not to be sent.
int AddressAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request, uint32_t elapsed) {
    Parsed parsed;
    uint32_t flags = 0;
    uint8_t family = 0;
    if (!Parse(saved.data(), saved.size(), sizeof(ifaddrmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWADDR ||
        !AddressFlags(saved.data(), saved.size(), flags, family))
        return EINVAL;
    auto address = Fixed<ifaddrmsg>(parsed);
    address.ifa_index = ifindex;
    // Holds only the low eight bits of the flags; the whole value follows in IFA_FLAGS, which the
    // kernel prefers.
    address.ifa_flags = static_cast<uint8_t>(flags & kAddressAddFlags);
    // What is copied cannot exceed the saved message, and the extra room takes the attributes
    // added here.
    const size_t capacity = saved.size() + kSmallRequest;
    nlmsghdr* header =
        Start(request, capacity, RTM_NEWADDR, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, address);
    bool fits = true, expired = false;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case IFA_LOCAL:
        case IFA_ADDRESS:
        case IFA_BROADCAST:
        case IFA_LABEL:
        // The metric of the prefix route the address brings, and who made
        // the address.
        case IFA_RT_PRIORITY:
        case IFA_PROTO:
            PutAttribute(header, capacity, a, fits);
            break;
        case IFA_CACHEINFO: {
            // The dump gives the time each lifetime had left; an infinite
            // one (a permanent address's) stays infinite, and a preferred
            // lifetime of 0 (an address kept but not used as a source)
            // stays 0.
            ifa_cacheinfo info;
            if (a.size < sizeof info) break;
            std::memcpy(&info, a.data, sizeof info);
            if (info.ifa_valid != kForever) {
                // A lifetime that ends exactly now counts as over: 30 seconds left and 30 elapsed
                // gives expired, while 100 left gives 70.
                if (info.ifa_valid <= elapsed) expired = true;
                // The smaller of the two is subtracted, so the unsigned lifetime stops at 0
                // instead of wrapping to a very long one.
                info.ifa_valid -= std::min(info.ifa_valid, elapsed);
            }
            // The preferred time may reach 0 before the valid one does: 20 preferred and 100 valid
            // after 30 seconds become 0 and 70, a deprecated address that still exists.
            if (info.ifa_prefered != kForever) info.ifa_prefered -= std::min(info.ifa_prefered, elapsed);
            // The attribute points at the local copy, which is fine because PutAttribute copies
            // its bytes at once.
            PutAttribute(header, capacity, Attribute{a.type, reinterpret_cast<const uint8_t*>(&info), sizeof info},
                         fits);
            break;
        }
        default:
            break;
        }
    });
    // Tested ahead of fits, so an address that has run out is reported as such whatever else
    // happened.
    if (expired) return ETIME;
    if (!mnl_attr_put_u32_check(header, capacity, IFA_FLAGS, flags & kAddressAddFlags)) fits = false;
    if (!fits) return EINVAL;
    Finish(request, header);
    return 0;
}

// Turns a saved RTM_NEWROUTE into an add, with the same results and the same meaning of elapsed as
// AddressAddRequest. Destination length, scope, type, protocol and tos stay as dumped in the fixed
// header. NLM_F_EXCL makes the kernel refuse the add if the route is already there, instead of
// changing it.
int RouteAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request, uint32_t elapsed) {
    Parsed parsed;
    if (!Parse(saved.data(), saved.size(), sizeof(rtmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWROUTE)
        return EINVAL;
    auto route = Fixed<rtmsg>(parsed);
    uint32_t table = route.rtm_table;
    bool nexthopObject = false, expired = false;
    // A first walk, since RTA_NH_ID may stand after the gateway or device whose copying depends on
    // it.
    bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == RTA_TABLE && a.Is32()) table = a.U32();
        if (a.type == RTA_NH_ID && a.Is32()) nexthopObject = true;
    });
    if (!whole) return EINVAL;
    route.rtm_flags &= kRouteAddFlags;
    // The header has one byte for the table. Table 254 fits; table 1000 does not, so the
    // compatibility value goes here and RTA_TABLE, added at the end, carries the real number.
    route.rtm_table = table < 256 ? static_cast<uint8_t>(table) : static_cast<uint8_t>(RT_TABLE_COMPAT);

    const size_t capacity = saved.size() + kSmallRequest;
    nlmsghdr* header =
        Start(request, capacity, RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, route);
    bool fits = true;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case RTA_DST:
        case RTA_SRC:
        case RTA_PRIORITY:
        case RTA_PREFSRC:
        case RTA_METRICS:
        case RTA_PREF:
        case RTA_NH_ID:
            PutAttribute(header, capacity, a, fits);
            break;
        // A route over a nexthop object takes its way from the object; the
        // dump repeats it (compatibility mode), and an add refuses both.
        case RTA_GATEWAY:
        case RTA_VIA:
        case RTA_FLOW:
        case RTA_ENCAP_TYPE:
        case RTA_ENCAP:
            if (!nexthopObject) PutAttribute(header, capacity, a, fits);
            break;
        case RTA_OIF:
            // The given index replaces the dumped one.
            if (!nexthopObject && !mnl_attr_put_u32_check(header, capacity, RTA_OIF, ifindex)) fits = false;
            break;
        case RTA_MULTIPATH: {
            if (nexthopObject) break;
            // The entries are edited in a copy because saved is not to change. Only the flags are
            // rewritten and no length moves, so the offsets from the walk stay right and the
            // nested gateways come along untouched.
            Bytes nexthops(a.data, a.data + a.size);
            ForEachNexthop(a, [&](const rtnexthop& nexthop, size_t offset) {
                rtnexthop cleaned = nexthop;
                cleaned.rtnh_flags &= kRouteAddFlags;
                std::memcpy(nexthops.data() + offset, &cleaned, sizeof cleaned);
            });
            PutAttribute(header, capacity, Attribute{a.type, nexthops.data(), nexthops.size()}, fits);
            break;
        }
        case RTA_CACHEINFO: {
            // An IPv6 route that expires keeps the time it had left, in
            // seconds where the dump gave clock ticks.
            rta_cacheinfo info;
            if (route.rtm_family != AF_INET6 || a.size < sizeof info) break;
            std::memcpy(&info, a.data, sizeof info);
            // Zero or less means that the route has no expiry to carry over.
            if (info.rta_expires <= 0) break;
            // Rounds up, so that a remainder below one second does not look expired: 250 ticks
            // become 3 seconds, 200 become 2.
            const uint32_t seconds = static_cast<uint32_t>(info.rta_expires / 100 + (info.rta_expires % 100 != 0));
            // With those 3 seconds, 1 elapsed leaves 2 for RTA_EXPIRES, and 3 elapsed means the
            // route is over.
            if (seconds <= elapsed) expired = true;
            if (!mnl_attr_put_u32_check(header, capacity, RTA_EXPIRES, seconds - std::min(seconds, elapsed)))
                fits = false;
            break;
        }
        default:
            break;
        }
    });
    if (expired) return ETIME;
    // Sent for every route, also when the number fits the header, so both name the same table or
    // the header defers to this one.
    if (!mnl_attr_put_u32_check(header, capacity, RTA_TABLE, table)) fits = false;
    if (!fits) return EINVAL;
    Finish(request, header);
    return 0;
}

// Tells whether two address messages are the same address by family, prefix length and local
// address. Interface, flags, lifetimes and peer are not compared, so an address still matches
// after these changed. A message that cannot be read matches nothing.
bool SameAddress(const Bytes& a, const uint8_t* b, size_t size) {
    Parsed first, second;
    Attribute firstLocal{}, secondLocal{};
    if (!Parse(a.data(), a.size(), sizeof(ifaddrmsg), first) || !Parse(b, size, sizeof(ifaddrmsg), second) ||
        !LocalAddress(first, firstLocal) || !LocalAddress(second, secondLocal))
        return false;
    const auto x = Fixed<ifaddrmsg>(first), y = Fixed<ifaddrmsg>(second);
    // The sizes are compared before the bytes, so memcmp stays within both attributes.
    return x.ifa_family == y.ifa_family && x.ifa_prefixlen == y.ifa_prefixlen && firstLocal.size == secondLocal.size &&
           std::memcmp(firstLocal.data, secondLocal.data, firstLocal.size) == 0;
}

// -------------------------------------------------------- nexthop objects

void NexthopDumpRequest(Bytes& request) {
    nhmsg nexthop{};
    nexthop.nh_family = AF_UNSPEC;
    // Returns all nexthop objects, singles and groups alike, which ClassifyNexthops needs to see
    // together.
    Finish(request, Start(request, kSmallRequest, RTM_GETNEXTHOP, NLM_F_REQUEST | NLM_F_DUMP, nexthop));
}

// An object without an id is refused, because everything later refers to it by id. A group has no
// device of its own, so oif stays at its default and members holds the ids instead.
int ParseNexthop(const uint8_t* message, size_t size, NexthopFacts& facts) {
    facts = NexthopFacts{};
    Parsed parsed;
    if (!Parse(message, size, sizeof(nhmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWNEXTHOP) return EBADMSG;
    const auto header = Fixed<nhmsg>(parsed);
    facts.family = header.nh_family;
    facts.protocol = header.nh_protocol;
    bool wholeGroup = true;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == NHA_ID && a.Is32()) facts.id = a.U32();
        if (a.type == NHA_OIF && a.Is32()) facts.oif = a.U32();
        if (a.type == NHA_GROUP) {
            facts.group = true;
            // The payload is a plain array of 8-byte entries: 24 bytes are three members, and 20
            // bytes make the message unreadable.
            wholeGroup = a.size % sizeof(nexthop_grp) == 0;
            for (size_t at = 0; wholeGroup && at < a.size; at += sizeof(nexthop_grp)) {
                nexthop_grp member;
                std::memcpy(&member, a.data + at, sizeof member);
                facts.members.push_back(member.id);
            }
        }
    });
    if (!whole || !wholeGroup || facts.id == 0) {
        facts = NexthopFacts{};
        return EBADMSG;
    }
    return 0;
}

// Sorts a whole dump for one interface. The saved and left lists hold positions in dump and ids
// holds the same split by object id; objects unrelated to the interface are in neither. Singles
// are placed before groups, so adding the saved ones in list order creates members before the
// groups that name them.
int ClassifyNexthops(const std::vector<Bytes>& dump, unsigned ifindex, std::vector<std::size_t>& saved,
                     std::vector<std::size_t>& left, NexthopIds& ids) {
    saved.clear();
    left.clear();
    ids = NexthopIds{};
    std::vector<NexthopFacts> facts(dump.size());
    // Everything is parsed before anything is placed, so an unreadable object leaves all outputs
    // empty.
    for (std::size_t i = 0; i < dump.size(); ++i)
        if (const int error = ParseNexthop(dump[i].data(), dump[i].size(), facts[i])) return error;
    // The ids of the single objects that use the interface, whoever made them.
    std::set<uint32_t> through;
    for (const NexthopFacts& nexthop : facts)
        if (!nexthop.group && nexthop.oif == ifindex) through.insert(nexthop.id);
    const auto place = [&](std::size_t i, bool ours) {
        (ours ? saved : left).push_back(i);
        (ours ? ids.saved : ids.left).insert(facts[i].id);
    };
    const auto boot = [&](std::size_t i) { return Administrators(facts[i].protocol); };
    // Single objects first: the groups below look up ids.saved, which this loop fills.
    for (std::size_t i = 0; i < facts.size(); ++i)
        if (through.count(facts[i].id)) place(i, boot(i));
    // A group can be made again only with its members: one of them left to
    // its owner leaves the group too.
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const std::vector<uint32_t>& members = facts[i].members;
        const auto ourMember = [&](uint32_t id) { return through.count(id) != 0; };
        // A group without a member on this interface loses nothing and is not listed.
        if (!facts[i].group || std::none_of(members.begin(), members.end(), ourMember)) continue;
        // Members on other devices do not count against the group. With members 1 (here, saved)
        // and 2 (elsewhere) it can be saved; if 1 is here but left to its owner, the group is left
        // as well.
        const bool membersSaved = std::all_of(members.begin(), members.end(), [&](uint32_t id) {
            return !ourMember(id) || ids.saved.count(id) != 0;
        });
        // The group's own maker matters too: one made by a routing daemon is left even if all its
        // members are saved.
        place(i, boot(i) && membersSaved);
    }
    return 0;
}

// Turns a saved nexthop object into an add under its old id, so that routes naming the id fit it
// again. Group members are copied by id and must exist by the time the request is sent. There is
// no elapsed argument, as these objects carry no lifetime here.
int NexthopAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request) {
    Parsed parsed;
    NexthopFacts facts;
    if (ParseNexthop(saved.data(), saved.size(), facts) != 0 ||
        !Parse(saved.data(), saved.size(), sizeof(nhmsg), parsed))
        return EINVAL;
    auto nexthop = Fixed<nhmsg>(parsed);
    // The scope is the kernel's to work out, and of the flags only ONLINK
    // is ours to ask for.
    nexthop.nh_scope = 0;
    nexthop.nh_flags &= kRouteAddFlags;
    // A group may still exist with its members on other devices, so its add replaces what is
    // there; a single object is expected to be gone, and an existing one is reported instead of
    // overwritten.
    const uint16_t flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | (facts.group ? NLM_F_REPLACE : NLM_F_EXCL);
    const size_t capacity = saved.size() + kSmallRequest;
    nlmsghdr* header = Start(request, capacity, RTM_NEWNEXTHOP, flags, nexthop);
    bool fits = true;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case NHA_ID:
        case NHA_GATEWAY:
        case NHA_ENCAP_TYPE:
        case NHA_ENCAP:
        case NHA_GROUP:
        case NHA_GROUP_TYPE:
            PutAttribute(header, capacity, a, fits);
            break;
        case NHA_OIF:
            if (!mnl_attr_put_u32_check(header, capacity, NHA_OIF, ifindex)) fits = false;
            break;
        case NHA_RES_GROUP: {
            // A resilient group's settings; the time it has been unbalanced
            // is the kernel's to tell, not to be told.
            nlattr* nest = mnl_attr_nest_start_check(header, capacity, NHA_RES_GROUP);
            if (nest == nullptr) {
                fits = false;
                break;
            }
            ForEachAttribute(a.data, a.size, [&](const Attribute& inner) {
                if (inner.type == NHA_RES_GROUP_BUCKETS || inner.type == NHA_RES_GROUP_IDLE_TIMER ||
                    inner.type == NHA_RES_GROUP_UNBALANCED_TIMER)
                    PutAttribute(header, capacity, inner, fits);
            });
            mnl_attr_nest_end(header, nest);
            break;
        }
        default:
            break;
        }
    });
    if (!fits) return EINVAL;
    Finish(request, header);
    return 0;
}

// --------------------------------------------------- neighbour entries

namespace {

// Of an entry's flags, those an add takes back; the others (NTF_USE,
// NTF_SELF, NTF_MASTER, ...) are the bridge's or describe the moment.
constexpr uint8_t kNeighbourAddFlags = NTF_ROUTER | NTF_PROXY;

// What ClassifyNeighbour and NeighbourAddRequest need from one entry. The two attributes are views
// into the message and go stale with it; the have flags tell a missing one from an empty one.
struct NeighbourFacts {
    ndmsg header{};
    bool haveDestination = false;
    Attribute destination{};
    Attribute lladdr{};
    bool haveLladdr = false;
    // A 32-bit field of its own, since these flags have no place in ndm_flags' byte. Its bits must
    // not be mixed with those of the header.
    uint32_t extended = 0;  // NDA_FLAGS_EXT
};

// Fills parsed as well, so that the caller can walk the attributes a second time. A missing
// destination is not an error here; each caller decides on that.
bool ParseNeighbour(const uint8_t* message, size_t size, NeighbourFacts& facts, Parsed& parsed) {
    if (!Parse(message, size, sizeof(ndmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWNEIGH) return false;
    facts = NeighbourFacts{};
    facts.header = Fixed<ndmsg>(parsed);
    return ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == NDA_DST) facts.destination = a, facts.haveDestination = true;
        if (a.type == NDA_LLADDR) facts.lladdr = a, facts.haveLladdr = true;
        if (a.type == NDA_FLAGS_EXT && a.Is32()) facts.extended = a.U32();
    });
}

// An entry the kernel resolves without asking (NOARP by its own making):
// to a multicast group or the IPv4 limited broadcast, or to an Ethernet
// group address, as a subnet's broadcast goes to ff:ff:ff:ff:ff:ff.
bool KernelResolved(uint8_t family, const Attribute& destination, const Attribute& lladdr) {
    // The lowest bit of the first octet marks a group address: 01:00:5e, 33:33 and ff:ff have it,
    // 02:00 does not.
    if (lladdr.size == 6 && (lladdr.data[0] & 0x01) != 0) return true;
    if (family == AF_INET && destination.size == 4)
        return (destination.data[0] & 0xF0) == 0xE0 ||
               std::all_of(destination.data, destination.data + 4, [](uint8_t b) { return b == 0xFF; });
    return family == AF_INET6 && destination.size == 16 && destination.data[0] == 0xFF;
}

}  // namespace

// The kernel keeps proxy entries apart and dumps them only when the flag asks for them, so a full
// picture takes two requests, one for each value of proxies.
void NeighbourDumpRequest(Bytes& request, unsigned ifindex, bool proxies) {
    ndmsg neighbour{};
    neighbour.ndm_family = AF_UNSPEC;
    neighbour.ndm_flags = proxies ? NTF_PROXY : 0;
    nlmsghdr* header = Start(request, kSmallRequest, RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP, neighbour);
    // Narrows the dump to one interface. ClassifyNeighbour compares the index again, so extra
    // entries in the answer are sorted out there.
    mnl_attr_put_u32(header, NDA_IFINDEX, ifindex);
    Finish(request, header);
}

// Decides whether an entry was configured, and so has to be added again, or was merely learnt. On
// EBADMSG kept is left as it was, so the result has to be looked at first.
int ClassifyNeighbour(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept) {
    NeighbourFacts facts;
    Parsed parsed;
    if (!ParseNeighbour(message, size, facts, parsed)) return EBADMSG;
    const ndmsg& n = facts.header;
    kept = Kept::NotOurs;
    if (n.ndm_ifindex <= 0 || static_cast<unsigned>(n.ndm_ifindex) != ifindex || !IsIpFamily(n.ndm_family) ||
        !facts.haveDestination)
        return 0;
    const bool proxy = (n.ndm_flags & NTF_PROXY) != 0;
    const bool permanent = (n.ndm_state & NUD_PERMANENT) != 0;
    // A NOARP entry counts only with a link-layer address that somebody must have given; those the
    // kernel derives itself are excluded.
    const bool noarp = (n.ndm_state & NUD_NOARP) != 0 && facts.haveLladdr && facts.lladdr.size > 0 &&
                       !KernelResolved(n.ndm_family, facts.destination, facts.lladdr);
    // ip neigh add ... managed: one the kernel keeps resolved for us.
    const bool managed = (facts.extended & NTF_EXT_MANAGED) != 0;
    // What remains are entries found by resolution, such as reachable or stale ones, which come
    // back with traffic.
    if (!proxy && !permanent && !noarp && !managed) return 0;
    // An externally learnt entry belongs to the program that put it there, so it is reported but
    // not saved.
    kept = (n.ndm_flags & NTF_EXT_LEARNED) != 0 ? Kept::Other : Kept::Saved;
    return 0;
}

// Builds a fresh header instead of editing the dumped one, so nothing but the fields named here is
// carried over. An entry without a destination gives EINVAL, as does one that cannot be read.
int NeighbourAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request) {
    NeighbourFacts facts;
    Parsed parsed;
    if (!ParseNeighbour(saved.data(), saved.size(), facts, parsed) || !facts.haveDestination) return EINVAL;
    ndmsg neighbour{};
    neighbour.ndm_family = facts.header.ndm_family;
    neighbour.ndm_ifindex = static_cast<int>(ifindex);
    neighbour.ndm_flags = facts.header.ndm_flags & kNeighbourAddFlags;
    // A proxy entry has no state of its own to give, and a managed one's is
    // the kernel's to find out again.
    const bool managed = (facts.extended & NTF_EXT_MANAGED) != 0;
    // Tested on the filtered flags, which keep NTF_PROXY. A permanent entry goes back with its
    // state; for a managed one the dumped state was just that moment's result.
    neighbour.ndm_state = (neighbour.ndm_flags & NTF_PROXY) != 0 || managed ? NUD_NONE : facts.header.ndm_state;
    const size_t capacity = saved.size() + kSmallRequest;
    // Replacing is asked for because the kernel may meanwhile have resolved the same neighbour on
    // its own, and that entry must not block the configured one.
    nlmsghdr* header = Start(request, capacity, RTM_NEWNEIGH,
                             NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE, neighbour);
    bool fits = true;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == NDA_DST || a.type == NDA_LLADDR || a.type == NDA_PROTOCOL) PutAttribute(header, capacity, a, fits);
    });
    // Only this one extended bit is sent back, whatever others the dump had.
    if (managed && !mnl_attr_put_u32_check(header, capacity, NDA_FLAGS_EXT, NTF_EXT_MANAGED)) fits = false;
    if (!fits) return EINVAL;
    Finish(request, header);
    return 0;
}

// --------------------------------------------------- what a plan tells

namespace {

// Gives "?" when the size does not match the family, so a description can still be made. The bytes
// are copied first because the attribute may not be aligned for inet_ntop.
std::string AddressText(uint8_t family, const Attribute& address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if ((family == AF_INET && address.size == 4) || (family == AF_INET6 && address.size == 16)) {
        unsigned char bytes[16];
        std::memcpy(bytes, address.data, address.size);
        inet_ntop(family, bytes, text, sizeof text);
    }
    return text;
}

void DescribeAddress(const Parsed& parsed, Described& out) {
    const auto address = Fixed<ifaddrmsg>(parsed);
    out.kind = ObjectKind::Address;
    out.family = address.ifa_family;
    Attribute local{}, peer{};
    bool haveLocal = false, havePeer = false;
    // Starting from infinite lifetimes, an address without IFA_CACHEINFO is shown without any.
    ifa_cacheinfo info{kForever, kForever, 0, 0};
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == IFA_LOCAL) local = a, haveLocal = true;
        if (a.type == IFA_ADDRESS) peer = a, havePeer = true;
        if (a.type == IFA_PROTO && a.size == 1) out.protocol = a.data[0];
        if (a.type == IFA_CACHEINFO && a.size >= sizeof info) std::memcpy(&info, a.data, sizeof info);
    });
    const std::string prefix = "/" + std::to_string(address.ifa_prefixlen);
    if (!haveLocal) {
        out.text = AddressText(out.family, peer) + prefix;
    } else {
        out.text = AddressText(out.family, local);
        // An ordinary IPv4 address carries both attributes with equal bytes; only a difference
        // makes the second one a peer.
        const bool pointToPoint = havePeer && (peer.size != local.size || std::memcmp(peer.data, local.data, peer.size) != 0);
        out.text += pointToPoint ? " peer " + AddressText(out.family, peer) + prefix : prefix;
    }
    if (info.ifa_valid != kForever)
        out.text += " valid_lft " + std::to_string(info.ifa_valid) + "sec preferred_lft " +
                    std::to_string(info.ifa_prefered) + "sec";
}

// Collects the parts in separate strings and joins them at the end, so the wording does not depend
// on the order of the attributes. A route without RTA_DST is the default route.
void DescribeRoute(const Parsed& parsed, Described& out) {
    const auto route = Fixed<rtmsg>(parsed);
    out.kind = ObjectKind::Route;
    out.family = route.rtm_family;
    out.protocol = route.rtm_protocol;
    std::string destination = "default", way, source, metric;
    uint32_t table = route.rtm_table;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case RTA_DST:
            destination = AddressText(out.family, a) + "/" + std::to_string(route.rtm_dst_len);
            break;
        case RTA_NH_ID:
            // Assigned without looking at what is there, while the gateway and multipath cases
            // give way to a filled string: so the object id wins whether it comes before or after
            // the gateway the dump repeats.
            if (a.Is32()) way = " nhid " + std::to_string(a.U32());
            break;
        case RTA_GATEWAY:
            if (way.empty()) way = " via " + AddressText(out.family, a);
            break;
        case RTA_MULTIPATH:
            if (!way.empty()) break;
            ForEachNexthop(a, [&](const rtnexthop& nexthop, size_t offset) {
                way += " nexthop";
                // A leg's attributes follow its 8-byte rtnexthop; ForEachNexthop has made sure
                // that rtnh_len is at least that, so the subtraction below cannot go under 0.
                const size_t inner = offset + sizeof nexthop;
                ForEachAttribute(a.data + inner, nexthop.rtnh_len - sizeof nexthop, [&](const Attribute& gateway) {
                    if (gateway.type == RTA_GATEWAY) way += " via " + AddressText(out.family, gateway);
                });
            });
            break;
        case RTA_PREFSRC:
            source = " src " + AddressText(out.family, a);
            break;
        case RTA_TABLE:
            if (a.Is32()) table = a.U32();
            break;
        case RTA_PRIORITY:
            if (a.Is32()) metric = " metric " + std::to_string(a.U32());
            break;
        default:
            break;
        }
    });
    out.text = destination + way + source + (table == RT_TABLE_MAIN ? "" : " table " + std::to_string(table)) + metric;
}

void DescribeNexthop(const Parsed& parsed, Described& out) {
    const auto nexthop = Fixed<nhmsg>(parsed);
    out.kind = ObjectKind::Nexthop;
    out.family = nexthop.nh_family;
    out.protocol = nexthop.nh_protocol;
    // The id is kept apart so that it leads the text, with the rest in the order of the
    // attributes.
    std::string id, rest;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == NHA_ID && a.Is32()) id = "id " + std::to_string(a.U32());
        if (a.type == NHA_GATEWAY) rest += " via " + AddressText(out.family, a);
        if (a.type == NHA_BLACKHOLE) rest += " blackhole";
        // A group reads like "id 10 group 1/2,5": member 1 with the plain weight, stored as 0 and
        // not shown, and member 2 with a stored weight of 4. A list that is no whole number of
        // entries is left out.
        if (a.type == NHA_GROUP && a.size % sizeof(nexthop_grp) == 0) {
            rest += " group ";
            for (size_t at = 0; at < a.size; at += sizeof(nexthop_grp)) {
                nexthop_grp member;
                std::memcpy(&member, a.data + at, sizeof member);
                // ip counts a weight from 1; the kernel keeps it less one.
                rest += (at == 0 ? "" : "/") + std::to_string(member.id) +
                        (member.weight == 0 ? "" : "," + std::to_string(member.weight + 1));
            }
        }
    });
    out.text = id + rest;
}

// "10.9.0.99 lladdr 02:00:00:00:00:99 permanent", "2001:db8::50 proxy",
// ip's words for the state.
void DescribeNeighbour(const Parsed& parsed, Described& out) {
    const auto neighbour = Fixed<ndmsg>(parsed);
    out.kind = ObjectKind::Neighbour;
    out.family = neighbour.ndm_family;
    std::string destination = "?", lladdr;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == NDA_DST) destination = AddressText(out.family, a);
        if (a.type == NDA_PROTOCOL && a.size == 1) out.protocol = a.data[0];
        if (a.type == NDA_LLADDR && a.size > 0) {
            lladdr = " lladdr ";
            for (size_t i = 0; i < a.size; ++i) {
                char octet[4];
                // Two digits, a colon and the terminating zero fill the four bytes exactly; the
                // last octet goes without the colon.
                std::snprintf(octet, sizeof octet, i + 1 < a.size ? "%02x:" : "%02x", a.data[i]);
                lladdr += octet;
            }
        }
    });
    out.text = destination + lladdr;
    if (neighbour.ndm_flags & NTF_ROUTER) out.text += " router";
    if (neighbour.ndm_flags & NTF_EXT_LEARNED) out.text += " extern_learn";
    // A second walk, so that this word lands after the flags from the header although its
    // attribute may come anywhere.
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == NDA_FLAGS_EXT && a.Is32() && (a.U32() & NTF_EXT_MANAGED)) out.text += " managed";
    });
    if (neighbour.ndm_flags & NTF_PROXY) {
        out.text += " proxy";
        // A proxy entry has no state worth showing, so the state words below are skipped.
        return;
    }
    if (neighbour.ndm_state & NUD_PERMANENT) out.text += " permanent";
    else if (neighbour.ndm_state & NUD_NOARP) out.text += " noarp";
}

}  // namespace

// Picks the describer by message type and gives it a message parsed with that type's fixed header.
// The describers do not check whether the attributes were whole, so a damaged tail yields a
// shorter text and still 0; EBADMSG is for unknown types and messages too short for their header.
int Describe(const uint8_t* message, size_t size, Described& described) {
    described = Described{};
    Parsed parsed;
    // The type has to be read before Parse can be told the size of the fixed header, hence this
    // check of its own.
    if (size < sizeof(nlmsghdr)) return EBADMSG;
    nlmsghdr header;
    std::memcpy(&header, message, sizeof header);
    switch (header.nlmsg_type) {
    case RTM_NEWADDR:
        if (!Parse(message, size, sizeof(ifaddrmsg), parsed)) return EBADMSG;
        DescribeAddress(parsed, described);
        return 0;
    case RTM_NEWROUTE:
        if (!Parse(message, size, sizeof(rtmsg), parsed)) return EBADMSG;
        DescribeRoute(parsed, described);
        return 0;
    case RTM_NEWNEXTHOP:
        if (!Parse(message, size, sizeof(nhmsg), parsed)) return EBADMSG;
        DescribeNexthop(parsed, described);
        return 0;
    case RTM_NEWNEIGH:
        if (!Parse(message, size, sizeof(ndmsg), parsed)) return EBADMSG;
        DescribeNeighbour(parsed, described);
        return 0;
    default:
        return EBADMSG;
    }
}

}  // namespace velkor::linux_backend
