// Sysfs trees of the tests' own and a kernel that answers from a table, for
// the live machine's source (platform/linux/).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linux/live_kernel.h"

namespace velkor::test {

// A folder laid out as /sys is: sys/devices/..., sys/bus/<bus>,
// sys/class/net/<name> linking to the interface's folder. Removed with
// everything in it when the tree goes.
class SysfsTree {
public:
    SysfsTree();
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    const std::string& root() const { return root_; }

    // A device folder below sys/devices on the given bus ("pci", "usb",
    // "virtio", "platform"), with its attribute files.
    void Device(const std::string& path, const std::string& bus, const std::map<std::string, std::string>& files = {});
    // An interface whose device link leads to sys/devices/<devicePath>, or a
    // virtual one (no device link) when devicePath is empty. Attributes with
    // an empty value are made as folders, which refuse to be read.
    void Interface(const std::string& name, const std::string& devicePath,
                   const std::map<std::string, std::string>& files, const std::string& driver = "");
    void Folder(const std::string& path);
    void File(const std::string& path, const std::string& text);

private:
    std::string root_;
};

// The usual attributes of an interface with that index.
std::map<std::string, std::string> InterfaceFiles(unsigned ifindex, const std::string& address = "00:1b:21:0a:0b:0c",
                                                  const std::string& operstate = "up",
                                                  const std::string& speed = "1000");

// The kernel of the test's network namespace, passed through; a test
// overrides the calls it watches or refuses.
class PassThroughKernel : public standin::live::Kernel {
public:
    PassThroughKernel() : real_(standin::live::SystemKernel()) {}
    int GetLink(const std::string& n, standin::live::Link& l) override { return real_->GetLink(n, l); }
    int SetMtu(const std::string& n, uint32_t mtu) override { return real_->SetMtu(n, mtu); }
    int SetUp(const std::string& n, bool up) override { return real_->SetUp(n, up); }
    int GetRings(const std::string& n, standin::live::Rings& r) override { return real_->GetRings(n, r); }
    int SetRings(const std::string& n, const standin::live::Rings& r) override { return real_->SetRings(n, r); }

private:
    std::unique_ptr<standin::live::Kernel> real_;
};

// The machine's own kernel for reading only: a change fails the test and is
// refused before it reaches an interface, so that a test on the machine's
// own adapters cannot alter them.
class ReadOnlyKernel final : public PassThroughKernel {
public:
    int SetMtu(const std::string& n, uint32_t) override { return Refuse("MTU", n); }
    int SetUp(const std::string& n, bool) override { return Refuse("link state", n); }
    int SetRings(const std::string& n, const standin::live::Rings&) override { return Refuse("rings", n); }

private:
    static int Refuse(const char* what, const std::string& interface);
};

// A kernel that answers from its table and records what it was asked to do.
class FakeKernel final : public standin::live::Kernel {
public:
    struct Interface {
        int linkError = 0;
        standin::live::Link link{1500, 9216, true};
        int ringsError = 0;
        standin::live::Rings rings{256, 4096, 256, 4096};
        int setMtuError = 0;
        int setRingsError = 0;
        int setDownError = 0;
        int setUpError = 0;
    };
    struct Shared {
        std::map<std::string, Interface> interfaces;
        std::vector<std::string> calls;  // "mtu eth0 9000", "rings eth0 512 256", "up eth0 0"
    };

    explicit FakeKernel(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    int GetLink(const std::string& name, standin::live::Link& link) override;
    int SetMtu(const std::string& name, uint32_t mtu) override;
    int SetUp(const std::string& name, bool up) override;
    int GetRings(const std::string& name, standin::live::Rings& rings) override;
    int SetRings(const std::string& name, const standin::live::Rings& rings) override;

private:
    std::shared_ptr<Shared> shared_;
};

// Test pci.ids and usb.ids, each knowing one product.
struct NameFilesOnDisk {
    NameFilesOnDisk();
    ~NameFilesOnDisk();
    std::string folder;
    std::string pciIds;
    std::string usbIds;
};

// Runs a command through the shell and returns what it printed; the test
// fails on a non-zero exit.
std::string Output(const std::string& command);

}  // namespace velkor::test
