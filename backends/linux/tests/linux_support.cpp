/*
 * Builds a pretend Linux machine for the backend's tests: a temporary folder laid out like sysfs,
 * plus an in-memory kernel and product-name table that stand in for the real ones. The fakes keep
 * their state in Shared blocks which the test fixture holds as well, so a test can prepare
 * interfaces, plant errors and read the log of calls after the backend has taken the fakes over. A
 * change is logged first, then answered with a planted error or ENODEV, and alters the stored
 * state if neither applies. The fixture's SetUp must run before Use, which hands those blocks to a
 * new backend together with the tree's root and journal folder.
 */
#include "linux_support.h"

#include "backends/linux/restart_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>
#include <sstream>
#include <unistd.h>


namespace fs = std::filesystem;

namespace velkor::test {

namespace {

// The result is made canonical because the system's temporary folder may itself lie behind a
// symlink; paths that are resolved later then still begin with this root.
std::string TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "velkor-sysfs-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and afterwards pattern holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(pattern).string();
}

}  // namespace

// The class folder exists from the start, so a tree without interfaces lists as empty, and
// Interface can put its link there without making the parent.
SysfsTree::SysfsTree() : root_(TemporaryFolder()) { fs::create_directories(root_ + "/sys/class/net"); }

// The error_code overload keeps a failed removal from throwing out of the destructor, which would
// end the whole test program. Symlinks are removed themselves, not followed.
SysfsTree::~SysfsTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void SysfsTree::Folder(const std::string& path) { fs::create_directories(root_ + "/" + path); }

// Replaces a file that is already there, so a test can change an attribute midway. Pass the text
// without a line end: one is added, as sysfs attributes usually have.
void SysfsTree::File(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << text << "\n";
}

// The target is stored as given, without the tree's root in front. A relative target therefore
// counts from the folder that holds the link, and an absolute one leaves the tree unless the
// caller includes the root.
void SysfsTree::Link(const std::string& path, const std::string& target) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    fs::create_symlink(target, root_ + "/" + path);
}

// Takes a file, a link or a whole folder; a path that does not exist is no error.
void SysfsTree::Remove(const std::string& path) { fs::remove_all(root_ + "/" + path); }

// Call it once for a path: the subsystem link is created anew, and that throws if it already
// exists. The bus folder may be shared by several devices.
void SysfsTree::Device(const std::string& path, const std::string& bus, const std::map<std::string, std::string>& files) {
    const std::string folder = "sys/devices/" + path;
    Folder(folder);
    Folder("sys/bus/" + bus);
    // Relative, as sysfs makes them.
    std::string up;
    // One step up for each slash leads from the device's folder back to sys. For
    // sys/devices/pci0000:00/0000:00:1f.6 there are three slashes, so the link reads
    // ../../../bus/pci and resolves to sys/bus/pci.
    for (const char c : folder)
        if (c == '/') up += "../";
    fs::create_directory_symlink(up + "bus/" + bus, root_ + "/" + folder + "/subsystem");
    for (const auto& [name, text] : files) File(folder + "/" + name, text);
}

// An empty devicePath makes a virtual interface, which gets neither a device link nor a driver
// link, even if a driver is named.
void SysfsTree::Interface(const std::string& name, const std::string& devicePath,
                          const std::map<std::string, std::string>& files, const std::string& driver) {
    const std::string device = "sys/devices/" + (devicePath.empty() ? std::string("virtual/net") : devicePath);
    // With the name eth0 this gives sys/devices/virtual/net/eth0 for a virtual interface, and
    // sys/devices/pci0000:00/0000:00:1f.6/net/eth0 for one on that PCI device.
    const std::string folder = device + (devicePath.empty() ? "/" : "/net/") + name;
    Folder(folder);
    if (!devicePath.empty()) {
        // Climbs past the interface, net and the device itself, then comes back down by the
        // device's name. Two steps would reach the same folder, but the link's text would not end
        // in the slot.
        fs::create_directory_symlink("../../../" + fs::path(devicePath).filename().string(),
                                     root_ + "/" + folder + "/device");
        // The driver link belongs to the device, not to the interface. For a second interface on
        // the same device leave the driver empty, since creating the link again throws.
        if (!driver.empty()) {
            Folder("sys/bus/drivers/" + driver);
            fs::create_directory_symlink(root_ + "/sys/bus/drivers/" + driver, root_ + "/" + device + "/driver");
        }
    }
    for (const auto& [attribute, text] : files) {
        // An empty text asks for a folder instead of an empty file, which is how a test adds
        // subfolders to an interface.
        if (text.empty()) {
            Folder(folder + "/" + attribute);
        } else {
            File(folder + "/" + attribute, text);
        }
    }
    // substr(4) drops the leading "sys/", and the two steps up from sys/class/net end in sys, so
    // the link reads ../../devices/... and stays valid wherever the tree lies.
    fs::create_directory_symlink("../../" + folder.substr(4), root_ + "/sys/class/net/" + name);
}

