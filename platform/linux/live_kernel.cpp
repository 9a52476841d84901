/*
 * Reads and changes the state of one network interface in the running kernel over two sockets:
 * rtnetlink for link attributes, ioctls on a datagram socket for flags, MTU and ring sizes.
 * GetLink sends a request and lets libmnl hand the answer to OnLink, which passes the attributes
 * on to OnAttribute; both fill a Parsed that is copied out at the end. The other calls put the
 * interface name into an ifreq through Name and end in Ioctl, with Ethtool wrapping a further
 * command structure. Whichever call first needs a socket opens it, and the destructor closes both.
 */
#include "live_kernel.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <libmnl/libmnl.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin::live {
namespace {

class SystemKernelImpl final : public Kernel {
public:
    ~SystemKernelImpl() override {
        if (inet_ >= 0) close(inet_);
        if (netlink_) mnl_socket_close(netlink_);
    }

    int GetLink(const std::string& interface, Link& link) override {
        // IFNAMSIZ counts the terminating zero, so with its value of 16 the longest name accepted
        // has 15 characters. The limit also keeps the name attribute, and with it the whole
        // request, within the 256 bytes below.
        if (interface.size() >= IFNAMSIZ) return ENODEV;
        if (int error = OpenNetlink()) return error;
        // Zeroed: the attributes' padding goes to the kernel too.
        alignas(nlmsghdr) char message[256] = {};
        nlmsghdr* request = mnl_nlmsg_put_header(message);
        request->nlmsg_type = RTM_GETLINK;
        request->nlmsg_flags = NLM_F_REQUEST;
        // A new number per request lets mnl_cb_run tell this answer from a late one to an earlier
        // request, which it rejects.
        request->nlmsg_seq = ++sequence_;
        auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ifinfomsg)));
        info->ifi_family = AF_UNSPEC;
        mnl_attr_put_strz(request, IFLA_IFNAME, interface.c_str());
        // Only the attributes asked for below; the statistics and the rest
        // would make the answer several times larger.
        mnl_attr_put_u32(request, IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS);
        if (mnl_socket_sendto(netlink_, request, request->nlmsg_len) < 0) return errno;

        Parsed parsed;
        char buffer[MNL_SOCKET_BUFFER_SIZE];
        for (;;) {
            const ssize_t got = mnl_socket_recvfrom(netlink_, buffer, sizeof buffer);
            if (got < 0) return errno;
            const int more = mnl_cb_run(buffer, static_cast<size_t>(got), request->nlmsg_seq,
                                        mnl_socket_get_portid(netlink_), &OnLink, &parsed);
            // A refusal by the kernel arrives as an error message, which mnl_cb_run turns into -1
            // and errno. EIO covers a zero errno, so that a failure is not returned as 0, which
            // means success.
            if (more < 0) return errno ? errno : EIO;
            // The request names one link and is not a dump, so no end marker follows the answer.
            // Waiting for one after the link was seen would block.
            if (more == MNL_CB_STOP || parsed.seen) break;
        }
        if (!parsed.seen) return ENODEV;
        // Copied on success alone: a failed call leaves the caller's link as it was.
        link = parsed.link;
        return 0;
    }

    int SetMtu(const std::string& interface, uint32_t mtu) override {
        ifreq request{};
        if (int error = Name(interface, request)) return error;
        request.ifr_mtu = static_cast<int>(mtu);
        return Ioctl(SIOCSIFMTU, request);
    }

    int SetUp(const std::string& interface, bool up) override {
        ifreq request{};
        if (int error = Name(interface, request)) return error;
        // The flags are read into the same request that is sent back, since SIOCSIFFLAGS takes the
        // whole flag word and not a single bit.
        if (int error = Ioctl(SIOCGIFFLAGS, request)) return error;
        if (up) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        } else {
            request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
        }
        return Ioctl(SIOCSIFFLAGS, request);
    }

    int GetRings(const std::string& interface, Rings& rings) override {
        ethtool_ringparam param{};
        param.cmd = ETHTOOL_GRINGPARAM;
        if (int error = Ethtool(interface, &param)) return error;
        rings.rx = param.rx_pending;
        rings.rxMax = param.rx_max_pending;
        rings.tx = param.tx_pending;
        rings.txMax = param.tx_max_pending;
        return 0;
    }

    int SetRings(const std::string& interface, const Rings& rings) override {
        // The mini and jumbo rings go back as the driver has them.
        ethtool_ringparam param{};
        param.cmd = ETHTOOL_GRINGPARAM;
        if (int error = Ethtool(interface, &param)) return error;
        param.cmd = ETHTOOL_SRINGPARAM;
        param.rx_pending = rings.rx;
        param.tx_pending = rings.tx;
        return Ethtool(interface, &param);
    }

