// What the kernel layer (backends/linux/kernel_interface.h) costs next to the same
// kernel calls written bare with libmnl:
//
//   ListLinks/N    SystemKernel()->ListLinks over N links, in a network
//                  namespace of the benchmark's own holding N/2 veth pairs
//   BareDump/N     one RTM_GETLINK dump of the same request, the same
//                  attributes read by mnl_attr_parse into a reused record
//   GetRings       SystemKernel()->GetRings for each link of the machine's
//                  own namespace that has ring parameters (read only)
//   GetRingsByIoctl  the same through ETHTOOL_GRINGPARAM, as on kernels
//                  without the ethtool family
//   BareRings      one ETHTOOL_MSG_RINGS_GET each, the reply's sizes read
//   Settings/N     every setting of every interface as the Linux backend
//                  reads them (linux_backend::SettingsReader over SystemKernel()):
//                  the link dump and one dump of each of ethtool's seven
//                  kinds, merged by interface into a snapshot reused from
//                  one read to the next, in a namespace of N veths (their
//                  peers in another namespace) and lo
//   BareSettings/N the same eight requests sent and their dumps read with
//                  libmnl, each reply's attributes copied into a plain
//                  record of its interface, reused likewise
//   Properties/N   the same through velkor_properties.h, the N veths shown
//                  as PCI adapters by a sysfs tree of the benchmark's own
//                  and listed once before: velkor_property_read_all, the
//                  library's scan of every property of every adapter
//   PropertiesCopied/N  and then every property of every adapter copied
//                  out, velkor_property_get for each and
//                  velkor_property_choice for each of its choices: all a
//                  host gets
//
// The summary after the runs gives each ratio from the medians of the
// repetitions (or the one run's times). Needs root
// for the namespaces; without, only the rings are measured.
//
//   velkor_kernel_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <map>
#include <set>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <filesystem>
#include <fstream>

#include "backends/linux/linux_backend.h"
#include "backends/linux/netlink_messages.h"
#include "backends/linux/settings.h"
#include "exports/choose_backend.h"
#include "velkor_properties.h"

namespace {

using velkor::linux_backend::LinkFacts;

// Opened by main before the first unshare, while the thread is still in the namespace the program
// started in. Enter(0) and EnterVeths(0) return to it.
int hostNamespace = -1;
std::map<int, int> namespaces;  // links in it → its descriptor
// Interface indexes from the starting namespace, collected by main where GetRings answered 0. An
// index means nothing in another namespace, so the three ring benchmarks must run in the starting
// one.
std::vector<unsigned> ringIndexes;

// The benchmark's thread in the namespace with that many links; sockets
// opened there stay there.
void Enter(int links) {
    // Aborts instead of reporting an error: a thread left in the wrong namespace would go on to
    // time another set of links under this name. A count that was not made throws from at().
    if (setns(links ? namespaces.at(links) : hostNamespace, CLONE_NEWNET) != 0) std::abort();
}

// The count includes the lo that a new namespace starts with, so it should be odd: for 17, i runs
// 0, 2, ... 14 and makes eight pairs, b0 to b15, which with lo are 17 links.
bool MakeNamespace(int links) {
    if (unshare(CLONE_NEWNET) != 0) return false;
    // The shell and ip inherit the namespace just unshared, so the links appear there and not in
    // the starting one. One batch process makes all the pairs.
    FILE* batch = popen("ip -batch -", "w");
    if (!batch) return false;
    for (int i = 0; i + 1 < links; i += 2) fprintf(batch, "link add b%d type veth peer name b%d\n", i, i + 1);
    if (pclose(batch) != 0) return false;
    // The open descriptor keeps the namespace and its links alive once the thread has left, as no
    // process remains inside it.
    namespaces[links] = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);  // lo counts
    return setns(hostNamespace, CLONE_NEWNET) == 0;
}