std::map<std::string, std::string> InterfaceFiles(unsigned ifindex, const std::string& address,
                                                  const std::string& speed) {
    std::map<std::string, std::string> files{{"ifindex", std::to_string(ifindex)}, {"address", address}};
    // The word "absent" leaves the file out altogether. An empty speed would not do that:
    // Interface would turn it into a folder named speed.
    if (speed != "absent") files["speed"] = speed;
    return files;
}

linux_backend::LinkFacts Link(unsigned ifindex, const std::string& name, std::vector<uint8_t> address) {
    linux_backend::LinkFacts link;
    link.ifindex = ifindex;
    link.name = name;
    link.mtu = 1500;
    link.minMtu = 68;
    link.maxMtu = 9216;
    link.up = true;
    link.operstate = 6;  // IF_OPER_UP
    link.address = std::move(address);
    // Copied from link.address, because the parameter was moved from on the line before and no
    // longer holds the address.
    link.permanentAddress = link.address;
    return link;
}

namespace {

linux_backend::Bits BitsOf(std::initializer_list<unsigned> bits) {
    linux_backend::Bits out;
    for (const unsigned bit : bits) out.Put(bit, true);
    return out;
}

std::string Hex(uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Writes the bitmap as one hexadecimal number, highest word first. The words {0x1, 0x2} give
// 0x200000001: the top word is printed bare and the one below it is padded to eight digits.
std::string HexBits(const linux_backend::Bits& bits) {
    std::ostringstream text;
    text << "0x" << std::hex;
    bool leading = true;
    for (size_t i = bits.words.size(); i-- > 0;) {
        // Skips zero words at the top, but never word 0, so a bitmap of zeros still prints a
        // digit.
        if (leading && bits.words[i] == 0 && i > 0) continue;
        // The width is used up by the next output, so it has to be set again for each word;
        // without the padding, bits of lower words would appear at the wrong place.
        if (!leading) text.width(8), text.fill('0');
        text << bits.words[i];
        leading = false;
    }
    // Reached when there are no words at all; the result is then 0x0.
    if (leading) text << 0;
    return text.str();
}

}  // namespace

// A name's position in its list is its bit number. Inserting a name anywhere but at the end
// renumbers those after it, which matters for the link modes that At gives as plain numbers.
std::map<uint32_t, linux_backend::Strings> FakeKernel::DefaultStrings() {
    return {
        {ETH_SS_FEATURES,
         {"tx-scatter-gather", "tx-checksum-ipv4", "tx-checksum-ip-generic", "tx-checksum-ipv6", "highdma",
          "tx-scatter-gather-fraglist", "tx-vlan-hw-insert", "rx-vlan-hw-parse", "rx-vlan-filter",
          "tx-generic-segmentation", "rx-gro", "rx-lro", "tx-tcp-segmentation", "tx-tcp-ecn-segmentation",
          "tx-tcp6-segmentation", "rx-checksum", "rx-hashing", "rx-ntuple-filter", "loopback", "rx-gro-hw",
          "netns-local"}},
        {ETH_SS_LINK_MODES,
         {"10baseT/Half", "10baseT/Full", "100baseT/Half", "100baseT/Full", "1000baseT/Half", "1000baseT/Full",
          "Autoneg", "TP", "AUI", "MII", "FIBRE", "BNC", "10000baseT/Full", "Pause", "Asym_Pause",
          "2500baseX/Full"}},
        {ETH_SS_WOL_MODES, {"phy", "ucast", "mcast", "bcast", "arp", "magic", "magicsecure", "filter"}},
    };
}

// Looks the name up in the default list, not in the strings a test may have replaced in Shared. A
// misspelt name throws instead of silently choosing a wrong bit.
unsigned FakeKernel::Feature(const std::string& name) {
    // A copy, because DefaultStrings returns a temporary and a reference into it would dangle
    // after this statement.
    const linux_backend::Strings names = DefaultStrings().at(ETH_SS_FEATURES);
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) throw std::invalid_argument("no such fake feature: " + name);
    return static_cast<unsigned>(at - names.begin());
}