private:
    struct Parsed {
        bool seen = false;
        Link link;
    };

    static int OnAttribute(const nlattr* attribute, void* data) {
        Link& link = static_cast<Parsed*>(data)->link;
        const int type = mnl_attr_get_type(attribute);
        // The size is checked before the value is read. An attribute of another size is passed
        // over, and the field keeps its default of 0.
        if (type == IFLA_MTU && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0) link.mtu = mnl_attr_get_u32(attribute);
        if (type == IFLA_MAX_MTU && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
            link.maxMtu = mnl_attr_get_u32(attribute);
        return MNL_CB_OK;
    }

    static int OnLink(const nlmsghdr* message, void* data) {
        if (message->nlmsg_type != RTM_NEWLINK) return MNL_CB_OK;
        // The fixed header must be complete before its flags are read and before the attributes
        // behind it are walked.
        if (mnl_nlmsg_get_payload_len(message) < sizeof(ifinfomsg)) return MNL_CB_ERROR;
        auto* parsed = static_cast<Parsed*>(data);
        const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(message));
        parsed->seen = true;
        parsed->link.up = (info->ifi_flags & IFF_UP) != 0;
        mnl_attr_parse(message, sizeof(ifinfomsg), &OnAttribute, parsed);
        return MNL_CB_OK;
    }

    int OpenNetlink() {
        if (netlink_) return 0;
        mnl_socket* socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
        if (!socket) return errno;
        // netlink_ is set after the bind has succeeded. A half-opened socket is closed here, and
        // the next call starts again from nothing.
        if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
            const int error = errno;
            mnl_socket_close(socket);
            return error;
        }
        netlink_ = socket;
        sequence_ = static_cast<unsigned>(time(nullptr));
        return 0;
    }

    int OpenInet() {
        if (inet_ >= 0) return 0;
        inet_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // A failed open leaves inet_ negative, so the next call tries again.
        return inet_ < 0 ? errno : 0;
    }

    static int Name(const std::string& interface, ifreq& request) {
        if (interface.empty() || interface.size() >= IFNAMSIZ) return ENODEV;
        // The extra byte is the terminating zero; 15 characters and the zero just fill ifr_name.
        std::memcpy(request.ifr_name, interface.c_str(), interface.size() + 1);
        return 0;
    }

    int Ioctl(unsigned long command, ifreq& request) {
        if (int error = OpenInet()) return error;
        return ioctl(inet_, command, &request) < 0 ? errno : 0;
    }

    // The kernel reads the command structure and writes its answer through the pointer, so the
    // caller finds the result in its own structure afterwards.
    int Ethtool(const std::string& interface, void* command) {
        ifreq request{};
        if (int error = Name(interface, request)) return error;
        request.ifr_data = static_cast<char*>(command);
        return Ioctl(SIOCETHTOOL, request);
    }

    int inet_ = -1;
    mnl_socket* netlink_ = nullptr;
    unsigned sequence_ = 0;
};

}  // namespace

std::unique_ptr<Kernel> SystemKernel() { return std::make_unique<SystemKernelImpl>(); }

}  // namespace standin::live
