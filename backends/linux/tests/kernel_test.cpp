// The kernel layer without privilege: every message it builds and reads,
// byte by byte, and who may change the network namespace it is in. Its
// queries of the machine's own namespace: kernel_live_test.cpp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/nexthop.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel_support.h"
#include "backends/linux/netlink_messages.h"

namespace velkor::test {
namespace {

using linux_backend::Kept;
using linux_backend::LinkFacts;
using linux_backend::Rings;

// The interface most of these tests speak of. It is not zero, because ParseLink is expected to
// refuse index 0 and EthtoolGetRequest to take 0 as a request for a dump. kIndex + 1 serves as
// another interface, and saved objects carry index 3 where a test has to tell the saved index from
// the one asked for.
constexpr unsigned kIndex = 5;

// What is not set here stays zero, ifi_type included, which is why the first reading below expects
// type 0. A test that wants a link type sets it on the returned copy; one that wants a refused
// message passes index 0.
ifinfomsg LinkHeader(unsigned flags, int index = static_cast<int>(kIndex)) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    info.ifi_flags = flags;
    return info;
}

// Gives the parser the vector's true size, so that size and nlmsg_len agree unless a test has
// tampered with the bytes. Tests that need the two to disagree call ParseLink directly.
int Parse(const Bytes& message, LinkFacts& link) { return linux_backend::ParseLink(message.data(), message.size(), link); }

// ---------------------------------------------------------------- answers

constexpr uint32_t kSequence = 41, kPort = 7000;

// A message of the answer to request kSequence on port kPort.
template <class Payload>
Bytes Answering(uint16_t type, const Payload& payload, uint16_t flags = 0, uint32_t sequence = kSequence) {
    // Message leaves the sequence number and port at zero, and Answer is expected to check both,
    // so they are written into the finished bytes. The length is already filled in by bytes() and
    // does not change, since the two fields are overwritten where they stand.
    Bytes message = Message(type, payload, flags).bytes();
    std::memcpy(message.data() + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof sequence);
    std::memcpy(message.data() + offsetof(nlmsghdr, nlmsg_pid), &kPort, sizeof kPort);
    return message;
}

// Messages can be laid end to end without anything between them because Message pads each to four
// bytes, so the next one starts aligned. A message shortened by a test can therefore only come
// last.
Bytes Datagram(std::initializer_list<Bytes> messages) {
    Bytes datagram;
    for (const Bytes& message : messages) datagram.insert(datagram.end(), message.begin(), message.end());
    return datagram;
}

// One object of a dump. Its content is empty on purpose: Answer hands objects on without reading
// them, and the tests only count how many reach the callback.
const Bytes kLink = Answering(RTM_NEWLINK, ifinfomsg{}, NLM_F_MULTI);
// A callback that accepts each object, for tests that look only at the error and the message of an
// answer. Zero means accepted; another value is the errno with which the caller refuses.
int Ignore(const uint8_t*, size_t) { return 0; }
// The end of a dump carries a status of its own: 0 here for success, a negative errno where the
// dump failed on the way, as in failedDump below.
const Bytes kDone = Answering(NLMSG_DONE, int32_t{0}, NLM_F_MULTI);

// One row of the table below. The rows are brace-initialised in the order of these fields, so
// moving a field changes what the rows mean; refuse stands last with a default so that most rows
// can leave it out.
struct Reading {
    linux_backend::Ending ending;
    std::vector<Bytes> datagrams;
    int error;
    // Kept apart from error. A refusal the kernel sent in due form, a failed or interrupted dump
    // and an object the caller refused leave it false, though each has an error. An answer that
    // does not fit its request, is cut short or was overrun sets it.
    bool broken;
    size_t objects;  // handed to the caller
    int refuse = 0;  // what the caller answers to each
};

// Reads each answer datagram by datagram and checks when it is complete, with what error, and how
// many objects were handed over. A dump ends at NLMSG_DONE or an error, a change at its
// acknowledgement, a reply at its one object, and the fourth kind at an acknowledgement that an
// object may precede.
TEST(Answer, EndsWhereItsKindEndsAndChecksWhoseItIs) {
    using linux_backend::Ending;
    // An NLMSG_ERROR whose error is 0 is netlink's acknowledgement, so the same message type
    // stands for success here and for a refusal in the next line.
    const Bytes ack = Answering(NLMSG_ERROR, nlmsgerr{});
    // The kernel sends errno values negated; the rows expect error() to give them back positive,
    // -EPERM as EPERM.
    const Bytes refused = Answering(NLMSG_ERROR, nlmsgerr{-EPERM, {}});
    // Sequence 40 where 41 was asked for, as left over from an earlier request. Its row puts a
    // proper kDone right after it and still expects EPROTO with no object, so a stale message is
    // not merely skipped.
    const Bytes stale = Answering(RTM_NEWLINK, ifinfomsg{}, NLM_F_MULTI, kSequence - 1);
    // The kernel sets NLM_F_DUMP_INTR when what it lists changed while it was being listed. The
    // dump is read to its end and the object handed over, but the error is EINTR, since the
    // objects may not form one consistent list.
    const Bytes interrupted = Answering(RTM_NEWLINK, ifinfomsg{}, NLM_F_MULTI | NLM_F_DUMP_INTR);
    // A dump can fail after it has delivered objects: the row expects ENOBUFS from this end
    // together with the one object that came before it.
    const Bytes failedDump = Answering(NLMSG_DONE, int32_t{-ENOBUFS}, NLM_F_MULTI);
    Bytes cut = kLink;
    // Takes four bytes off but leaves nlmsg_len as it was: the header says 32 bytes and 28 are
    // there. The whole message before it in the datagram is still counted as handed over.
    cut.resize(cut.size() - 4);
    Bytes foreign = kLink;
    const uint32_t otherPort = kPort + 1;
    // Changes the port alone. The sequence number stays right, so only a check of the port can
    // refuse this message.
    std::memcpy(foreign.data() + offsetof(nlmsghdr, nlmsg_pid), &otherPort, sizeof otherPort);

    // Each row gives the ending, the datagrams, then the error, broken, the objects handed over
    // and, once, the caller's refusal. In that row the first of two objects is answered with
    // EBADMSG: the second is no longer handed over, hence one object, but reading goes on to kDone
    // in the second datagram, so the answer ends where the kernel ended it and is not broken.
    const struct {
        const char* what;
        Reading reading;
    } cases[] = {
        {"a dump over two datagrams", {Ending::Dump, {Datagram({kLink, kLink}), Datagram({kLink, kDone})}, 0, false, 3}},
        {"an empty dump", {Ending::Dump, {kDone}, 0, false, 0}},
        {"a dump whose end says it failed", {Ending::Dump, {Datagram({kLink, failedDump})}, ENOBUFS, false, 1}},
        {"a dump the kernel refused", {Ending::Dump, {refused}, EPERM, false, 0}},
        {"an inconsistent dump", {Ending::Dump, {Datagram({interrupted, kDone})}, EINTR, false, 1}},
        {"a dump of another request", {Ending::Dump, {Datagram({stale, kDone})}, EPROTO, true, 0}},
        {"a dump to another port", {Ending::Dump, {foreign}, EPROTO, true, 0}},
        {"a dump cut short", {Ending::Dump, {Datagram({kLink, cut})}, EBADMSG, true, 1}},
        {"a dump of a few bytes", {Ending::Dump, {Bytes(8, 0)}, EBADMSG, true, 0}},
        {"a dump the socket overran", {Ending::Dump, {Answering(NLMSG_OVERRUN, int32_t{0})}, ENOBUFS, true, 0}},
        {"a dump whose caller refuses an object, read to its end",
         {Ending::Dump, {Datagram({kLink, kLink}), kDone}, EBADMSG, false, 1, EBADMSG}},
        {"an error that is no errno", {Ending::Ack, {Answering(NLMSG_ERROR, nlmsgerr{INT_MIN, {}})}, EPROTO, true, 0}},
        {"a dump whose end is no errno", {Ending::Dump, {Answering(NLMSG_DONE, int32_t{-5000})}, EPROTO, true, 0}},
        {"an acknowledged change", {Ending::Ack, {ack}, 0, false, 0}},
        {"a refused change", {Ending::Ack, {refused}, EPERM, false, 0}},
        {"a change answered with an object", {Ending::Ack, {kLink}, EPROTO, true, 0}},
        {"a change answered with a dump's end", {Ending::Ack, {kDone}, EPROTO, true, 0}},
        {"one object", {Ending::Reply, {kLink}, 0, false, 1}},
        {"one object refused", {Ending::Reply, {refused}, EPERM, false, 0}},
        {"one object, and more", {Ending::Reply, {Datagram({kLink, kLink})}, EPROTO, true, 1}},
        {"one object acknowledged", {Ending::Reply, {ack}, EPROTO, true, 0}},
        {"a change answered with what it made of it", {Ending::AckAfterReply, {kLink, ack}, 0, false, 1}},
        {"a change answered without it", {Ending::AckAfterReply, {ack}, 0, false, 0}},
        {"a change with a reply refused", {Ending::AckAfterReply, {refused}, EPERM, false, 0}},
        {"a change with a reply ended as a dump", {Ending::AckAfterReply, {Datagram({kLink, kDone})}, EPROTO, true, 1}},
    };
    // Two rows carry a status that is no errno. INT_MIN cannot be negated in an int, and -5000
    // lies past the 4095 the kernel allows for an errno, so both are expected to come out as
    // EPROTO and not as a number turned round.
    for (const auto& c : cases) {
        // A new Answer for each row, since it carries its error and its progress from one Read to
        // the next.
        linux_backend::Answer answer(kSequence, kPort, c.reading.ending);
        size_t objects = 0, read = 0;
        bool complete = false;
        for (const Bytes& datagram : c.reading.datagrams) {
            // An answer that claims to be complete too early would leave the remaining datagrams
            // in the socket, where the next request would meet them. The assertion ends the whole
            // test, not just the row.
            ASSERT_FALSE(complete) << c.what << ": complete before its last datagram";
            ++read;
            // Read answers true once nothing more is to come, which includes the answers that
            // ended in an error; the error itself is asked for afterwards.
            complete = answer.Read(datagram.data(), datagram.size(), [&](const uint8_t*, size_t) {
                ++objects;
                return c.reading.refuse;
            });
        }
        EXPECT_TRUE(complete) << c.what;
        EXPECT_EQ(read, c.reading.datagrams.size()) << c.what;
        EXPECT_EQ(answer.error(), c.reading.error) << c.what;
        EXPECT_EQ(answer.broken(), c.reading.broken) << c.what;
        EXPECT_EQ(objects, c.reading.objects) << c.what;
    }
}

// Neither the end of a datagram nor the number of objects ends a dump: without an NLMSG_DONE, Read
// must keep answering false, or the caller would stop early and take part of the list for the
// whole.
TEST(Answer, ADumpGoesOnUntilItsEnd) {
    linux_backend::Answer answer(kSequence, kPort, linux_backend::Ending::Dump);
    const Bytes links = Datagram({kLink, kLink});
    EXPECT_FALSE(answer.Read(links.data(), links.size(), [](const uint8_t*, size_t) { return 0; }));
    EXPECT_FALSE(answer.Read(kLink.data(), kLink.size(), [](const uint8_t*, size_t) { return 0; }));
}

// ------------------------------------------------------------------ links

TEST(ParseLink, TheAdministrativeStateIsIffUpAlone) {
    // The flags as the kernel would send them and the administrative state expected from them.
    struct Case {
        unsigned flags;
        bool up;
    };
    // IFF_RUNNING and IFF_LOWER_UP tell of the carrier and the operational state, so they must not
    // make a link count as up, and their absence must not make it count as down. IFF_LOWER_UP lies
    // above the low sixteen bits, so the flags have to be taken at their full width.
    for (const Case& c : {Case{IFF_UP | IFF_RUNNING | IFF_LOWER_UP, true}, Case{IFF_RUNNING | IFF_LOWER_UP, false},
                          Case{IFF_UP, true}, Case{0, false}}) {
        LinkFacts link;
        ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(c.flags)).Text(IFLA_IFNAME, "eth0").bytes(), link), 0);
        EXPECT_EQ(link.up, c.up) << "ifi_flags " << std::hex << c.flags;
    }
}

// One LinkFacts is parsed into again and again, so beyond the values themselves the test shows
// that a fact missing from a later message does not survive from an earlier one.
TEST(ParseLink, ReadsEveryFactAndKeepsAddressesOfAnyLength) {
    // The current and the permanent address differ in their last byte alone, 0x91 and 0x90, which
    // is enough to show the two being swapped.
    const Bytes mac{0x8c, 0xec, 0x4b, 0x5a, 0x2e, 0x91};
    const Bytes permanent{0x8c, 0xec, 0x4b, 0x5a, 0x2e, 0x90};
    // InfiniBand's link-layer addresses have twenty bytes, so a parser that assumed six would cut
    // this one or pass over it.
    const Bytes infiniband(20, 0xab);
    LinkFacts link;
    // Each attribute has the width the kernel gives it: the operational state is a single byte,
    // the MTUs and the queue length four.
    ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(IFF_UP))
                        .Text(IFLA_IFNAME, "enp3s0")
                        .U32(IFLA_MTU, 1500)
                        .U32(IFLA_MIN_MTU, 68)
                        .U32(IFLA_MAX_MTU, 9216)
                        .U8(IFLA_OPERSTATE, IF_OPER_UP)
                        .Attribute(IFLA_ADDRESS, mac)
                        .Attribute(IFLA_PERM_ADDRESS, permanent)
                        .U32(IFLA_TXQLEN, 1000)
                        .bytes(),
                    link),
              0);
    EXPECT_EQ(link.ifindex, kIndex);
    EXPECT_EQ(link.name, "enp3s0");
    EXPECT_EQ(link.mtu, 1500u);
    EXPECT_EQ(link.minMtu, 68u);
    EXPECT_EQ(link.maxMtu, 9216u);
    EXPECT_EQ(link.operstate, IF_OPER_UP);
    EXPECT_EQ(link.address, mac);
    EXPECT_EQ(link.permanentAddress, permanent);
    EXPECT_EQ(link.txqlen, 1000u);
    EXPECT_EQ(link.type, 0);
    EXPECT_TRUE(link.kind.empty());
    // Neither IFLA_LINK nor IFLA_MASTER was sent, and for both of them no interface reads as 0,
    // which is no valid index.
    EXPECT_EQ((link.lower | link.master), 0u);
    EXPECT_FALSE(link.lowerElsewhere);

    // A macvlan on index 3 in a bridge of index 9, of the link type ethernet.
    ifinfomsg upper = LinkHeader(IFF_UP);
    upper.ifi_type = ARPHRD_ETHER;
    // The kind is nested in IFLA_LINKINFO beside the driver's own data. The attribute inside that
    // data has number 1, as IFLA_INFO_KIND has one level up, so a reader that lost track of the
    // nesting would take it for the kind.
    ASSERT_EQ(Parse(Message(RTM_NEWLINK, upper)
                        .Text(IFLA_IFNAME, "mv0")
                        .U32(IFLA_LINK, 3)
                        .U32(IFLA_MASTER, 9)
                        .Nested(IFLA_LINKINFO, Nest().Text(IFLA_INFO_KIND, "macvlan").Nested(IFLA_INFO_DATA, Nest().U32(1, 4)))
                        .bytes(),
                    link),
              0);
    EXPECT_EQ(link.type, ARPHRD_ETHER);
    EXPECT_EQ(link.kind, "macvlan");
    EXPECT_EQ(link.lower, 3u);
    EXPECT_EQ(link.master, 9u);
    EXPECT_FALSE(link.lowerElsewhere);
    // A link of its own index is none; a veth's peer in another namespace
    // is no index of this one.
    ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(0)).U32(IFLA_LINK, kIndex).bytes(), link), 0);
    // The message named the link itself as its lower one. The value has to become 0, neither
    // kIndex nor the 3 that the macvlan left in the same object.
    EXPECT_EQ(link.lower, 0u);
    // The namespace id sent here is 0, which is a valid id: what counts is that IFLA_LINK_NETNSID
    // is there, not its value. The index 12 is still reported, and lowerElsewhere says it must not
    // be looked up in this namespace.
    ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(0)).U32(IFLA_LINK, 12).U32(IFLA_LINK_NETNSID, 0).bytes(), link), 0);
    EXPECT_EQ(link.lower, 12u);
    EXPECT_TRUE(link.lowerElsewhere);

    // The empty address follows the twenty-byte one, so it also shows that an address is replaced
    // and not merely overwritten from its start.
    for (const Bytes& address : {infiniband, Bytes{}}) {
        ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(0)).Attribute(IFLA_ADDRESS, address).bytes(), link), 0);
        EXPECT_EQ(link.address, address);
        EXPECT_TRUE(link.permanentAddress.empty());
    }
}

