// The kernel of the calling thread's network namespace: rtnetlink and
// generic netlink (ethtool) through libmnl's sockets, the SIOCETHTOOL ioctl
// where the ethtool family is missing, and capget for the privilege.
//
// One object is used by one thread at a time.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/capability.h>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/nsfs.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "netlink_messages.h"

namespace velkor::linux_backend {
namespace {

// Large enough for the biggest datagram the kernel fills for a dump
// (netlink caps its dump buffers at 32 KiB, about 25 links of a dump
// without statistics); a larger one would be cut, which is a failure.
constexpr size_t kReceiveSize = 32768;
// A dump that the kernel marks inconsistent (the links or routes changed
// while it ran) is asked for again, this many times in all.
constexpr int kDumpAttempts = 5;
// How long a restore waits for the IPv6 addresses it added back to pass
// duplicate address detection (by default one probe, one second apart,
// after up to a second's delay) before it tries again the routes that need
// them.
constexpr long kAddressWaitMs = 3000;
constexpr long kAddressPollMs = 20;

// One netlink socket of one protocol, opened on first use. An exchange that
// stops before its end (a broken or unexpected answer, a failed read)
// closes the socket, so that no answer of it is left for the next one.
class Netlink {
public:
    // message is where each exchange leaves the kernel's words for its
    // errno (Answer::message()).
    Netlink(int protocol, std::string& message) : protocol_(protocol), message_(message) {}
    ~Netlink() { Close(); }
    Netlink(const Netlink&) = delete;
    Netlink& operator=(const Netlink&) = delete;

    // Shown every request before it is sent, with the socket's protocol
    // (tests).
    void Watch(std::function<void(int, const Bytes&)> watch) { watch_ = std::move(watch); }

    // The socket's descriptor, for ioctls; -errno when it cannot be opened.
    int Descriptor() {
        if (int error = Open()) return -error;
        return mnl_socket_get_fd(socket_);
    }

    // Sends request (its sequence number stamped here) and reads the answer
    // (see Answer) to its end: Answer::error(), or the errno of a failed
    // send or receive.
    template <class F>
    int Exchange(Bytes& request, Ending ending, F&& onAnswer) {
        message_.clear();
        if (int error = Open()) return error;
        const uint32_t sequence = ++sequence_;
        std::memcpy(request.data() + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof sequence);
        if (watch_) watch_(protocol_, request);
        ssize_t sent;
        do {
            sent = mnl_socket_sendto(socket_, request.data(), request.size());
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) return errno;

        Answer answer(sequence, portid_, ending);
        for (;;) {
            size_t got = 0;
            if (int error = Receive(got)) return Fail(error);
            if (!answer.Read(receive_.data(), got, onAnswer)) continue;
            message_ = answer.message();
            return answer.broken() ? Fail(answer.error()) : answer.error();
        }
    }

private:
    int Open() {
        if (socket_) return 0;
        mnl_socket* socket = mnl_socket_open2(protocol_, SOCK_CLOEXEC);
        if (!socket) return errno;
        if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
            const int error = errno;
            mnl_socket_close(socket);
            return error;
        }
        // Refusals without a copy of the request; kernels without the
        // option send the copy, which fits the buffer as well.
        int on = 1;
        mnl_socket_setsockopt(socket, NETLINK_CAP_ACK, &on, sizeof on);
        // The kernel's reason in words beside its errno, where it has one.
        mnl_socket_setsockopt(socket, NETLINK_EXT_ACK, &on, sizeof on);
        socket_ = socket;
        portid_ = mnl_socket_get_portid(socket);
        if (sequence_ == 0) sequence_ = static_cast<uint32_t>(time(nullptr));
        receive_.resize(kReceiveSize);
        return 0;
    }

    void Close() {
        if (socket_) mnl_socket_close(socket_);
        socket_ = nullptr;
    }

    int Fail(int error) {
        Close();
        return error;
    }

