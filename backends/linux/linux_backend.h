// The live Linux system as the machine below the exports: each record
// filled straight from sysfs, one rtnetlink link dump and ethtool, and each
// change made to one interface by its index.
//
//   DriverKey         {4d36e972-e325-11ce-bfc1-08002be10318}\NNNN, NNNN the interface index
//   DeviceInstanceID  PCI\VEN_v&DEV_d&SUBSYS_sd sv&REV_r\<slot>, USB\VID_v&PID_p\<serial or port path>
//   NetCfgInstanceId  the interface name
//   Description       vendor and model from udev's hardware database, else "PCI device 8086:15bb (e1000e)"
//   MacAddress        the link's address when it has 6 bytes, else empty
//   JumboPacket       MTU + 14, off 1514, on 9014 or the maximum MTU + 14 when smaller; offered
//                     when the maximum MTU exceeds 1500
//   Receive/TransmitBuffers  the RX and TX rings: min 1, step 1, max the driver's
//   Enabled           IFF_UP; Connected: operstate up; LinkSpeed: sysfs speed, -1 unknown
//
// Identity (bus, IDs, driver, speed) comes from sysfs, everything about the
// link (name, address, MTU, state) from the dump of the calling thread's
// network namespace. An interface whose sysfs index, name or address does not
// match the dump belongs to another namespace's sysfs and is left out.
//
// Every operation but a copy of a record first looks at which namespace the
// calling thread is in; when it changed, the kernel's sockets are opened
// anew there, and the list of the last scan, made in the other namespace,
// takes no change until the next scan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/backend.h"
#include "backends/linux_extras.h"
#include "backends/properties.h"
#include "kernel_interface.h"
#include "mtu_followers.h"
#include "names.h"
#include "network_namespace.h"
#include "restart_journal.h"
#include "settings.h"
#include "sysfs.h"

namespace velkor::linux_backend {

struct LinuxConfig {
    std::string sysfsRoot;               // "" for the system's /sys
    std::unique_ptr<Kernel> kernel;      // null for SystemKernel()
    std::unique_ptr<NameLookup> names;   // null for udev's hardware database
    std::string journalFolder;           // "" for /run/velkor; tests give a folder of their own
};

// Where restarts keep their journals (restart_journal.h).
constexpr char kJournalFolder[] = "/run/velkor";

// The property operations (backends/properties.h) name adapters by their
// interface names and list them as a scan does, in a list of their own; a
// property is a row of the settings table the interface has, or a feature
// the kernel names (linux_properties.cpp).
class LinuxBackend final : public Backend, public LinuxExtras, public PropertyBackend {
public:
    explicit LinuxBackend(LinuxConfig config);

    int Open() override {
        failure_ = Failure{};
        return NIC_SUCCESS;
    }
    int Scan(std::vector<NICInfo>& records) override;
    bool Writable(unsigned int index, Property property) override;
    int Write(unsigned int index, const NICInfo& record, Property property, int32_t number) override;
    // Counts the NIC list: Linux has no wider device list. Journalled
    // (restart_journal.h): a restart of the interface cut short earlier is
    // finished first.
    int Restart(unsigned int index) override;
    // There is no device property sheet on Linux.
    int ShowPropertySheet(void* parent, unsigned int index, const NICInfo& record) override;

    LinuxExtras* Linux() override { return this; }
    PropertyBackend* Properties() override { return this; }

    const Failure* LastFailure() const override { return &failure_; }
    int LinuxInfo(unsigned int index, VelkorLinuxInfo& info) override;
    int WriteMtu(unsigned int index, int32_t mtu) override;
    int MayChange(unsigned int index) override;
    int RestartPlan(unsigned int index, VelkorRestartPlan& plan) override;
    int RestartItem(unsigned int index, unsigned int item, VelkorRestartItem& out) override;
    unsigned int ForeignInterfaces() const override { return foreign_; }
    unsigned int LeftOutCount() const override { return static_cast<unsigned int>(leftOut_.size()); }
    int LeftOut(unsigned int item, VelkorLeftOut& out) override;
    int MtuFollowers(unsigned int index, int32_t mtu, unsigned int& count) override;
    int MtuFollower(unsigned int index, unsigned int item, VelkorMtuFollower& out) override;

    // Every setting of every interface of the calling thread's namespace
    // (settings.h), one dump per kind, the snapshot's memory reused: 0 or
    // the kernel's errno.
    int ReadSettings(SettingsSnapshot& snapshot);
    // Changes settings of the adapter at index of the last scan, as
    // linux_backend::ChangeSettings does: 0 or its errno (ENODEV also for an
    // index past the list, one that no longer names its interface, or a list
    // of another namespace), the reason kept as LastFailure().
    int ChangeSettings(unsigned int index, const std::vector<Assignment>& assignments, ChangeResult& result);

