// EnableJumboPacket, SetReceiveBuf and SetTransmitBuf: what they refuse, what
// they write, and that they leave the snapshot alone.
#include <climits>

#include "testing/support.h"

namespace velkor::test {
namespace {

using namespace windows_backend;

class SettersTest : public VelkorTest {
protected:
    // One adapter offering all three properties in full.
    void SetUp() override {
        VelkorTest::SetUp();
        adapter_ = AddAdapter();
        AddEnumProperty(adapter_.classKey, "*JumboPacket", "1514", {"1514", "9014"});
        AddRangeProperty(adapter_.classKey, "*ReceiveBuffers", "512", "2048", "80", "8");
        AddRangeProperty(adapter_.classKey, "TxBufferSize", "256", "1024", "64", "64");
        ASSERT_EQ(Enumerate().size(), 1u);
    }

    std::optional<std::string> Stored(const std::string& name) {
        const auto value = standin::GetValue(adapter_.classKey, name);
        if (!value || value->type != REG_SZ || value->data.empty() || value->data.back() != 0) return std::nullopt;
        return std::string(value->data.begin(), value->data.end() - 1);
    }

    AddedAdapter adapter_;
};

struct BufferSetter {
    const char* name;
    int (*set)(unsigned int, int);
    const char* keyword;
    int writeFailure;
};
const BufferSetter kBufferSetters[] = {
    {"receive", SetReceiveBuf, "*ReceiveBuffers", NIC_ERR_SET_RXBUF},
    {"transmit", SetTransmitBuf, "TxBufferSize", NIC_ERR_SET_TXBUF},
};

TEST_F(SettersTest, BufferCountsAreCheckedAgainstInclusiveBoundsAndWrittenAsDecimalText) {
    struct Case {
        int value;
        int status;
    };
    for (const BufferSetter& setter : kBufferSetters) {
        SCOPED_TRACE(setter.name);
        const int min = setter.set == SetReceiveBuf ? 80 : 64;
        const int max = setter.set == SetReceiveBuf ? 2048 : 1024;
        const Case cases[] = {
            {min, NIC_SUCCESS},        {max, NIC_SUCCESS},      {min + 1, NIC_SUCCESS},  // off the step
            {min - 1, NIC_ERR_PARAM},  {max + 1, NIC_ERR_PARAM}, {INT_MIN, NIC_ERR_PARAM},
            {INT_MAX, NIC_ERR_PARAM},  {-1, NIC_ERR_PARAM},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            standin::SetString(adapter_.classKey, setter.keyword, "untouched");
            EXPECT_EQ(setter.set(0, c.value), c.status);
            EXPECT_EQ(Stored(setter.keyword), c.status == NIC_SUCCESS ? std::to_string(c.value) : "untouched");
        }
    }
}

TEST_F(SettersTest, NumbersOfEveryRangeAreWrittenWithTheirSign) {
    const std::string params = adapter_.classKey + "\\Ndi\\Params\\*ReceiveBuffers";
    standin::SetString(params, "min", "-2147483648");
    standin::SetString(params, "max", "2147483647");
    ASSERT_EQ(Enumerate().size(), 1u);
    for (int value : {0, -1, -40, INT_MIN, INT_MAX}) {
        EXPECT_EQ(SetReceiveBuf(0, value), NIC_SUCCESS);
        EXPECT_EQ(Stored("*ReceiveBuffers"), std::to_string(value));
    }
}

TEST_F(SettersTest, InvertedBoundsRefuseEveryValue) {
    const std::string params = adapter_.classKey + "\\Ndi\\Params\\*ReceiveBuffers";
    standin::SetString(params, "min", "2048");
    standin::SetString(params, "max", "80");
    ASSERT_EQ(Enumerate().size(), 1u);
    for (int value : {79, 80, 512, 2048, 2049}) EXPECT_EQ(SetReceiveBuf(0, value), NIC_ERR_PARAM) << value;
}

TEST_F(SettersTest, JumboWritesTheStoredOnOrOffNumberEvenWhenAlreadySet) {
    const struct {
        unsigned char enable;
        const char* written;
    } cases[] = {{1, "9014"}, {0, "1514"}, {2, "9014"}, {0x80, "9014"}, {0, "1514"}};
    for (const auto& c : cases) {
        standin::machine().calls.keyOpens.clear();
        EXPECT_EQ(EnableJumboPacket(0, c.enable), NIC_SUCCESS);
        EXPECT_EQ(Stored("*JumboPacket"), c.written) << int(c.enable);
        ASSERT_EQ(standin::machine().calls.keyOpens.size(), 1u) << "only the write opens a key";
        EXPECT_EQ(standin::machine().calls.keyOpens[0].access, 0x20106u);
        EXPECT_EQ(standin::machine().calls.keyOpens[0].path, adapter_.classKey);
    }
}

TEST_F(SettersTest, JumboWithASingleEnumEntryWritesTheSameNumberBothWays) {
    standin::DeleteKey(adapter_.classKey + "\\Ndi\\Params\\*JumboPacket\\Enum");
    AddEnumProperty(adapter_.classKey, "*JumboPacket", "1514", {"01514 bytes"});
    ASSERT_EQ(Enumerate().size(), 1u);
    for (unsigned char enable : {1, 0}) {
        EXPECT_EQ(EnableJumboPacket(0, enable), NIC_SUCCESS);
        EXPECT_EQ(Stored("*JumboPacket"), "1514") << "the number, not the entry's text";
    }
}

TEST_F(SettersTest, IndexIsCheckedFirstAndNothingIsWritten) {
    for (unsigned index : {1u, UINT_MAX}) {
        EXPECT_EQ(EnableJumboPacket(index, 1), NIC_ERR_INDEX);
        EXPECT_EQ(SetReceiveBuf(index, 512), NIC_ERR_INDEX);
        EXPECT_EQ(SetTransmitBuf(index, 512), NIC_ERR_INDEX);
    }
    EXPECT_EQ(Stored("*JumboPacket"), "1514");
    EXPECT_EQ(Stored("*ReceiveBuffers"), "512");
    EXPECT_EQ(Stored("TxBufferSize"), "256");
}

TEST_F(SettersTest, PropertyNotOfferedIsRefusedBeforeTheRangeTest) {
    auto bare = AddAdapter({.number = 2});
    // A current value whose description is incomplete: no keyword to write under.
    standin::SetString(bare.classKey, "*TransmitBuffers", "256");
    ASSERT_EQ(Enumerate().size(), 2u);
    ASSERT_EQ(Record(1).TransmitBuffers, 256);
    ASSERT_EQ(Keywords(1).TransmitBuffersKeyword, "");

    EXPECT_EQ(EnableJumboPacket(1, 1), NIC_ERR_UNSUPPORTED);
    for (int value : {512, INT_MIN, INT_MAX}) {
        EXPECT_EQ(SetReceiveBuf(1, value), NIC_ERR_UNSUPPORTED);
        EXPECT_EQ(SetTransmitBuf(1, value), NIC_ERR_UNSUPPORTED);
    }
    EXPECT_EQ(standin::ValueNames(bare.classKey),
              (std::vector<std::string>{"DeviceInstanceID", "NetCfgInstanceId", "*TransmitBuffers"}))
        << "something was written, perhaps the unnamed value";
    EXPECT_EQ(standin::GetValue(bare.classKey, "*TransmitBuffers")->data.size(), 4u);
}

TEST_F(SettersTest, FailedWritesReportEachSettersOwnStatusAndCreateNothing) {
    const std::function<void(const std::string& classKey)> breakages[] = {
        [](const std::string& classKey) { standin::DeleteKey(classKey); },
        [](const std::string&) { standin::machine().faults.denyRegistryWrites = true; },
        [](const std::string&) { standin::machine().faults.failSetValue = true; },
        [](const std::string&) {
            // The operator is created again for the write, and that fails.
            DestroyRegistryOperator();
            standin::machine().faults.failAllocation = [](std::size_t bytes) { return bytes == sizeof(CRegOperotor); };
        },
    };
    int n = 0;
    for (const auto& breakage : breakages) {
        SCOPED_TRACE(n++);
        SetUp();
        breakage(adapter_.classKey);
        EXPECT_EQ(EnableJumboPacket(0, 1), NIC_ERR_SET_JUMBO);
        EXPECT_EQ(SetReceiveBuf(0, 1024), NIC_ERR_SET_RXBUF);
        EXPECT_EQ(SetTransmitBuf(0, 512), NIC_ERR_SET_TXBUF);
        if (!standin::KeyExists(adapter_.classKey)) {
            EXPECT_TRUE(standin::SubkeyNames(kClassRoot + std::string(kNetClass)).empty()) << "the key was created again";
        }
        standin::machine().faults = {};
        TearDown();
    }
    SetUp();
}

TEST_F(SettersTest, AValueStoredAsDwordBecomesText) {
    standin::SetDword(adapter_.classKey, "*ReceiveBuffers", 512);
    EXPECT_EQ(SetReceiveBuf(0, 1024), NIC_SUCCESS);
    EXPECT_EQ(Stored("*ReceiveBuffers"), "1024");
}

TEST_F(SettersTest, TheSnapshotShowsANewValueOnlyAfterTheNextEnumeration) {
    ASSERT_EQ(SetReceiveBuf(0, 1024), NIC_SUCCESS);
    ASSERT_EQ(EnableJumboPacket(0, 1), NIC_SUCCESS);
    EXPECT_EQ(Record(0).ReceiveBuffers, 512);
    EXPECT_EQ(Record(0).JumboPacket, 1514);
    Enumerate();
    EXPECT_EQ(Record(0).ReceiveBuffers, 1024);
    EXPECT_EQ(Record(0).JumboPacket, 9014);
}

TEST_F(SettersTest, BeforeAnyEnumerationSettersCreateTheEngineAndReportIndex) {
    DestroySingletons();
    EXPECT_EQ(SetReceiveBuf(0, 512), NIC_ERR_INDEX);
    EXPECT_NE(g_pNICConfiguration, nullptr);
    DestroySingletons();
    standin::machine().faults.failAllocation = [](std::size_t) { return true; };
    EXPECT_EQ(EnableJumboPacket(0, 1), NIC_ERR_NO_MEMORY);
    EXPECT_EQ(SetReceiveBuf(0, 512), NIC_ERR_NO_MEMORY);
    EXPECT_EQ(SetTransmitBuf(0, 512), NIC_ERR_NO_MEMORY);
    standin::machine().faults = {};
}

}  // namespace
}  // namespace velkor::test
