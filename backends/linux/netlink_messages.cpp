#include "netlink_messages.h"

#include <cstring>

#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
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

// One attribute of a message, wherever it lies in memory.
struct Attribute {
    uint16_t type;
    const uint8_t* data;
    size_t size;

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
    size_t offset = 0;
    while (offset < size) {
        if (size - offset < sizeof(nlattr)) return false;
        nlattr header;
        std::memcpy(&header, p + offset, sizeof header);
        if (header.nla_len < sizeof(nlattr) || header.nla_len > size - offset) return false;
        f(Attribute{static_cast<uint16_t>(header.nla_type & NLA_TYPE_MASK), p + offset + NLA_HDRLEN,
                    static_cast<size_t>(header.nla_len - NLA_HDRLEN)});
        offset += NLA_ALIGN(header.nla_len);
    }
    return true;
}

// A message of one type with a fixed header of its family (ifinfomsg,
// ifaddrmsg, rtmsg, genlmsghdr) and the attributes after it.
struct Parsed {
    nlmsghdr header;
    const uint8_t* fixed;
    const uint8_t* attributes;
    size_t attributesSize;
};

bool Parse(const uint8_t* message, size_t size, size_t fixedSize, Parsed& parsed) {
    if (size < sizeof(nlmsghdr)) return false;
    std::memcpy(&parsed.header, message, sizeof parsed.header);
    const size_t length = parsed.header.nlmsg_len;
    const size_t start = NLMSG_HDRLEN + NLMSG_ALIGN(fixedSize);
    if (length > size || length < NLMSG_HDRLEN + fixedSize) return false;
    parsed.fixed = message + NLMSG_HDRLEN;
    parsed.attributes = message + (start < length ? start : length);
    parsed.attributesSize = start < length ? length - start : 0;
    return true;
}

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
    request.assign(capacity, 0);
    nlmsghdr* header = mnl_nlmsg_put_header(request.data());
    header->nlmsg_type = type;
    header->nlmsg_flags = flags;
    std::memcpy(mnl_nlmsg_put_extra_header(header, sizeof fixed), &fixed, sizeof fixed);
    return header;
}

void Finish(Bytes& request, const nlmsghdr* header) { request.resize(header->nlmsg_len); }

void PutAttribute(nlmsghdr* header, size_t capacity, const Attribute& attribute, bool& fits) {
    if (!mnl_attr_put_check(header, capacity, attribute.type, attribute.size, attribute.data)) fits = false;
}

bool IsIpFamily(uint8_t family) { return family == AF_INET || family == AF_INET6; }

// The rtnexthop entries of an RTA_MULTIPATH, each with its offset; false
// when one runs past the end. The last may come without its padding.
template <class F>
bool ForEachNexthop(const Attribute& multipath, F&& f) {
    size_t offset = 0;
    while (offset < multipath.size && multipath.size - offset >= sizeof(rtnexthop)) {
        rtnexthop nexthop;
        std::memcpy(&nexthop, multipath.data + offset, sizeof nexthop);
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
    nlmsghdr* header = Start(request, kSmallRequest, RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, info);
    // The statistics would make each answer several times larger.
    mnl_attr_put_u32(header, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
    Finish(request, header);
}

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
    info.ifi_flags = up ? IFF_UP : 0;
    nlmsghdr* header = Start(request, kSmallRequest, RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK, info);
    Finish(request, header);
}

int ParseLink(const uint8_t* message, size_t size, LinkFacts& link) {
    link = LinkFacts{};
    Parsed parsed;
    if (!Parse(message, size, sizeof(ifinfomsg), parsed) || parsed.header.nlmsg_type != RTM_NEWLINK) return EBADMSG;
    const auto info = Fixed<ifinfomsg>(parsed);
    if (info.ifi_index <= 0) return EBADMSG;
    link.ifindex = static_cast<unsigned>(info.ifi_index);
    // IFF_RUNNING is the operational state, which follows the carrier; the
    // administrative state is IFF_UP alone.
    link.up = (info.ifi_flags & IFF_UP) != 0;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case IFLA_IFNAME: {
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
        default:
            break;
        }
    });
    if (!whole) {
        link = LinkFacts{};
        return EBADMSG;
    }
    return 0;
}

// ------------------------------------------------------------------ rings

