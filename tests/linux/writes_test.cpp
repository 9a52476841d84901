// The library's changes carried to the kernel, through the fake kernel: what
// is asked of it, and what a refusal answers.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "linux/live_source.h"
#include "live_support.h"
#include "standin/machine.h"
#include "support.h"
#include "velkor.h"

namespace velkor::test {
namespace {

// The device under which SetUp places eth0 in the fake sysfs tree. The class key below ends in
// 0004, matching the 4 that SetUp passes to InterfaceFiles.
constexpr char kPciDevice[] = "pci0000:00/0000:00:1f.6";
constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0004";

class LiveWritesTest : public VelkorTest {
protected:
    // The tree and the fake kernel are filled before UseLiveSystem takes them, and the scan comes
    // last, so that index 0 already names eth0 when a test body starts.
    void SetUp() override {
        VelkorTest::SetUp();
        kernel = std::make_shared<FakeKernel::Shared>();
        tree.Device(kPciDevice, "pci", {{"vendor", "0x8086"}, {"device", "0x1533"}});
        tree.Interface("eth0", kPciDevice, InterfaceFiles(4));
        // Receive size, its maximum, transmit size, its maximum. The expected call strings and
        // stored values below follow from these four numbers.
        kernel->interfaces["eth0"].rings = {256, 4096, 512, 4096};
        standin::live::LiveConfig config;
        config.sysfsRoot = tree.root();
        config.kernel = std::make_unique<FakeKernel>(kernel);
        standin::live::UseLiveSystem(std::move(config));
        ASSERT_EQ(Enumerate().size(), 1u);
    }

    FakeKernel::Interface& eth0() { return kernel->interfaces["eth0"]; }

    // REG_SZ data carries its zero byte. Going through c_str() cuts the text there, so the stored
    // bytes "256\0" compare equal to "256". A missing value reads as "", the same as an empty one.
    std::string Stored(const char* keyword) {
        const std::optional<standin::RegValue> value = standin::GetValue(kClassKey, keyword);
        return value ? std::string(value->data.begin(), value->data.end()).c_str() : "";
    }