    // One datagram from the kernel into receive_; a datagram cut short by
    // the buffer is a failure, never part of an answer.
    int Receive(size_t& got) {
        for (;;) {
            sockaddr_nl from{};
            iovec io{receive_.data(), receive_.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            const ssize_t n = recvmsg(mnl_socket_get_fd(socket_), &message, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (message.msg_flags & MSG_TRUNC) return EMSGSIZE;
            if (from.nl_pid != 0) continue;  // not the kernel's
            got = static_cast<size_t>(n);
            return 0;
        }
    }

    int protocol_;
    std::string& message_;
    std::function<void(int, const Bytes&)> watch_;
    mnl_socket* socket_ = nullptr;
    uint32_t portid_ = 0;
    uint32_t sequence_ = 0;
    Bytes receive_;
};

// A dump, asked for again while the kernel marks it inconsistent; start()
// forgets what a previous attempt collected.
template <class Start, class F>
int Dump(Netlink& netlink, Bytes& request, Start&& start, F&& onAnswer) {
    int error = EINTR;
    for (int attempt = 0; attempt < kDumpAttempts && error == EINTR; ++attempt) {
        start();
        error = netlink.Exchange(request, Ending::Dump, onAnswer);
    }
    return error;
}

int Ignore(const uint8_t*, size_t) { return 0; }

long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
    }
}

// Whether the effective set holds CAP_NET_ADMIN.
bool HasNetAdmin() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

struct Identity {
    dev_t device;
    ino_t inode;
};

bool IdentityOf(int fd, Identity& identity) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

// Whether the process's capabilities count over its network namespace: the
// namespace's owner is the process's user namespace or one below it. 1 yes,
// 0 no, -1 when the namespace ioctls cannot say.
int OwnsNetworkNamespace() {
    Identity own{};
    const int user = open("/proc/self/ns/user", O_RDONLY | O_CLOEXEC);
    if (user < 0) return -1;
    const bool haveOwn = IdentityOf(user, own);
    close(user);
    const int net = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (!haveOwn || net < 0) {
        if (net >= 0) close(net);
        return -1;
    }
    // EPERM: the owner is outside what we may see, which is above us.
    int owner = ioctl(net, NS_GET_USERNS);
    const int error = errno;
    close(net);
    if (owner < 0) return error == EPERM ? 0 : -1;
    // Upward from the owner: reaching our own user namespace means we hold
    // our capabilities over it; running out of parents (EPERM past the
    // top we may see) means the namespace belongs to someone above us.
    int answer = 0;
    for (int depth = 0; depth < 64; ++depth) {
        Identity identity{};
        if (!IdentityOf(owner, identity)) {
            answer = -1;
            break;
        }
        if (identity.device == own.device && identity.inode == own.inode) {
            answer = 1;
            break;
        }
        const int parent = ioctl(owner, NS_GET_PARENT);
        if (parent < 0) {
            answer = errno == EPERM ? 0 : -1;
            break;
        }
        close(owner);
        owner = parent;
    }
    close(owner);
    return answer;
}

class LiveKernel final : public Kernel {
public:
    explicit LiveKernel(bool ethtoolNetlink) : ethtool_(ethtoolNetlink ? Ethtool::Unknown : Ethtool::Ioctl) {}

    void Watch(const std::function<void(int, const Bytes&)>& watch) {
        route_.Watch(watch);
        generic_.Watch(watch);
    }

    int ListLinks(std::vector<LinkFacts>& links) override {
        LinkDumpRequest(request_);
        // The caller's records are parsed over in place, so that a caller
        // that keeps its vector makes no allocation in a steady state.
        size_t count = 0;
        const int error = Dump(
            route_, request_, [&] { count = 0; },
            [&](const uint8_t* message, size_t size) {
                if (count == links.size()) links.emplace_back();
                const int parsed = ParseLink(message, size, links[count]);
                if (parsed == 0) ++count;
                return parsed;
            });
        links.resize(error ? 0 : count);
        return error;
    }