// Creates the interface with its defaults on first use. Later calls return it as it stands, with
// the test's changes, and ignore the name.
FakeKernel::Interface& FakeKernel::Shared::At(unsigned ifindex, const std::string& name) {
    auto [at, added] = interfaces.try_emplace(ifindex);
    if (!added) return at->second;
    Interface& interface = at->second;
    interface.link = Link(ifindex, name);
    interface.link.txqlen = 1000;
    // An adapter like an Intel I219: its offloads, four combined queues,
    // interrupt moderation by rx-usecs, flow control, wake on magic packet.
    linux_backend::Features& features = interface.features;
    features.ifindex = ifindex;
    // Taken once from the shared strings, so a test that wants a longer feature list must set it
    // before the interface is created; SetFeatures handles no bits from count upwards.
    features.count = static_cast<uint32_t>(strings.at(ETH_SS_FEATURES).size());
    const auto f = [](const char* feature) { return Feature(feature); };
    // These are the bits SetFeatures agrees to switch. highdma is active below but missing here,
    // so a request to turn it off goes unmet, while loopback is off but can be turned on.
    features.hw = BitsOf({f("tx-scatter-gather"), f("tx-checksum-ipv4"), f("tx-checksum-ipv6"),
                          f("tx-vlan-hw-insert"), f("rx-vlan-hw-parse"), f("tx-generic-segmentation"), f("rx-gro"),
                          f("tx-tcp-segmentation"), f("tx-tcp6-segmentation"), f("rx-checksum"), f("rx-hashing"),
                          f("loopback")});
    features.active = BitsOf({f("tx-scatter-gather"), f("tx-checksum-ipv4"), f("tx-checksum-ipv6"), f("highdma"),
                              f("tx-vlan-hw-insert"), f("rx-vlan-hw-parse"), f("tx-generic-segmentation"),
                              f("rx-gro"), f("tx-tcp-segmentation"), f("tx-tcp6-segmentation"), f("rx-checksum"),
                              f("rx-hashing")});
    // Nothing is pending at the start: what is wanted and what is active agree.
    features.wanted = features.active;
    features.nochange = BitsOf({f("netns-local")});
    interface.channels = {ifindex, 0, 0, 0, 1, 0, 0, 0, 4};
    interface.coalescing.ifindex = ifindex;
    interface.coalescing.Put(ETHTOOL_A_COALESCE_RX_USECS, 3);
    interface.pause = {ifindex, true, true, true};
    interface.wol = {ifindex, 0x2f, 0x20, false};  // phy, ucast, mcast, bcast, magic; magic on
    linux_backend::LinkModes& modes = interface.linkModes;
    modes.ifindex = ifindex;
    modes.autoneg = true;
    modes.speed = 1000;
    modes.duplex = DUPLEX_FULL;
    // By position in the link mode names: 10 and 100 Mbit/s in both duplexes, 1000 in full duplex,
    // Autoneg, TP and both pause bits. The peer below offers 100 and 1000 full duplex with
    // Autoneg.
    modes.supported = BitsOf({0, 1, 2, 3, 5, 6, 7, 13, 14});
    modes.advertised = BitsOf({0, 1, 2, 3, 5, 6, 7, 13, 14});
    modes.peer = BitsOf({3, 5, 6});
    return interface;
}