    SysfsTree tree;
    // Shared with the FakeKernel that was moved into the configuration, so a test can still change
    // the interface and read the recorded calls after the library has taken the kernel.
    std::shared_ptr<FakeKernel::Shared> kernel;
};

struct WriteCase {
    const char* name;
    std::function<void(FakeKernel::Interface&)> refuse;  // after the scan; null: the kernel takes it
    std::function<int()> write;
    int status;
    std::vector<std::string> calls;
    const char* keyword;
    const char* stored;  // the class key's value after the write
};

// One kernel request sets both rings, so a setter first asks for the current sizes and sends the
// other one back unchanged; when that question fails, no request follows. The jumbo value counts
// the 14-byte Ethernet header and the MTU does not: 9014 is stored for MTU 9000. After a refusal
// the class key keeps the value from the scan.
TEST_F(LiveWritesTest, SettersSetTheRingsAndTheMtuOrAnswerWithTheirWriteStatus) {
    const std::vector<WriteCase> cases = {
        {"receive ring, transmit kept", nullptr, [] { return SetReceiveBuf(0, 1024); }, NIC_SUCCESS,
         {"rings eth0 1024 512"}, "*ReceiveBuffers", "1024"},
        {"transmit ring, receive kept", nullptr, [] { return SetTransmitBuf(0, 2048); }, NIC_SUCCESS,
         {"rings eth0 256 2048"}, "*TransmitBuffers", "2048"},
        {"driver refuses the size (EINVAL)", [](FakeKernel::Interface& i) { i.setRingsError = EINVAL; },
         [] { return SetReceiveBuf(0, 1000); }, NIC_ERR_SET_RXBUF, {"rings eth0 1000 512"}, "*ReceiveBuffers", "256"},
        {"no CAP_NET_ADMIN (EPERM)", [](FakeKernel::Interface& i) { i.setRingsError = EPERM; },
         [] { return SetTransmitBuf(0, 1024); }, NIC_ERR_SET_TXBUF, {"rings eth0 256 1024"}, "*TransmitBuffers", "512"},
        {"rings gone when asked again", [](FakeKernel::Interface& i) { i.ringsError = EOPNOTSUPP; },
         [] { return SetReceiveBuf(0, 1024); }, NIC_ERR_SET_RXBUF, {}, "*ReceiveBuffers", "256"},
        {"above the driver's maximum: refused before the kernel", nullptr, [] { return SetReceiveBuf(0, 4097); },
         NIC_ERR_PARAM, {}, "*ReceiveBuffers", "256"},
        {"jumbo on: MTU 9000", nullptr, [] { return EnableJumboPacket(0, 1); }, NIC_SUCCESS, {"mtu eth0 9000"},
         "*JumboPacket", "9014"},
        {"jumbo off: MTU 1500, already so", nullptr, [] { return EnableJumboPacket(0, 0); }, NIC_SUCCESS, {},
         "*JumboPacket", "1514"},
        {"jumbo refused (EPERM)", [](FakeKernel::Interface& i) { i.setMtuError = EPERM; },
         [] { return EnableJumboPacket(0, 1); }, NIC_ERR_SET_JUMBO, {"mtu eth0 9000"}, "*JumboPacket", "1514"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh interface drops the errors the previous case planted, but also its rings, which
        // are therefore set again. The scan that follows brings the stored values back to 256 and
        // 512.
        eth0() = FakeKernel::Interface{};
        eth0().rings = {256, 4096, 512, 4096};
        ASSERT_EQ(Enumerate().size(), 1u);
        // Planted only now, so that the scan still finds working rings and the error meets the
        // write alone.
        if (c.refuse) c.refuse(eth0());
        // Drops whatever the scan asked of the kernel; the comparison below is with the full list
        // of calls.
        kernel->calls.clear();
        EXPECT_EQ(c.write(), c.status);
        EXPECT_EQ(kernel->calls, c.calls);
        EXPECT_EQ(Stored(c.keyword), c.stored);
    }
}

// The scan saw 512 for transmit. Sending that number back with the new receive size would silently
// undo the change to 1000, so the expected request is 300 with 1000.
TEST_F(LiveWritesTest, TheOtherRingIsSentBackAsTheDriverHasItNotAsTheSnapshotHadIt) {
    eth0().rings.tx = 1000;  // changed by someone else after the scan
    kernel->calls.clear();
    EXPECT_EQ(SetReceiveBuf(0, 300), NIC_SUCCESS);
    EXPECT_EQ(kernel->calls, (std::vector<std::string>{"rings eth0 300 1000"}));
}

// REG_SZ data as the system stores it, with its zero byte.
std::vector<uint8_t> Sz(const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // Counted in the size given to RegSetValueExA and in the bytes compared afterwards: Sz("768")
    // is four bytes long.
    data.push_back(0);
    return data;
}

struct RawWriteCase {
    const char* name;
    const char* valueName;
    DWORD type;
    std::vector<uint8_t> data;
    LSTATUS result;
    std::vector<std::string> calls;
    std::vector<uint8_t> after;  // the value's data afterwards
};

// Whoever writes under the class key, in whatever form the number comes.
TEST_F(LiveWritesTest, AnyWriteOfANumberUnderAKeywordIsCarriedToTheKernel) {
    // DWORD data is little-endian: 00 04 00 00 is 0x0400, or 1024. For the jumbo keyword 14 is
    // taken off first, so "4014" asks for MTU 4000 and "14" would leave 0, which is refused. In
    // the refused cases the last column is the value from the scan, not the data written.
    const std::vector<RawWriteCase> cases = {
        {"decimal text", "*ReceiveBuffers", REG_SZ, Sz("768"), ERROR_SUCCESS, {"rings eth0 768 512"}, Sz("768")},
        {"a DWORD", "*TransmitBuffers", REG_DWORD, {0x00, 0x04, 0, 0}, ERROR_SUCCESS, {"rings eth0 256 1024"},
         {0x00, 0x04, 0, 0}},
        {"keyword in another letter case", "*jumbopacket", REG_SZ, Sz("4014"), ERROR_SUCCESS, {"mtu eth0 4000"},
         Sz("4014")},
        {"not a number: refused, value kept", "*ReceiveBuffers", REG_SZ, Sz("lots"), ERROR_INVALID_PARAMETER, {},
         Sz("256")},
        {"a negative number: refused", "*TransmitBuffers", REG_SZ, Sz("-1"), ERROR_INVALID_PARAMETER, {}, Sz("512")},
        {"an MTU of nothing: refused", "*JumboPacket", REG_SZ, Sz("14"), ERROR_INVALID_PARAMETER, {}, Sz("1514")},
        {"some other value: only stored", "DriverDesc", REG_SZ, Sz("x"), ERROR_SUCCESS, {}, Sz("x")},
    };
    for (const RawWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        eth0() = FakeKernel::Interface{};
        eth0().rings = {256, 4096, 512, 4096};
        ASSERT_EQ(Enumerate().size(), 1u);
        kernel->calls.clear();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        // Written through the registry call itself, past the library's setters, so the request to
        // the kernel has to come from the write under the key.
        EXPECT_EQ(RegSetValueExA(key, c.valueName, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  c.result);
        RegCloseKey(key);
        EXPECT_EQ(kernel->calls, c.calls);
        const std::optional<standin::RegValue> value = standin::GetValue(kClassKey, c.valueName);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->data, c.after);
    }
}

struct RestartCase {
    const char* name;
    int downError;
    int upError;
    int status;
    std::vector<std::string> calls;
    bool upAfter;
};

// In the recorded calls the last digit is the wanted state: 0 takes the link down, 1 brings it up.
// A refused first step leaves the link up, while a refused second step leaves it down.
TEST_F(LiveWritesTest, ResetTakesTheLinkDownThenUpAndStopsAtTheFirstFailure) {
    const std::vector<RestartCase> cases = {
        {"both steps", 0, 0, NIC_SUCCESS, {"up eth0 0", "up eth0 1"}, true},
        {"down refused (EPERM): no up", EPERM, 0, NIC_ERR_RESTART, {"up eth0 0"}, true},
        {"up refused: left down", 0, EBUSY, NIC_ERR_RESTART, {"up eth0 0", "up eth0 1"}, false},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The interface is not replaced here, so each round sets the link and both errors itself;
        // a case that ends with the link down would otherwise affect the one after it.
        eth0().link.up = true;
        eth0().setDownError = c.downError;
        eth0().setUpError = c.upError;
        ASSERT_EQ(Enumerate().size(), 1u);
        kernel->calls.clear();
        EXPECT_EQ(ResetNIC(0), c.status);
        EXPECT_EQ(kernel->calls, c.calls);
        EXPECT_EQ(eth0().link.up, c.upAfter);
    }
}

}  // namespace
}  // namespace velkor::test
