// Sysfs trees of the tests' own, a kernel that answers from a table and a
// name database of the test's, for the Linux backend (backends/linux/).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exports/choose_backend.h"
#include "backends/linux/kernel_interface.h"
#include "backends/linux/linux_backend.h"
#include "backends/linux/names.h"
#include "testing/support.h"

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
    // A symbolic link at path (below the root) to target, taken as given.
    void Link(const std::string& path, const std::string& target);
    void Remove(const std::string& path);

private:
    std::string root_;
};

// The restart journals' folder of a test, in its tree; made by the first
// restart. JournalFile is where the journal of the interface with that index
// in the calling thread's network namespace is kept there.
std::string JournalFolder(const SysfsTree& tree);
std::string JournalFile(const SysfsTree& tree, unsigned ifindex);

// n saved objects, each a few bytes of its own (the fake kernel reads none).
std::vector<linux_backend::Configuration::Object> Objects(std::size_t n);

// The usual attributes of an interface with that index.
std::map<std::string, std::string> InterfaceFiles(unsigned ifindex, const std::string& address = "00:1b:21:0a:0b:0c",
                                                  const std::string& speed = "1000");

// What the dump says of an interface that is up and running, with the
// address InterfaceFiles gives by default.
linux_backend::LinkFacts Link(unsigned ifindex, const std::string& name,
                     std::vector<uint8_t> address = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c});

// A kernel that answers from its table, keyed by index as the real one, and
// records what it was asked to do:
//   "rings? 4"                 GetRings
//   "rings 4 300 512 7 9"      SetRings: rx, tx, rx mini, rx jumbo
//   "mtu 4 9000", "up 4 0", "save 4", "restore 4 2 3" (the addresses and routes
//   given back), "may"
//   "strings 4" (StringSet of ETH_SS_FEATURES)
//   ethtool's kinds: "dump features" (channels, coalescing, pause, wol,
//   linkmodes, rings), "features? 4" (a Get), and each Set with what it
//   sends: "features 4 rx-gro=1 tx-tcp-segmentation=0" (by the fake's own
//   string set), "channels 4 rx=2 tx=2", "coalescing 4 2=50 11=1" (by
//   attribute type), "pause 4 autoneg=0 rx=1", "wol 4 0x20/0x21"
//   (value/mask), "linkmodes 4 autoneg=1 speed=1000 duplex=1
//   advertise=0x20/0x3f", "txqlen 4 1000"
// The link dump is not recorded.
class FakeKernel final : public linux_backend::Kernel {
public:
    struct Interface {
        linux_backend::LinkFacts link;
        int ringsError = 0;
        linux_backend::Rings rings{256, 0, 0, 512, 4096, 0, 0, 4096};
        int setMtuError = 0;
        int setRingsError = 0;
        int setDownError = 0;
        int setUpError = 0;
        int saveError = 0;
        int restoreError = 0;
        linux_backend::Configuration saved;
        // ethtool's kinds: what a request of each answers (EOPNOTSUPP where
        // the driver has none), and the record it reads otherwise; At()
        // gives an adapter that has every kind.
        int featuresError = 0, channelsError = 0, coalescingError = 0, pauseError = 0, wolError = 0,
            linkModesError = 0;
        linux_backend::Features features;
        linux_backend::Channels channels;
        linux_backend::Coalescing coalescing;
        linux_backend::Pause pause;
        linux_backend::WakeOnLan wol;
        linux_backend::LinkModes linkModes;
        int setError = 0;  // what each ethtool set and the txqlen set answer
        // Run after a features set, as the kernel works out the features
        // that depend on others.
        std::function<void(linux_backend::Features&)> dependencies;
    };
    struct Shared {
        std::map<unsigned, Interface> interfaces;  // by index
        int listError = 0;
        int mayChange = 0;
        std::vector<std::string> calls;
        // Called before each SetUp, with what it asks.
        std::function<void(unsigned ifindex, bool up)> onSetUp;
        std::map<uint32_t, linux_backend::Strings> strings = DefaultStrings();  // by ETH_SS_* id
        std::map<std::string, int> dumpError;  // a dump of that kind ("features", ...) fails so
        std::string kernelMessage;             // KernelMessage() after a failed set
        // The interface at ifindex, made up with Link() when new.
        Interface& At(unsigned ifindex, const std::string& name);
    };