    int SetMtu(unsigned ifindex, uint32_t mtu) override {
        MtuRequest(request_, ifindex, mtu);
        return route_.Exchange(request_, Ending::Ack, Ignore);
    }

    int SetUp(unsigned ifindex, bool up) override {
        UpRequest(request_, ifindex, up);
        return route_.Exchange(request_, Ending::Ack, Ignore);
    }

    int GetRings(unsigned ifindex, Rings& rings) override {
        if (int error = ResolveEthtool()) return error;
        if (ethtool_ == Ethtool::Netlink) {
            RingsGetRequest(request_, family_, ifindex);
            return generic_.Exchange(request_, Ending::Reply, [&](const uint8_t* message, size_t size) {
                return ParseRings(message, size, rings);
            });
        }
        ethtool_ringparam param{};
        param.cmd = ETHTOOL_GRINGPARAM;
        if (int error = EthtoolIoctl(ifindex, &param)) return error;
        rings = RingsFromIoctl(param);
        rings.ifindex = ifindex;
        return 0;
    }

    int SetRings(unsigned ifindex, const Rings& rings) override {
        if (int error = ResolveEthtool()) return error;
        if (ethtool_ == Ethtool::Netlink) {
            RingsSetRequest(request_, family_, ifindex, rings);
            return generic_.Exchange(request_, Ending::Ack, Ignore);
        }
        ethtool_ringparam param = RingsSetIoctl(rings);
        return EthtoolIoctl(ifindex, &param);
    }

    // ---- ethtool's kinds

    int StringSet(uint32_t set, StringsPtr& names) override {
        for (const auto& [id, known] : strings_) {
            if (id != set) continue;
            names = known;
            return 0;
        }
        if (int error = NeedEthtool()) return error;
        StringSetRequest(request_, family_, set);
        auto strings = std::make_shared<Strings>();
        const int error = generic_.Exchange(request_, Ending::Reply, [&](const uint8_t* message, size_t size) {
            return ParseStringSet(message, size, set, *strings);
        });
        if (error) return error;
        strings_.emplace_back(set, strings);
        names = std::move(strings);
        return 0;
    }

    int DumpFeatures(std::vector<Features>& all) override { return DumpKind(ETHTOOL_MSG_FEATURES_GET, all, ParseFeatures); }
    int GetFeatures(unsigned ifindex, Features& features) override {
        return GetKind(ETHTOOL_MSG_FEATURES_GET, ifindex, features, ParseFeatures);
    }
    int SetFeatures(unsigned ifindex, const BitsChange& change, FeaturesOutcome& outcome) override {
        outcome = FeaturesOutcome{};
        if (int error = NeedEthtool()) return error;
        FeaturesSetRequest(request_, family_, ifindex, change);
        return generic_.Exchange(request_, Ending::AckAfterReply, [&](const uint8_t* message, size_t size) {
            return ParseFeaturesOutcome(message, size, outcome);
        });
    }

    int DumpChannels(std::vector<Channels>& all) override { return DumpKind(ETHTOOL_MSG_CHANNELS_GET, all, ParseChannels); }
    int GetChannels(unsigned ifindex, Channels& channels) override {
        return GetKind(ETHTOOL_MSG_CHANNELS_GET, ifindex, channels, ParseChannels);
    }
    int SetChannels(unsigned ifindex, const ChannelsChange& change) override {
        return SetKind([&] { ChannelsSetRequest(request_, family_, ifindex, change); });
    }

    int DumpCoalescing(std::vector<Coalescing>& all) override {
        return DumpKind(ETHTOOL_MSG_COALESCE_GET, all, ParseCoalescing);
    }
    int GetCoalescing(unsigned ifindex, Coalescing& coalescing) override {
        return GetKind(ETHTOOL_MSG_COALESCE_GET, ifindex, coalescing, ParseCoalescing);
    }
    int SetCoalescing(unsigned ifindex, const Coalescing& change) override {
        return SetKind([&] { CoalescingSetRequest(request_, family_, ifindex, change); });
    }