// Cleared before the planted error is looked at, so a failed listing leaves no old links behind.
// Listing is not written to the call log.
int FakeKernel::ListLinks(std::vector<linux_backend::LinkFacts>& links) {
    links.clear();
    if (shared_->listError) return shared_->listError;
    for (const auto& [ifindex, interface] : shared_->interfaces) links.push_back(interface.link);
    return 0;
}

// Logged before anything can fail, so a test also sees attempts that were refused. The link's
// minMtu and maxMtu are not consulted; a refusal has to be planted in setMtuError.
int FakeKernel::SetMtu(unsigned ifindex, uint32_t mtu) {
    shared_->calls.push_back("mtu " + std::to_string(ifindex) + " " + std::to_string(mtu));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setMtuError) return it->second.setMtuError;
    it->second.link.mtu = mtu;
    return 0;
}

int FakeKernel::SetUp(unsigned ifindex, bool up) {
    shared_->calls.push_back("up " + std::to_string(ifindex) + " " + (up ? "1" : "0"));
    // The hook runs before the interface is looked up, so it may remove the interface or plant an
    // error and this very call will answer accordingly.
    if (shared_->onSetUp) shared_->onSetUp(ifindex, up);
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    // Each direction has its own error, so a test can let an interface go down and then fail to
    // come up again.
    if (const int error = up ? it->second.setUpError : it->second.setDownError) return error;
    it->second.link.up = up;
    return 0;
}

// Reads are logged with a question mark and changes without, so "rings? 2" is a query and "rings 2
// ..." a change. On failure the caller's record is left as it was.
int FakeKernel::GetRings(unsigned ifindex, linux_backend::Rings& rings) {
    shared_->calls.push_back("rings? " + std::to_string(ifindex));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.ringsError) return it->second.ringsError;
    rings = it->second.rings;
    return 0;
}

int FakeKernel::SetRings(unsigned ifindex, const linux_backend::Rings& rings) {
    shared_->calls.push_back("rings " + std::to_string(ifindex) + " " + std::to_string(rings.rx) + " " +
                             std::to_string(rings.tx) + " " + std::to_string(rings.rxMini) + " " +
                             std::to_string(rings.rxJumbo));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setRingsError) return it->second.setRingsError;
    // Takes over just these four sizes; the rest of the stored record stays as the test prepared
    // it.
    linux_backend::Rings& now = it->second.rings;
    now.rx = rings.rx;
    now.tx = rings.tx;
    now.rxMini = rings.rxMini;
    now.rxJumbo = rings.rxJumbo;
    return 0;
}

int FakeKernel::SaveConfiguration(unsigned ifindex, linux_backend::Configuration& saved) {
    shared_->calls.push_back("save " + std::to_string(ifindex));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.saveError) return it->second.saveError;
    // Hands out what the test placed in saved; it is not derived from the link's present state.
    saved = it->second.saved;
    return 0;
}

// Puts nothing back and logs just the counts: one address and three routes on interface 2 appear
// as "restore 2 1 3".
int FakeKernel::RestoreConfiguration(unsigned ifindex, const linux_backend::Configuration& saved) {
    shared_->calls.push_back("restore " + std::to_string(ifindex) + " " + std::to_string(saved.addresses.size()) +
                             " " + std::to_string(saved.routes.size()));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    return it->second.restoreError;
}

// Logged so that a test can see where this question falls among the changes.
int FakeKernel::MayChange() {
    shared_->calls.push_back("may");
    return shared_->mayChange;
}

// The member pointer chooses which planted error applies. The answer is set in every case, and the
// pointer returned is null exactly when the answer is not 0.
FakeKernel::Interface* FakeKernel::Find(unsigned ifindex, int Interface::*error, int& answer) {
    auto it = shared_->interfaces.find(ifindex);
    answer = it == shared_->interfaces.end() ? ENODEV : it->second.*error;
    return answer == 0 ? &it->second : nullptr;
}

