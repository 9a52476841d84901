// Memory running out inside the library's ordinary containers and strings:
// the exports must turn the exception into NIC_ERR_NO_MEMORY and keep the
// engine usable.
#include <cstdlib>
#include <new>

#include "testing/support.h"
#include "testing/failing_new.h"

namespace velkor::test {

bool AllocationCounts() {
    // The stand-in machine's own bookkeeping is not the library's.
    return !standin::InsideMachine();
}

namespace {

using ThrowTest = VelkorTest;

TEST_F(ThrowTest, EveryAllocationThatThrowsDuringEnumerationBecomesNoMemory) {
    auto adapter = AddAdapter({.number = 1});
    AddRangeProperty(adapter.classKey, "*ReceiveBuffers", "512", "2048", "80", "8");
    AddEnumProperty(adapter.classKey, "*JumboPacket", "1514", {"1514", "9014"});
    AddAdapter({.number = 2, .lowerRange = "wifi"});
    AddAdapter({.number = 3});
    const std::vector<NICInfo> expected = Enumerate();
    ASSERT_EQ(expected.size(), 2u);

    // Fail the first, second, ... allocation in turn until an enumeration
    // gets through without meeting the failure.
    for (long n = 0;; ++n) {
        int count = -5;
        g_allocationsUntilFailure = n;
        g_thrown = false;
        const int status = EnumNIC(&count);
        const bool failed = g_thrown;
        g_allocationsUntilFailure = -1;
        if (!failed) {
            EXPECT_EQ(status, NIC_SUCCESS);
            break;
        }
        ASSERT_EQ(status, NIC_ERR_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(count, -5);
        NICInfo info;
        ASSERT_EQ(GetNICInfo(0, &info), NIC_ERR_INDEX) << "a half-built list was left after allocation " << n;
        ASSERT_EQ(ResetNIC(0), NIC_ERR_INDEX);
    }
    const std::vector<NICInfo> after = Enumerate();
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(std::memcmp(&after[i], &expected[i], sizeof(NICInfo)), 0);
}

TEST_F(ThrowTest, SettersAndThePropertySheetReportNoMemoryWhenCopyingStringsFails) {
    auto adapter = AddAdapter();
    AddRangeProperty(adapter.classKey, "*ReceiveBuffers", "512", "2048", "80", "8");
    AddEnumProperty(adapter.classKey, "*JumboPacket", "1514", {"1514", "9014"});
    ASSERT_EQ(Enumerate().size(), 1u);
    const std::function<int()> calls[] = {
        [] { return SetReceiveBuf(0, 1024); },
        [] { return EnableJumboPacket(0, 1); },
        [] { return ShowNICPropDialog(nullptr, 0); },
    };
    for (const auto& call : calls) {
        g_allocationsUntilFailure = 0;
        g_thrown = false;
        const int status = call();
        g_allocationsUntilFailure = -1;
        EXPECT_TRUE(g_thrown);
        EXPECT_EQ(status, NIC_ERR_NO_MEMORY);
    }
    EXPECT_EQ(standin::GetValue(adapter.classKey, "*ReceiveBuffers")->data.size(), 4u) << "512 was overwritten";
}

}  // namespace
}  // namespace velkor::test