// A netlink socket belongs to the namespace it was opened in, so the benchmarks construct this
// after entering theirs. It owns the libmnl socket and one receive buffer that every Run reuses.
class BareSocket {
public:
    explicit BareSocket(int protocol) : socket_(mnl_socket_open2(protocol, SOCK_CLOEXEC)) {
        // Binding comes before the port id is read, since with MNL_SOCKET_AUTOPID the kernel picks
        // the id at that moment. Run hands the id to mnl_cb_run, which refuses messages meant for
        // another port.
        mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID);
        portid_ = mnl_socket_get_portid(socket_);
    }
    ~BareSocket() { mnl_socket_close(socket_); }

    // A dump is read to its NLMSG_DONE, any other answer is one datagram.
    int Run(nlmsghdr* request, mnl_cb_t callback, void* data) {
        // Writes a fresh number into the caller's request, which is why requests can be built once
        // and sent again and again but cannot be const. mnl_cb_run refuses a reply whose number
        // differs.
        request->nlmsg_seq = ++sequence_;
        if (mnl_socket_sendto(socket_, request, request->nlmsg_len) < 0) return errno;
        const bool dump = request->nlmsg_flags & NLM_F_DUMP;
        for (;;) {
            const ssize_t got = mnl_socket_recvfrom(socket_, buffer_.data(), buffer_.size());
            if (got < 0) return errno;
            // Gives a positive value when the datagram's messages were handled and more may
            // follow, MNL_CB_STOP (0) at the end of a dump, and a negative one with errno set on
            // an error message or a callback's failure.
            const int more = mnl_cb_run(buffer_.data(), static_cast<size_t>(got), sequence_, portid_, callback, data);
            // A dump of many links comes in several datagrams, so a positive result reads on. For
            // a single answer the same positive result ends the call with 0, as another receive
            // would block.
            if (more <= MNL_CB_STOP || !dump) return more < 0 ? errno : 0;
        }
    }

private:
    mnl_socket* socket_;
    unsigned portid_ = 0, sequence_ = 0;
    // Must hold a whole datagram: libmnl fails a truncated receive with ENOSPC. The size is passed
    // in parentheses because braces would make it an element's value.
    std::vector<char> buffer_ = std::vector<char>(32768);
};

// One record that successive links overwrite in BareDump, so nothing is allocated per link. An
// attribute missing from a reply leaves the value that was there before.
struct BareLink {
    char name[IFNAMSIZ];
    uint32_t mtu, minMtu, maxMtu;
    uint8_t operstate, address[32], permanent[32];
    // Counts the messages OnLink has handled since the caller last set it to 0.
    unsigned links;
};

int OnLinkAttribute(const nlattr* attribute, void* data) {
    auto* link = static_cast<BareLink*>(data);
    const uint16_t length = mnl_attr_get_payload_len(attribute);
    switch (mnl_attr_get_type(attribute)) {
    case IFLA_IFNAME: snprintf(link->name, sizeof link->name, "%s", mnl_attr_get_str(attribute)); break;
    case IFLA_MTU: link->mtu = mnl_attr_get_u32(attribute); break;
    case IFLA_MIN_MTU: link->minMtu = mnl_attr_get_u32(attribute); break;
    case IFLA_MAX_MTU: link->maxMtu = mnl_attr_get_u32(attribute); break;
    case IFLA_OPERSTATE: link->operstate = mnl_attr_get_u8(attribute); break;
    // The copy is capped at the array's 32 bytes. An Ethernet address fills the first 6 and leaves
    // the other 26 as they were.
    case IFLA_ADDRESS: memcpy(link->address, mnl_attr_get_payload(attribute), length < 32 ? length : 32); break;
    case IFLA_PERM_ADDRESS: memcpy(link->permanent, mnl_attr_get_payload(attribute), length < 32 ? length : 32); break;
    default: break;
    }
    return MNL_CB_OK;
}

// The attributes start after the fixed ifinfomsg header, hence the offset. The parser's result is
// returned as it is, so MNL_CB_OK lets mnl_cb_run go on to the next link.
int OnLink(const nlmsghdr* message, void* data) {
    ++static_cast<BareLink*>(data)->links;
    return mnl_attr_parse(message, sizeof(ifinfomsg), OnLinkAttribute, data);
}