// Common first step of the setters whose planted error is setError. They must alter state only
// after it returns 0, and may then use interfaces.at without checking, since the interface was
// found here.
int FakeKernel::Set(unsigned ifindex, const std::string& call) {
    shared_->calls.push_back(call);
    // Cleared on each call, so the message of an earlier failure is not taken for this one's.
    message_.clear();
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setError) message_ = shared_->kernelMessage;
    return it->second.setError;
}

// A planted dumpError fails the whole dump, while an interface's own error merely leaves that
// interface out and the others still answer. The kind is both the word in the log and the key into
// dumpError.
template <class Record>
int FakeKernel::Dump(const std::string& kind, int Interface::*error, Record Interface::*record,
                     std::vector<Record>& all) {
    shared_->calls.push_back("dump " + kind);
    all.clear();
    if (auto failed = shared_->dumpError.find(kind); failed != shared_->dumpError.end()) return failed->second;
    for (const auto& [ifindex, interface] : shared_->interfaces)
        if (interface.*error == 0) all.push_back(interface.*record);
    return 0;
}

// Gives out a copy, so names the backend already holds do not change when the test edits the
// shared strings later.
int FakeKernel::StringSet(uint32_t set, linux_backend::StringsPtr& names) {
    shared_->calls.push_back("strings " + std::to_string(set));
    auto it = shared_->strings.find(set);
    if (it == shared_->strings.end()) return EINVAL;
    names = std::make_shared<const linux_backend::Strings>(it->second);
    return 0;
}

int FakeKernel::DumpFeatures(std::vector<linux_backend::Features>& all) {
    return Dump("features", &Interface::featuresError, &Interface::features, all);
}
int FakeKernel::DumpChannels(std::vector<linux_backend::Channels>& all) {
    return Dump("channels", &Interface::channelsError, &Interface::channels, all);
}
int FakeKernel::DumpCoalescing(std::vector<linux_backend::Coalescing>& all) {
    return Dump("coalescing", &Interface::coalescingError, &Interface::coalescing, all);
}
int FakeKernel::DumpPause(std::vector<linux_backend::Pause>& all) {
    return Dump("pause", &Interface::pauseError, &Interface::pause, all);
}
int FakeKernel::DumpWakeOnLan(std::vector<linux_backend::WakeOnLan>& all) {
    return Dump("wol", &Interface::wolError, &Interface::wol, all);
}
int FakeKernel::DumpLinkModes(std::vector<linux_backend::LinkModes>& all) {
    return Dump("linkmodes", &Interface::linkModesError, &Interface::linkModes, all);
}

// Follows the same rules as Dump but cannot use it, because each record needs its ifindex filled
// in.
int FakeKernel::DumpRings(std::vector<linux_backend::Rings>& all) {
    shared_->calls.push_back("dump rings");
    all.clear();
    if (auto failed = shared_->dumpError.find("rings"); failed != shared_->dumpError.end()) return failed->second;
    for (const auto& [ifindex, interface] : shared_->interfaces) {
        if (interface.ringsError) continue;
        all.push_back(interface.rings);
        // At does not set the ifindex in the stored rings, so without this the caller could not
        // tell whose record it is.
        all.back().ifindex = ifindex;
    }
    return 0;
}

// Writes the caller's record on success alone; with ENODEV or a planted error it keeps its earlier
// contents.
template <class Record>
int FakeKernel::Get(const std::string& kind, unsigned ifindex, int Interface::*error, Record Interface::*member,
                    Record& record) {
    shared_->calls.push_back(kind + "? " + std::to_string(ifindex));
    int answer = 0;
    if (Interface* interface = Find(ifindex, error, answer)) record = interface->*member;
    return answer;
}

