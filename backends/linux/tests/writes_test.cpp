// Changes through the Linux backend, on the fake kernel: what is asked of it,
// keyed by index; what a refusal answers, with the kernel's reason; the
// restart and what it puts back; the dry run's answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "exports/nic_list.h"
#include "linux_support.h"
#include "velkor.h"
#include "velkor_linux.h"

namespace velkor::test {
namespace {

// The fixture keeps one wired interface, eth0, at kernel index 4 and list index 0, so the exports
// are called with 0 while the kernel log shows 4. A test shapes eth0 through Fresh and its fields,
// calls Scan to build the list and empty the log, then makes a change and compares kernel->calls
// with the exact requests it expects, in order.
class LinuxWritesTest : public LinuxTest {
protected:
    void SetUp() override {
        LinuxTest::SetUp();
        AddIntel();
        Fresh();
        Use();
    }

    // eth0 at index 4 as the tests start from, scanned afresh.
    void Fresh() {
        // Assigning a whole new Interface drops the errors, saved objects and changed sizes an
        // earlier table row left behind, so the rows do not depend on their order.
        FakeKernel::Interface& interface = eth0();
        interface = FakeKernel::Interface{};
        interface.link = Link(4, "eth0");
        // The order is rx, mini, jumbo, tx, then the maximum of each in the same order. The four
        // current sizes all differ, so a swapped pair shows in the log: a receive change to 1024
        // must read "rings 4 1024 512 7 9", which lists tx second.
        interface.rings = {256, 7, 9, 512, 4096, 16, 32, 4096};
    }
    // Clearing the log after the enumeration leaves only what the change itself asks. A failed
    // ASSERT here returns from Scan alone, so the calling test still runs on, with the log
    // uncleared.
    void Scan() {
        ASSERT_EQ(Enumerate().size(), 1u);
        kernel->calls.clear();
    }