void ListLinks(benchmark::State& state) {
    Enter(static_cast<int>(state.range(0)));
    // Made after Enter, so that its sockets belong to the namespace being measured. The vector of
    // links stays outside the loop, which lets later iterations reuse its storage.
    auto kernel = velkor::linux_backend::SystemKernel();
    std::vector<LinkFacts> links;
    for (auto _ : state) {
        if (kernel->ListLinks(links) != 0) state.SkipWithError("ListLinks failed");
        benchmark::DoNotOptimize(links.data());
    }
    // Guards against timing the wrong namespace: the argument counts lo, so ListLinks/17 expects
    // 17 entries from the last read.
    if (static_cast<int64_t>(links.size()) != state.range(0)) state.SkipWithError("another count of links");
    Enter(0);
}

void BareDump(benchmark::State& state) {
    Enter(static_cast<int>(state.range(0)));
    {
        BareSocket socket(NETLINK_ROUTE);
        velkor::linux_backend::Bytes request;
        velkor::linux_backend::LinkDumpRequest(request);
        BareLink link{};
        for (auto _ : state) {
            // Reset for every dump, so the check after the loop sees the last dump's links alone
            // and not the sum over all iterations.
            link.links = 0;
            socket.Run(reinterpret_cast<nlmsghdr*>(request.data()), OnLink, &link);
            benchmark::DoNotOptimize(link);
        }
        if (static_cast<int64_t>(link.links) != state.range(0)) state.SkipWithError("another count of links");
    }
    Enter(0);
}

// The flag chooses the path to the kernel: true asks through ethtool's netlink family, false takes
// the kernel object without it. One iteration covers all of ringIndexes, so the time grows with
// their number.
void GetRings(benchmark::State& state, bool netlink) {
    auto kernel = netlink ? velkor::linux_backend::SystemKernel() : velkor::linux_backend::SystemKernelWithoutEthtoolNetlink();
    velkor::linux_backend::Rings rings;
    for (auto _ : state) {
        for (const unsigned index : ringIndexes)
            if (kernel->GetRings(index, rings) != 0) state.SkipWithError("GetRings failed");
        benchmark::DoNotOptimize(rings);
    }
}

// Takes the numeric id of a generic netlink family from the controller's reply. The id is assigned
// at run time, so it has to be asked for before any ethtool request can be built. The lambda
// captures nothing, which lets it convert to libmnl's plain callback type.
int OnFamily(const nlmsghdr* message, void* data) {
    return mnl_attr_parse(message, sizeof(genlmsghdr), [](const nlattr* a, void* family) {
        if (mnl_attr_get_type(a) == CTRL_ATTR_FAMILY_ID) *static_cast<uint16_t*>(family) = mnl_attr_get_u16(a);
        return MNL_CB_OK;
    }, data);
}

int OnRings(const nlmsghdr* message, void* data) {
    return mnl_attr_parse(message, sizeof(genlmsghdr), [](const nlattr* a, void* rings) {
        const uint16_t type = mnl_attr_get_type(a);
        // The eight types from RX_MAX to TX are consecutive, so the difference is an index: RX_MAX
        // goes to slot 0 and TX to slot 7. The range test keeps the header and any later attribute
        // out of the caller's array of eight.
        if (type >= ETHTOOL_A_RINGS_RX_MAX && type <= ETHTOOL_A_RINGS_TX)
            static_cast<uint32_t*>(rings)[type - ETHTOOL_A_RINGS_RX_MAX] = mnl_attr_get_u32(a);
        return MNL_CB_OK;
    }, data);
}