int FakeKernel::GetFeatures(unsigned ifindex, linux_backend::Features& features) {
    return Get("features", ifindex, &Interface::featuresError, &Interface::features, features);
}
int FakeKernel::GetChannels(unsigned ifindex, linux_backend::Channels& channels) {
    return Get("channels", ifindex, &Interface::channelsError, &Interface::channels, channels);
}
int FakeKernel::GetCoalescing(unsigned ifindex, linux_backend::Coalescing& coalescing) {
    return Get("coalescing", ifindex, &Interface::coalescingError, &Interface::coalescing, coalescing);
}
int FakeKernel::GetPause(unsigned ifindex, linux_backend::Pause& pause) {
    return Get("pause", ifindex, &Interface::pauseError, &Interface::pause, pause);
}
int FakeKernel::GetWakeOnLan(unsigned ifindex, linux_backend::WakeOnLan& wol) {
    return Get("wol", ifindex, &Interface::wolError, &Interface::wol, wol);
}
int FakeKernel::GetLinkModes(unsigned ifindex, linux_backend::LinkModes& modes) {
    return Get("linkmodes", ifindex, &Interface::linkModesError, &Interface::linkModes, modes);
}

// Returns 0 even if part of the request was not met; the outcome tells. Turning off rx-gro and
// highdma on a default interface reports rx-gro as changed and highdma as unmet, because highdma
// is not in hw.
int FakeKernel::SetFeatures(unsigned ifindex, const linux_backend::BitsChange& change, linux_backend::FeaturesOutcome& outcome) {
    outcome = linux_backend::FeaturesOutcome{};
    std::string call = "features " + std::to_string(ifindex);
    const linux_backend::Strings& names = shared_->strings.at(ETH_SS_FEATURES);
    for (unsigned bit = 0; bit < names.size(); ++bit)
        if (change.mask.Has(bit)) call += " " + names[bit] + "=" + (change.value.Has(bit) ? "1" : "0");
    if (const int error = Set(ifindex, call)) return error;
    Interface& interface = shared_->interfaces.at(ifindex);
    linux_backend::Features& features = interface.features;
    // Copied before the first bit is touched, as the comparison at the end needs the old state.
    const linux_backend::Features before = features;
    // Only what the driver may switch follows the request.
    for (unsigned bit = 0; bit < features.count; ++bit) {
        if (!change.mask.Has(bit) || !features.hw.Has(bit)) continue;
        features.wanted.Put(bit, change.value.Has(bit));
        features.active.Put(bit, change.value.Has(bit));
    }
    // Runs between the request and the comparison, so features it switches along with the
    // requested ones count as changed, and requested ones it switches back count as unmet.
    if (interface.dependencies) interface.dependencies(features);
    for (unsigned bit = 0; bit < features.count; ++bit) {
        if (change.mask.Has(bit) && features.active.Has(bit) != change.value.Has(bit)) outcome.unmet.Put(bit, true);
        if (features.active.Has(bit) != before.active.Has(bit)) {
            outcome.changed.Put(bit, true);
            // Holds the new state of changed bits; a feature that went off is in changed but not
            // in nowActive.
            outcome.nowActive.Put(bit, features.active.Has(bit));
        }
    }
    return 0;
}

// Counts that are not given are neither logged nor altered. The test is for presence, not value,
// so an explicit 0 is a request: it is logged as "rx=0" and stored.
int FakeKernel::SetChannels(unsigned ifindex, const linux_backend::ChannelsChange& change) {
    std::string call = "channels " + std::to_string(ifindex);
    for (const auto& [word, count] : {std::pair{"rx", change.rx}, std::pair{"tx", change.tx},
                                      std::pair{"other", change.other}, std::pair{"combined", change.combined}})
        if (count) call += std::string(" ") + word + "=" + std::to_string(*count);
    if (const int error = Set(ifindex, call)) return error;
    linux_backend::Channels& now = shared_->interfaces.at(ifindex).channels;
    now.rx = change.rx.value_or(now.rx);
    now.tx = change.tx.value_or(now.tx);
    now.other = change.other.value_or(now.other);
    now.combined = change.combined.value_or(now.combined);
    return 0;
}