void FamilyRequest(Bytes& request, const char* name) {
    genlmsghdr genl{};
    genl.cmd = CTRL_CMD_GETFAMILY;
    genl.version = 1;
    nlmsghdr* header = Start(request, kSmallRequest, GENL_ID_CTRL, NLM_F_REQUEST, genl);
    mnl_attr_put_strz(header, CTRL_ATTR_FAMILY_NAME, name);
    Finish(request, header);
}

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

void RingsSetRequest(Bytes& request, uint16_t family, unsigned ifindex, const Rings& rings) {
    nlmsghdr* header = RingsStart(request, family, ETHTOOL_MSG_RINGS_SET, NLM_F_REQUEST | NLM_F_ACK, ifindex);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_RX, rings.rx);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_RX_MINI, rings.rxMini);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_RX_JUMBO, rings.rxJumbo);
    mnl_attr_put_u32(header, ETHTOOL_A_RINGS_TX, rings.tx);
    Finish(request, header);
}

int ParseRings(const uint8_t* message, size_t size, Rings& rings) {
    rings = Rings{};
    Parsed parsed;
    if (!Parse(message, size, sizeof(genlmsghdr), parsed)) return EBADMSG;
    if (Fixed<genlmsghdr>(parsed).cmd != ETHTOOL_MSG_RINGS_GET_REPLY) return EBADMSG;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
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

Rings RingRequest(const Rings& current, RingDirection direction, uint32_t count) {
    Rings request = current;
    (direction == RingDirection::Receive ? request.rx : request.tx) = count;
    return request;
}

// ----------------------------------------------- addresses and routes

void AddressDumpRequest(Bytes& request) {
    ifaddrmsg address{};
    address.ifa_family = AF_UNSPEC;
    Finish(request, Start(request, kSmallRequest, RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, address));
}

void RouteDumpRequest(Bytes& request) {
    // No RTM_F_LOOKUP_TABLE, no table: every route of every table, as the
    // tables hold them.
    rtmsg route{};
    route.rtm_family = AF_UNSPEC;
    Finish(request, Start(request, kSmallRequest, RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP, route));
}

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
    if (!haveLocal) local = address;
    return whole && (haveLocal || haveAddress);
}

}  // namespace

int ClassifyAddress(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept) {
    kept = Kept::NotOurs;
    Parsed parsed;
    if (!Parse(message, size, sizeof(ifaddrmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWADDR) return EBADMSG;
    const auto address = Fixed<ifaddrmsg>(parsed);
    uint32_t flags = 0;
    uint8_t family = 0;
    Attribute local{};
    if (!AddressFlags(message, size, flags, family) || !LocalAddress(parsed, local)) return EBADMSG;
    if (address.ifa_index != ifindex || !IsIpFamily(family)) return 0;
    // fe80::/10 is made again by the kernel when the link comes up.
    if (family == AF_INET6 && local.size == 16 && local.data[0] == 0xfe && (local.data[1] & 0xc0) == 0x80) return 0;
    kept = (flags & IFA_F_PERMANENT) ? Kept::Saved : Kept::Other;
    return 0;
}

int ClassifyRoute(const uint8_t* message, size_t size, unsigned ifindex, Kept& kept) {
    kept = Kept::NotOurs;
    Parsed parsed;
    if (!Parse(message, size, sizeof(rtmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWROUTE) return EBADMSG;
    const auto route = Fixed<rtmsg>(parsed);
    bool through = false, nexthopObject = false, wholeNexthops = true;
    const bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == RTA_OIF && a.Is32() && a.U32() == ifindex) through = true;
        if (a.type == RTA_NH_ID) nexthopObject = true;
        if (a.type == RTA_MULTIPATH) {
            wholeNexthops = ForEachNexthop(a, [&](const rtnexthop& nexthop, size_t) {
                if (nexthop.rtnh_ifindex > 0 && static_cast<unsigned>(nexthop.rtnh_ifindex) == ifindex) through = true;
            }) && wholeNexthops;
        }
    });
    if (!whole || !wholeNexthops) return EBADMSG;
    if (!through || !IsIpFamily(route.rtm_family) || route.rtm_type != RTN_UNICAST) return 0;
    if ((route.rtm_flags & RTM_F_CLONED) || route.rtm_protocol == RTPROT_KERNEL) return 0;
    // A route over a nexthop object goes with the object, which is not ours
    // to make again.
    const bool ours = route.rtm_protocol == RTPROT_BOOT || route.rtm_protocol == RTPROT_STATIC;
    kept = ours && !nexthopObject ? Kept::Saved : Kept::Other;
    return 0;
}

int AddressAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request) {
    Parsed parsed;
    uint32_t flags = 0;
    uint8_t family = 0;
    if (!Parse(saved.data(), saved.size(), sizeof(ifaddrmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWADDR ||
        !AddressFlags(saved.data(), saved.size(), flags, family))
        return EINVAL;
    auto address = Fixed<ifaddrmsg>(parsed);
    address.ifa_index = ifindex;
    address.ifa_flags = static_cast<uint8_t>(flags & kAddressAddFlags);
    const size_t capacity = saved.size() + kSmallRequest;
    nlmsghdr* header =
        Start(request, capacity, RTM_NEWADDR, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, address);
    bool fits = true;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case IFA_LOCAL:
        case IFA_ADDRESS:
        case IFA_BROADCAST:
        case IFA_LABEL:
        // The lifetimes as they were: a permanent address's valid lifetime
        // is infinite, which both families accept, and a preferred lifetime
        // of 0 (an address kept but not used as a source) stays 0.
        case IFA_CACHEINFO:
        // The metric of the prefix route the address brings, and who made
        // the address.
        case IFA_RT_PRIORITY:
        case IFA_PROTO:
            PutAttribute(header, capacity, a, fits);
            break;
        default:
            break;
        }
    });
    if (!mnl_attr_put_u32_check(header, capacity, IFA_FLAGS, flags & kAddressAddFlags)) fits = false;
    if (!fits) return EINVAL;
    Finish(request, header);
    return 0;
}