void BareRings(benchmark::State& state) {
    BareSocket socket(NETLINK_GENERIC);
    velkor::linux_backend::Bytes request;
    uint16_t family = 0;
    velkor::linux_backend::FamilyRequest(request, ETHTOOL_GENL_NAME);
    socket.Run(reinterpret_cast<nlmsghdr*>(request.data()), OnFamily, &family);
    // The family lookup and the building of one request per link happen before the timed loop,
    // which leaves just sending, receiving and parsing to be measured.
    std::vector<velkor::linux_backend::Bytes> requests;
    for (const unsigned index : ringIndexes) {
        velkor::linux_backend::RingsGetRequest(request, family, index);
        requests.push_back(request);
    }
    uint32_t rings[8] = {};
    for (auto _ : state) {
        for (velkor::linux_backend::Bytes& one : requests) socket.Run(reinterpret_cast<nlmsghdr*>(one.data()), OnRings, rings);
        benchmark::DoNotOptimize(rings);
    }
}

// ---------------------------------------------------- every setting

std::map<int, int> vethNamespaces;  // veths in it → its descriptor
// The children that hold the peers' namespaces. They wait until main kills and reaps them after
// the runs.
std::vector<pid_t> peerHolders;

// A namespace holding veths veths and lo, each veth's peer in a namespace
// of a child's, which lives as long as the benchmark does (a veth goes with
// its peer).
bool MakeVethNamespace(int veths) {
    // The pipe makes the parent wait until the child has left the shared namespace. If ip ran
    // earlier, "netns <pid>" would still name the namespace parent and child have in common, and
    // the peers would land there.
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t holder = fork();
    if (holder == 0) {
        // Ends the child when the parent dies early, for instance by abort, so that no holder
        // process and no veths are left behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char byte = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        // The child does nothing more than keep its namespace in existence. Should a signal end
        // the pause, _exit leaves without flushing stdio buffers copied from the parent or running
        // its exit handlers.
        pause();
        _exit(0);
    }
    char byte = 0;
    const bool held = read(ready[0], &byte, 1) == 1 && byte == 1;
    close(ready[0]), close(ready[1]);
    // The parent moves to a namespace of its own only once the child has reported success.
    // Otherwise it stays where it is and the function returns false.
    bool made = held && unshare(CLONE_NEWNET) == 0;
    if (made) {
        FILE* batch = popen("ip -batch -", "w");
        made = batch != nullptr;
        // Testing made in the loop condition also covers a popen that failed, as batch is null
        // then. For 16 veths this leaves s0 to s15 here and p0 to p15 with the child.
        for (int i = 0; made && i < veths; ++i)
            fprintf(batch, "link add s%d type veth peer name p%d netns %d\n", i, i, static_cast<int>(holder));
        if (batch && pclose(batch) != 0) made = false;
        if (made) vethNamespaces[veths] = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        // Runs whether or not the batch worked, since the next namespace and the benchmarks'
        // registration expect the starting one.
        if (setns(hostNamespace, CLONE_NEWNET) != 0) std::abort();
    }
    // A child whose setup failed is recorded as well, because it sits in pause too and main has to
    // end it.
    peerHolders.push_back(holder);
    return made;
}

// The counterpart of Enter for the second map. Its counts leave lo out, so the namespace for 16
// holds 17 interfaces.
void EnterVeths(int veths) {
    if (setns(veths ? vethNamespaces.at(veths) : hostNamespace, CLONE_NEWNET) != 0) std::abort();
}

void Settings(benchmark::State& state) {
    EnterVeths(static_cast<int>(state.range(0)));
    {
        auto kernel = velkor::linux_backend::SystemKernel();
        velkor::linux_backend::SettingsReader reader(*kernel);
        // Kept across iterations, as BareSettings keeps its records, so that both sides pay for
        // growing their storage at the start and not on each read.
        velkor::linux_backend::SettingsSnapshot snapshot;
        for (auto _ : state) {
            if (reader.Read(snapshot) != 0) state.SkipWithError("the read failed");
            benchmark::DoNotOptimize(snapshot.interfaces.data());
        }
        // The extra one is lo, which the link dump lists along with the veths.
        if (static_cast<int64_t>(snapshot.interfaces.size()) != state.range(0) + 1)
            state.SkipWithError("another count of interfaces");
    }
    EnterVeths(0);
}