    int DumpPause(std::vector<Pause>& all) override { return DumpKind(ETHTOOL_MSG_PAUSE_GET, all, ParsePause); }
    int GetPause(unsigned ifindex, Pause& pause) override {
        return GetKind(ETHTOOL_MSG_PAUSE_GET, ifindex, pause, ParsePause);
    }
    int SetPause(unsigned ifindex, const Pause& change) override {
        return SetKind([&] { PauseSetRequest(request_, family_, ifindex, change); });
    }

    int DumpWakeOnLan(std::vector<WakeOnLan>& all) override { return DumpKind(ETHTOOL_MSG_WOL_GET, all, ParseWakeOnLan); }
    int GetWakeOnLan(unsigned ifindex, WakeOnLan& wol) override {
        return GetKind(ETHTOOL_MSG_WOL_GET, ifindex, wol, ParseWakeOnLan);
    }
    int SetWakeOnLan(unsigned ifindex, const WakeOnLanChange& change) override {
        return SetKind([&] { WakeOnLanSetRequest(request_, family_, ifindex, change); });
    }

    int DumpLinkModes(std::vector<LinkModes>& all) override {
        return DumpKind(ETHTOOL_MSG_LINKMODES_GET, all, ParseLinkModes);
    }
    int GetLinkModes(unsigned ifindex, LinkModes& modes) override {
        return GetKind(ETHTOOL_MSG_LINKMODES_GET, ifindex, modes, ParseLinkModes);
    }
    int SetLinkModes(unsigned ifindex, const LinkModesChange& change) override {
        return SetKind([&] { LinkModesSetRequest(request_, family_, ifindex, change); });
    }

    int DumpRings(std::vector<Rings>& all) override {
        if (int error = ResolveEthtool()) {
            all.clear();
            return error;
        }
        if (ethtool_ == Ethtool::Netlink) return DumpKind(ETHTOOL_MSG_RINGS_GET, all, ParseRings);
        // The ioctl has no dump: each link of one link dump, skipped as the
        // kernel's dump skips a driver without rings or one gone since.
        std::vector<LinkFacts> links;
        all.clear();
        if (int error = ListLinks(links)) return error;
        for (const LinkFacts& link : links) {
            Rings rings;
            const int error = GetRings(link.ifindex, rings);
            if (error == EOPNOTSUPP || error == ENODEV) continue;
            if (error) {
                all.clear();
                return error;
            }
            all.push_back(rings);
        }
        return 0;
    }

    int SetTxQueueLength(unsigned ifindex, uint32_t length) override {
        TxQueueLengthRequest(request_, ifindex, length);
        return route_.Exchange(request_, Ending::Ack, Ignore);
    }

    const std::string& KernelMessage() const override { return message_; }

    int SaveConfiguration(unsigned ifindex, Configuration& saved) override {
        saved = Configuration{};
        AddressDumpRequest(request_);
        int error = Dump(
            route_, request_, [&] { saved.addresses.clear(), saved.otherAddresses = 0; },
            [&](const uint8_t* message, size_t size) {
                Kept kept;
                if (int broken = ClassifyAddress(message, size, ifindex, kept)) return broken;
                Keep(kept, message, size, saved.addresses, saved.otherAddresses);
                return 0;
            });
        if (!error) {
            RouteDumpRequest(request_);
            error = Dump(
                route_, request_, [&] { saved.routes.clear(), saved.otherRoutes = 0; },
                [&](const uint8_t* message, size_t size) {
                    Kept kept;
                    if (int broken = ClassifyRoute(message, size, ifindex, kept)) return broken;
                    Keep(kept, message, size, saved.routes, saved.otherRoutes);
                    return 0;
                });
        }
        if (error) saved = Configuration{};
        return error;
    }