    int ListAdapters(std::vector<AdapterIdentity>& adapters, Failure& failure) override;
    int ReadProperties(std::size_t adapter, Failure& failure) override;
    int ReadAllProperties(Failure& failure) override;
    std::size_t PropertyCount(std::size_t adapter) const override;
    void Describe(std::size_t adapter, std::size_t index, PropertyDescription& out) const override;
    int Find(std::size_t adapter, std::string_view name, std::size_t& index, Failure& failure) const override;
    int Change(std::size_t adapter, std::string_view name, const PropertyValue& value, bool apply, bool& differs,
               Failure& failure) override;

private:
    struct Entry {
        InterfaceFacts facts;
        LinkFacts link;
        const ProductName* names = nullptr;  // in known_
        std::optional<std::string> path;  // ID_PATH, worked out when first asked for
    };
    // An adapter of the property operations' list, and its properties as
    // last read: a row of the settings table by its place, or a feature by
    // kFeature and its bit.
    struct PropertyEntry {
        Entry entry;
        std::vector<uint32_t> properties;
        // Its interface in properties_, under its name; null where that holds
        // none. A read moves the snapshot's records: Relink() follows.
        const InterfaceSettings* settings = nullptr;
    };
    static constexpr uint32_t kFeature = 0x80000000u;

    // The wired adapters of the namespace, in index order: NIC_SUCCESS, or
    // NIC_ERR_DEVICE_SCAN and why. foreign counts those of another
    // namespace's sysfs; leftOut holds every interface there that is no
    // adapter, and why, in index order.
    int Discover(std::vector<Entry>& found, unsigned int& foreign, std::vector<VelkorLeftOut>& leftOut, Failure& why);
    const ProductName& Names(const InterfaceFacts& facts);
    // 0 while the entry's index still names its interface, else ENODEV;
    // now, when given, is what the kernel says of it at this moment.
    int StillThere(const Entry& entry, LinkFacts* now = nullptr);
    // Which properties the adapter has, from properties_; none where the
    // snapshot no longer holds its interface under its name.
    void ListProperties(PropertyEntry& listed);
    void Relink();
    // NIC_SUCCESS while the property list is of the calling thread's
    // namespace (followed first), else NIC_ERR_INDEX and why.
    int PropertiesHere(Failure& failure);
    const InterfaceSettings* SettingsOf(const PropertyEntry& listed) const;
    int SetMtu(const Entry& entry, uint32_t mtu, int status);
    int Fail(int status, int error, std::string reason);

    // Follows the calling thread into the namespace it is in now.
    void Follow();
    // NIC_SUCCESS when index is in the list of the last scan and the list
    // is of the thread's namespace; NIC_ERR_INDEX otherwise (with a reason
    // for a list of another namespace).
    int Listed(unsigned int index);
    // The restart of the interface with that key, cut short earlier, put to
    // its end: the link up, the journal's configuration back, the journal
    // gone. NIC_SUCCESS too when there was none.
    int FinishInterrupted(JournalFolder& folder, const JournalKey& key, const std::string& name);
    JournalKey KeyOf(const LinkFacts& link) const;

    Sysfs sysfs_;
    std::unique_ptr<Kernel> kernel_;
    std::unique_ptr<NameLookup> names_;
    // The names looked up so far, by bus and IDs: one lookup per device.
    std::map<std::pair<uint64_t, uint32_t>, ProductName> known_;
    std::vector<Entry> entries_;  // the last scan's, in NIC-list order
    unsigned int foreign_ = 0;
    std::vector<VelkorLeftOut> leftOut_;  // the last scan's, by index
    // The followers the latest MtuFollowers found, for the adapter at
    // followersIndex_.
    unsigned int followersIndex_ = 0;
    std::vector<VelkorMtuFollower> followers_;
    Failure failure_;
    std::string journalFolder_;
    NamespaceId kernelSpace_;  // where the kernel's sockets are
    NamespaceId listSpace_;    // where the last scan listed entries_
    NamespaceId propertySpace_;  // where ListAdapters listed listed_
    // The items of the latest plan, for the adapter at planIndex_.
    unsigned int planIndex_ = 0;
    std::vector<VelkorRestartItem> planItems_;
    SettingsReader settings_{*kernel_};
    std::vector<PropertyEntry> listed_;
    SettingsSnapshot properties_;  // every listed adapter's, each as its last read found it
    // What each feature of properties_'s names is called for a person and
    // which .link key makes it last, worked out once for the names: a
    // feature is described for every adapter that has it.
    struct FeatureWords {
        std::string_view title, linkKey;
    };
    std::vector<FeatureWords> featureWords_;
    const Strings* featureWordsOf_ = nullptr;
    void DescribeFeatureOf(const InterfaceSettings& on, unsigned bit, PropertyDescription& out) const;
};

// Builds nothing and reads nothing until the first call.
std::unique_ptr<Backend> MakeLinuxBackend(LinuxConfig config = {});

}  // namespace velkor::linux_backend