// One interface's replies, attribute by attribute: scalars by type, and
// each nested bitset's words in the order they came.
struct BareRecord {
    uint32_t ifindex;
    // Indexed by attribute type, so a reply's fields need no table of names. Values of one byte
    // are widened to fit.
    uint32_t scalars[32];
    // Four nests of eight words each: a bitset's value goes in words 0 to 3, its mask in 4 to 7.
    // Four is what a features reply carries.
    uint32_t bitsets[4][8];
    unsigned nests;
};

// The vector's size is the largest number of replies seen so far, while count says how many belong
// to the current dump. Entries from count on are left over from earlier dumps.
struct BareKind {
    std::vector<BareRecord> records;
    size_t count;
};

int OnBitsetAttribute(const nlattr* attribute, void* data) {
    auto* words = static_cast<uint32_t*>(data);
    const uint16_t type = mnl_attr_get_type(attribute);
    const uint16_t length = mnl_attr_get_payload_len(attribute);
    // Sixteen bytes are four words, or 128 bits. A bitset of 3 words copies 12 bytes and leaves
    // the fourth word alone; a longer one is cut, so that a value cannot run into the mask's half.
    if (type == ETHTOOL_A_BITSET_VALUE || type == ETHTOOL_A_BITSET_MASK)
        memcpy(words + (type == ETHTOOL_A_BITSET_MASK ? 4 : 0), mnl_attr_get_payload(attribute), length < 16 ? length : 16);
    return MNL_CB_OK;
}

int OnHeaderAttribute(const nlattr* attribute, void* data) {
    if (mnl_attr_get_type(attribute) == ETHTOOL_A_HEADER_DEV_INDEX) *static_cast<uint32_t*>(data) = mnl_attr_get_u32(attribute);
    return MNL_CB_OK;
}

int OnReplyAttribute(const nlattr* attribute, void* data) {
    auto* record = static_cast<BareRecord*>(data);
    const uint16_t type = mnl_attr_get_type(attribute);
    // Type 1 is the header nest in the replies of all seven kinds. It has to be taken out first,
    // or the nested branch below would store it as a bitset and use up one of the four places.
    if (type == 1) return mnl_attr_parse_nested(attribute, OnHeaderAttribute, &record->ifindex);
    // Tests the raw field because mnl_attr_get_type strips the nested flag along with the other
    // flag bits.
    if (attribute->nla_type & NLA_F_NESTED) {
        // Further nests are passed over, as bitsets has room for four. Returning MNL_CB_OK keeps
        // the rest of the message being parsed.
        if (record->nests == 4) return MNL_CB_OK;
        return mnl_attr_parse_nested(attribute, OnBitsetAttribute, record->bitsets[record->nests++]);
    }
    const uint16_t length = mnl_attr_get_payload_len(attribute);
    // The type is checked against the array's 32 slots before it is used as an index. Attributes
    // of any length other than 4 or 1 are dropped.
    if (type < 32 && length == 4) record->scalars[type] = mnl_attr_get_u32(attribute);
    if (type < 32 && length == 1) record->scalars[type] = mnl_attr_get_u8(attribute);
    return MNL_CB_OK;
}

int OnReply(const nlmsghdr* message, void* data) {
    auto* kind = static_cast<BareKind*>(data);
    // Grows by one zeroed record when the dump has more replies than any before it; after the
    // first iteration a dump of the same size allocates nothing.
    if (kind->count == kind->records.size()) kind->records.emplace_back();
    BareRecord& record = kind->records[kind->count++];
    // Only the nest counter is cleared, so that this reply's bitsets start at place 0. Scalars and
    // words are simply written over.
    record.nests = 0;
    return mnl_attr_parse(message, sizeof(genlmsghdr), OnReplyAttribute, &record);
}

struct BareLinks {
    std::vector<BareLink> links;
    size_t count;
};