    explicit FakeKernel(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // A few of the kernel's names of each set, in its order: features
    // ("tx-scatter-gather" 0, ..., "rx-gro" 10, "tx-tcp-segmentation" 12,
    // "netns-local" 20), link modes ("10baseT/Half" 0, ..., "1000baseT/Full"
    // 5, ..., "2500baseX/Full" 15), wake-on-LAN modes ("phy" 0, ..., "magic" 5).
    static std::map<uint32_t, linux_backend::Strings> DefaultStrings();
    // The bit of a name of the default features.
    static unsigned Feature(const std::string& name);

    int ListLinks(std::vector<linux_backend::LinkFacts>& links) override;
    int SetMtu(unsigned ifindex, uint32_t mtu) override;
    int SetUp(unsigned ifindex, bool up) override;
    int GetRings(unsigned ifindex, linux_backend::Rings& rings) override;
    int SetRings(unsigned ifindex, const linux_backend::Rings& rings) override;
    int SaveConfiguration(unsigned ifindex, linux_backend::Configuration& saved) override;
    int RestoreConfiguration(unsigned ifindex, const linux_backend::Configuration& saved) override;
    int MayChange() override;

    int StringSet(uint32_t set, linux_backend::StringsPtr& names) override;
    int DumpFeatures(std::vector<linux_backend::Features>& all) override;
    int GetFeatures(unsigned ifindex, linux_backend::Features& features) override;
    int SetFeatures(unsigned ifindex, const linux_backend::BitsChange& change, linux_backend::FeaturesOutcome& outcome) override;
    int DumpChannels(std::vector<linux_backend::Channels>& all) override;
    int GetChannels(unsigned ifindex, linux_backend::Channels& channels) override;
    int SetChannels(unsigned ifindex, const linux_backend::ChannelsChange& change) override;
    int DumpCoalescing(std::vector<linux_backend::Coalescing>& all) override;
    int GetCoalescing(unsigned ifindex, linux_backend::Coalescing& coalescing) override;
    int SetCoalescing(unsigned ifindex, const linux_backend::Coalescing& change) override;
    int DumpPause(std::vector<linux_backend::Pause>& all) override;
    int GetPause(unsigned ifindex, linux_backend::Pause& pause) override;
    int SetPause(unsigned ifindex, const linux_backend::Pause& change) override;
    int DumpWakeOnLan(std::vector<linux_backend::WakeOnLan>& all) override;
    int GetWakeOnLan(unsigned ifindex, linux_backend::WakeOnLan& wol) override;
    int SetWakeOnLan(unsigned ifindex, const linux_backend::WakeOnLanChange& change) override;
    int DumpLinkModes(std::vector<linux_backend::LinkModes>& all) override;
    int GetLinkModes(unsigned ifindex, linux_backend::LinkModes& modes) override;
    int SetLinkModes(unsigned ifindex, const linux_backend::LinkModesChange& change) override;
    int DumpRings(std::vector<linux_backend::Rings>& all) override;
    int SetTxQueueLength(unsigned ifindex, uint32_t length) override;
    const std::string& KernelMessage() const override { return message_; }

private:
    // The interface at ifindex for a call of kind, or null with error set
    // (ENODEV, or what the interface answers for the kind).
    Interface* Find(unsigned ifindex, int Interface::*error, int& answer);
    int Set(unsigned ifindex, const std::string& call);
    template <class Record>
    int Dump(const std::string& kind, int Interface::*error, Record Interface::*record, std::vector<Record>& all);
    template <class Record>
    int Get(const std::string& kind, unsigned ifindex, int Interface::*error, Record Interface::*member, Record& record);

    std::shared_ptr<Shared> shared_;
    std::string message_;
};

// Names by hardware database key, and every key asked for.
class FakeNames final : public linux_backend::NameLookup {
public:
    struct Shared {
        std::map<std::string, linux_backend::ProductName> names;
        std::vector<std::string> asked;
    };
    explicit FakeNames(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    linux_backend::ProductName Find(const std::string& key) override;

private:
    std::shared_ptr<Shared> shared_;
};

// The kernel of the test's network namespace, passed through; a test
// overrides the calls it watches or refuses.
class PassThroughKernel : public linux_backend::Kernel {
public:
    PassThroughKernel() : real_(linux_backend::SystemKernel()) {}
    int ListLinks(std::vector<linux_backend::LinkFacts>& l) override { return real_->ListLinks(l); }
    int SetMtu(unsigned i, uint32_t mtu) override { return real_->SetMtu(i, mtu); }
    int SetUp(unsigned i, bool up) override { return real_->SetUp(i, up); }
    int GetRings(unsigned i, linux_backend::Rings& r) override { return real_->GetRings(i, r); }
    int SetRings(unsigned i, const linux_backend::Rings& r) override { return real_->SetRings(i, r); }
    int SaveConfiguration(unsigned i, linux_backend::Configuration& c) override { return real_->SaveConfiguration(i, c); }
    int RestoreConfiguration(unsigned i, const linux_backend::Configuration& c) override {
        return real_->RestoreConfiguration(i, c);
    }
    int MayChange() override { return real_->MayChange(); }
    void Reopen() override { real_->Reopen(); }
    int StringSet(uint32_t s, linux_backend::StringsPtr& n) override { return real_->StringSet(s, n); }
    int DumpFeatures(std::vector<linux_backend::Features>& a) override { return real_->DumpFeatures(a); }
    int GetFeatures(unsigned i, linux_backend::Features& f) override { return real_->GetFeatures(i, f); }
    int SetFeatures(unsigned i, const linux_backend::BitsChange& c, linux_backend::FeaturesOutcome& o) override {
        return real_->SetFeatures(i, c, o);
    }
    int DumpChannels(std::vector<linux_backend::Channels>& a) override { return real_->DumpChannels(a); }
    int GetChannels(unsigned i, linux_backend::Channels& c) override { return real_->GetChannels(i, c); }
    int SetChannels(unsigned i, const linux_backend::ChannelsChange& c) override { return real_->SetChannels(i, c); }
    int DumpCoalescing(std::vector<linux_backend::Coalescing>& a) override { return real_->DumpCoalescing(a); }
    int GetCoalescing(unsigned i, linux_backend::Coalescing& c) override { return real_->GetCoalescing(i, c); }
    int SetCoalescing(unsigned i, const linux_backend::Coalescing& c) override { return real_->SetCoalescing(i, c); }
    int DumpPause(std::vector<linux_backend::Pause>& a) override { return real_->DumpPause(a); }
    int GetPause(unsigned i, linux_backend::Pause& p) override { return real_->GetPause(i, p); }
    int SetPause(unsigned i, const linux_backend::Pause& p) override { return real_->SetPause(i, p); }
    int DumpWakeOnLan(std::vector<linux_backend::WakeOnLan>& a) override { return real_->DumpWakeOnLan(a); }
    int GetWakeOnLan(unsigned i, linux_backend::WakeOnLan& w) override { return real_->GetWakeOnLan(i, w); }
    int SetWakeOnLan(unsigned i, const linux_backend::WakeOnLanChange& w) override { return real_->SetWakeOnLan(i, w); }
    int DumpLinkModes(std::vector<linux_backend::LinkModes>& a) override { return real_->DumpLinkModes(a); }
    int GetLinkModes(unsigned i, linux_backend::LinkModes& m) override { return real_->GetLinkModes(i, m); }
    int SetLinkModes(unsigned i, const linux_backend::LinkModesChange& m) override { return real_->SetLinkModes(i, m); }
    int DumpRings(std::vector<linux_backend::Rings>& a) override { return real_->DumpRings(a); }
    int SetTxQueueLength(unsigned i, uint32_t l) override { return real_->SetTxQueueLength(i, l); }
    const std::string& KernelMessage() const override { return real_->KernelMessage(); }

private:
    std::unique_ptr<linux_backend::Kernel> real_;
};

// The machine's own kernel for reading only: a change fails the test and is
// refused before it reaches an interface, so that a test on the machine's
// own adapters cannot alter them.
class ReadOnlyKernel final : public PassThroughKernel {
public:
    int SetMtu(unsigned i, uint32_t) override { return Refuse("MTU", i); }
    int SetUp(unsigned i, bool) override { return Refuse("link state", i); }
    int SetRings(unsigned i, const linux_backend::Rings&) override { return Refuse("rings", i); }
    int RestoreConfiguration(unsigned i, const linux_backend::Configuration&) override { return Refuse("addresses", i); }
    int SetFeatures(unsigned i, const linux_backend::BitsChange&, linux_backend::FeaturesOutcome&) override {
        return Refuse("features", i);
    }
    int SetChannels(unsigned i, const linux_backend::ChannelsChange&) override { return Refuse("channels", i); }
    int SetCoalescing(unsigned i, const linux_backend::Coalescing&) override { return Refuse("coalescing", i); }
    int SetPause(unsigned i, const linux_backend::Pause&) override { return Refuse("flow control", i); }
    int SetWakeOnLan(unsigned i, const linux_backend::WakeOnLanChange&) override { return Refuse("wake-on-LAN", i); }
    int SetLinkModes(unsigned i, const linux_backend::LinkModesChange&) override { return Refuse("link modes", i); }
    int SetTxQueueLength(unsigned i, uint32_t) override { return Refuse("transmit queue length", i); }

private:
    static int Refuse(const char* what, unsigned ifindex);
};

// The Linux backend on a tree of the test's, the fake kernel and the fake
// names, installed for the exports.
class LinuxTest : public VelkorTest {
protected:
    void SetUp() override;
    void Use(const SysfsTree& on);
    void Use() { Use(tree); }

    // A wired PCI adapter in the tree and the kernel: an Intel I219-LM as
    // eth0, index 4, at 0000:00:1f.6, driven by e1000e.
    FakeKernel::Interface& AddIntel(const std::string& name = "eth0", unsigned ifindex = 4,
                                    const std::string& slot = "0000:00:1f.6");

    SysfsTree tree;
    std::shared_ptr<FakeKernel::Shared> kernel;
    std::shared_ptr<FakeNames::Shared> names;
};

// Runs a command through the shell and returns what it printed; the test
// fails on a non-zero exit.
std::string Output(const std::string& command);

}  // namespace velkor::test