// A known attribute of an unexpected width is passed over and the message still accepted: the
// field keeps its zero and the attributes around it are read as usual.
TEST(ParseLink, SkipsAttributesOfTheWrongSize) {
    // Two bytes where four are expected. Reading four would take in the padding, eight would be
    // read in half, and both might look like a right value by chance; that is why 1500 is sent and
    // 0 expected.
    const uint16_t two = 1500;
    const uint64_t eight = 1500;
    // On a little-endian machine the first of these four bytes is IF_OPER_UP itself, so a parser
    // that read one byte without checking the size would pass for right; the state must stay 0.
    const uint32_t four = IF_OPER_UP;
    LinkFacts link;
    ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(IFF_UP))
                        .Attribute(IFLA_MTU, &two, sizeof two)
                        .Attribute(IFLA_MAX_MTU, &eight, sizeof eight)
                        .Attribute(IFLA_OPERSTATE, &four, sizeof four)
                        .U32(IFLA_MIN_MTU, 68)
                        .bytes(),
                    link),
              0);
    EXPECT_EQ(link.mtu, 0u);
    EXPECT_EQ(link.maxMtu, 0u);
    EXPECT_EQ(link.operstate, 0);
    EXPECT_EQ(link.minMtu, 68u);
    EXPECT_TRUE(link.up);
}

TEST(ParseLink, RefusesWhatIsNotAWholeLinkMessage) {
    // Header and fixed part take 32 bytes, the name 12 with its padding and the MTU 8, 52 in all.
    // The offsets used below count on the MTU being last and eight bytes long.
    const Bytes whole = Message(RTM_NEWLINK, LinkHeader(IFF_UP)).Text(IFLA_IFNAME, "eth0").U32(IFLA_MTU, 1500).bytes();
    LinkFacts link;
    // Given fewer bytes than the header says.
    EXPECT_EQ(linux_backend::ParseLink(whole.data(), whole.size() - 4, link), EBADMSG);
    // A refused message must leave nothing behind, even though the name comes before the place
    // where the bytes run out.
    EXPECT_TRUE(link.name.empty());
    // An attribute longer than what is left of the message.
    Bytes overlong = whole;
    // The start of the last attribute, 52 - 8 = 44. nla_len is the first field of its header, so
    // writing two bytes here changes the length alone.
    const size_t last = whole.size() - 8;
    // Twelve where eight bytes are left. The message's own length stays right, so only a check of
    // each attribute against what remains can catch it.
    const uint16_t tooLong = 12;
    std::memcpy(overlong.data() + last, &tooLong, sizeof tooLong);
    EXPECT_EQ(Parse(overlong, link), EBADMSG);
    // Too short for its fixed header, another type, no index.
    const Bytes header = Message(RTM_NEWLINK, uint32_t{0}).bytes();
    // Its 20 bytes end inside the ifinfomsg, which would need 32: the header's length is honest,
    // but the fixed part is not whole.
    EXPECT_EQ(Parse(header, link), EBADMSG);
    // Everything but the type is as it should be, so this refusal rests on the type alone, just as
    // the next one rests on the index alone.
    EXPECT_EQ(Parse(Message(RTM_NEWADDR, LinkHeader(IFF_UP)).bytes(), link), EBADMSG);
    EXPECT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(IFF_UP, 0)).bytes(), link), EBADMSG);
    // Three bytes do not even hold nlmsg_len, so the size given has to be checked before the
    // header is looked at.
    EXPECT_EQ(linux_backend::ParseLink(whole.data(), 3, link), EBADMSG);
    // The last attribute without its padding is whole.
    ASSERT_EQ(Parse(Message(RTM_NEWLINK, LinkHeader(0)).Attribute(IFLA_IFNAME, "eth0", 5, false).bytes(), link), 0);
    // The name takes nla_len 9 and the message ends right there, at 41 bytes. Stepping on to the
    // next multiple of four leads past the end, which must count as the end of the attributes and
    // not as an error.
    EXPECT_EQ(link.name, "eth0");
}