int RouteAddRequest(const Bytes& saved, unsigned ifindex, Bytes& request) {
    Parsed parsed;
    if (!Parse(saved.data(), saved.size(), sizeof(rtmsg), parsed) || parsed.header.nlmsg_type != RTM_NEWROUTE)
        return EINVAL;
    auto route = Fixed<rtmsg>(parsed);
    uint32_t table = route.rtm_table;
    bool whole = ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        if (a.type == RTA_TABLE && a.Is32()) table = a.U32();
    });
    if (!whole) return EINVAL;
    route.rtm_flags &= kRouteAddFlags;
    route.rtm_table = table < 256 ? static_cast<uint8_t>(table) : static_cast<uint8_t>(RT_TABLE_COMPAT);

    const size_t capacity = saved.size() + kSmallRequest;
    nlmsghdr* header =
        Start(request, capacity, RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL, route);
    bool fits = true;
    ForEachAttribute(parsed.attributes, parsed.attributesSize, [&](const Attribute& a) {
        switch (a.type) {
        case RTA_DST:
        case RTA_SRC:
        case RTA_GATEWAY:
        case RTA_PRIORITY:
        case RTA_PREFSRC:
        case RTA_METRICS:
        case RTA_PREF:
        case RTA_VIA:
        case RTA_FLOW:
        case RTA_ENCAP_TYPE:
        case RTA_ENCAP:
            PutAttribute(header, capacity, a, fits);
            break;
        case RTA_OIF:
            if (!mnl_attr_put_u32_check(header, capacity, RTA_OIF, ifindex)) fits = false;
            break;
        case RTA_MULTIPATH: {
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
            if (info.rta_expires <= 0) break;
            const uint32_t seconds = static_cast<uint32_t>(info.rta_expires / 100 + (info.rta_expires % 100 != 0));
            if (!mnl_attr_put_u32_check(header, capacity, RTA_EXPIRES, seconds)) fits = false;
            break;
        }
        default:
            break;
        }
    });
    if (!mnl_attr_put_u32_check(header, capacity, RTA_TABLE, table)) fits = false;
    if (!fits) return EINVAL;
    Finish(request, header);
    return 0;
}

bool SameAddress(const Bytes& a, const uint8_t* b, size_t size) {
    Parsed first, second;
    Attribute firstLocal{}, secondLocal{};
    if (!Parse(a.data(), a.size(), sizeof(ifaddrmsg), first) || !Parse(b, size, sizeof(ifaddrmsg), second) ||
        !LocalAddress(first, firstLocal) || !LocalAddress(second, secondLocal))
        return false;
    const auto x = Fixed<ifaddrmsg>(first), y = Fixed<ifaddrmsg>(second);
    return x.ifa_family == y.ifa_family && x.ifa_prefixlen == y.ifa_prefixlen && firstLocal.size == secondLocal.size &&
           std::memcmp(firstLocal.data, secondLocal.data, firstLocal.size) == 0;
}

}  // namespace velkor::linux_backend