    int RestoreConfiguration(unsigned ifindex, const Configuration& saved) override {
        int first = 0;
        const auto note = [&first](int error) {
            if (error && error != EEXIST && !first) first = error;
        };
        // Addresses first: the routes through a gateway on an address's
        // prefix, or from it, need the address.
        std::vector<const Bytes*> added6;
        for (const Configuration::Object& address : saved.addresses) {
            int error = AddressAddRequest(address.message, ifindex, request_);
            if (!error) error = route_.Exchange(request_, Ending::Ack, Ignore);
            note(error);
            uint32_t flags = 0;
            uint8_t family = 0;
            if (!error && AddressFlags(address.message.data(), address.message.size(), flags, family) &&
                family == AF_INET6)
                added6.push_back(&address.message);
        }

        // A route may need another (a gateway reached through a route of
        // scope link), so each round tries again what failed in the one
        // before until a round adds nothing.
        struct Pending {
            const Bytes* message;
            int error;
        };
        std::vector<Pending> pending;
        for (const Configuration::Object& route : saved.routes) pending.push_back({&route.message, 0});
        const auto round = [&] {
            std::vector<Pending> left;
            for (Pending& route : pending) {
                route.error = RouteAddRequest(*route.message, ifindex, request_);
                if (!route.error) route.error = route_.Exchange(request_, Ending::Ack, Ignore);
                if (route.error && route.error != EEXIST) left.push_back(route);
            }
            const bool progress = left.size() < pending.size();
            pending.swap(left);
            return progress;
        };
        while (!pending.empty() && round()) {
        }
        // A route from an IPv6 address (RTA_PREFSRC) is refused while the
        // address is tentative, which an address added back is until
        // duplicate address detection has passed. Restoring it with
        // IFA_F_NODAD would skip the detection for good, since the flag
        // stays with the address; so wait for it once instead.
        if (!pending.empty() && WaitUntilSettled(ifindex, added6)) round();
        for (const Pending& route : pending) note(route.error);
        return first;
    }

    int MayChange() override {
        if (!HasNetAdmin()) return EPERM;
        return OwnsNetworkNamespace() == 0 ? EPERM : 0;
    }

private:
    enum class Ethtool { Unknown, Netlink, Ioctl };

    static void Keep(Kept kept, const uint8_t* message, size_t size, std::vector<Configuration::Object>& objects,
                     unsigned& others) {
        if (kept == Kept::Saved) objects.push_back({Bytes(message, message + size)});
        if (kept == Kept::Other) ++others;
    }

    // The ethtool family's id, asked for once; kernels before 5.6 have no
    // such family and speak the ioctl only.
    int ResolveEthtool() {
        if (ethtool_ != Ethtool::Unknown) return 0;
        FamilyRequest(request_, ETHTOOL_GENL_NAME);
        const int error = generic_.Exchange(request_, Ending::Reply, [&](const uint8_t* message, size_t size) {
            return ParseFamily(message, size, family_);
        });
        if (error == 0) {
            ethtool_ = Ethtool::Netlink;
        } else if (error == ENOENT || error == EPROTONOSUPPORT) {
            ethtool_ = Ethtool::Ioctl;
        } else {
            return error;
        }
        return 0;
    }

    // The ethtool family, or EOPNOTSUPP on kernels without it (before
    // 5.6), which have the kinds but rings by the ioctl only, and that is
    // all we ask of them.
    int NeedEthtool() {
        if (int error = ResolveEthtool()) return error;
        return ethtool_ == Ethtool::Netlink ? 0 : EOPNOTSUPP;
    }