// The same buffer is handed to one builder after another. The counts of attributes show both that
// a request changes one thing and that nothing of the previous request is left in the buffer.
TEST(LinkRequests, ChangeOneThingOfOneIndex) {
    Bytes request;
    const struct {
        // The two builders share a signature, so one set of checks serves both; only the attribute
        // and its value differ.
        void (*build)(Bytes&, unsigned, uint32_t);
        uint16_t attribute;
        uint32_t value;
    } numbers[] = {{linux_backend::MtuRequest, IFLA_MTU, 9000}, {linux_backend::TxQueueLengthRequest, IFLA_TXQLEN, 500}};
    for (const auto& number : numbers) {
        number.build(request, kIndex, number.value);
        Read one = ReadMessage(request, sizeof(ifinfomsg));
        EXPECT_EQ(one.header.nlmsg_type, RTM_NEWLINK);
        EXPECT_EQ(one.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
        EXPECT_EQ(one.Fixed<ifinfomsg>().ifi_index, static_cast<int>(kIndex));
        // With ifi_change and ifi_flags both zero the kernel leaves the interface's flags alone,
        // so a new MTU cannot take the interface up or down.
        EXPECT_EQ(one.Fixed<ifinfomsg>().ifi_change, 0u);
        EXPECT_EQ(one.attributes.size(), 1u);
        EXPECT_EQ(one.U32(number.attribute), number.value);
    }

    for (const bool up : {true, false}) {
        linux_backend::UpRequest(request, kIndex, up);
        Read state = ReadMessage(request, sizeof(ifinfomsg));
        EXPECT_EQ(state.header.nlmsg_type, RTM_NEWLINK);
        EXPECT_EQ(state.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
        EXPECT_EQ(state.Fixed<ifinfomsg>().ifi_index, static_cast<int>(kIndex));
        // ifi_change is the mask of the flags that ifi_flags speaks for. Taking a link down sends
        // flags 0 with IFF_UP in the mask; without the mask that request would say nothing at all.
        EXPECT_EQ(state.Fixed<ifinfomsg>().ifi_change, static_cast<unsigned>(IFF_UP));
        EXPECT_EQ(state.Fixed<ifinfomsg>().ifi_flags, up ? static_cast<unsigned>(IFF_UP) : 0u);
        EXPECT_TRUE(state.attributes.empty());
    }

    linux_backend::LinkDumpRequest(request);
    Read dump = ReadMessage(request, sizeof(ifinfomsg));
    EXPECT_EQ(dump.header.nlmsg_type, RTM_GETLINK);
    EXPECT_EQ(dump.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    // Asks the kernel to leave the counters out of each link it lists; the facts read by ParseLink
    // do not need them.
    EXPECT_EQ(dump.U32(IFLA_EXT_MASK), static_cast<uint32_t>(RTEXT_FILTER_SKIP_STATS));
}

// ------------------------------------------------------------------ rings

const Rings kCurrent = [] {
    Rings rings;
    // The four current sizes all differ, and none equals a maximum, so a size that lands in
    // another's place or is taken from a maximum shows in the tests below.
    rings.rx = 256, rings.tx = 512, rings.rxMini = 7, rings.rxJumbo = 9;
    rings.rxMax = 4096, rings.txMax = 4096, rings.rxMiniMax = 64, rings.rxJumboMax = 64;
    return rings;
}();

// The kernel's ring request holds all four sizes at once, so the ones not being changed are filled
// from what was read before. Left at zero they would ask for something nobody wanted.
TEST(RingRequest, ChangesOneDirectionAndSendsTheRestBack) {
    // 300 is no power of two and is expected back unchanged: rounding, where a driver does it, is
    // not done here.
    const Rings rx = linux_backend::RingRequest(kCurrent, linux_backend::RingDirection::Receive, 300);
    EXPECT_EQ(rx.rx, 300u);
    EXPECT_EQ(rx.tx, 512u);
    EXPECT_EQ(rx.rxMini, 7u);
    EXPECT_EQ(rx.rxJumbo, 9u);
    const Rings tx = linux_backend::RingRequest(kCurrent, linux_backend::RingDirection::Transmit, 1024);
    EXPECT_EQ(tx.rx, 256u);
    EXPECT_EQ(tx.tx, 1024u);
    EXPECT_EQ(tx.rxMini, 7u);
    EXPECT_EQ(tx.rxJumbo, 9u);
}

// Each size in the attribute or field of its own, so that an RX count sent
// as the TX one is caught.
TEST(RingRequest, TheSetCarriesEachSizeInItsOwnPlace) {
    // Both ways of sending, netlink and ioctl, are fed the same Rings, so the test holds them to
    // the same four sizes.
    const Rings request = linux_backend::RingRequest(kCurrent, linux_backend::RingDirection::Receive, 300);
    Bytes bytes;
    linux_backend::RingsSetRequest(bytes, 0x1d, kIndex, request);
    // ethtool's messages go over generic netlink: the type in the header is the family's number,
    // and the command stands in the genlmsghdr that follows.
    Read set = ReadMessage(bytes, sizeof(genlmsghdr));
    EXPECT_EQ(set.header.nlmsg_type, 0x1d);
    EXPECT_EQ(set.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
    EXPECT_EQ(set.Fixed<genlmsghdr>().cmd, ETHTOOL_MSG_RINGS_SET);
    EXPECT_EQ(set.Fixed<genlmsghdr>().version, ETHTOOL_GENL_VERSION);
    EXPECT_EQ(set.U32(ETHTOOL_A_RINGS_RX), 300u);
    EXPECT_EQ(set.U32(ETHTOOL_A_RINGS_TX), 512u);
    EXPECT_EQ(set.U32(ETHTOOL_A_RINGS_RX_MINI), 7u);
    EXPECT_EQ(set.U32(ETHTOOL_A_RINGS_RX_JUMBO), 9u);
    EXPECT_EQ(set.attributes.size(), 5u) << "the header and the four sizes, no maximum";
    // The nested flag is part of the type looked up, because the test's reader keeps types as they
    // were sent. Without it the attribute would count as missing.
    const Bytes& header = set.Get(NLA_F_NESTED | ETHTOOL_A_RINGS_HEADER);
    const auto inside = Attributes(header.data(), header.size());
    // Asserted, not just expected, because the next lines follow the iterator that find returns.
    ASSERT_EQ(inside.count(ETHTOOL_A_HEADER_DEV_INDEX), 1u);
    uint32_t index;
    std::memcpy(&index, inside.find(ETHTOOL_A_HEADER_DEV_INDEX)->second.data(), sizeof index);
    EXPECT_EQ(index, kIndex);

    const ethtool_ringparam ioctl = linux_backend::RingsSetIoctl(request);
    EXPECT_EQ(ioctl.cmd, static_cast<uint32_t>(ETHTOOL_SRINGPARAM));
    EXPECT_EQ(ioctl.rx_pending, 300u);
    EXPECT_EQ(ioctl.tx_pending, 512u);
    EXPECT_EQ(ioctl.rx_mini_pending, 7u);
    EXPECT_EQ(ioctl.rx_jumbo_pending, 9u);
}

TEST(RingRequest, TheGetAndItsReply) {
    Bytes bytes;
    linux_backend::RingsGetRequest(bytes, 0x1d, kIndex);
    Read get = ReadMessage(bytes, sizeof(genlmsghdr));
    // Neither an acknowledgement nor a dump is asked for: the one reply with the sizes is itself
    // the end of the answer.
    EXPECT_EQ(get.header.nlmsg_flags, NLM_F_REQUEST);
    EXPECT_EQ(get.Fixed<genlmsghdr>().cmd, ETHTOOL_MSG_RINGS_GET);
    EXPECT_EQ(get.attributes.size(), 1u);

    // The kernel numbers its replies apart from the requests, so the command in this header is
    // what tells a reply of this kind from any other message of the family.
    genlmsghdr reply{};
    reply.cmd = ETHTOOL_MSG_RINGS_GET_REPLY;
    Rings rings;
    // A driver without mini and jumbo rings leaves their attributes out.
    const Bytes answer = Message(0x1d, reply)
                             .Attribute(NLA_F_NESTED | ETHTOOL_A_RINGS_HEADER, nullptr, 0)
                             .U32(ETHTOOL_A_RINGS_RX_MAX, 4096)
                             .U32(ETHTOOL_A_RINGS_TX_MAX, 2048)
                             .U32(ETHTOOL_A_RINGS_RX, 256)
                             .U32(ETHTOOL_A_RINGS_TX, 512)
                             .U8(ETHTOOL_A_RINGS_TX_PUSH, 1)
                             .bytes();
    ASSERT_EQ(linux_backend::ParseRings(answer.data(), answer.size(), rings), 0);
    EXPECT_EQ(rings.rx, 256u);
    EXPECT_EQ(rings.tx, 512u);
    EXPECT_EQ(rings.rxMax, 4096u);
    EXPECT_EQ(rings.txMax, 2048u);
    // Sent by no attribute, each of the four has to be 0; one sum stands for four checks. The
    // attribute for TX push, which Rings has no use for here, must not disturb the reading either.
    EXPECT_EQ(rings.rxMini + rings.rxMiniMax + rings.rxJumbo + rings.rxJumboMax, 0u);

    genlmsghdr other = reply;
    // The command number of the request where that of the reply is due. The attributes are fine,
    // so the refusal rests on the command alone.
    other.cmd = ETHTOOL_MSG_RINGS_GET;
    const Bytes wrong = Message(0x1d, other).U32(ETHTOOL_A_RINGS_RX, 256).bytes();
    EXPECT_EQ(linux_backend::ParseRings(wrong.data(), wrong.size(), rings), EBADMSG);
}

// -------------------------------------------------------- ethtool's kinds

constexpr uint16_t kFamily = 0x1d;

// The generic netlink header that the tests below put at the front of what the kernel is supposed
// to have sent. The version is the one ReadRequest also demands of each request built.
genlmsghdr Command(uint8_t command) {
    genlmsghdr genl{};
    genl.cmd = command;
    genl.version = ETHTOOL_GENL_VERSION;
    return genl;
}

// A reply of command about the interface kIndex.
Message Reply(uint8_t command) {
    // Attribute 1 is the header nest in each of the ethtool messages used here, so one helper
    // serves them all. Nested returns a reference to a temporary; the move takes its bytes into
    // the returned Message before the temporary is gone, and callers then add the attributes of
    // their kind.
    return std::move(Message(kFamily, Command(command)).Nested(1, Nest().U32(ETHTOOL_A_HEADER_DEV_INDEX, kIndex)));
}

// A request's header nest and the command it carries.
struct Request {
    // The whole message as read, owned here, so that the header and command taken from it stay
    // valid as long as the Request does.
    Read read;
    std::multimap<uint16_t, Bytes> header;
    uint8_t command() const { return read.Fixed<genlmsghdr>().cmd; }
};

// Checks on the way what each ethtool request has in common, the family in the type and the
// version, so the tests below only look at what is particular to theirs. The header nest may come
// back empty, as it does for the string sets.
Request ReadRequest(const Bytes& bytes) {
    Request request{ReadMessage(bytes, sizeof(genlmsghdr)), {}};
    EXPECT_EQ(request.read.header.nlmsg_type, kFamily);
    EXPECT_EQ(request.read.Fixed<genlmsghdr>().version, ETHTOOL_GENL_VERSION);
    request.header = request.read.Inside(1);
    return request;
}

// The words as they lie in memory, in the machine's byte order, for comparison with the raw
// content of a bitset attribute.
Bytes WordBytes(std::initializer_list<uint32_t> words) {
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), std::data(words), out.size());
    return out;
}

// Builds the expected set bit by bit and not from words, so the comparison does not lean on the
// same splitting into words that the parser has to get right.
linux_backend::Bits BitsOf(std::initializer_list<unsigned> bits) {
    linux_backend::Bits out;
    for (const unsigned bit : bits) out.Put(bit, true);
    return out;
}

TEST(EthtoolRequests, AGetNamesItsInterfaceOrDumpsEveryOneAndAsksForCompactBitsets) {
    Bytes bytes;
    linux_backend::EthtoolGetRequest(bytes, kFamily, ETHTOOL_MSG_CHANNELS_GET, kIndex);
    Request one = ReadRequest(bytes);
    EXPECT_EQ(one.read.header.nlmsg_flags, NLM_F_REQUEST);
    EXPECT_EQ(one.command(), ETHTOOL_MSG_CHANNELS_GET);
    EXPECT_EQ(one.read.attributes.size(), 1u);
    EXPECT_EQ(U32Of(one.header, ETHTOOL_A_HEADER_DEV_INDEX), kIndex);
    // Without this flag the kernel answers with a nest for every bit, a form ParseFeatures is
    // expected to refuse; so the flag belongs in the dump as well as in the request for one
    // interface.
    EXPECT_EQ(U32Of(one.header, ETHTOOL_A_HEADER_FLAGS), static_cast<uint32_t>(ETHTOOL_FLAG_COMPACT_BITSETS));
    EXPECT_EQ(one.header.size(), 2u);

    // Index 0 means every interface: the request then carries NLM_F_DUMP and leaves the index out
    // of its header.
    linux_backend::EthtoolGetRequest(bytes, kFamily, ETHTOOL_MSG_FEATURES_GET, 0);
    Request all = ReadRequest(bytes);
    EXPECT_EQ(all.read.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    EXPECT_EQ(all.command(), ETHTOOL_MSG_FEATURES_GET);
    EXPECT_EQ(all.header.count(ETHTOOL_A_HEADER_DEV_INDEX), 0u) << "a dump names no interface";
    EXPECT_EQ(U32Of(all.header, ETHTOOL_A_HEADER_FLAGS), static_cast<uint32_t>(ETHTOOL_FLAG_COMPACT_BITSETS));

    linux_backend::StringSetRequest(bytes, kFamily, ETH_SS_FEATURES);
    Request strings = ReadRequest(bytes);
    EXPECT_EQ(strings.read.header.nlmsg_flags, NLM_F_REQUEST);
    EXPECT_EQ(strings.command(), ETHTOOL_MSG_STRSET_GET);
    EXPECT_TRUE(strings.header.empty()) << "the global sets: no interface";
    const auto sets = strings.read.Inside(ETHTOOL_A_STRSET_STRINGSETS);
    ASSERT_EQ(sets.size(), 1u);
    // Refers into sets, which has to stay alive as long as it is used.
    const Bytes& set = sets.begin()->second;
    // The id asked for lies three nests deep: the list of sets, one set, its id. Each list entry
    // carries the nested flag in its type.
    EXPECT_EQ(sets.begin()->first, NLA_F_NESTED | ETHTOOL_A_STRINGSETS_STRINGSET);
    EXPECT_EQ(U32Of(Attributes(set.data(), set.size()), ETHTOOL_A_STRINGSET_ID), static_cast<uint32_t>(ETH_SS_FEATURES));
}

// Writes the strings in the order given, not by index, so that a test can send them out of order.
// The index travels with each string.
Nest Strings(std::initializer_list<std::pair<uint32_t, std::string>> strings) {
    Nest list;
    for (const auto& [index, text] : strings)
        list.Nested(ETHTOOL_A_STRINGS_STRING, Nest().U32(ETHTOOL_A_STRING_INDEX, index).Text(ETHTOOL_A_STRING_VALUE, text));
    return list;
}

// count and strings are independent, so a reply can claim more or fewer strings than it has, and
// id can differ from the set asked for.
Bytes StringSetReply(uint32_t count, const Nest& strings, uint32_t id = ETH_SS_FEATURES) {
    // A set of another kind comes first in the reply. A parser that took the first set it met,
    // instead of comparing ids, would answer "phy" for the features.
    const Nest other = Nest()
                           .U32(ETHTOOL_A_STRINGSET_ID, ETH_SS_WOL_MODES)
                           .U32(ETHTOOL_A_STRINGSET_COUNT, 1)
                           .Nested(ETHTOOL_A_STRINGSET_STRINGS, Strings({{0, "phy"}}));
    const Nest ours = Nest()
                          .U32(ETHTOOL_A_STRINGSET_ID, id)
                          .U32(ETHTOOL_A_STRINGSET_COUNT, count)
                          .Nested(ETHTOOL_A_STRINGSET_STRINGS, strings);
    return Message(kFamily, Command(ETHTOOL_MSG_STRSET_GET_REPLY))
        .Nested(ETHTOOL_A_STRSET_HEADER, Nest())
        .Nested(ETHTOOL_A_STRSET_STRINGSETS,
                Nest().Nested(ETHTOOL_A_STRINGSETS_STRINGSET, other).Nested(ETHTOOL_A_STRINGSETS_STRINGSET, ours))
        .bytes();
}

TEST(StringSet, TheSetAskedForComesByIndexAndAnIndexPastItsCountIsRefused) {
    linux_backend::Strings strings;
    // Sent in the order 2, 0, 1 and expected in the order 0, 1, 2: the position of a string in the
    // result comes from its index, not from its place in the message.
    const Bytes reply = StringSetReply(3, Strings({{2, "rx-gro"}, {0, "tx-scatter-gather"}, {1, "highdma"}}));
    ASSERT_EQ(linux_backend::ParseStringSet(reply.data(), reply.size(), ETH_SS_FEATURES, strings), 0);
    EXPECT_EQ(strings, (linux_backend::Strings{"tx-scatter-gather", "highdma", "rx-gro"}));
    // Reads the other set from the same reply into the same object: the three feature names have
    // to give way to the one mode.
    ASSERT_EQ(linux_backend::ParseStringSet(reply.data(), reply.size(), ETH_SS_WOL_MODES, strings), 0);
    EXPECT_EQ(strings, linux_backend::Strings{"phy"});

    const struct {
        const char* what;
        Bytes reply;
    } refused[] = {
        {"an index past the count", StringSetReply(2, Strings({{0, "a"}, {2, "c"}}))},
        {"a count no set has", StringSetReply(0x7fffffff, Strings({{0, "a"}}))},
        {"not the set asked for", StringSetReply(1, Strings({{0, "a"}}), ETH_SS_LINK_MODES)},
        {"a string without its index",
         StringSetReply(1, Nest().Nested(ETHTOOL_A_STRINGS_STRING, Nest().Text(ETHTOOL_A_STRING_VALUE, "a")))},
    };
    // With a count of 2 the valid indices are 0 and 1, so index 2 is refused. A count of
    // 2147483647 has to be refused before a table of that size is asked for. In each case the list
    // comes back empty, although the object may have held strings from an earlier call.
    for (const auto& c : refused) {
        EXPECT_EQ(linux_backend::ParseStringSet(c.reply.data(), c.reply.size(), ETH_SS_FEATURES, strings), EBADMSG) << c.what;
        EXPECT_TRUE(strings.empty()) << c.what;
    }
}

// A compact bitset of size bits with no mask.
Nest List(uint32_t size, std::initializer_list<uint32_t> words) {
    // The flag says that the words are a plain list of set bits; without it, a bitset comes with a
    // mask that says which of its bits it speaks for.
    return std::move(Nest().Flag(ETHTOOL_A_BITSET_NOMASK).U32(ETHTOOL_A_BITSET_SIZE, size).Words(ETHTOOL_A_BITSET_VALUE, words));
}

TEST(Features, EachBitsetIsReadCompactWithBitsPastItsSizeCleared) {
    // 40 features: two words; the value's bits past 40 are noise.
    const Nest hw = Nest()
                        .U32(ETHTOOL_A_BITSET_SIZE, 40)
                        .Words(ETHTOOL_A_BITSET_VALUE, {0x00000405, 0xffffff81})
                        .Words(ETHTOOL_A_BITSET_MASK, {0xffffffff, 0x000000ff});
    // Worked through for hw: 0x405 holds bits 0, 2 and 10; the second word starts at 32, so 0x81
    // there gives 32 and 39. The 0xffffff above it would be bits 40 to 63, past the size of 40,
    // and is dropped. The expected set is 0, 2, 10, 32 and 39.
    const Bytes reply = Reply(ETHTOOL_MSG_FEATURES_GET_REPLY)
                            .Nested(ETHTOOL_A_FEATURES_HW, hw)
                            .Nested(ETHTOOL_A_FEATURES_WANTED, List(40, {0x00000401, 0}))
                            .Nested(ETHTOOL_A_FEATURES_ACTIVE, List(40, {0x00000001, 0x80}))
                            .Nested(ETHTOOL_A_FEATURES_NOCHANGE, List(40, {0, 0x01}))
                            .bytes();
    linux_backend::Features features;
    // A dump over several interfaces may parse each reply into the same object, so the old bit 200
    // has to vanish although it lies beyond the words of this reply.
    features.hw = BitsOf({200});  // what an earlier dump left there
    ASSERT_EQ(linux_backend::ParseFeatures(reply.data(), reply.size(), features), 0);
    EXPECT_EQ(features.ifindex, kIndex);
    EXPECT_EQ(features.count, 40u);
    EXPECT_EQ(features.hw, BitsOf({0, 2, 10, 32, 39}));
    EXPECT_EQ(features.wanted, BitsOf({0, 10}));
    EXPECT_EQ(features.active, BitsOf({0, 39}));
    EXPECT_EQ(features.nochange, BitsOf({32}));

    // The long form of a bitset, a nest for each bit. It is well formed, yet refused, since only
    // the compact form is read here.
    const Nest verbose = Nest().U32(ETHTOOL_A_BITSET_SIZE, 40).Nested(
        ETHTOOL_A_BITSET_BITS,
        Nest().Nested(ETHTOOL_A_BITSET_BITS_BIT, Nest().U32(ETHTOOL_A_BITSET_BIT_INDEX, 0).Flag(ETHTOOL_A_BITSET_BIT_VALUE)));
    const struct {
        const char* what;
        Bytes reply;
    } refused[] = {
        {"a bit-by-bit bitset", Reply(ETHTOOL_MSG_FEATURES_GET_REPLY).Nested(ETHTOOL_A_FEATURES_ACTIVE, verbose).bytes()},
        {"fewer words than its size",
         Reply(ETHTOOL_MSG_FEATURES_GET_REPLY).Nested(ETHTOOL_A_FEATURES_ACTIVE, List(40, {1})).bytes()},
        {"no size", Reply(ETHTOOL_MSG_FEATURES_GET_REPLY)
                        .Nested(ETHTOOL_A_FEATURES_ACTIVE, Nest().Words(ETHTOOL_A_BITSET_VALUE, {1}))
                        .bytes()},
        {"another command", Reply(ETHTOOL_MSG_FEATURES_SET_REPLY).bytes()},
    };
    // Forty bits need two words, so a value of one word is refused and not filled up with zeros,
    // and without a size there is no telling which bits count. The last row differs in its command
    // alone.
    for (const auto& c : refused)
        EXPECT_EQ(linux_backend::ParseFeatures(c.reply.data(), c.reply.size(), features), EBADMSG) << c.what;
}

// The set sends the bits asked for, in value and mask, and nothing of the
// others; the kernel's reply says which asked bits did not take and what
// changed, asked for or not.
TEST(Features, ASetSendsOnlyTheBitsAskedForAndItsReplySaysWhatChanged) {
    linux_backend::BitsChange change;
    // Turning a bit on puts it in value and mask; turning one off, as with 33, puts it in the mask
    // only. That is how a bit to be cleared is told from one that is left alone.
    change.Put(10, true);
    change.Put(33, false);
    Bytes bytes;
    linux_backend::FeaturesSetRequest(bytes, kFamily, kIndex, change);
    Request set = ReadRequest(bytes);
    EXPECT_EQ(set.read.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
    EXPECT_EQ(set.command(), ETHTOOL_MSG_FEATURES_SET);
    EXPECT_EQ(U32Of(set.header, ETHTOOL_A_HEADER_DEV_INDEX), kIndex);
    EXPECT_EQ(U32Of(set.header, ETHTOOL_A_HEADER_FLAGS), static_cast<uint32_t>(ETHTOOL_FLAG_COMPACT_BITSETS))
        << "so that the reply comes compact";
    EXPECT_EQ(set.read.attributes.size(), 2u);
    const auto wanted = set.read.Inside(ETHTOOL_A_FEATURES_WANTED);
    EXPECT_EQ(wanted.size(), 3u) << "size, value and mask: a change, not a whole new set";
    // The size is rounded up to whole words: the highest bit asked for is 33, which needs two of
    // them.
    EXPECT_EQ(U32Of(wanted, ETHTOOL_A_BITSET_SIZE), 64u);
    // Bit 33 is bit 1 of the second word. It shows in the mask and not in the value, because it is
    // to be turned off.
    EXPECT_EQ(wanted.find(ETHTOOL_A_BITSET_VALUE)->second, WordBytes({1u << 10, 0}));
    EXPECT_EQ(wanted.find(ETHTOOL_A_BITSET_MASK)->second, WordBytes({1u << 10, 1u << 1}));

    // In the reply the masks carry the news. The wanted mask names bit 33, so that one did not
    // take. The active mask names 10 and 12 as changed, and the active value holds only 10: 10
    // went on, and 12, which nobody asked about, went off.
    const Bytes reply =
        Reply(ETHTOOL_MSG_FEATURES_SET_REPLY)
            .Nested(ETHTOOL_A_FEATURES_WANTED, Nest()
                                                   .U32(ETHTOOL_A_BITSET_SIZE, 40)
                                                   .Words(ETHTOOL_A_BITSET_VALUE, {0, 0})
                                                   .Words(ETHTOOL_A_BITSET_MASK, {0, 1u << 1}))
            .Nested(ETHTOOL_A_FEATURES_ACTIVE, Nest()
                                                   .U32(ETHTOOL_A_BITSET_SIZE, 40)
                                                   .Words(ETHTOOL_A_BITSET_VALUE, {1u << 10, 0})
                                                   .Words(ETHTOOL_A_BITSET_MASK, {(1u << 10) | (1u << 12), 0}))
            .bytes();
    linux_backend::FeaturesOutcome outcome;
    ASSERT_EQ(linux_backend::ParseFeaturesOutcome(reply.data(), reply.size(), outcome), 0);
    EXPECT_EQ(outcome.unmet, BitsOf({33}));
    EXPECT_EQ(outcome.changed, BitsOf({10, 12}));
    // Only the bits in changed are spoken for here: 12 is missing because it is now off, while a
    // bit outside changed is missing because the reply does not mention it.
    EXPECT_EQ(outcome.nowActive, BitsOf({10}));
}

// The reply speaks of receive and combined channels alone, as from a driver that has no others.
TEST(Channels, TheKindsTheReplyLeavesOutReadZeroAndASetSendsTheCountsGiven) {
    const Bytes reply = Reply(ETHTOOL_MSG_CHANNELS_GET_REPLY)
                            .U32(ETHTOOL_A_CHANNELS_RX_MAX, 15)
                            .U32(ETHTOOL_A_CHANNELS_RX_COUNT, 1)
                            .U32(ETHTOOL_A_CHANNELS_COMBINED_MAX, 63)
                            .U32(ETHTOOL_A_CHANNELS_COMBINED_COUNT, 8)
                            .bytes();
    linux_backend::Channels channels;
    ASSERT_EQ(linux_backend::ParseChannels(reply.data(), reply.size(), channels), 0);
    EXPECT_EQ(channels.ifindex, kIndex);
    EXPECT_EQ(channels.rx, 1u);
    EXPECT_EQ(channels.rxMax, 15u);
    EXPECT_EQ(channels.combined, 8u);
    EXPECT_EQ(channels.combinedMax, 63u);
    // The four counts the reply left out, checked in one sum.
    EXPECT_EQ(channels.tx + channels.txMax + channels.other + channels.otherMax, 0u);

    linux_backend::ChannelsChange change;
    change.combined = 4;
    // A zero that was asked for differs from a count that was not mentioned. The set below has
    // three attributes: the header, the combined count and this zero; rx and tx are left out and
    // so stay as they are.
    change.other = 0;
    Bytes bytes;
    linux_backend::ChannelsSetRequest(bytes, kFamily, kIndex, change);
    Request set = ReadRequest(bytes);
    EXPECT_EQ(set.command(), ETHTOOL_MSG_CHANNELS_SET);
    EXPECT_EQ(set.read.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
    EXPECT_EQ(set.read.U32(ETHTOOL_A_CHANNELS_COMBINED_COUNT), 4u);
    EXPECT_EQ(set.read.U32(ETHTOOL_A_CHANNELS_OTHER_COUNT), 0u) << "a zero asked for is sent";
    EXPECT_EQ(set.read.attributes.size(), 3u);
    EXPECT_EQ(U32Of(set.header, ETHTOOL_A_HEADER_DEV_INDEX), kIndex);
    // Only the interface's index: unlike the features, a reply about channels holds no bitset, so
    // no flag is sent.
    EXPECT_EQ(set.header.size(), 1u);
}

// Which fields the driver reports is what it supports: exactly those are
// present, each in its width (the modes as u8), and a set sends exactly
// the fields it holds.
TEST(Coalescing, TheFieldsReportedAreTheOnesPresentEachInItsWidth) {
    // Two bytes for a field that is four bytes wide. Its bit must stay out of present, so that a
    // value which could not be read is not offered as one the driver supports.
    const uint16_t wrongSize = 50;
    // Field 26 is a plain number and is kept; 29 is a nest and is not. The flag for adaptive TX
    // comes with four bytes where one is due and is dropped like the two-byte TX delay.
    const Bytes reply = Reply(ETHTOOL_MSG_COALESCE_GET_REPLY)
                            .U32(ETHTOOL_A_COALESCE_RX_USECS, 0)
                            .U8(ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX, 1)
                            .Attribute(ETHTOOL_A_COALESCE_TX_USECS, &wrongSize, sizeof wrongSize)
                            .U32(ETHTOOL_A_COALESCE_USE_ADAPTIVE_TX, 1)
                            .U32(26, 65536)  // tx-aggr-max-bytes, past our headers
                            .Nested(29, Nest().U32(1, 7))
                            .bytes();
    linux_backend::Coalescing coalescing;
    ASSERT_EQ(linux_backend::ParseCoalescing(reply.data(), reply.size(), coalescing), 0);
    EXPECT_EQ(coalescing.ifindex, kIndex);
    // Bit n of present stands for attribute number n, and value is indexed by the same number, so
    // zero in value means something only where the bit is set.
    EXPECT_EQ(coalescing.present, (1u << ETHTOOL_A_COALESCE_RX_USECS) | (1u << ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX) |
                                      (1u << 26))
        << "a zero is there; a field of the wrong width and one we do not know are not";
    EXPECT_EQ(coalescing.value[ETHTOOL_A_COALESCE_RX_USECS], 0u);
    EXPECT_EQ(coalescing.value[ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX], 1u);
    EXPECT_EQ(coalescing.value[26], 65536u);

    linux_backend::Coalescing change;
    change.Put(ETHTOOL_A_COALESCE_RX_USECS, 50);
    // Put marks the field as present even at 0, so switching adaptive RX off is sent and not
    // mistaken for a field left alone.
    change.Put(ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX, 0);
    change.Put(28, 100);  // tx-aggr-time-usecs
    Bytes bytes;
    linux_backend::CoalescingSetRequest(bytes, kFamily, kIndex, change);
    Request set = ReadRequest(bytes);
    EXPECT_EQ(set.command(), ETHTOOL_MSG_COALESCE_SET);
    EXPECT_EQ(set.read.U32(ETHTOOL_A_COALESCE_RX_USECS), 50u);
    // One byte, not four: the modes among these fields go out as u8, the way they come in.
    EXPECT_EQ(set.read.Get(ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX), Bytes{0});
    EXPECT_EQ(set.read.U32(28), 100u);
    EXPECT_EQ(set.read.attributes.size(), 4u);
    // A width of 0 marks the numbers that are no plain field, here the header and the nest at 29.
    EXPECT_EQ(linux_backend::CoalescingWidth(ETHTOOL_A_COALESCE_HEADER), 0u);
    EXPECT_EQ(linux_backend::CoalescingWidth(29), 0u);
}

TEST(Pause, WhatTheReplyLeavesOutIsUnknownAndASetSendsWhatItHolds) {
    const Bytes reply = Reply(ETHTOOL_MSG_PAUSE_GET_REPLY)
                            .U8(ETHTOOL_A_PAUSE_AUTONEG, 0)
                            .U8(ETHTOOL_A_PAUSE_RX, 1)
                            .Nested(ETHTOOL_A_PAUSE_STATS, Nest())
                            .bytes();
    // Each setting can also be unknown. tx was not in the reply, which must not read as pause
    // being off; autoneg was sent as 0 and does read as off. The nest of statistics is passed
    // over.
    linux_backend::Pause pause;
    ASSERT_EQ(linux_backend::ParsePause(reply.data(), reply.size(), pause), 0);
    EXPECT_EQ(pause.ifindex, kIndex);
    EXPECT_EQ(pause.autoneg, false);
    EXPECT_EQ(pause.rx, true);
    EXPECT_EQ(pause.tx, std::nullopt);

    linux_backend::Pause change;
    // Only tx is set, so the request holds the header and tx alone, and autoneg and rx stay as
    // they are on the interface.
    change.tx = false;
    Bytes bytes;
    linux_backend::PauseSetRequest(bytes, kFamily, kIndex, change);
    Request set = ReadRequest(bytes);
    EXPECT_EQ(set.command(), ETHTOOL_MSG_PAUSE_SET);
    EXPECT_EQ(set.read.Get(ETHTOOL_A_PAUSE_TX), Bytes{0});
    EXPECT_EQ(set.read.attributes.size(), 2u);
}

TEST(WakeOnLan, ModesAreTheSupportedMaskAndTheEnabledValueAndThePasswordIsNotKept) {
    const uint8_t password[6] = {1, 2, 3, 4, 5, 6};
    // The one bitset answers two questions: its mask holds the modes the device supports, its
    // value those switched on.
    const Bytes reply = Reply(ETHTOOL_MSG_WOL_GET_REPLY)
                            .Nested(ETHTOOL_A_WOL_MODES, Nest()
                                                             .U32(ETHTOOL_A_BITSET_SIZE, 8)
                                                             .Words(ETHTOOL_A_BITSET_VALUE, {WAKE_MAGIC})
                                                             .Words(ETHTOOL_A_BITSET_MASK, {0x7f}))
                            .Attribute(ETHTOOL_A_WOL_SOPASS, password, sizeof password)
                            .bytes();
    linux_backend::WakeOnLan wol;
    ASSERT_EQ(linux_backend::ParseWakeOnLan(reply.data(), reply.size(), wol), 0);
    EXPECT_EQ(wol.ifindex, kIndex);
    EXPECT_EQ(wol.supported, 0x7fu);
    EXPECT_EQ(wol.enabled, static_cast<uint32_t>(WAKE_MAGIC));
    // Says only that the reply had a password; the six bytes themselves have no place in the
    // result.
    EXPECT_TRUE(wol.sopass);

    linux_backend::WakeOnLanChange change;
    // The mask names both modes and the value only WAKE_PHY: wake on PHY activity goes on, the
    // magic packet goes off, and the other modes are not touched.
    change.mask = WAKE_MAGIC | WAKE_PHY;
    change.value = WAKE_PHY;
    change.sopass = std::array<uint8_t, 6>{9, 8, 7, 6, 5, 4};
    Bytes bytes;
    linux_backend::WakeOnLanSetRequest(bytes, kFamily, kIndex, change);
    Request set = ReadRequest(bytes);
    EXPECT_EQ(set.command(), ETHTOOL_MSG_WOL_SET);
    const auto modes = set.read.Inside(ETHTOOL_A_WOL_MODES);
    EXPECT_EQ(modes.find(ETHTOOL_A_BITSET_VALUE)->second, WordBytes({WAKE_PHY}));
    EXPECT_EQ(modes.find(ETHTOOL_A_BITSET_MASK)->second, WordBytes({WAKE_MAGIC | WAKE_PHY}));
    EXPECT_EQ(set.read.Get(ETHTOOL_A_WOL_SOPASS), (Bytes{9, 8, 7, 6, 5, 4}));

    // A change may concern the password alone. The mask is left as it was made, so there is no
    // mode to send and the whole modes nest has to be absent, not empty.
    linux_backend::WakeOnLanChange passwordOnly;
    passwordOnly.sopass = std::array<uint8_t, 6>{};
    linux_backend::WakeOnLanSetRequest(bytes, kFamily, kIndex, passwordOnly);
    EXPECT_FALSE(ReadRequest(bytes).read.Has(NLA_F_NESTED | ETHTOOL_A_WOL_MODES)) << "no mode asked for, none sent";
}

TEST(LinkModes, AnUnknownSpeedOrDuplexIsNoneAndASetSendsWhatItHolds) {
    // Each bitset has 100 bits in four words. The value 0x28 gives bits 3 and 5 as advertised; the
    // mask 0x2f gives 0, 1, 2, 3 and 5, and its last word, starting at 96, adds bit 99 through the
    // 8. The partner's 0x20 is bit 5.
    const Bytes reply = Reply(ETHTOOL_MSG_LINKMODES_GET_REPLY)
                            .U8(ETHTOOL_A_LINKMODES_AUTONEG, 1)
                            .Nested(ETHTOOL_A_LINKMODES_OURS, Nest()
                                                                  .U32(ETHTOOL_A_BITSET_SIZE, 100)
                                                                  .Words(ETHTOOL_A_BITSET_VALUE, {0x28, 0, 0, 0})
                                                                  .Words(ETHTOOL_A_BITSET_MASK, {0x2f, 0, 0, 8}))
                            .Nested(ETHTOOL_A_LINKMODES_PEER, List(100, {0x20, 0, 0, 0}))
                            .U32(ETHTOOL_A_LINKMODES_SPEED, static_cast<uint32_t>(SPEED_UNKNOWN))
                            .U8(ETHTOOL_A_LINKMODES_DUPLEX, DUPLEX_UNKNOWN)
                            .U32(ETHTOOL_A_LINKMODES_LANES, 4)
                            .bytes();
    linux_backend::LinkModes modes;
    ASSERT_EQ(linux_backend::ParseLinkModes(reply.data(), reply.size(), modes), 0);
    EXPECT_EQ(modes.ifindex, kIndex);
    EXPECT_EQ(modes.autoneg, true);
    // SPEED_UNKNOWN is -1, which as a u32 would look like a speed of 4294967295. It and
    // DUPLEX_UNKNOWN were sent, yet have to read as not known, just as if they had been left out.
    EXPECT_EQ(modes.speed, std::nullopt);
    EXPECT_EQ(modes.duplex, std::nullopt);
    EXPECT_EQ(modes.lanes, 4u);
    EXPECT_EQ(modes.advertised, BitsOf({3, 5}));
    EXPECT_EQ(modes.supported, BitsOf({0, 1, 2, 3, 5, 99}));
    EXPECT_EQ(modes.peer, BitsOf({5}));

    const Bytes known = Reply(ETHTOOL_MSG_LINKMODES_GET_REPLY)
                            .U32(ETHTOOL_A_LINKMODES_SPEED, 1000)
                            .U8(ETHTOOL_A_LINKMODES_DUPLEX, DUPLEX_HALF)
                            .bytes();
    ASSERT_EQ(linux_backend::ParseLinkModes(known.data(), known.size(), modes), 0);
    EXPECT_EQ(modes.speed, 1000u);
    // DUPLEX_HALF is 0, so this also checks that a duplex of zero is a known value and not an
    // absent one.
    EXPECT_EQ(modes.duplex, DUPLEX_HALF);
    EXPECT_FALSE(modes.supported.Any()) << "nothing of the previous reply is left";

    linux_backend::LinkModesChange change;
    change.autoneg = true;
    // The set of advertised modes is itself optional and has to be given a value before bits are
    // put into it; left without one, as in the second change below, no bitset is sent.
    change.advertise = linux_backend::BitsChange{};
    change.advertise->Put(5, true);
    change.advertise->Put(3, false);
    Bytes bytes;
    linux_backend::LinkModesSetRequest(bytes, kFamily, kIndex, change);
    Request set = ReadRequest(bytes);
    EXPECT_EQ(set.command(), ETHTOOL_MSG_LINKMODES_SET);
    EXPECT_EQ(set.read.Get(ETHTOOL_A_LINKMODES_AUTONEG), Bytes{1});
    const auto ours = set.read.Inside(ETHTOOL_A_LINKMODES_OURS);
    // Mode 5 is turned on and mode 3 off: 0x20 in the value, 0x20 and 0x08 together as 0x28 in the
    // mask. One word is enough, since the highest bit is 5.
    EXPECT_EQ(ours.find(ETHTOOL_A_BITSET_VALUE)->second, WordBytes({0x20}));
    EXPECT_EQ(ours.find(ETHTOOL_A_BITSET_MASK)->second, WordBytes({0x28}));
    EXPECT_FALSE(set.read.Has(ETHTOOL_A_LINKMODES_SPEED));
    EXPECT_EQ(set.read.attributes.size(), 3u);

    // The other way to set a link: autonegotiation off, with speed and duplex given. Nothing is
    // advertised, so the bitset stays away, as speed stayed away from the request before.
    linux_backend::LinkModesChange fixed;
    fixed.autoneg = false;
    fixed.speed = 100;
    fixed.duplex = DUPLEX_FULL;
    linux_backend::LinkModesSetRequest(bytes, kFamily, kIndex, fixed);
    set = ReadRequest(bytes);
    EXPECT_EQ(set.read.U32(ETHTOOL_A_LINKMODES_SPEED), 100u);
    EXPECT_EQ(set.read.Get(ETHTOOL_A_LINKMODES_DUPLEX), Bytes{DUPLEX_FULL});
    EXPECT_FALSE(set.read.Has(NLA_F_NESTED | ETHTOOL_A_LINKMODES_OURS));
}

TEST(EthtoolReplies, EachKindIsReadWithItsInterfaceAndRefusedWhenItIsNotOne) {
    // A header with the name as well as the index: the index has to be found although it is not
    // alone in the nest.
    Bytes rings = Message(kFamily, Command(ETHTOOL_MSG_RINGS_GET_REPLY))
                      .Nested(ETHTOOL_A_RINGS_HEADER, Nest().U32(ETHTOOL_A_HEADER_DEV_INDEX, kIndex).Text(ETHTOOL_A_HEADER_DEV_NAME, "vk0"))
                      .U32(ETHTOOL_A_RINGS_RX, 256)
                      .bytes();
    Rings ring;
    ASSERT_EQ(linux_backend::ParseRings(rings.data(), rings.size(), ring), 0);
    EXPECT_EQ(ring.ifindex, kIndex);

    // Another kind's reply, or a message cut short, is no reply of the kind.
    const Bytes channels = Reply(ETHTOOL_MSG_CHANNELS_GET_REPLY).U32(ETHTOOL_A_CHANNELS_RX_MAX, 15).bytes();
    linux_backend::Coalescing coalescing;
    linux_backend::Pause pause;
    linux_backend::WakeOnLan wol;
    linux_backend::LinkModes modes;
    linux_backend::Channels channel;
    // A reply about channels is given to each of the other parsers. It is whole and of the right
    // family, so the command is what they must refuse it by.
    EXPECT_EQ(linux_backend::ParseCoalescing(channels.data(), channels.size(), coalescing), EBADMSG);
    EXPECT_EQ(linux_backend::ParsePause(channels.data(), channels.size(), pause), EBADMSG);
    EXPECT_EQ(linux_backend::ParseWakeOnLan(channels.data(), channels.size(), wol), EBADMSG);
    EXPECT_EQ(linux_backend::ParseLinkModes(channels.data(), channels.size(), modes), EBADMSG);
    // Two bytes short of what nlmsg_len says. The missing bytes belong to the one attribute with a
    // value, which is why rxMax is looked at next.
    EXPECT_EQ(linux_backend::ParseChannels(channels.data(), channels.size() - 2, channel), EBADMSG);
    EXPECT_EQ(channel.rxMax, 0u) << "nothing of a refused reply is kept";
    // A header that runs past its nest.
    Bytes broken = channels;
    // Where the header nest starts, 16 + 4 = 20. Adding the nest's own attribute header gives 24,
    // the place of nla_len of the index inside it.
    const size_t nestLength = NLMSG_HDRLEN + GENL_HDRLEN;
    const uint16_t tooLong = 40;
    // The index attribute now claims 40 bytes in a nest that holds 8. The lengths of the message
    // and of the nest remain right, so the error shows only to a reader that checks the inner
    // attributes against their nest.
    std::memcpy(broken.data() + nestLength + NLA_HDRLEN, &tooLong, sizeof tooLong);
    EXPECT_EQ(linux_backend::ParseChannels(broken.data(), broken.size(), channel), EBADMSG);
}

// ------------------------------------------------ the kernel's own words

// An NLMSG_ERROR as the kernel sends it: the errno, the request (whole, or
// its header alone when capped), then the extended acknowledgement.
Bytes Refusal(int error, bool capped, const Nest& tlvs, uint16_t flags = NLM_F_ACK_TLVS) {
    // A payload of one byte, sent without padding, makes the echoed request 25 bytes long, so that
    // the text after it does not follow directly: it starts at the next multiple of four.
    const uint8_t one = 1;
    const Bytes request =
        Message(kFamily, Command(ETHTOOL_MSG_CHANNELS_SET)).Attribute(9, &one, 1, false).bytes();  // 25 bytes
    Bytes body(sizeof(int));
    std::memcpy(body.data(), &error, sizeof error);
    // Capped, only the request's 16-byte header is echoed. That header still says 25 bytes, so its
    // length cannot tell how much was echoed; the flag NLM_F_CAPPED has to.
    body.insert(body.end(), request.begin(), capped ? request.begin() + NLMSG_HDRLEN : request.end());
    // The errno and the whole request make 29 bytes, padded to 32; with the header alone there are
    // 20 and nothing to pad. The kernel's attributes start there.
    body.resize(NLMSG_ALIGN(body.size()), 0);
    body.insert(body.end(), tlvs.bytes().begin(), tlvs.bytes().end());
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    header.nlmsg_type = NLMSG_ERROR;
    // flags decides whether the message admits to having attributes at all; a test passes 0 to
    // have the text present but not announced.
    header.nlmsg_flags = static_cast<uint16_t>(flags | (capped ? NLM_F_CAPPED : 0));
    header.nlmsg_seq = kSequence;
    header.nlmsg_pid = kPort;
    // Made at its full size: GCC 12 at -O3 sees out-of-bounds copies in an
    // insert that grows it (-Warray-bounds).
    Bytes message(NLMSG_HDRLEN + body.size());
    std::memcpy(message.data(), &header, sizeof header);
    std::copy(body.begin(), body.end(), message.begin() + NLMSG_HDRLEN);
    return message;
}

TEST(AckMessage, TheKernelsWordsAreReadPastTheRequestItEchoes) {
    const Nest words = Nest().Text(NLMSGERR_ATTR_MSG, "requested channel count exceeds maximum").U32(NLMSGERR_ATTR_OFFS, 32);
    // The text starts at byte 36 of the message when the request is capped and at byte 48 when it
    // is whole. The same words have to come out both times, read directly and through an Answer.
    for (const bool capped : {true, false}) {
        const Bytes refusal = Refusal(-EINVAL, capped, words);
        EXPECT_EQ(linux_backend::AckMessage(refusal.data(), refusal.size()), "requested channel count exceeds maximum")
            << (capped ? "capped" : "whole request");
        linux_backend::Answer answer(kSequence, kPort, linux_backend::Ending::Ack);
        // One message completes the answer to a change; the kernel's words have to be kept along
        // with the errno, which comes out positive.
        ASSERT_TRUE(answer.Read(refusal.data(), refusal.size(), Ignore));
        EXPECT_EQ(answer.error(), EINVAL);
        EXPECT_EQ(answer.message(), "requested channel count exceeds maximum");
    }
    // Words the message does not hold, or no flag saying there are any.
    const Bytes unflagged = Refusal(-EINVAL, true, words, 0);
    // The text is there, but without NLM_F_ACK_TLVS the bytes after the request mean nothing and
    // must not be read as attributes.
    EXPECT_EQ(linux_backend::AckMessage(unflagged.data(), unflagged.size()), "");
    Bytes cut = Refusal(-EINVAL, true, words);
    // Takes off the 8 bytes of the offset and the last 12 of the text's attribute. The length is
    // written anew below, so the message itself is consistent and only the attribute runs past its
    // end; no half sentence may come back.
    cut.resize(cut.size() - 20);
    const uint32_t length = static_cast<uint32_t>(cut.size());
    std::memcpy(cut.data(), &length, sizeof length);
    EXPECT_EQ(linux_backend::AckMessage(cut.data(), cut.size()), "");

    // A dump that fails says why after its errno.
    Bytes done = Answering(NLMSG_DONE, int32_t{-EOPNOTSUPP}, NLM_F_MULTI | NLM_F_ACK_TLVS);
    const Bytes text = Nest().Text(NLMSGERR_ATTR_MSG, "no such thing").bytes();
    // The text follows the errno directly, as 16 + 4 bytes are already a multiple of four. No
    // request is echoed in the end of a dump, so the words are found at another place than in a
    // refusal.
    done.insert(done.end(), text.begin(), text.end());
    const uint32_t doneLength = static_cast<uint32_t>(done.size());
    // bytes() wrote the length before the text was added; unless it is written again, the text
    // lies outside the message.
    std::memcpy(done.data(), &doneLength, sizeof doneLength);
    linux_backend::Answer dump(kSequence, kPort, linux_backend::Ending::Dump);
    ASSERT_TRUE(dump.Read(done.data(), done.size(), Ignore));
    EXPECT_EQ(dump.error(), EOPNOTSUPP);
    EXPECT_EQ(dump.message(), "no such thing");
}

// ----------------------------------------------- addresses and routes

Bytes Address(uint8_t family, const Bytes& address, uint8_t flags, int extended = -1, unsigned index = kIndex) {
    // The message as a dump would show it. family also picks the prefix length, 24 or 64, and
    // index is there for the one case of an address on another interface.
    ifaddrmsg header{};
    header.ifa_family = family;
    header.ifa_prefixlen = family == AF_INET ? 24 : 64;
    header.ifa_flags = flags;
    header.ifa_index = index;
    Message message(RTM_NEWADDR, header);
    message.Attribute(IFA_ADDRESS, address);
    // ifa_flags has eight bits, while flags such as IFA_F_MANAGETEMPADDR need more, so the kernel
    // has the wide IFA_FLAGS beside it. -1 leaves that attribute out; 0 sends it with no flag set,
    // which is not the same message.
    if (extended >= 0) message.U32(IFA_FLAGS, static_cast<uint32_t>(extended));
    return message.bytes();
}

const Bytes kV4{10, 0, 0, 2};
const Bytes kV6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Bytes kLinkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x40, 0x77, 0x3b, 0xff, 0xfe, 0x4b, 0xaf, 0x6e};
// fe80::/10 fixes only the first ten bits, so it reaches from fe80 to febf. This address lies at
// its top and the next one, fec0, just past it: a check for the bytes fe 80 alone would miss the
// first.
const Bytes kLinkLocalHigh{0xfe, 0xbf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const Bytes kSiteLocal{0xfe, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Adds to a finished message the attribute with which newer kernels say who made an address. The
// protocol is one byte, so nla_len is 5 and three zero bytes pad it.
Bytes Marked(Bytes message, uint8_t protocol) {
    const nlattr header{static_cast<uint16_t>(NLA_HDRLEN + 1), IFA_PROTO};
    const auto* p = reinterpret_cast<const uint8_t*>(&header);
    message.insert(message.end(), p, p + sizeof header);
    message.insert(message.end(), {protocol, 0, 0, 0});
    // The message has grown by eight bytes, and a reader stops at nlmsg_len, so the length has to
    // follow.
    const uint32_t length = static_cast<uint32_t>(message.size());
    std::memcpy(message.data(), &length, sizeof length);
    return message;
}

// Sorts addresses into those to put back and those the kernel makes again by itself or that belong
// elsewhere. Temporary addresses and those marked as the kernel's are not saved; an address with a
// lifetime is, and so is one marked by another program.
TEST(Configuration, WhichAddressesARestartMustPutBack) {
    struct Case {
        const char* what;
        Bytes message;
        // Decides what an unmarked link-local address is. A kernel that marks its own would have
        // marked it, so someone added it and it is saved; where the dump shows no marks, it is
        // taken for the kernel's.
        bool kernelMarks;  // whether the dump shows any address the kernel marked as its own
        Kept kept;
    };
    // The same bytes appear in three rows: marked, unmarked among marked ones, and unmarked where
    // nothing is marked. Only the first and the last are the kernel's.
    const Bytes linkLocal = Address(AF_INET6, kLinkLocal, IFA_F_PERMANENT, IFA_F_PERMANENT);
    const Case cases[] = {
        {"IPv4, permanent", Address(AF_INET, kV4, IFA_F_PERMANENT), false, Kept::Saved},
        {"IPv4, permanent in IFA_FLAGS", Address(AF_INET, kV4, 0, IFA_F_PERMANENT), false, Kept::Saved},
        {"IPv4 with a lifetime", Address(AF_INET, kV4, 0), false, Kept::Saved},
        {"IPv6, permanent", Address(AF_INET6, kV6, IFA_F_PERMANENT, IFA_F_PERMANENT), false, Kept::Saved},
        {"IPv6, permanent and deprecated", Address(AF_INET6, kV6, 0, IFA_F_PERMANENT | IFA_F_DEPRECATED), false,
         Kept::Saved},
        {"IPv6 with a lifetime, the temporary addresses' base", Address(AF_INET6, kV6, 0, IFA_F_MANAGETEMPADDR),
         false, Kept::Saved},
        {"IPv6 temporary", Address(AF_INET6, kV6, 0, IFA_F_TEMPORARY), true, Kept::NotOurs},
        {"IPv6 temporary in ifa_flags alone", Address(AF_INET6, kV6, IFA_F_TEMPORARY), false, Kept::NotOurs},
        {"the kernel's link-local", Marked(linkLocal, IFAPROT_KERNEL_LL), true, Kept::NotOurs},
        {"from a router advertisement", Marked(Address(AF_INET6, kV6, 0, 0), IFAPROT_KERNEL_RA), true,
         Kept::NotOurs},
        {"the loopback's", Marked(Address(AF_INET6, kV6, IFA_F_PERMANENT), IFAPROT_KERNEL_LO), true, Kept::NotOurs},
        {"a protocol of someone else's", Marked(Address(AF_INET6, kV6, 0, 0), 42), true, Kept::Saved},
        {"link-local, unmarked where the kernel marks its own", linkLocal, true, Kept::Saved},
        {"link-local, where the kernel marks none", linkLocal, false, Kept::NotOurs},
        {"top of fe80::/10, where the kernel marks none", Address(AF_INET6, kLinkLocalHigh, IFA_F_PERMANENT), false,
         Kept::NotOurs},
        {"fec0::, past fe80::/10", Address(AF_INET6, kSiteLocal, IFA_F_PERMANENT), false, Kept::Saved},
        {"another interface's", Address(AF_INET, kV4, IFA_F_PERMANENT, -1, kIndex + 1), false, Kept::NotOurs},
        {"another family", Address(AF_PACKET, kV4, IFA_F_PERMANENT), false, Kept::NotOurs},
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so a call that returns 0 without setting the
        // result is caught.
        Kept kept = Kept::Other;
        ASSERT_EQ(linux_backend::ClassifyAddress(c.message.data(), c.message.size(), kIndex, kept, c.kernelMarks), 0) << c.what;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    // Rows 8 and 11, counted from zero: the kernel's link-local address and the one of a foreign
    // protocol. Both carry a mark, but only a mark of the kernel's counts. A row put in above them
    // shifts these numbers.
    EXPECT_TRUE(linux_backend::KernelMarked(cases[8].message.data(), cases[8].message.size()));
    EXPECT_FALSE(linux_backend::KernelMarked(cases[11].message.data(), cases[11].message.size()));
    const Bytes whole = Address(AF_INET, kV4, IFA_F_PERMANENT);
    Kept kept;
    // One byte less than the header says is enough to refuse the message; the classification is
    // not made from what is left.
    EXPECT_EQ(linux_backend::ClassifyAddress(whole.data(), whole.size() - 1, kIndex, kept), EBADMSG);
}

struct Route {
    uint8_t family = AF_INET;
    uint8_t protocol = RTPROT_STATIC;
    uint8_t type = RTN_UNICAST;
    unsigned flags = 0;
    uint32_t table = RT_TABLE_MAIN;
    // Negative leaves RTA_OIF out, as for a route over several nexthops, whose interfaces stand in
    // the nexthops themselves.
    int oif = static_cast<int>(kIndex);
    std::vector<int> nexthops;  // RTA_MULTIPATH, one gateway each
    bool nexthopObject = false;
    Bytes extra;  // more attributes, as bytes

    Bytes bytes() const {
        rtmsg header{};
        header.rtm_family = family;
        header.rtm_dst_len = 16;
        // rtm_table has eight bits. A table above 255 is given as RT_TABLE_COMPAT there, and its
        // real number stands only in RTA_TABLE, which is sent in either case.
        header.rtm_table = static_cast<uint8_t>(table < 256 ? table : RT_TABLE_COMPAT);
        header.rtm_protocol = protocol;
        header.rtm_scope = RT_SCOPE_UNIVERSE;
        header.rtm_type = type;
        header.rtm_flags = flags;
        Message message(RTM_NEWROUTE, header);
        message.U32(RTA_TABLE, table);
        const Bytes dst = family == AF_INET ? Bytes{10, 9, 0, 0} : Bytes(16, 0x20);
        message.Attribute(RTA_DST, dst);
        if (oif >= 0) message.U32(RTA_OIF, static_cast<uint32_t>(oif));
        if (nexthopObject) message.U32(RTA_NH_ID, 7);
        if (!nexthops.empty()) {
            Bytes multipath;
            for (const int index : nexthops) {
                rtnexthop nexthop{};
                // The entry's length covers its own eight bytes and the eight of the gateway
                // attribute after it, 16 in all; a reader steps from one nexthop to the next by
                // it.
                nexthop.rtnh_len = sizeof nexthop + 8;
                // One flag that was configured, ONLINK, among two that report the state of the
                // link, so that a test can see which of them an add sends back.
                nexthop.rtnh_flags = RTNH_F_DEAD | RTNH_F_LINKDOWN | RTNH_F_ONLINK;
                nexthop.rtnh_ifindex = index;
                const auto* p = reinterpret_cast<const uint8_t*>(&nexthop);
                multipath.insert(multipath.end(), p, p + sizeof nexthop);
                const nlattr gateway{8, RTA_GATEWAY};
                p = reinterpret_cast<const uint8_t*>(&gateway);
                multipath.insert(multipath.end(), p, p + sizeof gateway);
                multipath.insert(multipath.end(), {10, 0, 0, static_cast<uint8_t>(index)});
            }
            message.Attribute(RTA_MULTIPATH, multipath);
        }
        Bytes out = message.bytes();
        // The extra attributes are added to bytes already finished, so they must come padded, as
        // AttributeBytes makes them, and the length has to be written again afterwards.
        out.insert(out.end(), extra.begin(), extra.end());
        const uint32_t length = static_cast<uint32_t>(out.size());
        std::memcpy(out.data(), &length, sizeof length);
        return out;
    }
};

// Sorts routes by who made them and by the interface they go through. Static, boot and unspecified
// protocols are saved, other programs' protocols are left to those programs, and the kernel's own
// routes, special types, cached ones and those through other interfaces are not ours.
TEST(Configuration, WhichRoutesARestartMustPutBack) {
    struct Case {
        const char* what;
        Route route;
        Kept kept;
        linux_backend::NexthopIds nexthops = {};
    };
    // Each holds the ids of the nexthop objects saved and of those left to their owners. The
    // routes below use object 7, so the first says it comes back, the second that its owner sees
    // to it, and the third does not know it.
    const linux_backend::NexthopIds savedSeven{{7}, {}}, leftSeven{{}, {7}}, others{{8}, {9}};
    // Makes a default route with a few fields changed, so each row shows only what matters to it.
    const auto with = [](auto change) {
        Route route;
        change(route);
        return route;
    };
    // A route over an object follows the object, whether it names a device or not: saved with it,
    // left with it. The route's own protocol still goes first, so a DHCP client's route is left
    // even over a saved object. If the object is in neither list, a named device of ours makes it
    // someone else's route through us, and without one it does not concern us.
    const Case cases[] = {
        {"static", Route{}, Kept::Saved},
        {"boot (ip route add)", with([](Route& r) { r.protocol = RTPROT_BOOT; }), Kept::Saved},
        {"of no protocol", with([](Route& r) { r.protocol = RTPROT_UNSPEC; }), Kept::Saved},
        {"IPv6, boot", with([](Route& r) { r.family = AF_INET6, r.protocol = RTPROT_BOOT; }), Kept::Saved},
        {"in table 100", with([](Route& r) { r.table = 100; }), Kept::Saved},
        {"in table 1000", with([](Route& r) { r.table = 1000; }), Kept::Saved},
        {"the kernel's prefix route", with([](Route& r) { r.protocol = RTPROT_KERNEL; }), Kept::NotOurs},
        {"a DHCP client's", with([](Route& r) { r.protocol = 16; }), Kept::Other},
        {"a router advertisement's", with([](Route& r) { r.protocol = RTPROT_RA; }), Kept::Other},
        {"a routing daemon's", with([](Route& r) { r.protocol = RTPROT_BIRD; }), Kept::Other},
        {"local", with([](Route& r) { r.type = RTN_LOCAL; }), Kept::NotOurs},
        {"broadcast", with([](Route& r) { r.type = RTN_BROADCAST; }), Kept::NotOurs},
        {"multicast", with([](Route& r) { r.type = RTN_MULTICAST; }), Kept::NotOurs},
        {"cached", with([](Route& r) { r.flags = RTM_F_CLONED; }), Kept::NotOurs},
        {"through another interface", with([](Route& r) { r.oif = kIndex + 1; }), Kept::NotOurs},
        {"multipath, one nexthop ours",
         with([](Route& r) { r.oif = -1, r.nexthops = {static_cast<int>(kIndex) + 1, static_cast<int>(kIndex)}; }),
         Kept::Saved},
        {"multipath, none ours", with([](Route& r) { r.oif = -1, r.nexthops = {static_cast<int>(kIndex) + 1}; }),
         Kept::NotOurs},
        {"over a nexthop object the restart puts back", with([](Route& r) { r.nexthopObject = true; }), Kept::Saved,
         savedSeven},
        {"over it, the device not named (no compatibility mode)",
         with([](Route& r) { r.nexthopObject = true, r.oif = -1; }), Kept::Saved, savedSeven},
        {"over it, of a DHCP client", with([](Route& r) { r.nexthopObject = true, r.protocol = 16; }), Kept::Other,
         savedSeven},
        {"over a nexthop object left to its owner", with([](Route& r) { r.nexthopObject = true, r.oif = -1; }),
         Kept::Other, leftSeven},
        {"over an object unknown, through the interface", with([](Route& r) { r.nexthopObject = true; }),
         Kept::Other, others},
        {"over an object of another interface", with([](Route& r) { r.nexthopObject = true, r.oif = -1; }),
         Kept::NotOurs, others},
        {"another family", with([](Route& r) { r.family = RTNL_FAMILY_IPMR; }), Kept::NotOurs},
    };
    for (const Case& c : cases) {
        const Bytes message = c.route.bytes();
        Kept kept = Kept::NotOurs;
        ASSERT_EQ(linux_backend::ClassifyRoute(message.data(), message.size(), kIndex, kept, c.nexthops), 0) << c.what;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    // The last nexthop, and the message, without padding: nothing is read
    // past the end.
    rtmsg header{};
    header.rtm_family = AF_INET;
    header.rtm_type = RTN_UNICAST;
    header.rtm_protocol = RTPROT_STATIC;
    rtnexthop nexthop{};
    // Ten bytes: the entry itself and two more, too few for an attribute header. The next entry
    // would start at 12, past the end, so stepping by the aligned length must not lead to another
    // read.
    nexthop.rtnh_len = sizeof nexthop + 2;
    nexthop.rtnh_ifindex = static_cast<int>(kIndex);
    uint8_t unpadded[sizeof nexthop + 2] = {};
    std::memcpy(unpadded, &nexthop, sizeof nexthop);
    Bytes tight = Message(RTM_NEWROUTE, header).Attribute(RTA_MULTIPATH, unpadded, sizeof unpadded, false).bytes();
    // Asks the vector to give up its spare room, so that a read past the message would also be a
    // read past the allocation, which a memory checker can see.
    tight.shrink_to_fit();
    Kept kept;
    ASSERT_EQ(linux_backend::ClassifyRoute(tight.data(), tight.size(), kIndex, kept), 0);
    EXPECT_EQ(kept, Kept::Saved);

    const Bytes whole = with([](Route& r) { r.oif = -1, r.nexthops = {static_cast<int>(kIndex)}; }).bytes();
    Bytes cut = whole;
    cut.resize(cut.size() - 4);
    const uint32_t length = static_cast<uint32_t>(cut.size());
    // With the length corrected the message ends where its header says, and it is RTA_MULTIPATH
    // that now claims four bytes too many.
    std::memcpy(cut.data(), &length, sizeof length);
    EXPECT_EQ(linux_backend::ClassifyRoute(cut.data(), cut.size(), kIndex, kept), EBADMSG);
}

// Turns a listed address into the request that adds it again. What was configured has to pass;
// what only reports the kernel's state or the listing itself has to go.
TEST(Configuration, AnAddressComesBackWithWhatAnAddTakes) {
    ifaddrmsg header{};
    header.ifa_family = AF_INET6;
    header.ifa_prefixlen = 64;
    header.ifa_flags = IFA_F_PERMANENT | IFA_F_TENTATIVE;
    header.ifa_scope = RT_SCOPE_UNIVERSE;
    // The index the interface had when it was listed; it may have another one after a restart, so
    // the request must name kIndex.
    header.ifa_index = 3;
    // Preferred for no more time, valid without end, then two time stamps: a deprecated address
    // that never expires. With no time elapsed the structure is expected back byte for byte.
    ifa_cacheinfo lifetimes{0, 0xffffffff, 1234, 5678};
    const Bytes saved = Message(RTM_NEWADDR, header, NLM_F_MULTI)
                            .Attribute(IFA_ADDRESS, kV6)
                            .Attribute(IFA_CACHEINFO, &lifetimes, sizeof lifetimes)
                            .U32(IFA_FLAGS, IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE | IFA_F_NODAD | IFA_F_DEPRECATED |
                                                IFA_F_TENTATIVE | IFA_F_DADFAILED)
                            .U32(IFA_RT_PRIORITY, 300)
                            .U8(IFA_PROTO, IFAPROT_KERNEL_RA)
                            .Attribute(IFA_MULTICAST, kV6)
                            .U32(IFA_TARGET_NETNSID, 1)
                            .bytes();
    Bytes request;
    ASSERT_EQ(linux_backend::AddressAddRequest(saved, kIndex, request), 0);
    Read add = ReadMessage(request, sizeof(ifaddrmsg));
    EXPECT_EQ(add.header.nlmsg_type, RTM_NEWADDR);
    // EXCL makes the kernel refuse an address that already exists instead of changing it.
    EXPECT_EQ(add.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    const auto fixed = add.Fixed<ifaddrmsg>();
    EXPECT_EQ(fixed.ifa_index, kIndex);
    EXPECT_EQ(fixed.ifa_family, AF_INET6);
    EXPECT_EQ(fixed.ifa_prefixlen, 64);
    // Of the six flags saved, only NOPREFIXROUTE and NODAD are a matter of configuration.
    // IFA_FLAGS carries both; the eight bits of ifa_flags have room only for NODAD.
    EXPECT_EQ(fixed.ifa_flags, IFA_F_NODAD) << "the state the kernel works out is not sent";
    EXPECT_EQ(add.U32(IFA_FLAGS), static_cast<uint32_t>(IFA_F_NOPREFIXROUTE | IFA_F_NODAD));
    EXPECT_EQ(add.Get(IFA_ADDRESS), kV6);
    EXPECT_EQ(add.Get(IFA_CACHEINFO), Bytes(reinterpret_cast<uint8_t*>(&lifetimes),
                                            reinterpret_cast<uint8_t*>(&lifetimes) + sizeof lifetimes));
    EXPECT_EQ(add.U32(IFA_RT_PRIORITY), 300u);
    EXPECT_EQ(add.Get(IFA_PROTO), Bytes{IFAPROT_KERNEL_RA});
    EXPECT_FALSE(add.Has(IFA_MULTICAST));
    EXPECT_FALSE(add.Has(IFA_TARGET_NETNSID));
    // The address, its lifetimes, the flags, the route priority and the protocol; the multicast
    // address and the namespace id from the listing are gone.
    EXPECT_EQ(add.attributes.size(), 5u);

    Bytes cut = saved;
    // Two bytes into the fixed part. A saved message that cannot be used is an invalid argument
    // here, EINVAL, whereas the classifiers report EBADMSG for a message that came in broken.
    cut.resize(NLMSG_HDRLEN + 2);
    EXPECT_EQ(linux_backend::AddressAddRequest(cut, kIndex, request), EINVAL);
    const Bytes route = Route{}.bytes();
    EXPECT_EQ(linux_backend::AddressAddRequest(route, kIndex, request), EINVAL);
}

// One attribute as finished bytes, padded to four, to be put into Route::extra. One byte of
// payload gives nla_len 5 in eight bytes: the length leaves the padding out.
Bytes AttributeBytes(uint16_t type, const void* data, size_t size) {
    Bytes out(NLA_ALIGN(NLA_HDRLEN + size), 0);
    const nlattr header{static_cast<uint16_t>(NLA_HDRLEN + size), type};
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + NLA_HDRLEN, data, size);
    return out;
}

TEST(Configuration, ARouteComesBackWithWhatAnAddTakes) {
    rta_cacheinfo cache{};
    const uint32_t uid = 1000, priority = 1024;
    const uint8_t preference = 1;
    Route route;
    route.table = 1000;
    // ONLINK is something a person configured; the other three are what the kernel reports about
    // the route, and a request must not claim them.
    route.flags = RTNH_F_ONLINK | RTNH_F_LINKDOWN | RTNH_F_DEAD | RTM_F_OFFLOAD;
    route.oif = 3;  // the saved index; the request names the interface's
    for (const Bytes& attribute :
         {AttributeBytes(RTA_GATEWAY, kV4.data(), kV4.size()), AttributeBytes(RTA_PRIORITY, &priority, 4),
          AttributeBytes(RTA_PREF, &preference, 1), AttributeBytes(RTA_CACHEINFO, &cache, sizeof cache),
          AttributeBytes(RTA_UID, &uid, 4)})
        route.extra.insert(route.extra.end(), attribute.begin(), attribute.end());
    Bytes request;
    ASSERT_EQ(linux_backend::RouteAddRequest(route.bytes(), kIndex, request), 0);
    Read add = ReadMessage(request, sizeof(rtmsg));
    EXPECT_EQ(add.header.nlmsg_type, RTM_NEWROUTE);
    EXPECT_EQ(add.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    const auto fixed = add.Fixed<rtmsg>();
    EXPECT_EQ(fixed.rtm_flags, static_cast<unsigned>(RTNH_F_ONLINK)) << "DEAD and LINKDOWN are refused on an add";
    // Table 1000 does not fit the eight bits of rtm_table, so that field says COMPAT and RTA_TABLE
    // below holds the number. Table 100, further down, fits and stands in both.
    EXPECT_EQ(fixed.rtm_table, RT_TABLE_COMPAT);
    EXPECT_EQ(fixed.rtm_protocol, RTPROT_STATIC);
    EXPECT_EQ(fixed.rtm_type, RTN_UNICAST);
    EXPECT_EQ(fixed.rtm_dst_len, 16);
    EXPECT_EQ(add.U32(RTA_TABLE), 1000u);
    EXPECT_EQ(add.U32(RTA_OIF), kIndex);
    EXPECT_EQ(add.U32(RTA_PRIORITY), 1024u);
    EXPECT_EQ(add.Get(RTA_GATEWAY), kV4);
    EXPECT_EQ(add.Get(RTA_DST), (Bytes{10, 9, 0, 0}));
    EXPECT_EQ(add.Get(RTA_PREF), Bytes{preference});
    EXPECT_FALSE(add.Has(RTA_CACHEINFO));
    EXPECT_FALSE(add.Has(RTA_UID));
    // The cache information was saved with an expiry of 0, which means the route does not expire,
    // so no lifetime may be made up for it.
    EXPECT_FALSE(add.Has(RTA_EXPIRES));
    // Table, destination, interface, gateway, priority and preference; the cache information and
    // the user id are not taken over.
    EXPECT_EQ(add.attributes.size(), 6u);

    Route small;
    small.table = 100;
    ASSERT_EQ(linux_backend::RouteAddRequest(small.bytes(), kIndex, request), 0);
    add = ReadMessage(request, sizeof(rtmsg));
    EXPECT_EQ(add.Fixed<rtmsg>().rtm_table, 100);
    EXPECT_EQ(add.U32(RTA_TABLE), 100u);

    Bytes cut = route.bytes();
    cut.resize(NLMSG_HDRLEN + 4);
    EXPECT_EQ(linux_backend::RouteAddRequest(cut, kIndex, request), EINVAL);
}

TEST(Configuration, MultipathNexthopsAndExpiryComeBack) {
    Route multipath;
    multipath.oif = -1;
    multipath.nexthops = {static_cast<int>(kIndex), static_cast<int>(kIndex) + 1};
    Bytes request;
    ASSERT_EQ(linux_backend::RouteAddRequest(multipath.bytes(), kIndex, request), 0);
    Read add = ReadMessage(request, sizeof(rtmsg));
    EXPECT_FALSE(add.Has(RTA_OIF));
    const Bytes& nexthops = add.Get(RTA_MULTIPATH);
    // Two entries of 16 bytes each: nothing is dropped or added, so the offsets used in the loop
    // hold.
    ASSERT_EQ(nexthops.size(), 2 * (sizeof(rtnexthop) + 8));
    for (size_t i = 0; i < 2; ++i) {
        rtnexthop nexthop;
        std::memcpy(&nexthop, nexthops.data() + i * (sizeof nexthop + 8), sizeof nexthop);
        EXPECT_EQ(nexthop.rtnh_flags, RTNH_F_ONLINK);
        // The second nexthop goes through another interface, and its index has to stay; the
        // request's own index is not written over every nexthop.
        EXPECT_EQ(nexthop.rtnh_ifindex, static_cast<int>(kIndex + i));
        // The last byte of the gateway: past the entry and the four bytes of the attribute header,
        // the fourth byte of the address. For the second nexthop that is 16 + 8 + 4 + 3 = 31, the
        // last of the 32.
        EXPECT_EQ(nexthops[i * (sizeof nexthop + 8) + sizeof nexthop + 4 + 3], kIndex + i) << "its gateway";
    }

    // 300 s left, in the kernel's clock ticks (100 a second).
    rta_cacheinfo cache{};
    // 299.5 seconds, which are expected to go out as 300 and not to lose their half second.
    // RTA_EXPIRES counts in seconds, while the listing counts in ticks.
    cache.rta_expires = 29950;
    Route expiring;
    expiring.family = AF_INET6;
    expiring.extra = AttributeBytes(RTA_CACHEINFO, &cache, sizeof cache);
    ASSERT_EQ(linux_backend::RouteAddRequest(expiring.bytes(), kIndex, request), 0);
    add = ReadMessage(request, sizeof(rtmsg));
    EXPECT_EQ(add.U32(RTA_EXPIRES), 300u);
    EXPECT_FALSE(add.Has(RTA_CACHEINFO));
}

// What was listed a while ago comes back with what it has left now.
TEST(Configuration, LifetimesComeBackShortenedByTheTimeSinceTheyWereListed) {
    // The two lifetimes as listed, the seconds since then, the answer expected and the lifetimes
    // that should go out.
    struct Case {
        uint32_t preferred, valid, elapsed;
        int answer;
        uint32_t preferredAfter, validAfter;
    };
    const uint32_t forever = 0xffffffff;
    // After 250 s a preferred lifetime of 200 is used up and goes to 0; a plain unsigned
    // subtraction would wrap to 4294967246. The address is still valid for 50 s. After 300 s the
    // valid lifetime is over as well, and the answer is ETIME, with nothing to add. 0xffffffff
    // means forever and is not counted down.
    const Case cases[] = {
        {200, 300, 0, 0, 200, 300},       {200, 300, 50, 0, 150, 250},  {200, 300, 250, 0, 0, 50},
        {200, 300, 300, ETIME, 0, 0},     {0, 300, 10, 0, 0, 290},      {forever, forever, 1000, 0, forever, forever},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.preferred) + "/" + std::to_string(c.valid) + " after " + std::to_string(c.elapsed));
        ifaddrmsg header{};
        header.ifa_family = AF_INET6;
        header.ifa_prefixlen = 64;
        const ifa_cacheinfo lifetimes{c.preferred, c.valid, 1, 2};
        const Bytes saved =
            Message(RTM_NEWADDR, header).Attribute(IFA_ADDRESS, kV6).Attribute(IFA_CACHEINFO, &lifetimes, sizeof lifetimes).bytes();
        Bytes request;
        ASSERT_EQ(linux_backend::AddressAddRequest(saved, kIndex, request, c.elapsed), c.answer);
        // An address that has run out produces no request worth reading, so the row ends here.
        if (c.answer != 0) continue;
        ifa_cacheinfo sent{};
        const Read add = ReadMessage(request, sizeof(ifaddrmsg));
        const Bytes& info = add.Get(IFA_CACHEINFO);
        ASSERT_EQ(info.size(), sizeof sent);
        std::memcpy(&sent, info.data(), sizeof sent);
        EXPECT_EQ(sent.ifa_prefered, c.preferredAfter);
        EXPECT_EQ(sent.ifa_valid, c.validAfter);
    }

    rta_cacheinfo cache{};
    cache.rta_expires = 30000;  // 300 s, in clock ticks
    Route expiring;
    expiring.family = AF_INET6;
    expiring.extra = AttributeBytes(RTA_CACHEINFO, &cache, sizeof cache);
    Bytes request;
    // 30000 ticks are 300 seconds; with 100 of them gone 200 are sent, and with 300 gone the route
    // has expired and ETIME is the answer.
    ASSERT_EQ(linux_backend::RouteAddRequest(expiring.bytes(), kIndex, request, 100), 0);
    EXPECT_EQ(ReadMessage(request, sizeof(rtmsg)).U32(RTA_EXPIRES), 200u);
    EXPECT_EQ(linux_backend::RouteAddRequest(expiring.bytes(), kIndex, request, 300), ETIME);
}

// The dump names the nexthop object's way too; an add takes the object alone.
TEST(Configuration, ARouteOverANexthopObjectComesBackOverTheObject) {
    Route route;
    // The default oif stays set, so the saved message names object 7, the interface and, through
    // extra, a gateway. Of these only the object may go out again; the destination stays.
    route.nexthopObject = true;
    route.extra = AttributeBytes(RTA_GATEWAY, kV4.data(), kV4.size());
    Bytes request;
    ASSERT_EQ(linux_backend::RouteAddRequest(route.bytes(), kIndex, request), 0);
    const Read add = ReadMessage(request, sizeof(rtmsg));
    EXPECT_EQ(add.U32(RTA_NH_ID), 7u);
    EXPECT_FALSE(add.Has(RTA_OIF));
    EXPECT_FALSE(add.Has(RTA_GATEWAY));
    EXPECT_TRUE(add.Has(RTA_DST));
}

// A nexthop object as the kernel lists it: either a single nexthop with a gateway and perhaps an
// interface, or, once members are given, a group that holds nothing but the ids of others.
struct Nexthop {
    uint32_t id;
    uint8_t protocol = RTPROT_BOOT;
    int oif = static_cast<int>(kIndex);  // -1: none
    std::vector<uint32_t> members = {};   // a group's

    Bytes bytes() const {
        nhmsg header{};
        header.nh_family = members.empty() ? AF_INET : AF_UNSPEC;
        header.nh_protocol = protocol;
        header.nh_scope = RT_SCOPE_LINK;
        header.nh_flags = RTNH_F_ONLINK | RTNH_F_DEAD | RTNH_F_LINKDOWN;
        Message message(RTM_NEWNEXTHOP, header);
        message.U32(NHA_ID, id);
        if (members.empty()) {
            if (oif >= 0) message.U32(NHA_OIF, static_cast<uint32_t>(oif));
            // The gateway ends in the object's id, which lets a test match the two; the ids used
            // here fit in one byte.
            message.Attribute(NHA_GATEWAY, Bytes{10, 0, 0, static_cast<uint8_t>(id)});
        } else {
            std::vector<nexthop_grp> group;
            for (const uint32_t member : members) group.push_back({member, 0, 0, 0});
            message.Attribute(NHA_GROUP, group.data(), group.size() * sizeof(nexthop_grp));
        }
        return message.bytes();
    }
};

TEST(Configuration, WhichNexthopObjectsARestartMustPutBack) {
    // Ids 10 and 13 go through kIndex and are saved, and with them group 20, since one of its
    // members is ours. 12 and 23 carry a daemon's protocol and are left to it; 22 is left too,
    // static though it is, because its member 12 is. 11 and 21 concern another interface and
    // appear in neither list.
    const std::vector<Nexthop> objects = {
        {20, RTPROT_BOOT, -1, {10, 11}},  // a group of ours and another interface's: loses a member
        {10, RTPROT_UNSPEC},              // ours: ip nexthop add gives no protocol
        {11, RTPROT_BOOT, static_cast<int>(kIndex) + 1},
        {12, 42},                         // a routing daemon's, through us
        {21, RTPROT_BOOT, -1, {11}},      // another interface's alone
        {22, RTPROT_STATIC, -1, {10, 12}},  // needs the daemon's
        {23, 42, -1, {10}},
        {13, RTPROT_STATIC},
    };
    std::vector<Bytes> dump;
    for (const Nexthop& object : objects) dump.push_back(object.bytes());
    // Positions in the dump, not ids; the ids go into the last argument, which ClassifyRoute takes
    // to judge routes over such objects.
    std::vector<std::size_t> saved, left;
    linux_backend::NexthopIds ids;
    ASSERT_EQ(linux_backend::ClassifyNexthops(dump, kIndex, saved, left, ids), 0);
    // The group comes first in the dump, at position 0, but last here: the kernel would refuse a
    // group whose members do not exist yet, so the order of this list is the order in which to
    // add.
    EXPECT_EQ(saved, (std::vector<std::size_t>{1, 7, 0})) << "nexthops before the groups that hold them";
    EXPECT_EQ(left, (std::vector<std::size_t>{3, 5, 6}));
    EXPECT_EQ(ids.saved, (std::set<uint32_t>{10, 13, 20}));
    EXPECT_EQ(ids.left, (std::set<uint32_t>{12, 22, 23}));

    // A copy of the last message without its final four bytes, while its header still gives the
    // old length. One broken message is enough to refuse the whole dump.
    dump.push_back(Bytes(dump.back().begin(), dump.back().end() - 4));
    EXPECT_EQ(linux_backend::ClassifyNexthops(dump, kIndex, saved, left, ids), EBADMSG);
}

TEST(Configuration, ANexthopObjectComesBackWithWhatAnAddTakes) {
    Bytes request;
    ASSERT_EQ(linux_backend::NexthopAddRequest(Nexthop{10, RTPROT_BOOT, 3}.bytes(), kIndex, request), 0);
    Read add = ReadMessage(request, sizeof(nhmsg));
    EXPECT_EQ(add.header.nlmsg_type, RTM_NEWNEXTHOP);
    EXPECT_EQ(add.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    auto fixed = add.Fixed<nhmsg>();
    // DEAD and LINKDOWN were in the listing too, but report the state of the link and are not
    // sent.
    EXPECT_EQ(fixed.nh_flags, static_cast<unsigned>(RTNH_F_ONLINK));
    EXPECT_EQ(fixed.nh_scope, 0) << "the kernel's to work out";
    EXPECT_EQ(fixed.nh_protocol, RTPROT_BOOT);
    EXPECT_EQ(add.U32(NHA_ID), 10u);
    EXPECT_EQ(add.U32(NHA_OIF), kIndex) << "the interface's index, not the one saved";
    EXPECT_EQ(add.Get(NHA_GATEWAY), (Bytes{10, 0, 0, 10}));

    // A group that lost a member is still there: it is replaced whole.
    const Bytes group = Nexthop{20, RTPROT_BOOT, -1, {10, 11}}.bytes();
    // A group may have outlived the restart with fewer members. EXCL, used for single nexthops,
    // would then be refused; REPLACE puts the full list of members in place.
    ASSERT_EQ(linux_backend::NexthopAddRequest(group, kIndex, request), 0);
    add = ReadMessage(request, sizeof(nhmsg));
    EXPECT_EQ(add.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE);
    // Both members go out, the other interface's as well: the group is restored as it was saved,
    // not cut down to what belongs to kIndex.
    EXPECT_EQ(add.Get(NHA_GROUP).size(), 2 * sizeof(nexthop_grp));
    EXPECT_FALSE(add.Has(NHA_OIF));

    EXPECT_EQ(linux_backend::NexthopAddRequest(Route{}.bytes(), kIndex, request), EINVAL);
}

// A neighbour entry as the kernel lists it; left as it is, a permanent IPv4 one with a link-layer
// address. The rows below fill the fields by position, so their order matters.
struct Neighbour {
    uint16_t state = NUD_PERMANENT;
    uint8_t flags = 0;
    Bytes destination = {10, 9, 0, 99};
    Bytes lladdr = {0x02, 0, 0, 0, 0, 0x99};  // empty: none
    int ifindex = static_cast<int>(kIndex);
    uint32_t extended = 0;  // NDA_FLAGS_EXT; 0: none

    Bytes bytes() const {
        ndmsg header{};
        // The family follows from the length of the destination, 16 bytes for IPv6, so a test
        // cannot make the two disagree by accident.
        header.ndm_family = destination.size() == 16 ? AF_INET6 : AF_INET;
        header.ndm_ifindex = ifindex;
        header.ndm_state = state;
        header.ndm_flags = flags;
        header.ndm_type = RTN_UNICAST;
        Message message(RTM_NEWNEIGH, header);
        message.Attribute(NDA_DST, destination);
        if (!lladdr.empty()) message.Attribute(NDA_LLADDR, lladdr);
        if (extended != 0) message.U32(NDA_FLAGS_EXT, extended);
        // The times and the probe count are in each message built here, as in a real listing, so
        // that the add request can be checked for leaving them out.
        const nda_cacheinfo times{1, 2, 3, 4};
        message.Attribute(NDA_CACHEINFO, &times, sizeof times).U32(NDA_PROBES, 0);
        return message.bytes();
    }
};

const Bytes kNeighbour6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};

TEST(Configuration, WhichNeighbourEntriesARestartMustPutBack) {
    using linux_backend::Kept;
    const struct {
        Neighbour entry;
        Kept kept;
        const char* what;
    } cases[] = {
        {{}, Kept::Saved, "permanent"},
        {{NUD_PERMANENT, NTF_ROUTER, kNeighbour6}, Kept::Saved, "permanent IPv6 router"},
        {{NUD_NOARP}, Kept::Saved, "noarp with a link-layer address"},
        {{NUD_NOARP, 0, {10, 9, 0, 98}, {}}, Kept::NotOurs, "noarp without one"},
        {{NUD_NOARP, 0, {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {0x33, 0x33, 0, 0, 0, 2}},
         Kept::NotOurs, "the kernel's for a multicast group"},
        {{NUD_NOARP, 0, {224, 0, 0, 1}, {0x01, 0, 0x5e, 0, 0, 1}}, Kept::NotOurs, "IPv4 multicast"},
        {{NUD_NOARP, 0, {255, 255, 255, 255}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, Kept::NotOurs, "broadcast"},
        {{NUD_NOARP, 0, {10, 9, 0, 255}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, Kept::NotOurs, "a subnet's broadcast"},
        {{NUD_REACHABLE}, Kept::NotOurs, "learned"},
        {{NUD_STALE, NTF_ROUTER, kNeighbour6}, Kept::NotOurs, "learned router"},
        {{NUD_FAILED, 0, {10, 9, 0, 97}, {}}, Kept::NotOurs, "unresolved"},
        {{NUD_NONE, NTF_PROXY, {10, 9, 0, 50}, {}}, Kept::Saved, "proxy"},
        {{NUD_PERMANENT, NTF_EXT_LEARNED}, Kept::Other, "a control plane's"},
        {{NUD_INCOMPLETE, 0, {10, 9, 0, 77}, {}, static_cast<int>(kIndex), NTF_EXT_MANAGED}, Kept::Saved, "managed"},
        {{NUD_PERMANENT, 0, {10, 9, 0, 99}, {2, 0, 0, 0, 0, 0x99}, static_cast<int>(kIndex) + 1}, Kept::NotOurs,
         "another interface's"},
    };
    for (const auto& c : cases) {
        const Bytes message = c.entry.bytes();
        Kept kept = Kept::Saved;
        ASSERT_EQ(linux_backend::ClassifyNeighbour(message.data(), message.size(), kIndex, kept), 0) << c.what;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    const Bytes cut = Neighbour{}.bytes();
    Kept kept;
    // The size given is eight bytes short of the length in the header, so the message is refused
    // before its contents are judged.
    EXPECT_EQ(linux_backend::ClassifyNeighbour(cut.data(), cut.size() - 8, kIndex, kept), EBADMSG);
}

TEST(Configuration, ANeighbourEntryComesBackWithWhatAnAddTakes) {
    Bytes request;
    // The last argument asks for the proxy entries, which the kernel lists apart from the others
    // and only on request, through NTF_PROXY in the fixed header.
    linux_backend::NeighbourDumpRequest(request, kIndex, true);
    Read dump = ReadMessage(request, sizeof(ndmsg));
    EXPECT_EQ(dump.header.nlmsg_type, RTM_GETNEIGH);
    EXPECT_EQ(dump.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    EXPECT_EQ(dump.Fixed<ndmsg>().ndm_flags, NTF_PROXY);
    EXPECT_EQ(dump.U32(NDA_IFINDEX), kIndex) << "the kernel filters by the attribute, not by ndm_ifindex";

    // Three flags of which only ROUTER describes the entry itself; the other two must not be in
    // the request.
    Neighbour router{NUD_PERMANENT, NTF_ROUTER | NTF_EXT_LEARNED | NTF_SELF, kNeighbour6};
    router.ifindex = 3;
    ASSERT_EQ(linux_backend::NeighbourAddRequest(router.bytes(), kIndex, request), 0);
    Read add = ReadMessage(request, sizeof(ndmsg));
    EXPECT_EQ(add.header.nlmsg_type, RTM_NEWNEIGH);
    EXPECT_EQ(add.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE)
        << "what the kernel learned meanwhile gives way";
    ndmsg fixed = add.Fixed<ndmsg>();
    EXPECT_EQ(fixed.ndm_family, AF_INET6);
    EXPECT_EQ(fixed.ndm_ifindex, static_cast<int>(kIndex)) << "the interface's index, not the one saved";
    EXPECT_EQ(fixed.ndm_state, NUD_PERMANENT);
    EXPECT_EQ(fixed.ndm_flags, NTF_ROUTER);
    EXPECT_EQ(add.Get(NDA_DST), kNeighbour6);
    EXPECT_EQ(add.Get(NDA_LLADDR), (Bytes{0x02, 0, 0, 0, 0, 0x99}));
    EXPECT_FALSE(add.Has(NDA_CACHEINFO));
    EXPECT_FALSE(add.Has(NDA_PROBES));

    // A proxy entry has neither a state nor a link-layer address. Its flag has to survive, or the
    // request would create an ordinary entry.
    ASSERT_EQ(linux_backend::NeighbourAddRequest(Neighbour{NUD_NONE, NTF_PROXY, {10, 9, 0, 50}, {}}.bytes(), kIndex,
                                                 request),
              0);
    fixed = ReadMessage(request, sizeof(ndmsg)).Fixed<ndmsg>();
    EXPECT_EQ(fixed.ndm_flags, NTF_PROXY);
    // A managed entry is asked for again; its state is the kernel's to find.
    const Neighbour managed{NUD_REACHABLE, 0, {10, 9, 0, 77}, {}, static_cast<int>(kIndex), NTF_EXT_MANAGED};
    ASSERT_EQ(linux_backend::NeighbourAddRequest(managed.bytes(), kIndex, request), 0);
    add = ReadMessage(request, sizeof(ndmsg));
    // The entry was listed as reachable, a result of the kernel's own probing. Sent back as it
    // was, it would claim something nobody has checked since the restart, so only the managed flag
    // goes out.
    EXPECT_EQ(add.Fixed<ndmsg>().ndm_state, NUD_NONE);
    EXPECT_EQ(add.U32(NDA_FLAGS_EXT), static_cast<uint32_t>(NTF_EXT_MANAGED));
    EXPECT_EQ(linux_backend::NeighbourAddRequest(Route{}.bytes(), kIndex, request), EINVAL);
}

// Describes each kind of saved object in the words of the ip command. The protocol is returned
// beside the text and is not part of it; it is 0 where the message has none, as for neighbours and
// unmarked addresses.
TEST(Configuration, APlanNamesEachObjectAsIpDoesWithItsProtocol) {
    ifaddrmsg address{};
    address.ifa_family = AF_INET6;
    address.ifa_prefixlen = 64;
    // The structure holds the preferred lifetime first, the text names the valid one first: 200
    // and 300 here have to come out as valid 300 and preferred 200.
    const ifa_cacheinfo lifetimes{200, 300, 0, 0};
    // The table is named in the text because it is not the main one; the route over object 7 lies
    // in the main table, and its text says nothing of it.
    Route table;
    table.table = 100;
    table.extra = AttributeBytes(RTA_GATEWAY, kV4.data(), kV4.size());
    Route byObject;
    byObject.nexthopObject = true;
    byObject.protocol = 42;
    const struct {
        Bytes message;
        linux_backend::ObjectKind kind;
        uint32_t protocol;
        std::string text;
    } cases[] = {
        {Address(AF_INET, kV4, IFA_F_PERMANENT), linux_backend::ObjectKind::Address, 0, "10.0.0.2/24"},
        {Message(RTM_NEWADDR, address).Attribute(IFA_ADDRESS, kV6).Attribute(IFA_CACHEINFO, &lifetimes, sizeof lifetimes).bytes(),
         linux_backend::ObjectKind::Address, 0, "2001:db8::2/64 valid_lft 300sec preferred_lft 200sec"},
        {Marked(Address(AF_INET6, kV6, 0, 0), 42), linux_backend::ObjectKind::Address, 42, "2001:db8::2/64"},
        {table.bytes(), linux_backend::ObjectKind::Route, RTPROT_STATIC, "10.9.0.0/16 via 10.0.0.2 table 100"},
        {byObject.bytes(), linux_backend::ObjectKind::Route, 42, "10.9.0.0/16 nhid 7"},
        {Nexthop{10}.bytes(), linux_backend::ObjectKind::Nexthop, RTPROT_BOOT, "id 10 via 10.0.0.10"},
        {Nexthop{20, RTPROT_STATIC, -1, {10, 11}}.bytes(), linux_backend::ObjectKind::Nexthop, RTPROT_STATIC,
         "id 20 group 10/11"},
        {Neighbour{}.bytes(), linux_backend::ObjectKind::Neighbour, 0, "10.9.0.99 lladdr 02:00:00:00:00:99 permanent"},
        {Neighbour{NUD_NOARP, NTF_ROUTER, kNeighbour6}.bytes(), linux_backend::ObjectKind::Neighbour, 0,
         "2001:db8::99 lladdr 02:00:00:00:00:99 router noarp"},
        {Neighbour{NUD_NONE, NTF_PROXY, {10, 9, 0, 50}, {}}.bytes(), linux_backend::ObjectKind::Neighbour, 0,
         "10.9.0.50 proxy"},
    };
    // The expected text doubles as the label of each row in a failure.
    for (const auto& c : cases) {
        linux_backend::Described described;
        ASSERT_EQ(linux_backend::Describe(c.message.data(), c.message.size(), described), 0) << c.text;
        EXPECT_EQ(described.kind, c.kind) << c.text;
        EXPECT_EQ(described.protocol, c.protocol) << c.text;
        EXPECT_EQ(described.text, c.text);
    }
}

// ------------------------------------------------------------- privilege

TEST(MayChange, FollowsTheEffectiveCapability) {
    // The answer is 0 or an errno. Which one is right depends on who runs the test, so the
    // effective user id decides what is expected; this takes for granted that root still has
    // CAP_NET_ADMIN and that others were not given it.
    auto kernel = linux_backend::SystemKernel();
    if (geteuid() != 0) {
        EXPECT_EQ(kernel->MayChange(), EPERM);
    } else {
        EXPECT_EQ(kernel->MayChange(), 0);
    }
    // Dropping a capability from the effective set needs no privilege.
    EXPECT_EQ(InChild([] {
                  // Dropped in a child, since the capability would otherwise be gone for the tests
                  // that follow. The errno becomes the child's exit status, and kCannot sets a
                  // failed preparation apart from an answer.
                  if (!DropEffective(CAP_NET_ADMIN)) return kCannot;
                  return linux_backend::SystemKernel()->MayChange();
              }),
              EPERM);
    // Another capability dropped changes nothing.
    if (geteuid() == 0) {
        // CAP_SYS_ADMIN allows much, but not the changes asked about here; if its loss mattered,
        // the check would be looking at the wrong capability.
        EXPECT_EQ(InChild([] {
                      if (!DropEffective(CAP_SYS_ADMIN)) return kCannot;
                      return linux_backend::SystemKernel()->MayChange();
                  }),
                  0);
    }
}

// A process in a user namespace of its own holds every capability there,
// which counts only over network namespaces that namespace owns.
TEST(MayChange, CountsOnlyOverANetworkNamespaceItsUserNamespaceOwns) {
    // After unshare the child holds each capability in its new user namespace, yet its network
    // namespace is still the old one. A check that looked only at the effective set would answer
    // 0.
    const int alone = InChild([] {
        if (unshare(CLONE_NEWUSER) != 0) return kCannot;
        return linux_backend::SystemKernel()->MayChange();
    });
    // Some systems do not let a process make user namespaces. That has to be sorted out first,
    // because the second part below takes the answer as it comes and would fail instead of being
    // skipped.
    if (alone == kCannot) GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(alone, EPERM) << "the network namespace belongs to the user namespace above";
    EXPECT_EQ(InChild([] {
                  // Given both flags at once, the kernel makes the user namespace first, so the
                  // new network namespace belongs to it and the capabilities held there do count.
                  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return kCannot;
                  return linux_backend::SystemKernel()->MayChange();
              }),
              0);
}

// A network namespace owned by a user namespace below the process's own
// (joined with setns) is one whose capabilities the process holds.
TEST(MayChange, CountsOverANetworkNamespaceOwnedFurtherDown) {
    if (geteuid() != 0) GTEST_SKIP() << "joining another namespace needs root";
    // Two pipes keep the steps in order. Over ready the owner reports that its namespaces stand;
    // over hold it waits, so that it stays alive, and its entry in /proc with it, until the other
    // child has joined.
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t owner = fork();
    if (owner == 0) {
        // The owner reports failure as well, with 0, so that the parent does not wait for a byte
        // that never comes and can skip the test.
        char byte = unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 1 : 0;
        (void)!write(ready[1], &byte, 1);
        (void)!read(hold[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    // Blocks until the owner has reported; before that, its /proc entry would still lead to the
    // old network namespace.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const std::string path = "/proc/" + std::to_string(owner) + "/ns/net";
    // Joining happens in a second child, which keeps this process in its own network namespace.
    // The child changes only its network namespace: its user namespace stays the one above the
    // owner's, and a capability held there reaches down to namespaces created below.
    const int joined = byte ? InChild([&path] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return kCannot;
        return linux_backend::SystemKernel()->MayChange();
    })
                            : kCannot;
    (void)!write(hold[1], &byte, 1);
    // Has to come after the byte written to hold, on which the owner is waiting. Closing the pipe
    // would not do instead, because the owner holds a copy of the writing end itself and would
    // never see its end.
    waitpid(owner, nullptr, 0);
    for (const int fd : {ready[0], ready[1], hold[0], hold[1]}) close(fd);
    // Reached only after the owner has been released and the pipes closed, so a skipped test
    // leaves neither a process nor descriptors behind.
    if (joined == kCannot) GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(joined, 0);
}

}  // namespace
}  // namespace velkor::test