// The same reuse as in OnReply, but keeping one record per link where BareDump overwrites a single
// one. The number of links is all->count; link.links is zeroed just so that OnLink can be shared,
// and ends at 1.
int OnLinkOfMany(const nlmsghdr* message, void* data) {
    auto* all = static_cast<BareLinks*>(data);
    if (all->count == all->links.size()) all->links.emplace_back();
    BareLink& link = all->links[all->count++];
    link.links = 0;
    return OnLink(message, &link);
}

void BareSettings(benchmark::State& state) {
    EnterVeths(static_cast<int>(state.range(0)));
    {
        // Two sockets because links come from the route protocol and the other settings from
        // generic netlink. Both are opened inside the veths' namespace, so their dumps cover its
        // interfaces.
        BareSocket route(NETLINK_ROUTE), generic(NETLINK_GENERIC);
        velkor::linux_backend::Bytes request;
        uint16_t family = 0;
        velkor::linux_backend::FamilyRequest(request, ETHTOOL_GENL_NAME);
        generic.Run(reinterpret_cast<nlmsghdr*>(request.data()), OnFamily, &family);
        velkor::linux_backend::Bytes links;
        velkor::linux_backend::LinkDumpRequest(links);
        std::vector<velkor::linux_backend::Bytes> dumps;
        // The seven requests are built once, before the timing starts. Their order fixes which
        // entry of kinds each dump fills, as both vectors are walked with the same index.
        for (const uint8_t command : {ETHTOOL_MSG_RINGS_GET, ETHTOOL_MSG_CHANNELS_GET, ETHTOOL_MSG_COALESCE_GET,
                                      ETHTOOL_MSG_PAUSE_GET, ETHTOOL_MSG_WOL_GET, ETHTOOL_MSG_LINKMODES_GET,
                                      ETHTOOL_MSG_FEATURES_GET}) {
            velkor::linux_backend::EthtoolGetRequest(request, family, command, 0);
            dumps.push_back(request);
        }
        BareLinks all{};
        std::vector<BareKind> kinds(dumps.size());
        for (auto _ : state) {
            // Setting the counts back to 0 starts a new read while the records and their storage
            // stay for reuse.
            all.count = 0;
            route.Run(reinterpret_cast<nlmsghdr*>(links.data()), OnLinkOfMany, &all);
            for (size_t i = 0; i < dumps.size(); ++i) {
                kinds[i].count = 0;
                generic.Run(reinterpret_cast<nlmsghdr*>(dumps[i].data()), OnReply, &kinds[i]);
            }
            benchmark::DoNotOptimize(kinds.data());
        }
        if (static_cast<int64_t>(all.count) != state.range(0) + 1) state.SkipWithError("another count of interfaces");
    }
    EnterVeths(0);
}

// ---------------------------------------------- every property, through the C API