    // One dump of command, parsed over the records of the last one in place
    // (their vectors kept), as ListLinks does; every record must name its
    // interface.
    template <class Record, class Parser>
    int DumpKind(uint8_t command, std::vector<Record>& all, Parser parse) {
        if (int error = NeedEthtool()) {
            all.clear();
            return error;
        }
        EthtoolGetRequest(request_, family_, command, 0);
        size_t count = 0;
        const int error = Dump(
            generic_, request_, [&] { count = 0; },
            [&](const uint8_t* message, size_t size) {
                if (count == all.size()) all.emplace_back();
                int parsed = parse(message, size, all[count]);
                if (parsed == 0 && all[count].ifindex == 0) parsed = EBADMSG;
                if (parsed == 0) ++count;
                return parsed;
            });
        all.resize(error ? 0 : count);
        return error;
    }

    template <class Record, class Parser>
    int GetKind(uint8_t command, unsigned ifindex, Record& record, Parser parse) {
        if (int error = NeedEthtool()) return error;
        EthtoolGetRequest(request_, family_, command, ifindex);
        return generic_.Exchange(request_, Ending::Reply,
                                 [&](const uint8_t* message, size_t size) { return parse(message, size, record); });
    }

    // build fills request_ with the change.
    template <class Build>
    int SetKind(Build build) {
        if (int error = NeedEthtool()) return error;
        build();
        return generic_.Exchange(request_, Ending::Ack, Ignore);
    }

    // The ioctl knows interfaces by name only, so the name is the index's at
    // this moment.
    int EthtoolIoctl(unsigned ifindex, void* command) {
        char name[IF_NAMESIZE] = {};
        if (!if_indextoname(ifindex, name)) return errno == ENXIO ? ENODEV : errno;
        ifreq request{};
        std::memcpy(request.ifr_name, name, sizeof request.ifr_name - 1);
        request.ifr_data = static_cast<char*>(command);
        // Any socket reaches the device ioctls; the rtnetlink one is open.
        const int fd = route_.Descriptor();
        if (fd < 0) return -fd;
        while (ioctl(fd, SIOCETHTOOL, &request) < 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }

    // Waits until none of the IPv6 addresses added is tentative any more;
    // false when that did not happen in time, an address failed the
    // detection, or there was none to wait for.
    bool WaitUntilSettled(unsigned ifindex, const std::vector<const Bytes*>& added) {
        if (added.empty()) return false;
        const long deadline = MonotonicMs() + kAddressWaitMs;
        for (;;) {
            bool tentative = false, failed = false;
            AddressDumpRequest(request_);
            const int error = Dump(
                route_, request_, [&] { tentative = failed = false; },
                [&](const uint8_t* message, size_t size) {
                    uint32_t flags = 0;
                    uint8_t family = 0;
                    Kept kept;
                    if (ClassifyAddress(message, size, ifindex, kept) != 0 || kept == Kept::NotOurs ||
                        !AddressFlags(message, size, flags, family))
                        return 0;
                    for (const Bytes* address : added) {
                        if (!SameAddress(*address, message, size)) continue;
                        if (flags & IFA_F_DADFAILED) failed = true;
                        if (flags & IFA_F_TENTATIVE) tentative = true;
                    }
                    return 0;
                });
            if (error || failed) return false;
            if (!tentative) return true;
            if (MonotonicMs() >= deadline) return false;
            SleepMs(kAddressPollMs);
        }
    }

    std::string message_;  // before the sockets, which write to it
    Netlink route_{NETLINK_ROUTE, message_};
    Netlink generic_{NETLINK_GENERIC, message_};
    Ethtool ethtool_;
    uint16_t family_ = 0;
    Bytes request_;
    std::vector<std::pair<uint32_t, StringsPtr>> strings_;  // the string sets asked for so far
};

}  // namespace

std::unique_ptr<Kernel> SystemKernel() { return std::make_unique<LiveKernel>(true); }

std::unique_ptr<Kernel> SystemKernelWithoutEthtoolNetlink() {
    return std::make_unique<LiveKernel>(false);
}

std::unique_ptr<Kernel> SystemKernelWatched(std::function<void(int, const Bytes&)> watch) {
    auto kernel = std::make_unique<LiveKernel>(true);
    kernel->Watch(watch);
    return kernel;
}

}  // namespace velkor::linux_backend