// Fields are logged by their attribute number, so rx-usecs set to 50 on interface 7 reads
// "coalescing 7 2=50". Fields the change lacks keep their stored value.
int FakeKernel::SetCoalescing(unsigned ifindex, const linux_backend::Coalescing& change) {
    std::string call = "coalescing " + std::to_string(ifindex);
    for (unsigned a = 0; a < linux_backend::Coalescing::kFields; ++a)
        // Appended piece by piece: GCC 12 at -O3 takes a chain of + here for
        // an overlapping copy (-Wrestrict).
        if (change.Has(a)) {
            call += ' ';
            call += std::to_string(a);
            call += '=';
            call += std::to_string(change.value[a]);
        }
    if (const int error = Set(ifindex, call)) return error;
    linux_backend::Coalescing& now = shared_->interfaces.at(ifindex).coalescing;
    for (unsigned a = 0; a < linux_backend::Coalescing::kFields; ++a)
        if (change.Has(a)) now.Put(a, change.value[a]);
    return 0;
}

int FakeKernel::SetPause(unsigned ifindex, const linux_backend::Pause& change) {
    std::string call = "pause " + std::to_string(ifindex);
    // A flag has three states here: not given, off and on. The condition asks whether it was
    // given, and *flag then tells on from off.
    for (const auto& [word, flag] : {std::pair{"autoneg", change.autoneg}, std::pair{"rx", change.rx},
                                     std::pair{"tx", change.tx}})
        if (flag) call += std::string(" ") + word + "=" + (*flag ? "1" : "0");
    if (const int error = Set(ifindex, call)) return error;
    linux_backend::Pause& now = shared_->interfaces.at(ifindex).pause;
    if (change.autoneg) now.autoneg = change.autoneg;
    if (change.rx) now.rx = change.rx;
    if (change.tx) now.tx = change.tx;
    return 0;
}

int FakeKernel::SetWakeOnLan(unsigned ifindex, const linux_backend::WakeOnLanChange& change) {
    std::string call = "wol " + std::to_string(ifindex) + " " + Hex(change.value) + "/" + Hex(change.mask);
    // Logs that a password came along but not its contents, and the password is not stored.
    if (change.sopass) call += " sopass";
    if (const int error = Set(ifindex, call)) return error;
    linux_backend::WakeOnLan& now = shared_->interfaces.at(ifindex).wol;
    // Bits outside the mask keep their state. With 0x20 enabled, value 0x01 and mask 0x21, the
    // first part becomes 0 and the result is 0x01: magic off, phy on.
    now.enabled = (now.enabled & ~change.mask) | (change.value & change.mask);
    return 0;
}

// Each given part is stored independently; for example, a new speed does not turn autoneg off or
// trim the advertised modes.
int FakeKernel::SetLinkModes(unsigned ifindex, const linux_backend::LinkModesChange& change) {
    std::string call = "linkmodes " + std::to_string(ifindex);
    if (change.autoneg) call += std::string(" autoneg=") + (*change.autoneg ? "1" : "0");
    if (change.speed) call += " speed=" + std::to_string(*change.speed);
    if (change.duplex) call += " duplex=" + std::to_string(*change.duplex);
    if (change.advertise) call += " advertise=" + HexBits(change.advertise->value) + "/" + HexBits(change.advertise->mask);
    if (const int error = Set(ifindex, call)) return error;
    linux_backend::LinkModes& now = shared_->interfaces.at(ifindex).linkModes;
    if (change.autoneg) now.autoneg = change.autoneg;
    if (change.speed) now.speed = change.speed;
    if (change.duplex) now.duplex = change.duplex;
    if (change.advertise) {
        // Goes by the longer of the two bitmaps, so a mask that reaches beyond the modes
        // advertised so far can still add new ones.
        const size_t words = std::max(now.advertised.words.size(), change.advertise->mask.words.size());
        for (unsigned bit = 0; bit < words * 32; ++bit)
            if (change.advertise->mask.Has(bit)) now.advertised.Put(bit, change.advertise->value.Has(bit));
    }
    return 0;
}

int FakeKernel::SetTxQueueLength(unsigned ifindex, uint32_t length) {
    if (const int error = Set(ifindex, "txqlen " + std::to_string(ifindex) + " " + std::to_string(length)))
        return error;
    // The length is part of the link, so the backend sees the new value in the next ListLinks.
    shared_->interfaces.at(ifindex).link.txqlen = length;
    return 0;
}