// A sysfs tree showing every veth of the namespace the thread is in (s0,
// s1, ...) as a PCI adapter, as the Linux backend's tests lay one out.
class PciTree {
public:
    PciTree() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string;
        // afterwards it holds the folder's real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "velkor-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        auto kernel = velkor::linux_backend::SystemKernel();
        std::vector<LinkFacts> links;
        // Lists the namespace the thread is in at this moment, so the tree has to be constructed
        // after EnterVeths.
        if (kernel->ListLinks(links) != 0) std::abort();
        namespace fs = std::filesystem;
        fs::create_directories(root_ + "/sys/class/net");
        fs::create_directories(root_ + "/sys/bus/pci");
        for (const LinkFacts& link : links) {
            // Keeps the veths, named s0 and up, and passes over lo, which is no PCI adapter.
            if (link.name[0] != 's') continue;
            char slot[32];
            // Gives every interface its own slot, 32 devices to a bus: index 35 becomes
            // 0000:01:03.0, since 35 / 32 is 1 and 35 % 32 is 3.
            snprintf(slot, sizeof slot, "0000:%02x:%02x.0", link.ifindex / 32, link.ifindex % 32);
            const std::string device = root_ + "/sys/devices/pci0000:00/" + slot;
            fs::create_directories(device + "/net/" + link.name);
            // Relative to the device's folder: three steps up from sys/devices/pci0000:00/<slot>
            // is sys, so the link ends at the bus/pci folder made above.
            fs::create_directory_symlink("../../../bus/pci", device + "/subsystem");
            std::ofstream(device + "/vendor") << "0x8086\n";
            std::ofstream(device + "/device") << "0x15bb\n";
            const std::string folder = device + "/net/" + link.name;
            // Leads from <slot>/net/<name> back to the device: three steps up is pci0000:00, and
            // the slot's name goes down again.
            fs::create_directory_symlink(std::string("../../../") + slot, folder + "/device");
            std::ofstream(folder + "/ifindex") << link.ifindex << "\n";
            // Six pairs of hex digits and five colons are 17 characters, plus the terminating
            // null.
            char address[18];
            const std::vector<uint8_t>& a = link.address;
            snprintf(address, sizeof address, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
            std::ofstream(folder + "/address") << address << "\n";
            fs::create_directory_symlink(folder, root_ + "/sys/class/net/" + link.name);
        }
    }
    ~PciTree() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor. Symbolic links are removed themselves, not followed.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

void Properties(benchmark::State& state, bool copied) {
    EnterVeths(static_cast<int>(state.range(0)));
    {
        // Declared first in this scope so that it outlives the backend, whose configuration points
        // into it; UseBackend(nullptr) comes before the tree is deleted.
        PciTree tree;
        velkor::linux_backend::LinuxConfig config;
        config.sysfsRoot = tree.root();
        velkor::UseBackend(velkor::linux_backend::MakeLinuxBackend(std::move(config)));
        // Lists the adapters outside the timed loop. The count must equal the number of veths,
        // without lo, since the tree shows just the s interfaces.
        unsigned count = 0;
        if (velkor_adapter_count(&count) != NIC_SUCCESS || count != state.range(0))
            state.SkipWithError("another count of adapters");
        std::vector<VelkorAdapter> adapters(count);
        VelkorProperty property{};
        VelkorChoice choice{};
        size_t properties = 0;
        for (auto _ : state) {
            if (velkor_property_read_all() != NIC_SUCCESS) state.SkipWithError("the read failed");
            if (!copied) continue;
            // Starts again in each iteration, so the reported counter is one pass's number of
            // properties and not a total that depends on how long the benchmark ran.
            properties = 0;
            for (unsigned i = 0; i < count; ++i) {
                // The caller states the struct's size before each call, here and for the property
                // and the choice below. The get then supplies the id and the number of properties
                // that the inner loops depend on.
                adapters[i].size = sizeof adapters[i];
                velkor_adapter_get(i, &adapters[i]);
                for (unsigned j = 0; j < adapters[i].properties; ++j) {
                    property.size = sizeof property;
                    velkor_property_get(adapters[i].id, j, &property);
                    for (unsigned c = 0; c < property.choices; ++c) {
                        choice.size = sizeof choice;
                        velkor_property_choice(adapters[i].id, j, c, &choice);
                    }
                    ++properties;
                }
            }
            benchmark::DoNotOptimize(property);
        }
        if (copied) state.counters["properties"] = static_cast<double>(properties);
        velkor::UseBackend(nullptr);
    }
    EnterVeths(0);
}

// Keeps each benchmark's time for the ratios: the median of the
// repetitions, or the one run's.
class Summary final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A run that failed leaves no time, so main prints no ratio for its name unless
            // another run supplied one.
            if (run.error_occurred) continue;
            // Single runs and aggregates share the same run_name, such as "ListLinks/17". Without
            // repetitions the one run's time stays; with them the median replaces it, and the
            // medians set stops a later single run from overwriting that.
            if (run.run_type == Run::RT_Iteration && !medians.count(run.run_name.str()))
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians.insert(run.run_name.str());
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    hostNamespace = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    {
        // Finds the links with ring parameters while the thread is still in the starting
        // namespace, where the ring benchmarks will ask for them.
        auto kernel = velkor::linux_backend::SystemKernel();
        std::vector<LinkFacts> links;
        velkor::linux_backend::Rings rings;
        if (kernel->ListLinks(links) == 0)
            for (const LinkFacts& link : links)
                if (kernel->GetRings(link.ifindex, rings) == 0) ringIndexes.push_back(link.ifindex);
    }
    std::vector<int> sizes;
    // One is added for lo, so the benchmarks are named /3, /17, /65 and /257. A size whose
    // namespace could not be made is left out, and the others still run.
    for (const int links : {2, 16, 64, 256})
        if (MakeNamespace(links + 1)) sizes.push_back(links + 1);
    if (sizes.empty()) fprintf(stderr, "no network namespace of our own (needs root): links not measured\n");
    std::vector<int> veths;
    for (const int count : {1, 16, 64, 256})
        if (MakeVethNamespace(count)) veths.push_back(count);
    // Arg adds "/<count>" to the name. The summary below builds its keys the same way, so a name
    // changed here has to be changed there too.
    for (const int count : veths) {
        benchmark::RegisterBenchmark("Settings", Settings)->Arg(count);
        benchmark::RegisterBenchmark("BareSettings", BareSettings)->Arg(count);
        benchmark::RegisterBenchmark("Properties", Properties, false)->Arg(count);
        benchmark::RegisterBenchmark("PropertiesCopied", Properties, true)->Arg(count);
    }
    for (const int links : sizes) {
        benchmark::RegisterBenchmark("ListLinks", ListLinks)->Arg(links);
        benchmark::RegisterBenchmark("BareDump", BareDump)->Arg(links);
    }
    // Registered without an argument, so their names in the summary carry no suffix.
    if (!ringIndexes.empty()) {
        benchmark::RegisterBenchmark("GetRings", GetRings, true);
        benchmark::RegisterBenchmark("GetRingsByIoctl", GetRings, false);
        benchmark::RegisterBenchmark("BareRings", BareRings);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    for (const int links : sizes) {
        const std::string n = "/" + std::to_string(links);
        // Looks with count first because operator[] would insert a time of 0 for a benchmark that
        // failed or that a filter on the command line left out, and the division would give a
        // meaningless ratio.
        if (summary.times.count("ListLinks" + n) && summary.times.count("BareDump" + n))
            printf("ListLinks ÷ bare dump, %3d links: %.2f\n", links,
                   summary.times["ListLinks" + n] / summary.times["BareDump" + n]);
    }
    for (const int count : veths) {
        const std::string n = "/" + std::to_string(count);
        if (summary.times.count("Settings" + n) && summary.times.count("BareSettings" + n))
            printf("every setting ÷ the bare dumps, %3d veths: %.2f\n", count,
                   summary.times["Settings" + n] / summary.times["BareSettings" + n]);
        // Compares with BareSettings of the same count, as both work in the same namespace of
        // veths. The companion figures therefore include what the C API adds on top of the bare
        // dumps, such as reading the sysfs tree.
        if (summary.times.count("Properties" + n) && summary.times.count("BareSettings" + n))
            printf("every property through the C API ÷ the bare dumps, %3d veths: %.2f read, %.2f copied out\n",
                   count, summary.times["Properties" + n] / summary.times["BareSettings" + n],
                   summary.times["PropertiesCopied" + n] / summary.times["BareSettings" + n]);
    }
    for (const pid_t holder : peerHolders) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    if (summary.times.count("GetRings") && summary.times.count("BareRings"))
        printf("GetRings ÷ bare ETHTOOL_MSG_RINGS_GET, %zu links: %.2f (by the ioctl: %.2f)\n", ringIndexes.size(),
               summary.times["GetRings"] / summary.times["BareRings"],
               summary.times["GetRingsByIoctl"] / summary.times["BareRings"]);
    return 0;
}
