// Product names from the system's hardware database through libudev, with
// the machine's own hwdb.bin and, in a mount namespace of a child's own,
// without one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux_support.h"
#include "velkor.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velkor::test {
namespace {

// Where libudev looks for hwdb.bin, first found first.
const char* const kHwdbFiles[] = {"/etc/systemd/hwdb/hwdb.bin", "/etc/udev/hwdb.bin", "/usr/lib/systemd/hwdb/hwdb.bin",
                                  "/lib/systemd/hwdb/hwdb.bin", "/lib/udev/hwdb.bin", "/usr/lib/udev/hwdb.bin"};

bool HaveHwdb() {
    struct stat info;
    for (const char* file : kHwdbFiles)
        if (stat(file, &info) == 0) return true;
    return false;
}

// An Intel I219-LM on PCI and a Realtek RTL8153 on USB, both in every hwdb.bin
// since systemd took in pci.ids and usb.ids.
void TwoAdapters(SysfsTree& tree, FakeKernel::Shared& kernel) {
    tree.Device("pci0000:00/0000:00:1f.6", "pci", {{"vendor", "0x8086"}, {"device", "0x15bb"}});
    tree.Interface("eth0", "pci0000:00/0000:00:1f.6", InterfaceFiles(2), "e1000e");
    tree.Device("pci0000:00/0000:00:14.0/usb2/2-1", "usb", {{"idVendor", "0bda"}, {"idProduct", "8153"}});
    tree.Device("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", "usb", {});
    tree.Interface("eth1", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", InterfaceFiles(3), "r8152");
    kernel.At(2, "eth0");
    kernel.At(3, "eth1");
}

void UseWithSystemNames(const SysfsTree& tree, std::shared_ptr<FakeKernel::Shared> kernel) {
    linux_backend::LinuxConfig config;
    config.sysfsRoot = tree.root();
    config.kernel = std::make_unique<FakeKernel>(std::move(kernel));
    velkor::UseBackend(linux_backend::MakeLinuxBackend(std::move(config)));
}

using NamesTest = LinuxTest;

TEST_F(NamesTest, TheHardwareDatabaseNamesPciAndUsbProducts) {
    if (!HaveHwdb()) GTEST_SKIP() << "no hwdb.bin on this machine (apt-get install udev builds one)";
    const std::unique_ptr<linux_backend::NameLookup> hwdb = linux_backend::HardwareDatabase();
    linux_backend::ProductName found = hwdb->Find(linux_backend::PciKey(0x8086, 0x15bb, std::nullopt, std::nullopt));
    EXPECT_EQ(found.vendor, "Intel Corporation");
    EXPECT_EQ(found.model, "Ethernet Connection (7) I219-LM");
    found = hwdb->Find(linux_backend::UsbKey(0x0bda, 0x8153));
    EXPECT_EQ(found.vendor, "Realtek Semiconductor Corp.");
    EXPECT_EQ(found.model, "RTL8153 Gigabit Ethernet Adapter");
    found = hwdb->Find("pci:v0000FFFFd0000FFFE");
    EXPECT_EQ(found.model, "");

    TwoAdapters(tree, *kernel);
    UseWithSystemNames(tree, kernel);
    const std::vector<NICInfo> nics = Enumerate();
    ASSERT_EQ(nics.size(), 2u);
    EXPECT_EQ(Description(nics[0]), u"Intel Corporation Ethernet Connection (7) I219-LM");
    EXPECT_EQ(Description(nics[1]), u"Realtek Semiconductor Corp. RTL8153 Gigabit Ethernet Adapter");
}

// The fallback names, and nothing of libudev left behind: the child hides
// every hwdb.bin behind an empty folder in a mount namespace of its own,
// runs a backend to its end and then asks LeakSanitizer (in the sanitized
// build) for what is no longer reachable.
TEST_F(NamesTest, WithoutAHardwareDatabaseNamesFallBackAndNothingLeaks) {
    TwoAdapters(tree, *kernel);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        struct stat info;
        for (const char* file : kHwdbFiles) {
            const std::string folder = std::string(file).substr(0, std::string(file).rfind('/'));
            if (stat(file, &info) == 0 && mount("none", folder.c_str(), "tmpfs", 0, nullptr) != 0) _exit(77);
        }
        if (HaveHwdb()) _exit(78);
        UseWithSystemNames(tree, kernel);
        int count = 0;
        if (EnumNIC(&count) != NIC_SUCCESS || count != 2) _exit(1);
        NICInfo pci;
        NICInfo usb;
        if (GetNICInfo(0, &pci) != NIC_SUCCESS || GetNICInfo(1, &usb) != NIC_SUCCESS) _exit(1);
        if (Description(pci) != u"PCI device 8086:15bb (e1000e)" || Description(usb) != u"USB device 0bda:8153 (r8152)")
            _exit(2);
        velkor::UseBackend(nullptr);
#if defined(__SANITIZE_ADDRESS__)
        if (__lsan_do_recoverable_leak_check() != 0) _exit(3);
#endif
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot make a private mount namespace (needs root or CAP_SYS_ADMIN)";
    EXPECT_NE(WEXITSTATUS(status), 78) << "a hwdb.bin was still in sight";
    EXPECT_NE(WEXITSTATUS(status), 1) << "the scan failed";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the names did not fall back to the IDs and the driver";
    EXPECT_NE(WEXITSTATUS(status), 3) << "memory was left behind (LeakSanitizer's report is above)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velkor::test