    // The lookup by operator[] creates the entry when it is absent, which is how Fresh brings eth0
    // back after a test has erased it. A reference kept across an erase of index 4 would dangle,
    // so callers ask anew.
    FakeKernel::Interface& eth0() { return kernel->interfaces[4]; }
};

// Works on the plain function, without a kernel. With 300 asked for receive, tx must stay 512, and
// with 1000 asked for transmit, rx must stay 256; mini 7 and jumbo 9 come through both times.
TEST(RingRequestTest, ChangesOneDirectionAndSendsTheRestBackAsRead) {
    const linux_backend::Rings now{256, 7, 9, 512, 4096, 16, 32, 2048};
    const linux_backend::Rings rx = linux_backend::RingRequest(now, linux_backend::RingDirection::Receive, 300);
    EXPECT_EQ((std::array<uint32_t, 4>{rx.rx, rx.tx, rx.rxMini, rx.rxJumbo}), (std::array<uint32_t, 4>{300, 512, 7, 9}));
    const linux_backend::Rings tx = linux_backend::RingRequest(now, linux_backend::RingDirection::Transmit, 1000);
    EXPECT_EQ((std::array<uint32_t, 4>{tx.rx, tx.tx, tx.rxMini, tx.rxJumbo}), (std::array<uint32_t, 4>{256, 1000, 7, 9}));
}

// One row of the table below. An empty calls list is an expectation too: the change was turned
// down before any request was made.
struct WriteCase {
    const char* name;
    std::function<int()> write;
    int status;
    std::vector<std::string> calls;
};

// A ring change takes one read, "rings? 4", and then one write, because the request carries all
// four sizes. An MTU change needs no read and is a single "mtu" line. Values out of bounds and a
// bad index answer with an empty log.
TEST_F(LinuxWritesTest, EachChangeIsOneRequestKeyedByIndexAndRingsAreReadOncePerWrite) {
    const std::vector<WriteCase> cases = {
        {"receive ring: the other sizes as the driver has them", [] { return SetReceiveBuf(0, 1024); }, NIC_SUCCESS,
         {"rings? 4", "rings 4 1024 512 7 9"}},
        {"transmit ring", [] { return SetTransmitBuf(0, 2048); }, NIC_SUCCESS, {"rings? 4", "rings 4 256 2048 7 9"}},
        {"above the driver's maximum: refused before the kernel", [] { return SetReceiveBuf(0, 4097); },
         NIC_ERR_PARAM, {}},
        {"below the minimum of 1", [] { return SetTransmitBuf(0, 0); }, NIC_ERR_PARAM, {}},
        {"jumbo on: MTU 9000", [] { return EnableJumboPacket(0, 1); }, NIC_SUCCESS, {"mtu 4 9000"}},
        // The same answer as with a change, so that a dry run can predict it.
        {"jumbo off while the MTU is 1500: written all the same", [] { return EnableJumboPacket(0, 0); },
         NIC_SUCCESS, {"mtu 4 1500"}},
        {"an MTU of its own", [] { return velkor_set_mtu(0, 4000); }, NIC_SUCCESS, {"mtu 4 4000"}},
        {"an MTU below the kernel's minimum", [] { return velkor_set_mtu(0, 67); }, NIC_ERR_PARAM, {}},
        {"an MTU above the kernel's maximum", [] { return velkor_set_mtu(0, 9217); }, NIC_ERR_PARAM, {}},
        {"an index past the list", [] { return SetReceiveBuf(1, 1024); }, NIC_ERR_INDEX, {}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Scan();
        EXPECT_EQ(c.write(), c.status);
        EXPECT_EQ(kernel->calls, c.calls);
    }
}

// A minimum and maximum of 0 stand for a kernel that gives no bounds, not for a range of 0 to 0.
// Both edges are tried from each side, and the log holds only 68 and 65535, so the refused 67 and
// 65536 never got there.
TEST_F(LinuxWritesTest, WithoutBoundsFromTheKernelTheMtuRunsFrom68To65535) {
    eth0().link.minMtu = 0;
    eth0().link.maxMtu = 0;
    Scan();
    EXPECT_EQ(velkor_set_mtu(0, 67), NIC_ERR_PARAM);
    EXPECT_EQ(velkor_set_mtu(0, 65536), NIC_ERR_PARAM);
    EXPECT_EQ(velkor_set_mtu(0, 68), NIC_SUCCESS);
    EXPECT_EQ(velkor_set_mtu(0, 65535), NIC_SUCCESS);
    EXPECT_EQ(kernel->calls, (std::vector<std::string>{"mtu 4 68", "mtu 4 65535"}));
}

TEST_F(LinuxWritesTest, TheOtherRingIsSentBackAsTheDriverHasItNotAsTheScanSawIt) {
    Scan();
    // The scan saw tx as 512. The write must carry 1000, which only a read made at the time of the
    // change can supply; sending 512 would silently undo the other change.
    eth0().rings.tx = 1000;  // changed by someone else after the scan
    EXPECT_EQ(SetReceiveBuf(0, 300), NIC_SUCCESS);
    EXPECT_EQ(kernel->calls, (std::vector<std::string>{"rings? 4", "rings 4 300 1000 7 9"}));
}

// Between the scan and the change the index may come to name another
// interface, or none: nothing is written to it.
TEST_F(LinuxWritesTest, AChangeToAnInterfaceThatIsGoneReachesNothing) {
    // Two ways to lose an interface: index 4 now answers to another name, or no longer exists. The
    // first is the subtle one, since a request keyed by index alone would succeed on the wrong
    // interface.
    const std::vector<std::function<void(FakeKernel::Shared&)>> gone = {
        [](FakeKernel::Shared& k) { k.interfaces[4].link.name = "eth9"; },
        [](FakeKernel::Shared& k) { k.interfaces.erase(4); },
    };
    for (const auto& makeGone : gone) {
        Fresh();
        Scan();
        // This has to follow Scan, so that the list still holds eth0 and the exports accept index
        // 0.
        makeGone(*kernel);
        EXPECT_EQ(SetReceiveBuf(0, 1024), NIC_ERR_SET_RXBUF);
        EXPECT_EQ(velkor_last_errno(), ENODEV);
        EXPECT_STREQ(velkor_last_reason(), "eth0 is gone");
        EXPECT_EQ(EnableJumboPacket(0, 1), NIC_ERR_SET_JUMBO);
        EXPECT_EQ(velkor_set_mtu(0, 1500), NIC_ERR_SET_JUMBO);
        EXPECT_EQ(ResetNIC(0), NIC_ERR_RESTART);
        EXPECT_STREQ(velkor_last_reason(), "eth0 is gone");
        // Not even "rings? 4" is logged, so the check for the interface comes ahead of the ring
        // read as well as the writes.
        EXPECT_EQ(kernel->calls, std::vector<std::string>{});
        // Erasing first drops the renamed entry; where the index is already gone, the erase does
        // nothing.
        kernel->interfaces.erase(4);
        kernel->At(4, "eth0");
    }
}

// The error is kept apart from the function that plants it, so one refuse helper serves many
// errnos, and the same number is then expected back from velkor_last_errno.
struct ErrnoCase {
    const char* name;
    int error;
    std::function<void(FakeKernel::Interface&, int)> refuse;
    std::function<int()> call;
    int status;
    const char* reason;
};

// Each helper makes one kernel operation fail: writing the rings, writing the MTU, taking the link
// down, or reading the rings. The last fails before any ring write is tried, yet the export still
// answers with its own set status.
void RefuseRings(FakeKernel::Interface& i, int e) { i.setRingsError = e; }
void RefuseMtu(FakeKernel::Interface& i, int e) { i.setMtuError = e; }
void RefuseDown(FakeKernel::Interface& i, int e) { i.setDownError = e; }
void RefuseRingRead(FakeKernel::Interface& i, int e) { i.ringsError = e; }

// The values here reappear in the expected reasons, as in "the driver refused 4096". They must
// stay within the interface's limits, or the library would refuse them itself and the planted
// errno would never be met; 4096 is exactly the receive maximum.
int Rx() { return SetReceiveBuf(0, 4096); }
int Tx() { return SetTransmitBuf(0, 300); }
int JumboOn() { return EnableJumboPacket(0, 1); }
int Mtu() { return velkor_set_mtu(0, 4000); }
int Reset() { return ResetNIC(0); }

// EINVAL and ERANGE name the value asked for when there is one; a restart has none and gets the
// general wording. In the last row the 4000 in "error 4000" is the errno, which happens to equal
// the MTU that Mtu asks for.
TEST_F(LinuxWritesTest, TheKernelsErrnoReachesTheHostWithTheStatusAndAReason) {
    const std::vector<ErrnoCase> cases = {
        {"EPERM", EPERM, RefuseRings, Rx, NIC_ERR_SET_RXBUF, "needs root or CAP_NET_ADMIN"},
        {"EACCES", EACCES, RefuseMtu, JumboOn, NIC_ERR_SET_JUMBO, "needs root or CAP_NET_ADMIN"},
        {"EPERM on the way down", EPERM, RefuseDown, Reset, NIC_ERR_RESTART, "needs root or CAP_NET_ADMIN"},
        {"EINVAL: the ring size as given", EINVAL, RefuseRings, Rx, NIC_ERR_SET_RXBUF,
         "the driver refused 4096 (Invalid argument)"},
        {"ERANGE", ERANGE, RefuseRings, Tx, NIC_ERR_SET_TXBUF,
         "the driver refused 300 (Numerical result out of range)"},
        {"EINVAL: jumbo on is MTU 9000", EINVAL, RefuseMtu, JumboOn, NIC_ERR_SET_JUMBO,
         "the driver refused 9000 (Invalid argument)"},
        {"EINVAL: an MTU", EINVAL, RefuseMtu, Mtu, NIC_ERR_SET_JUMBO, "the driver refused 4000 (Invalid argument)"},
        {"EINVAL on the way down: no number to name", EINVAL, RefuseDown, Reset, NIC_ERR_RESTART,
         "the kernel refused: Invalid argument"},
        {"ENODEV", ENODEV, RefuseRings, Tx, NIC_ERR_SET_TXBUF, "eth0 is gone"},
        {"ENXIO", ENXIO, RefuseDown, Reset, NIC_ERR_RESTART, "eth0 is gone"},
        {"EOPNOTSUPP", EOPNOTSUPP, RefuseRings, Rx, NIC_ERR_SET_RXBUF,
         "the driver does not support changing it (Operation not supported)"},
        {"EOPNOTSUPP when the rings are read", EOPNOTSUPP, RefuseRingRead, Tx, NIC_ERR_SET_TXBUF,
         "the driver does not support changing it (Operation not supported)"},
        {"EBUSY", EBUSY, RefuseMtu, JumboOn, NIC_ERR_SET_JUMBO, "eth0 is busy (Device or resource busy)"},
        {"EBUSY on the way down", EBUSY, RefuseDown, Reset, NIC_ERR_RESTART, "eth0 is busy (Device or resource busy)"},
        {"anything else", EIO, RefuseRings, Rx, NIC_ERR_SET_RXBUF, "the kernel refused: Input/output error"},
        {"an errno the C library does not know", 4000, RefuseMtu, Mtu, NIC_ERR_SET_JUMBO,
         "the kernel refused: error 4000"},
    };
    for (const ErrnoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Scan();
        c.refuse(eth0(), c.error);
        EXPECT_EQ(c.call(), c.status);
        EXPECT_EQ(velkor_last_errno(), c.error);
        EXPECT_STREQ(velkor_last_reason(), c.reason);
        // The next call that fails for a reason of the library's own, or
        // succeeds, has nothing to add.
        EXPECT_EQ(SetReceiveBuf(0, 5000), NIC_ERR_PARAM);
        // A size of 5000 is above the maximum of 4096, so the refusal is the library's own and
        // must wipe the errno and reason of the call before it.
        EXPECT_EQ(velkor_last_errno(), 0);
        EXPECT_STREQ(velkor_last_reason(), "");
    }
}

// In calls, "up 4 0" takes the link down, "up 4 1" brings it up, and "restore 4 2 3" puts back 2
// addresses and 3 routes. A mayChange of 0 grants the privilege; any other value is the errno of
// the refusal.
struct RestartCase {
    const char* name;
    std::function<void(FakeKernel::Interface&)> refuse;
    int status;
    std::vector<std::string> calls;
    bool upAfter;
    bool journalAfter;  // kept for the next restart to finish
    std::string reason;
    int mayChange = 0;
};

// The rows fail one step later each time, and calls ends at the step that failed. The journal
// outlives the call only when the link went down and the work was not finished: up refused, or not
// all put back. When down itself is refused, nothing was lost and no journal remains.
TEST_F(LinuxWritesTest, ResetSavesTakesTheLinkDownAndUpRestoresAndStopsAtTheFirstFailure) {
    const std::string journal = JournalFile(tree, 4);
    const std::vector<RestartCase> cases = {
        {"every step", nullptr, NIC_SUCCESS, {"may", "save 4", "up 4 0", "up 4 1", "restore 4 2 3"}, true, false, ""},
        {"no privilege: nothing asked, nothing written", nullptr, NIC_ERR_RESTART, {"may"}, true, false,
         "needs root or CAP_NET_ADMIN", EPERM},
        {"nothing to put back listed", [](FakeKernel::Interface& i) { i.saveError = ENOBUFS; }, NIC_ERR_RESTART,
         {"may", "save 4"}, true, false,
         "cannot list the addresses and routes to put back: the kernel refused: No buffer space available"},
        {"down refused: no up", [](FakeKernel::Interface& i) { i.setDownError = EPERM; }, NIC_ERR_RESTART,
         {"may", "save 4", "up 4 0"}, true, false, "needs root or CAP_NET_ADMIN"},
        {"up refused: left down", [](FakeKernel::Interface& i) { i.setUpError = EBUSY; }, NIC_ERR_RESTART,
         {"may", "save 4", "up 4 0", "up 4 1"}, false, true,
         "eth0 is left down: eth0 is busy (Device or resource busy); the next restart brings it up and puts back "
         "what " + journal + " holds"},
        {"not all put back", [](FakeKernel::Interface& i) { i.restoreError = EEXIST; }, NIC_ERR_RESTART,
         {"may", "save 4", "up 4 0", "up 4 1", "restore 4 2 3"}, true, true,
         "eth0 is up again, but not all of its addresses, routes, nexthop objects and neighbour entries could be put back: the kernel "
         "refused: File exists; the next restart tries again with what " + journal + " holds"},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // A journal left by the row before would be finished by this restart and change its calls,
        // so each row starts without one.
        std::filesystem::remove_all(JournalFolder(tree));
        eth0().saved.addresses = Objects(2);
        eth0().saved.routes = Objects(3);
        kernel->mayChange = c.mayChange;
        // The rows without a planted failure hold an empty std::function, and calling that would
        // throw.
        if (c.refuse) c.refuse(eth0());
        Scan();
        EXPECT_EQ(ResetNIC(0), c.status);
        EXPECT_EQ(kernel->calls, c.calls);
        EXPECT_EQ(eth0().link.up, c.upAfter);
        EXPECT_EQ(std::filesystem::exists(journal), c.journalAfter);
        // The reason is a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(velkor_last_reason(), c.reason);
    }
}

// The exports check the index against their list, as for every other
// adapter, whatever the backend kept of its scan.
TEST_F(LinuxWritesTest, ResetChecksTheNicList) {
    Scan();
    // The list is emptied after the scan, so the backend has still seen eth0 and only the exports'
    // own check can turn index 0 down.
    ClearNicList();
    EXPECT_EQ(ResetNIC(0), NIC_ERR_INDEX);
    EXPECT_EQ(kernel->calls, std::vector<std::string>{});
}

TEST_F(LinuxWritesTest, ResetCountsTheNicListOnly) {
    // A wireless interface is no device on Linux: there is nothing past the list.
    tree.Device("pci0000:00/0000:00:14.3", "pci", {{"vendor", "0x8086"}, {"device", "0x2723"}});
    // The "wireless" entry is what sets this interface apart. Scan still expects a single adapter
    // although the kernel now holds two, and index 1, where wlan0 would have come, must be
    // refused.
    std::map<std::string, std::string> files = InterfaceFiles(5);
    files["wireless"] = "";
    tree.Interface("wlan0", "pci0000:00/0000:00:14.3", files, "iwlwifi");
    kernel->At(5, "wlan0");
    Scan();
    EXPECT_EQ(ResetNIC(1), NIC_ERR_INDEX);
    EXPECT_EQ(kernel->calls, std::vector<std::string>{});
}

// The four counts 2, 3, 1 and 4 all differ, so a field filled from the wrong source shows. The log
// holds "save 4" alone: the plan lists what there is and never takes the link down.
TEST_F(LinuxWritesTest, TheRestartPlanCountsWhatTheRestartWouldPutBack) {
    eth0().saved.addresses.resize(2);
    eth0().saved.routes.resize(3);
    eth0().saved.otherAddresses = 1;
    eth0().saved.otherRoutes = 4;
    Scan();
    VelkorRestartPlan plan{};
    // The caller states how large its plan is before the call; the size decides how much is filled
    // in.
    plan.size = sizeof plan;
    ASSERT_EQ(velkor_restart_plan(0, &plan), NIC_SUCCESS);
    EXPECT_EQ((std::array<uint32_t, 4>{plan.addresses, plan.routes, plan.otherAddresses, plan.otherRoutes}),
              (std::array<uint32_t, 4>{2, 3, 1, 4}));
    EXPECT_EQ(kernel->calls, std::vector<std::string>{"save 4"});

    eth0().saveError = EPERM;
    EXPECT_EQ(velkor_restart_plan(0, &plan), NIC_ERR_RESTART);
    EXPECT_EQ(velkor_last_errno(), EPERM);
    EXPECT_EQ(velkor_restart_plan(1, &plan), NIC_ERR_INDEX);
}

// Each version of the header appends to the plan; what a host built against
// an earlier one was compiled with stays where it was.
static_assert(offsetof(VelkorRestartPlan, nexthops) == 20, "the first version ends at otherRoutes");
static_assert(offsetof(VelkorRestartPlan, neighbours) == 208, "the second version ends at journal");
// The third version adds 12 bytes to the second, from 208 to 220. A new field has to go after
// these, with an assertion of its own, since moving an older one would break hosts already built.
static_assert(sizeof(VelkorRestartPlan) == 220, "the third version ends at pendingNeighbours");

// Runs the call with each of the three sizes, 20, 208 and 220, as hosts of the three headers would
// pass them.
TEST_F(LinuxWritesTest, AHostOfAnEarlierHeaderGetsThePlanItAskedForAndNothingPastIt) {
    eth0().saved.addresses.resize(2);
    eth0().saved.neighbours.resize(3);
    eth0().saved.otherNeighbours = 1;
    Scan();
    for (const std::size_t size : {offsetof(VelkorRestartPlan, nexthops), offsetof(VelkorRestartPlan, neighbours),
                                   sizeof(VelkorRestartPlan)}) {
        SCOPED_TRACE(size);
        // The 8 spare bytes let a write past even the full struct show up as a changed 0xAB.
        unsigned char bytes[sizeof(VelkorRestartPlan) + 8];
        std::memset(bytes, 0xAB, sizeof bytes);
        // Going through a real plan sets the size field and leaves every other byte at the fill
        // value.
        VelkorRestartPlan plan;
        std::memcpy(&plan, bytes, sizeof plan);
        plan.size = static_cast<uint32_t>(size);
        std::memcpy(bytes, &plan, sizeof plan);
        ASSERT_EQ(velkor_restart_plan(0, reinterpret_cast<VelkorRestartPlan*>(bytes)), NIC_SUCCESS);
        std::memcpy(&plan, bytes, sizeof plan);
        EXPECT_EQ(plan.addresses, 2u);
        // For a size of 20, bytes 20 to 227 must all still be 0xAB.
        for (std::size_t i = size; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0xAB) << "written past the size, at " << i;
        // Only the full size reaches the neighbour counts; with a smaller one those fields still
        // hold the fill pattern.
        if (size == sizeof plan) {
            EXPECT_EQ(plan.neighbours, 3u);
            EXPECT_EQ(plan.otherNeighbours, 1u);
            EXPECT_EQ(plan.pendingNeighbours, 0u);
        }
    }
}

// The export hands back the kernel's answer as it is, 0 or an errno, and asks only "may", so
// nothing is changed.
TEST_F(LinuxWritesTest, TheDryRunAnswersWhatTheKernelSaysOfTheCapability) {
    for (const int answer : {0, EPERM}) {
        SCOPED_TRACE(answer);
        kernel->mayChange = answer;
        Scan();
        EXPECT_EQ(velkor_may_change(0), answer);
        EXPECT_EQ(kernel->calls, std::vector<std::string>{"may"});
    }
    // An index past the list answers -1, which cannot be mistaken for an errno, as those are
    // positive.
    EXPECT_EQ(velkor_may_change(1), -1);
}

}  // namespace
}  // namespace velkor::test
