// The query exports' status and count rules, and the engine singleton.
#include <climits>

#include "testing/support.h"

namespace velkor::test {
namespace {

using namespace windows_backend;

using ExportsTest = VelkorTest;

// Both indexes answer NIC_ERR_PARAM although no list exists yet, so the pointer is looked at
// before the index: an index check first would have answered NIC_ERR_INDEX. The singleton pointer
// is still null afterwards, which shows that the refusals came before anything was built.
TEST_F(ExportsTest, PointerChecksComeFirstAndCreateNoEngine) {
    EXPECT_EQ(EnumNIC(nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(GetNICInfo(0, nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(GetNICInfo(UINT_MAX, nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(g_pNICConfiguration, nullptr);
}

// An engine made by GetNICInfo itself starts with an empty list, so even index 0 is out of range
// until EnumNIC has run.
TEST_F(ExportsTest, GetNICInfoBeforeAnyEnumerationCreatesTheEngineAndReportsIndex) {
    NICInfo info;
    Poison(info);
    EXPECT_EQ(GetNICInfo(0, &info), NIC_ERR_INDEX);
    EXPECT_NE(g_pNICConfiguration, nullptr);
    EXPECT_TRUE(IsPoisoned(info));
}

TEST_F(ExportsTest, IndexesBelowTheCountSucceedAndOthersLeaveTheDestinationAlone) {
    AddAdapter({.number = 1});
    AddAdapter({.number = 2});
    int count = -1;
    ASSERT_EQ(EnumNIC(&count), NIC_SUCCESS);
    ASSERT_EQ(count, 2);
    // Adapter numbers start at 1 and list indexes at 0: index 0 must carry DriverKey(1) and index
    // 1 DriverKey(2).
    for (unsigned index : {0u, 1u}) EXPECT_STREQ(Record(index).DriverKey, DriverKey(static_cast<int>(index) + 1).c_str());
    // 2 is the first index past the end. UINT_MAX turned into a signed int would be -1 and pass a
    // check for "less than 2".
    for (unsigned index : {2u, UINT_MAX}) {
        NICInfo info;
        Poison(info);
        EXPECT_EQ(GetNICInfo(index, &info), NIC_ERR_INDEX) << index;
        EXPECT_TRUE(IsPoisoned(info));
    }
}

TEST_F(ExportsTest, NullCountKeepsTheEarlierList) {
    AddAdapter({.number = 1});
    ASSERT_EQ(Enumerate().size(), 1u);
    // This adapter is on the machine but not in the list. Index 1 becomes valid only if the list
    // is rebuilt, which is how the last check tells a kept list from a new one.
    AddAdapter({.number = 2});
    EXPECT_EQ(EnumNIC(nullptr), NIC_ERR_PARAM);
    EXPECT_STREQ(Record(0).DriverKey, DriverKey(1).c_str());
    NICInfo info;
    EXPECT_EQ(GetNICInfo(1, &info), NIC_ERR_INDEX) << "the list was rebuilt";
}

TEST_F(ExportsTest, MachineWithoutWiredAdaptersCountsZero) {
    standin::Device virtualAdapter;
    virtualAdapter.enumerator = "ROOT";
    virtualAdapter.driverKey = DriverKey(9);
    standin::AddDevice(virtualAdapter);
    int count = -1;
    EXPECT_EQ(EnumNIC(&count), NIC_SUCCESS);
    EXPECT_EQ(count, 0);
}

// One way to make an enumeration fail: arrange runs once a good list exists, and status is what
// EnumNIC must then answer.
struct FailureCase {
    const char* what;
    std::function<void()> arrange;
    int status;
};

TEST_F(ExportsTest, FailedEnumerationLeavesTheCountAndEmptiesTheList) {
    const FailureCase cases[] = {
        {"device scan", [] { standin::machine().faults.classDevsFail = true; }, NIC_ERR_DEVICE_SCAN},
        {"jumbo keywords missing", [] { standin::machine().strings.erase(101); }, NIC_ERR_JUMBO_KEYWORDS},
        {"jumbo keywords empty", [] { standin::machine().strings[101] = ""; }, NIC_ERR_JUMBO_KEYWORDS},
        {"receive keywords missing", [] { standin::machine().strings.erase(102); }, NIC_ERR_RXBUF_KEYWORDS},
        {"transmit keywords missing", [] { standin::machine().strings.erase(103); }, NIC_ERR_TXBUF_KEYWORDS},
        {"registry operator",
         [] {
             // The operator must be allocated afresh for the fault to meet it. The engine is made
             // again first, while allocation still works, or its own creation would come under the
             // fault too.
             VelkorTest::DestroySingletons();
             ASSERT_NE(GetNICConfiguration(), nullptr);
             standin::machine().faults.failAllocation = [](std::size_t bytes) { return bytes == sizeof(CRegOperotor); };
         },
         NIC_ERR_NO_MEMORY},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have erased strings or emptied the list, so each one gets a new
        // engine and a reset machine, and DllMain hands over the module handle again.
        DestroySingletons();
        standin::Reset();
        DllMain(standin::LibraryModule(), DLL_PROCESS_ATTACH, nullptr);
        AddAdapter();
        // Without a filled list beforehand, NIC_ERR_INDEX below would prove nothing about emptying
        // it.
        ASSERT_EQ(Enumerate().size(), 1u);

        c.arrange();
        int count = 1234;
        EXPECT_EQ(EnumNIC(&count), c.status);
        EXPECT_EQ(count, 1234);
        NICInfo info;
        EXPECT_EQ(GetNICInfo(0, &info), NIC_ERR_INDEX);
        standin::machine().faults = {};
    }
}

TEST_F(ExportsTest, EngineCreationFailureIsReportedAndRetried) {
    AddAdapter();
    standin::machine().faults.failAllocation = [](std::size_t) { return true; };
    int count = 77;
    NICInfo info;
    Poison(info);
    // This call needs no engine, so it succeeds even with every allocation refused.
    EXPECT_EQ(ShowIPv4PropDialog(), NIC_SUCCESS);
    EXPECT_EQ(EnumNIC(&count), NIC_ERR_NO_MEMORY);
    EXPECT_EQ(GetNICInfo(0, &info), NIC_ERR_NO_MEMORY);
    // Null pointers keep their own status here, since they are refused before the engine is asked
    // for.
    EXPECT_EQ(EnumNIC(nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(GetNICInfo(0, nullptr), NIC_ERR_PARAM);
    EXPECT_EQ(count, 77);
    EXPECT_TRUE(IsPoisoned(info));
    EXPECT_EQ(g_pNICConfiguration, nullptr);

    // The failed creation left the pointer null, so the next call simply tries again.
    standin::machine().faults.failAllocation = nullptr;
    EXPECT_EQ(EnumNIC(&count), NIC_SUCCESS);
    EXPECT_EQ(count, 1);
}

TEST_F(ExportsTest, ShowIPv4PropDialogCreatesNoEngine) {
    EXPECT_EQ(ShowIPv4PropDialog(), NIC_SUCCESS);
    EXPECT_EQ(g_pNICConfiguration, nullptr);
}

TEST_F(ExportsTest, RecordsAreByteIdenticalAcrossReadsAndAcrossEnumerations) {
    AddAdapter({.number = 1});
    auto second = AddAdapter({.number = 2, .enumerator = "USB"});
    AddRangeProperty(second.classKey, "*ReceiveBuffers", "512", "2048", "80", "8");
    AddEnumProperty(second.classKey, "*JumboPacket", "1514", {"1514", "9014"});

    // The comparisons below use memcmp, which also covers padding and the bytes after each
    // string's NUL; a byte left unset would show there.
    const std::vector<NICInfo> first = Enumerate();
    ASSERT_EQ(first.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const NICInfo again = Record(i);
        EXPECT_EQ(std::memcmp(&again, &first[i], sizeof(NICInfo)), 0) << "re-read of " << i;
    }
    const std::vector<NICInfo> rebuilt = Enumerate();
    ASSERT_EQ(rebuilt.size(), 2u);
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&rebuilt[i], &first[i], sizeof(NICInfo)), 0) << "re-enumeration of " << i;
}

TEST_F(ExportsTest, ModuleEntryRecordsTheHandleItIsGiven) {
    HINSTANCE other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1234));
    // The handle is stored for a thread detach as for a process detach; the second call also puts
    // the real handle back.
    EXPECT_EQ(DllMain(other, DLL_THREAD_DETACH, nullptr), TRUE);
    EXPECT_EQ(g_hModule, other);
    EXPECT_EQ(DllMain(standin::LibraryModule(), DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(g_hModule, standin::LibraryModule());
    EXPECT_EQ(g_pNICConfiguration, nullptr);
}

}  // namespace
}  // namespace velkor::test