// Each lookup is recorded, including those that find nothing and return an empty ProductName, so a
// test can check which keys were asked for and how often.
linux_backend::ProductName FakeNames::Find(const std::string& key) {
    shared_->asked.push_back(key);
    auto it = shared_->names.find(key);
    return it == shared_->names.end() ? linux_backend::ProductName{} : it->second;
}

// Marks the test as failed without stopping it, so the attempt is noticed even if the caller copes
// with the EPERM it gets back.
int ReadOnlyKernel::Refuse(const char* what, unsigned ifindex) {
    ADD_FAILURE() << "a read-only test tried to change the " << what << " of interface " << ifindex;
    return EPERM;
}

void LinuxTest::SetUp() {
    VelkorTest::SetUp();
    // New blocks for each test, so no interface, planted error or logged call carries over from
    // the one before.
    kernel = std::make_shared<FakeKernel::Shared>();
    names = std::make_shared<FakeNames::Shared>();
}

// May be called again within a test, much like restarting the program: the new backend meets the
// same kernel and name blocks and, with the same tree, the same journal folder.
void LinuxTest::Use(const SysfsTree& on) {
    DestroySingletons();
    linux_backend::LinuxConfig config;
    config.sysfsRoot = on.root();
    config.kernel = std::make_unique<FakeKernel>(kernel);
    config.names = std::make_unique<FakeNames>(names);
    config.journalFolder = JournalFolder(on);
    velkor::UseBackend(linux_backend::MakeLinuxBackend(std::move(config)));
}

// Lies inside the tree's root, beside sys, so the journal disappears along with the tree.
std::string JournalFolder(const SysfsTree& tree) { return tree.root() + "/journal"; }

// The key includes the calling thread's namespace, so call it from a thread in the same namespace
// as the backend's, or the path will differ.
std::string JournalFile(const SysfsTree& tree, unsigned ifindex) {
    linux_backend::JournalKey key;
    EXPECT_EQ(linux_backend::ThreadNamespace(key.space), 0);
    key.ifindex = ifindex;
    // The qualified name is the backend's class, while the inner JournalFolder is the function
    // above. Asking the class keeps the tests free of its file naming.
    return linux_backend::JournalFolder(JournalFolder(tree)).FileOf(key);
}

// Two-byte objects told apart by the first byte: three of them are 01 5a, 02 5a and 03 5a. That
// byte wraps, so they are distinct up to 256 objects and repeat after that.
std::vector<linux_backend::Configuration::Object> Objects(std::size_t n) {
    std::vector<linux_backend::Configuration::Object> objects;
    for (std::size_t i = 0; i < n; ++i) objects.push_back({{static_cast<uint8_t>(i + 1), 0x5a}});
    return objects;
}

// Registers one adapter in all three places, tree, name table and kernel, and returns the kernel's
// record for the test to adjust. Every further adapter needs its own name, ifindex and slot.
FakeKernel::Interface& LinuxTest::AddIntel(const std::string& name, unsigned ifindex, const std::string& slot) {
    const std::string device = "pci0000:00/" + slot;
    tree.Device(device, "pci",
                {{"vendor", "0x8086"}, {"device", "0x15bb"}, {"subsystem_vendor", "0x1028"},
                 {"subsystem_device", "0x0871"}, {"revision", "0x10"}});
    tree.Interface(name, device, InterfaceFiles(ifindex), "e1000e");
    // The key must agree with the ids written above, each padded to eight upper-case digits:
    // 0x15bb becomes d000015BB. If one changes without the other, the name is not found.
    names->names["pci:v00008086d000015BBsv00001028sd00000871"] = {"Intel Corporation", "Ethernet Connection (7) I219-LM"};
    return kernel->At(ifindex, name);
}

// Captures standard output alone; to get error messages too, the command must redirect them. If
// the command cannot be started, the test is marked failed and the text is empty.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // pclose waits for the command and returns its wait status, not the bare exit code, so an exit
    // code of 1 shows up as 256.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << " failed: " << out;
    return out;
}

}  // namespace velkor::test
