// The kernel of the calling thread's network namespace: rtnetlink and
// generic netlink (ethtool) through libmnl's sockets, the SIOCETHTOOL ioctl
// where the ethtool family is missing, and capget for the privilege.
//
// One object is used by one thread at a time.
#include <algorithm>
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
#include <linux/rtnetlink.h>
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

    // Closes the socket; the next exchange opens one anew.
    void Close() {
        if (socket_) mnl_socket_close(socket_);
        socket_ = nullptr;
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

// Counts the time a machine spends suspended too, as address lifetimes do.
uint64_t BootMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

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

// Whether the process's capabilities count over the calling thread's
// network namespace (setns is per thread): the namespace's owner is the
// thread's user namespace or one below it. 1 yes, 0 no, -1 when the
// namespace ioctls cannot say.
int OwnsNetworkNamespace() {
    Identity own{};
    const int user = open("/proc/thread-self/ns/user", O_RDONLY | O_CLOEXEC);
    if (user < 0) return -1;
    const bool haveOwn = IdentityOf(user, own);
    close(user);
    const int net = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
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
        saved.listedMs = BootMs();
        NexthopIds nexthops;
        int error = SaveNexthops(ifindex, saved, nexthops);
        // Two passes over the addresses: whether the kernel marks its own
        // shows only in the whole dump.
        std::vector<Bytes> addresses;
        if (!error) error = DumpAll(AddressDumpRequest, addresses);
        if (!error) {
            bool marks = false;
            for (const Bytes& address : addresses) marks = marks || KernelMarked(address.data(), address.size());
            for (const Bytes& address : addresses) {
                Kept kept;
                if ((error = ClassifyAddress(address.data(), address.size(), ifindex, kept, marks))) break;
                Keep(kept, address.data(), address.size(), saved.addresses, saved.otherAddresses, saved.left);
            }
        }
        if (!error) {
            RouteDumpRequest(request_);
            error = Dump(
                route_, request_,
                [&] {
                    saved.routes.clear(), saved.otherRoutes = 0;
                    saved.left.erase(std::remove_if(saved.left.begin(), saved.left.end(),
                                                    [](const Configuration::Object& o) { return IsRoute(o.message); }),
                                     saved.left.end());
                },
                [&](const uint8_t* message, size_t size) {
                    Kept kept;
                    if (int broken = ClassifyRoute(message, size, ifindex, kept, nexthops)) return broken;
                    Keep(kept, message, size, saved.routes, saved.otherRoutes, saved.left);
                    return 0;
                });
        }
        if (!error) error = SaveNeighbours(ifindex, saved);
        if (error) saved = Configuration{};
        return error;
    }

    int RestoreConfiguration(unsigned ifindex, const Configuration& saved) override {
        // What was listed a while ago (before a restart that was cut short)
        // comes back with the lifetimes it has left now.
        const uint64_t now = BootMs();
        const uint32_t elapsed =
            saved.listedMs != 0 && now > saved.listedMs ? static_cast<uint32_t>((now - saved.listedMs) / 1000) : 0;
        int first = 0;
        const auto note = [&first](int error) {
            if (error && error != EEXIST && error != ETIME && !first) first = error;
        };
        // Addresses first: the nexthops and routes through a gateway on an
        // address's prefix, or from it, need the address.
        std::vector<const Bytes*> added6;
        for (const Configuration::Object& address : saved.addresses) {
            int error = AddressAddRequest(address.message, ifindex, request_, elapsed);
            if (!error) error = route_.Exchange(request_, Ending::Ack, Ignore);
            note(error);
            // One already there may be as new as ours: a restart cut short
            // may have added it back an instant before it ended.
            uint32_t flags = 0;
            uint8_t family = 0;
            if ((!error || error == EEXIST) && AddressFlags(address.message.data(), address.message.size(), flags, family) &&
                family == AF_INET6)
                added6.push_back(&address.message);
        }
        // Then the nexthop objects, which the routes over them name; a
        // group needs its members.
        Rounds nexthops(saved.nexthops, [&](const Bytes& saved, Bytes& request) {
            return NexthopAddRequest(saved, ifindex, request);
        });
        while (nexthops.Round(*this)) {
        }

        // A route may need another (a gateway reached through a route of
        // scope link), so each round tries again what failed in the one
        // before until a round adds nothing.
        Rounds routes(saved.routes, [&](const Bytes& saved, Bytes& request) {
            return RouteAddRequest(saved, ifindex, request, elapsed);
        });
        while (routes.Round(*this)) {
        }
        // A route from an IPv6 address (RTA_PREFSRC) is refused while the
        // address is tentative, which an address added back is until
        // duplicate address detection has passed; so are nexthops through a
        // gateway reached from it. Restoring it with IFA_F_NODAD would skip
        // the detection for good, since the flag stays with the address; so
        // wait for it once instead.
        if ((routes.Waiting() || nexthops.Waiting()) && WaitUntilSettled(ifindex, added6)) {
            while (nexthops.Round(*this)) {
            }
            while (routes.Round(*this)) {
            }
        }
        nexthops.Note(note);
        routes.Note(note);
        // Last, as the plan lists them; an entry needs nothing but the link.
        for (const Configuration::Object& neighbour : saved.neighbours) {
            int error = NeighbourAddRequest(neighbour.message, ifindex, request_);
            if (!error) error = route_.Exchange(request_, Ending::Ack, Ignore);
            note(error);
        }
        return first;
    }

    int MayChange() override {
        if (!HasNetAdmin()) return EPERM;
        return OwnsNetworkNamespace() == 0 ? EPERM : 0;
    }

    void Reopen() override {
        route_.Close();
        generic_.Close();
        if (ethtool_ == Ethtool::Netlink) ethtool_ = Ethtool::Unknown;
    }

private:
    enum class Ethtool { Unknown, Netlink, Ioctl };

    static void Keep(Kept kept, const uint8_t* message, size_t size, std::vector<Configuration::Object>& objects,
                     unsigned& others, std::vector<Configuration::Object>& left) {
        if (kept == Kept::Saved) objects.push_back({Bytes(message, message + size)});
        if (kept == Kept::Other) {
            ++others;
            left.push_back({Bytes(message, message + size)});
        }
    }

    static bool IsRoute(const Bytes& message) {
        nlmsghdr header{};
        if (message.size() >= sizeof header) std::memcpy(&header, message.data(), sizeof header);
        return header.nlmsg_type == RTM_NEWROUTE;
    }

    // Every object of a dump, copied out whole.
    template <class Request>
    int DumpAll(Request&& makeRequest, std::vector<Bytes>& objects) {
        makeRequest(request_);
        return Dump(
            route_, request_, [&] { objects.clear(); },
            [&](const uint8_t* message, size_t size) {
                objects.emplace_back(message, message + size);
                return 0;
            });
    }

    // The nexthop objects that go with the interface; none on kernels
    // without them (before 5.3).
    int SaveNexthops(unsigned ifindex, Configuration& saved, NexthopIds& ids) {
        std::vector<Bytes> dump;
        const int error = DumpAll(NexthopDumpRequest, dump);
        if (error == EOPNOTSUPP) return 0;
        if (error) return error;
        std::vector<std::size_t> kept, left;
        if (const int broken = ClassifyNexthops(dump, ifindex, kept, left, ids)) return broken;
        for (std::size_t i : kept) saved.nexthops.push_back({std::move(dump[i])});
        for (std::size_t i : left) saved.left.push_back({std::move(dump[i])});
        saved.otherNexthops = static_cast<unsigned>(left.size());
        return 0;
    }

    // The interface's entries and, by a dump of their own, its proxy
    // entries: the link going down flushes both.
    int SaveNeighbours(unsigned ifindex, Configuration& saved) {
        for (const bool proxies : {false, true}) {
            std::vector<Bytes> dump;
            if (const int error = DumpAll([&](Bytes& request) { NeighbourDumpRequest(request, ifindex, proxies); }, dump))
                return error;
            for (const Bytes& neighbour : dump) {
                Kept kept;
                if (const int broken = ClassifyNeighbour(neighbour.data(), neighbour.size(), ifindex, kept)) return broken;
                Keep(kept, neighbour.data(), neighbour.size(), saved.neighbours, saved.otherNeighbours, saved.left);
            }
        }
        return 0;
    }

    // Adds of saved objects, round after round: what one round could not
    // add (it needs another that comes later) is tried again in the next,
    // until a round adds nothing.
    class Rounds {
    public:
        template <class Build>
        Rounds(const std::vector<Configuration::Object>& objects, Build&& build) : build_(std::forward<Build>(build)) {
            for (const Configuration::Object& object : objects) pending_.push_back({&object.message, 0});
        }
        // Whether the round added anything.
        bool Round(LiveKernel& kernel) {
            if (pending_.empty()) return false;
            std::vector<Pending> left;
            for (Pending& object : pending_) {
                object.error = build_(*object.message, kernel.request_);
                if (!object.error) object.error = kernel.route_.Exchange(kernel.request_, Ending::Ack, Ignore);
                if (object.error && object.error != EEXIST && object.error != ETIME) left.push_back(object);
            }
            const bool progress = left.size() < pending_.size();
            pending_.swap(left);
            return progress;
        }
        bool Waiting() const { return !pending_.empty(); }
        template <class F>
        void Note(F&& note) const {
            for (const Pending& object : pending_) note(object.error);
        }

    private:
        struct Pending {
            const Bytes* message;
            int error;
        };
        std::function<int(const Bytes&, Bytes&)> build_;
        std::vector<Pending> pending_;
    };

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

    // Waits until none of the IPv6 addresses given back is tentative any more;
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
