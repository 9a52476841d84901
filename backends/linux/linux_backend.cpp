/*
 * Joins what sysfs says of network hardware with the kernel's own link dump, hands the PCI and USB
 * adapters out as NICInfo records, and changes or restarts them through Kernel. Scan keeps one
 * Entry per record, and later calls name an adapter by its position in that list, so Scan has to
 * run first; Listed refuses the index once the thread is in another network namespace. Changes of
 * MTU, rings and settings first ask StillThere whether the interface index still carries the
 * listed name. Restart writes a journal before the link goes down, and FinishInterrupted settles
 * what an earlier one left. Failures leave their errno and wording in failure_ through Fail.
 */
#include "linux_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <linux/if.h>
#include <linux/if_arp.h>

#include "common/nic_rules.h"
#include "common/utf16.h"
#include "errno_text.h"
#include "netlink_messages.h"

namespace velkor::linux_backend {
namespace {

constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";
// Windows drivers count the Ethernet header in their packet sizes.
constexpr uint32_t kEthernetHeader = velkor::rules::kEthernetHeader;
// Without the Ethernet header, unlike kJumboOn below, which already counts it; Fill therefore adds
// the header to this one and not to the other.
constexpr uint32_t kStandardMtu = 1500;
constexpr uint32_t kJumboOn = 9014;
// The MTU bounds where the kernel gives none (velkor_linux.h).
constexpr int32_t kMtuFloor = 68;
constexpr int32_t kMtuCeiling = 65535;


// The records hold signed 32-bit numbers in which -1 means "nothing read". A plain cast would turn
// 4294967295 into exactly that -1; here it becomes 2147483647. The parameter has 64 bits so that a
// caller can add the header to a 32-bit MTU without wrapping before the limit is applied.
int32_t Clamped(uint64_t value) {
    return value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                : static_cast<int32_t>(value);
}

// What a person is told of an errno from a change. number is the value as
// the user gave it (the MTU, a ring size), where there is one.
std::string Reason(int error, const std::string& interface, std::optional<int64_t> number) {
    // EINVAL and ERANGE speak of a refused value only when there is one to quote; without a number
    // they break out to the general sentence at the end, as unlisted errnos do.
    switch (error) {
    case EPERM:
    case EACCES:
        return "needs root or CAP_NET_ADMIN";
    case EINVAL:
    case ERANGE:
        if (number) return "the driver refused " + std::to_string(*number) + " (" + ErrnoText(error) + ")";
        break;
    case ENODEV:
    case ENXIO:
        return interface + " is gone";
    case EOPNOTSUPP:
        return "the driver does not support changing it (" + ErrnoText(error) + ")";
    case EBUSY:
        return interface + " is busy (" + ErrnoText(error) + ")";
    default:
        break;
    }
    return "the kernel refused: " + ErrnoText(error);
}

// Identifiers never carry white space or a quote (the property sheet's
// command line is built from them on Windows, and hosts may do the same),
// nor a backslash, which separates their parts.
void AppendClean(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Each byte outside printable ASCII is replaced by itself, so the length stays the same
        // and a two-byte UTF-8 character becomes two underscores. Texts that differ only in such
        // bytes come out alike.
        out.push_back(u <= 0x20 || u >= 0x7F || c == '"' || c == '\'' || c == '\\' ? '_' : c);
    }
}

// Uppercase hex of exactly digits digits; by hand, as printf costs more than
// the rest of a record.
void AppendHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Starts at the highest digit, so leading zeros are kept: 0x8C with four digits takes the
    // shifts 12, 8, 4, 0 and gives "008C". Bits above the digits asked for are dropped.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0x0F]);
}

// Builds an ID in the Windows form from what sysfs knows. A PCI device 8086:1533 of revision 3 at
// 0000:03:00.0, with no subsystem known, becomes PCI\VEN_8086&DEV_1533&REV_03\0000:03:00.0. The
// part after the last backslash tells apart two cards of the same model.
std::string DeviceInstanceId(const InterfaceFacts& facts) {
    std::string id;
    id.reserve(64 + facts.serial.size() + facts.busAddress.size());
    if (facts.bus == Bus::Usb) {
        id += "USB\\VID_";
        AppendHex(id, facts.vendor, 4);
        id += "&PID_";
        AppendHex(id, facts.product, 4);
        id += '\\';
        // A serial number stays with the device when it is plugged in elsewhere, so the ID does
        // too. With the bus address as the fallback, the ID follows the port instead.
        AppendClean(id, facts.serial.empty() ? facts.busAddress : facts.serial);
        return id;
    }
    id += "PCI\\VEN_";
    AppendHex(id, facts.vendor, 4);
    id += "&DEV_";
    AppendHex(id, facts.product, 4);
    // The two IDs form one eight-digit number, device first and vendor second, so the part is left
    // out unless both are known.
    if (facts.subsystemVendor && facts.subsystemDevice) {
        id += "&SUBSYS_";
        AppendHex(id, *facts.subsystemDevice, 4);
        AppendHex(id, *facts.subsystemVendor, 4);
    }
    if (facts.revision) {
        id += "&REV_";
        AppendHex(id, *facts.revision, 2);
    }
    id += '\\';
    AppendClean(id, facts.busAddress);
    return id;
}

// "{4d36e972-...}\\0004": four digits as Windows numbers its driver keys,
// more for an index past 9999.
void SetDriverKey(NICInfo& record, unsigned ifindex) {
    char digits[16];
    int length = 0;
    // Collects the digits from the last to the first, to be read back in reverse below. Index 42
    // gives 2, 4, 0, 0 and ends up as "0042"; the length test adds the zeros and also makes index
    // 0 come out as "0000". The largest 32-bit index has ten digits, within the sixteen.
    for (unsigned rest = ifindex; rest != 0 || length < 4; rest /= 10) digits[length++] = static_cast<char>('0' + rest % 10);
    char* at = record.DriverKey;
    // Nothing here checks the room in DriverKey: it has to hold 50 characters, namely 38 for the
    // class, the backslash, up to ten digits and the terminator.
    std::memcpy(at, kNetClass, sizeof kNetClass - 1);
    at += sizeof kNetClass - 1;
    *at++ = '\\';
    while (length > 0) *at++ = digits[--length];
    *at = '\0';
}

// A vendor's name alone does not name the product: the IDs and the driver do
// better.
std::string Description(const InterfaceFacts& facts, const ProductName& names) {
    if (!names.model.empty()) return names.vendor.empty() ? names.model : names.vendor + " " + names.model;
    char ids[32];
    // Fits whatever the IDs are: 11 characters of text, two numbers of at most eight hex digits,
    // the colon and the terminator make 29 of the 32.
    std::snprintf(ids, sizeof ids, "%s device %04x:%04x", facts.bus == Bus::Pci ? "PCI" : "USB", facts.vendor,
                  facts.product);
    std::string description = ids;
    if (!facts.driver.empty()) description += " (" + facts.driver + ")";
    return description;
}

// UTF-16 as the record holds it: 255 units at most, a pair never cut in two.
void SetDescription(NICInfo& record, const std::string& description) {
    const std::u16string units = text::Utf16FromUtf8(description);
    constexpr std::size_t kRoom = sizeof record.Description / sizeof record.Description[0] - 1;
    std::size_t length = std::min(units.size(), kRoom);
    // The cut falls inside a pair when the last unit kept is a high surrogate, whose other half is
    // the first unit dropped. With room for 255 units and such a pair at positions 254 and 255,
    // 254 units are copied.
    if (length < units.size() && text::IsHighSurrogate(units[length - 1])) --length;
    // Writes no terminator: the zeros that Blank left behind the text end it, so Blank has to have
    // run on the record.
    for (std::size_t i = 0; i < length; ++i) record.Description[i] = units[i];
}

// Every number "nothing read", every text empty.
void Blank(NICInfo& record) {
    std::memset(&record, 0, sizeof record);
    for (int32_t* field : {&record.JumboPacket, &record.JumboEnableValue, &record.JumboDisableValue,
                           &record.ReceiveBuffers, &record.ReceiveBuffersMax, &record.ReceiveBuffersMin,
                           &record.ReceiveBuffersStep, &record.TransmitBuffers, &record.TransmitBuffersMax,
                           &record.TransmitBuffersMin, &record.TransmitBuffersStep, &record.LinkSpeed})
        *field = -1;
}

// A maximum of 0 means there is no such ring to size, and the fields keep the -1 that Blank gave
// them. The minimum of 1 set below agrees with Write, which refuses anything smaller before asking
// the driver.
void SetRing(uint32_t current, uint32_t maximum, int32_t& value, int32_t& max, int32_t& min, int32_t& step) {
    // The kernel reports no minimum: a size the driver refuses fails the write.
    if (maximum == 0) return;
    value = Clamped(current);
    max = Clamped(maximum);
    min = 1;
    step = 1;
}

// Blank comes first because the steps after it write just what is known and count on the rest
// being -1 or empty. Index, name, address and MTU are taken from the kernel's link, bus and IDs
// from sysfs. A null rings leaves all ring fields at -1.
void Fill(NICInfo& record, const InterfaceFacts& facts, const LinkFacts& link, const ProductName& names,
          const Rings* rings) {
    Blank(record);
    SetDriverKey(record, link.ifindex);
    text::CopyUtf8(record.DeviceInstanceID, DeviceInstanceId(facts));
    text::CopyUtf8(record.NetCfgInstanceId, link.name);
    SetDescription(record, Description(facts, names));
    // Anything but an Ethernet address would be misread as one.
    if (link.address.size() == 6) rules::FormatMac(link.address.data(), record.MacAddress);

    // Jumbo values are offered when the kernel names a maximum above 1500; a maximum of 0, which
    // means it named none, leaves the three fields at -1.
    if (link.maxMtu > kStandardMtu) {
        record.JumboPacket = Clamped(uint64_t{link.mtu} + kEthernetHeader);
        record.JumboDisableValue = kStandardMtu + kEthernetHeader;
        // The smaller of 9014 and what the device can take: with a 14-byte header, a maximum MTU
        // of 4000 offers 4014, and one of 9000 or more offers 9014. The sum is made in 64 bits,
        // since a driver may report a maximum close to the top of 32.
        record.JumboEnableValue = Clamped(std::min<uint64_t>(kJumboOn, uint64_t{link.maxMtu} + kEthernetHeader));
    }
    if (rings) {
        SetRing(rings->rx, rings->rxMax, record.ReceiveBuffers, record.ReceiveBuffersMax, record.ReceiveBuffersMin,
                record.ReceiveBuffersStep);
        SetRing(rings->tx, rings->txMax, record.TransmitBuffers, record.TransmitBuffersMax, record.TransmitBuffersMin,
                record.TransmitBuffersStep);
    }
    record.LinkSpeed = facts.speedMbps.value_or(-1);
    record.Enabled = link.up ? 1 : 0;
    // Enabled is the administrative flag and Connected the operational state, so an adapter
    // without a cable can be enabled and not connected. A driver that reports no state (0,
    // unknown) counts as not connected.
    record.Connected = link.operstate == IF_OPER_UP ? 1 : 0;
}

// sysfs of another namespace shows other interfaces under the same indexes
// and names, or the same names under other indexes; the address tells apart
// most of those that agree on both.
bool SameInterface(const InterfaceFacts& facts, const LinkFacts& link) {
    // Without an address from sysfs the name decides alone. Discover has matched the index and the
    // name through linkOf before it asks, so there the address is what this adds.
    return link.name == facts.name && (!facts.address || *facts.address == link.address);
}

// An interface renamed or given another address since the journal was written does not match.
// Callers then stop instead of putting the saved addresses and routes on what may be a different
// interface.
bool SameJournalled(const Journal& journal, const JournalKey& key) {
    return journal.key.name == key.name && journal.key.address == key.address;
}

// Shared by FinishInterrupted and RestartPlan, so that the plan foretells a stop in the same words
// the restart would use.
std::string CutShortUnreadable(const std::string& name, const std::string& reason) {
    return "a restart of " + name + " may have been cut short, but " + reason + "; remove the file to restart without it";
}

std::string OtherInterfacesJournal(const Journal& journal, const JournalKey& key, const std::string& file) {
    return file + " holds a restart of " + journal.key.name + " (index " + std::to_string(key.ifindex) +
           ") that was cut short, and that index is now another interface, " + key.name + "; remove the file if " +
           journal.key.name + " is gone for good";
}

}  // namespace

// Whatever config leaves null or empty is replaced by the system's own: the real kernel, the
// hardware database, the default journal folder. A test passes its own Kernel here.
LinuxBackend::LinuxBackend(LinuxConfig config)
    : sysfs_(config.sysfsRoot),
      kernel_(config.kernel ? std::move(config.kernel) : SystemKernel()),
      names_(config.names ? std::move(config.names) : HardwareDatabase()),
      journalFolder_(config.journalFolder.empty() ? std::string(kJournalFolder) : std::move(config.journalFolder)) {}

// Has to run before the kernel is asked on behalf of a call. A netlink socket stays in the
// namespace it was opened in, so after the thread has moved, an old socket would still read and
// change the links of the namespace it left.
void LinuxBackend::Follow() {
    NamespaceId now;
    // Without /proc there is no telling, and nothing to follow.
    if (ThreadNamespace(now) != 0 || now == kernelSpace_) return;
    kernel_->Reopen();
    kernelSpace_ = now;
}

// Comes first in the operations that use an entry of the last scan. Follow runs before the
// comparison so that kernelSpace_ is the thread's present namespace. The two refusals differ: an
// index out of range leaves failure_ untouched, while a list from another namespace explains
// itself there, and ChangeSettings depends on that difference.
int LinuxBackend::Listed(unsigned int index) {
    Follow();
    if (index >= entries_.size()) return NIC_ERR_INDEX;
    if (listSpace_ != kernelSpace_)
        return Fail(NIC_ERR_INDEX, 0,
                    "the adapter list is of another network namespace than this thread's; list the adapters again");
    return NIC_SUCCESS;
}

// Uses kernelSpace_ as it stands, so Follow or Listed must have run on this thread. Restart passes
// a link read afresh and RestartPlan the one of the scan; after a change of address in between,
// the two keys differ.
JournalKey LinuxBackend::KeyOf(const LinkFacts& link) const {
    return JournalKey{kernelSpace_, ThreadNamespaceCookie(), link.ifindex, link.name, link.address};
}

// Returns the status it was given so that a caller can record and return in one statement. An
// error of 0 means that no errno stands behind the reason. Success does not clear failure_, so an
// old text can outlive the call it belonged to.
int LinuxBackend::Fail(int status, int error, std::string reason) {
    failure_.error = error;
    failure_.reason = std::move(reason);
    return status;
}

// Looks each set of IDs up once and keeps the answer, an empty one included. Entries hold pointers
// to what is returned, so known_ must keep its elements where they are when others are added, and
// nothing may be erased from it while an entry lives.
const ProductName& LinuxBackend::Names(const InterfaceFacts& facts) {
    const bool pci = facts.bus == Bus::Pci;
    const bool subsystem = pci && facts.subsystemVendor && facts.subsystemDevice;
    // Packs the four 16-bit IDs from the top down: vendor, product, subsystem vendor, subsystem
    // device. PCI 8086:1533 without a subsystem gives 0x8086153300000000 and 2. The second number
    // keeps a USB device apart from a PCI one with the same IDs, and a subsystem of 0000:0000
    // apart from none.
    const std::pair<uint64_t, uint32_t> ids{
        uint64_t{facts.vendor} << 48 | uint64_t{facts.product} << 32 |
            (subsystem ? uint64_t{*facts.subsystemVendor} << 16 | *facts.subsystemDevice : 0),
        (pci ? 2u : 0u) | (subsystem ? 1u : 0u)};
    if (auto known = known_.find(ids); known != known_.end()) return known->second;
    ProductName names = names_->Find(pci ? PciKey(facts.vendor, facts.product, facts.subsystemVendor, facts.subsystemDevice)
                                         : UsbKey(facts.vendor, facts.product));
    return known_.emplace(ids, std::move(names)).first->second;
}

// The common part of Scan and ListAdapters, which must have called Follow. Each name in sysfs ends
// up in found, in leftOut, or in neither when it has vanished or the kernel's dump has no link of
// that name. Results and the failure go to the caller's variables, so that each caller decides
// which of its lists they replace.
int LinuxBackend::Discover(std::vector<Entry>& found, unsigned int& foreign, std::vector<VelkorLeftOut>& leftOut,
                           Failure& why) {
    found.clear();
    foreign = 0;
    leftOut.clear();
    const auto fail = [&](int error, std::string reason) {
        why.error = error;
        why.reason = std::move(reason);
        return NIC_ERR_DEVICE_SCAN;
    };
    std::vector<std::string> names;
    if (const int error = sysfs_.Interfaces(names))
        return fail(error, "cannot read " + sysfs_.NetFolder() + ": " + ErrnoText(error));
    // Every network namespace has its loopback interface: an empty folder is
    // not the kernel's view of one.
    if (names.empty()) return fail(0, sysfs_.NetFolder() + " lists no interface, not even lo");
    std::vector<LinkFacts> links;
    if (const int error = kernel_->ListLinks(links))
        return fail(error, "the kernel would not list the network interfaces: " + ErrnoText(error));
    // linkOf searches by halves and needs this order. The sort must also stay ahead of the first
    // use of named, whose map points into links.
    std::sort(links.begin(), links.end(), [](const LinkFacts& a, const LinkFacts& b) { return a.ifindex < b.ifindex; });

    const auto linkOf = [&links](unsigned ifindex, const std::string& name) -> LinkFacts* {
        const auto link = std::lower_bound(links.begin(), links.end(), ifindex,
                                           [](const LinkFacts& l, unsigned index) { return l.ifindex < index; });
        // Both have to agree: the index alone could belong to a different interface when /sys
        // shows another namespace.
        return link != links.end() && link->ifindex == ifindex && link->name == name ? &*link : nullptr;
    };
    // An interface that is no adapter is known by its name alone: one that
    // /sys shows for another namespace is not here under that name, or is
    // this namespace's of that name (lo), and either way not left out here.
    std::unordered_map<std::string_view, const LinkFacts*> byName;
    const auto named = [&](const std::string& name) -> const LinkFacts* {
        // Filled on the first interface that is no adapter. The keys are views of the names inside
        // links, so links must not be changed or moved from for as long as the map is used.
        if (byName.empty())
            for (const LinkFacts& link : links) byName.emplace(link.name, &link);
        const auto found = byName.find(name);
        return found != byName.end() ? found->second : nullptr;
    };
    const auto leave = [&leftOut](uint32_t reason, unsigned ifindex, const std::string& name, const LinkFacts* link,
                                  const std::string& bus) {
        // Starts zeroed, so a null link leaves the kind empty and an unknown bus leaves the bus
        // empty.
        VelkorLeftOut out{};
        out.size = sizeof out;
        out.reason = reason;
        out.ifindex = ifindex;
        text::CopyUtf8(out.name, name);
        if (link != nullptr) text::CopyUtf8(out.kind, link->type == ARPHRD_LOOPBACK ? std::string("loopback") : link->kind);
        text::CopyUtf8(out.bus, bus);
        leftOut.push_back(out);
    };
    for (const std::string& name : names) {
        NotAnAdapter notAdapter;
        std::optional<InterfaceFacts> facts = sysfs_.Read(name, &notAdapter);
        if (!facts) {
            // An interface that went away between listing the folder and reading it is dropped
            // without a trace. So is one the kernel's dump does not name, and neither is counted
            // as foreign.
            const LinkFacts* link = notAdapter.why != NotAnAdapter::Why::Gone ? named(name) : nullptr;
            if (link != nullptr)
                leave(notAdapter.why == NotAnAdapter::Why::Virtual ? VELKOR_LEFT_OUT_VIRTUAL : VELKOR_LEFT_OUT_OTHER_BUS,
                      link->ifindex, name, link, notAdapter.bus);
            continue;
        }
        const LinkFacts* link = linkOf(facts->ifindex, facts->name);
        if (link == nullptr || !SameInterface(*facts, *link)) {
            ++foreign;
            // No link is passed: what the kernel has under this index, if anything, is a different
            // interface, and its kind would be wrong here. The index reported is the one sysfs
            // gave.
            leave(VELKOR_LEFT_OUT_FOREIGN, facts->ifindex, name, nullptr, {});
            continue;
        }
        // Asked after the namespace check, so that another namespace's wireless interface is
        // reported as foreign.
        if (facts->wireless) {
            leave(VELKOR_LEFT_OUT_WIRELESS, facts->ifindex, name, link, {});
            continue;
        }
        // Copied, not moved: byName looks into links.
        found.push_back(Entry{std::move(*facts), *link, nullptr, std::nullopt});
    }
    // The position after this sort becomes the index by which callers name an adapter, so it
    // follows the interface index and not the order in which /sys lists its folder.
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.link.ifindex < b.link.ifindex; });
    std::sort(leftOut.begin(), leftOut.end(),
              [](const VelkorLeftOut& a, const VelkorLeftOut& b) { return a.ifindex < b.ifindex; });
    // The pointers lead into known_, not into found, and so stay good when the caller moves the
    // entries into its own list.
    for (Entry& entry : found) entry.names = &Names(entry.facts);
    return NIC_SUCCESS;
}

// After a failed scan the list is empty, and Listed refuses every index until a scan succeeds. The
// results are gathered in locals and moved into the members at the end.
int LinuxBackend::Scan(std::vector<NICInfo>& records) {
    // Whatever happens below, nothing of the last scan may be written to.
    records.clear();
    entries_.clear();
    foreign_ = 0;
    leftOut_.clear();
    followers_.clear();

    Follow();
    // Noted right after Follow, as the namespace the indexes of this list belong to; Listed
    // compares it with the thread's namespace on later calls.
    listSpace_ = kernelSpace_;

    std::vector<Entry> found;
    unsigned int foreign = 0;
    std::vector<VelkorLeftOut> leftOut;
    Failure why;
    if (const int status = Discover(found, foreign, leftOut, why)) return Fail(status, why.error, std::move(why.reason));
    records.resize(found.size());
    // records[i] and the entry at i must describe the same adapter, since the host hands the
    // position in records back as the index into entries_.
    for (std::size_t i = 0; i < found.size(); ++i) {
        Entry& entry = found[i];
        Rings rings;
        // Not offered where the driver has no ring parameters (EOPNOTSUPP),
        // nor where it is gone since the dump.
        const bool haveRings = kernel_->GetRings(entry.link.ifindex, rings) == 0;
        Fill(records[i], entry.facts, entry.link, *entry.names, haveRings ? &rings : nullptr);
    }
    entries_ = std::move(found);
    foreign_ = foreign;
    leftOut_ = std::move(leftOut);
    return NIC_SUCCESS;
}

// Answers alike for every property: whether the driver takes a change shows when Write tries it.
bool LinuxBackend::Writable(unsigned int index, Property) { return index < entries_.size(); }

// Takes a fresh dump, because interfaces can be removed or renamed after the scan. An index that
// now carries another name answers ENODEV, so a renamed adapter is also reported as gone and needs
// a new scan. A failed dump answers its own errno.
int LinuxBackend::StillThere(const Entry& entry, LinkFacts* now) {
    std::vector<LinkFacts> links;
    if (const int error = kernel_->ListLinks(links)) return error;
    for (LinkFacts& link : links) {
        if (link.ifindex != entry.link.ifindex) continue;
        if (link.name != entry.link.name) return ENODEV;
        if (now != nullptr) *now = std::move(link);
        return 0;
    }
    return ENODEV;
}

// The last step of both Write and WriteMtu, which pass the status to answer with. mtu excludes the
// Ethernet header, and so does the number in the message: a refused jumbo size of 9014 is reported
// as 9000. The upper limit is left to the kernel.
int LinuxBackend::SetMtu(const Entry& entry, uint32_t mtu, int status) {
    const std::string& name = entry.link.name;
    if (const int error = StillThere(entry)) return Fail(status, error, Reason(error, name, mtu));
    if (const int error = kernel_->SetMtu(entry.link.ifindex, mtu)) return Fail(status, error, Reason(error, name, mtu));
    return NIC_SUCCESS;
}

int LinuxBackend::Write(unsigned int index, const NICInfo&, Property property, int32_t number) {
    if (const int listed = Listed(index)) return listed;
    const Entry& entry = entries_[index];
    const std::string& name = entry.link.name;
    const int status = velkor::rules::WriteStatus(property);
    if (property == Property::Jumbo) {
        // The jumbo size counts the header, so it has to be larger than the header to leave an MTU
        // of at least 1. This also guards the unsigned subtraction below, where a size of 10 less
        // 14 would wrap to 4294967292.
        if (number <= static_cast<int32_t>(kEthernetHeader)) return Fail(status, EINVAL, Reason(EINVAL, name, number));
        return SetMtu(entry, static_cast<uint32_t>(number) - kEthernetHeader, status);
    }
    // Also keeps a negative number from the cast to unsigned below, where -1 would become
    // 4294967295.
    if (number < 1) return Fail(status, EINVAL, Reason(EINVAL, name, number));
    if (const int error = StillThere(entry)) return Fail(status, error, Reason(error, name, number));
    Rings now;
    // Read immediately before the change because the request carries all four sizes. Going from
    // 256 and 256 to a receive ring of 1024 sends 1024 together with the transmit size of 256 just
    // read; a size remembered from the scan could undo someone else's change.
    if (const int error = kernel_->GetRings(entry.link.ifindex, now)) return Fail(status, error, Reason(error, name, number));
    // Jumbo has returned above, so anything but ReceiveBuffers is taken as the transmit ring.
    const RingDirection direction =
        property == Property::ReceiveBuffers ? RingDirection::Receive : RingDirection::Transmit;
    if (const int error = kernel_->SetRings(entry.link.ifindex, RingRequest(now, direction, static_cast<uint32_t>(number))))
        return Fail(status, error, Reason(error, name, number));
    return NIC_SUCCESS;
}

// The order carries the guarantee: check the interface and the privilege, lock the journal folder,
// settle an earlier restart, save the configuration, write the journal, and then take the link
// down, bring it up, restore and remove the journal. Until the link goes down, a failure leaves
// this restart without effect on it; from then on the journal stays on disk until everything has
// been put back.
int LinuxBackend::Restart(unsigned int index) {
    if (const int listed = Listed(index)) return listed;
    const Entry& entry = entries_[index];
    const std::string& name = entry.link.name;
    const unsigned ifindex = entry.link.ifindex;
    LinkFacts link;
    if (const int error = StillThere(entry, &link)) return Fail(NIC_ERR_RESTART, error, Reason(error, name, std::nullopt));
    // Refused before anything is written, the journal included.
    if (const int error = kernel_->MayChange()) return Fail(NIC_ERR_RESTART, error, Reason(error, name, std::nullopt));
    JournalFolder folder(journalFolder_);
    if (JournalError failed = folder.Open(true))
        return Fail(NIC_ERR_RESTART, failed.error, "cannot keep a journal of the restart: " + failed.reason);
    // Taken before the journal is read or written, and not given up explicitly anywhere below, so
    // the reading, the restart and the removal all belong to one turn.
    if (JournalError failed = folder.Lock()) return Fail(NIC_ERR_RESTART, failed.error, failed.reason);
    // Made from the link just read, not from the scan's, so that a change of address since then is
    // already in the key.
    const JournalKey key = KeyOf(link);
    // Must come before SaveConfiguration: an interrupted restart may have left the link down and
    // its routes gone, and a listing made now would lack them.
    if (const int status = FinishInterrupted(folder, key, name)) return status;

    Journal journal;
    journal.key = key;
    journal.boot = BootId();
    journal.wasUp = link.up;
    if (const int error = kernel_->SaveConfiguration(ifindex, journal.saved))
        return Fail(NIC_ERR_RESTART, error,
                    "cannot list the addresses and routes to put back: " + Reason(error, name, std::nullopt));
    // On disk before the link goes down: whatever ends this process after
    // that, the next restart finds what to put back.
    if (JournalError failed = folder.Write(journal))
        return Fail(NIC_ERR_RESTART, failed.error, name + " was left as it is: " + failed.reason);
    const std::string kept = folder.FileOf(key);
    // A link that did not go down is left as it is.
    if (const int error = kernel_->SetUp(ifindex, false)) {
        // Nothing was taken away, so nothing is to be put back; a journal left here would look
        // like an interrupted restart to the next one. Should the removal fail as well, the
        // kernel's error is still the one reported.
        folder.Remove(key);
        return Fail(NIC_ERR_RESTART, error, Reason(error, name, std::nullopt));
    }
    // This return and the next leave the journal in place on purpose: it is then the record of
    // what is missing, and FinishInterrupted reads it at the next Restart.
    if (const int error = kernel_->SetUp(ifindex, true))
        return Fail(NIC_ERR_RESTART, error,
                    name + " is left down: " + Reason(error, name, std::nullopt) +
                        "; the next restart brings it up and puts back what " + kept + " holds");
    if (const int error = kernel_->RestoreConfiguration(ifindex, journal.saved))
        return Fail(NIC_ERR_RESTART, error,
                    name + " is up again, but not all of its addresses, routes, nexthop objects and neighbour entries could be put back: " +
                        Reason(error, name, std::nullopt) + "; the next restart tries again with what " + kept +
                        " holds");
    if (JournalError failed = folder.Remove(key))
        return Fail(NIC_ERR_RESTART, failed.error,
                    name + " was restarted, but " + failed.reason + ": the next restart would put its contents back");
    return NIC_SUCCESS;
}

// Runs under the lock that Restart holds. Success means that no journal stands in the way: there
// was none, it was outlived and removed, or its contents were put back and it was removed. Trying
// again after a partial restore does no harm, as RestoreConfiguration leaves alone what is already
// there.
int LinuxBackend::FinishInterrupted(JournalFolder& folder, const JournalKey& key, const std::string& name) {
    std::optional<Journal> journal;
    const std::string file = folder.FileOf(key);
    if (JournalError failed = folder.Read(key, journal))
        return Fail(NIC_ERR_RESTART, failed.error, CutShortUnreadable(name, failed.reason));
    if (!journal) return NIC_SUCCESS;
    // Asked before the names are compared, so that an outlived journal is discarded even when its
    // index now belongs to another interface. RestartPlan gives it the same precedence.
    if (Outlived(*journal, key)) {
        if (JournalError failed = folder.Remove(key)) return Fail(NIC_ERR_RESTART, failed.error, failed.reason);
        return NIC_SUCCESS;
    }
    if (!SameJournalled(*journal, key)) return Fail(NIC_ERR_RESTART, 0, OtherInterfacesJournal(*journal, key, file));
    // The link has to be up before anything is restored, since the kernel refuses routes through
    // an interface that is down.
    if (const int error = kernel_->SetUp(key.ifindex, true))
        return Fail(NIC_ERR_RESTART, error,
                    "cannot finish the restart of " + name + " cut short earlier: " + Reason(error, name, std::nullopt));
    if (const int error = kernel_->RestoreConfiguration(key.ifindex, journal->saved))
        return Fail(NIC_ERR_RESTART, error,
                    name + " is up, but the restart of it cut short earlier could not be finished: not all of its "
                           "addresses, routes, nexthop objects and neighbour entries could be put back (" +
                        Reason(error, name, std::nullopt) + "); they stay in " + file +
                        " for the next try, and removing the file gives them up");
    if (JournalError failed = folder.Remove(key)) return Fail(NIC_ERR_RESTART, failed.error, failed.reason);
    return NIC_SUCCESS;
}

// There is no such dialog here, so every call answers the error.
int LinuxBackend::ShowPropertySheet(void*, unsigned int, const NICInfo&) { return NIC_ERR_PROP_DIALOG; }

// Reports the state of the last scan, apart from the path, which is looked up on the first call
// and kept in the entry. An MTU written since then shows up after the next scan.
int LinuxBackend::LinuxInfo(unsigned int index, VelkorLinuxInfo& info) {
    if (const int listed = Listed(index)) return listed;
    Entry& entry = entries_[index];
    // Only hosts that show it pay for the walk to the top of the device tree.
    if (!entry.path) entry.path = sysfs_.IdPath(entry.facts.device);
    const InterfaceFacts& facts = entry.facts;
    const LinkFacts& link = entry.link;
    info.ifindex = link.ifindex;
    text::CopyUtf8(info.name, link.name);
    text::CopyUtf8(info.driver, facts.driver);
    text::CopyUtf8(info.bus, facts.bus == Bus::Pci ? "pci" : "usb");
    text::CopyUtf8(info.busAddress, facts.busAddress);
    text::CopyUtf8(info.path, *entry.path);
    info.vendorId = static_cast<uint16_t>(facts.vendor);
    info.deviceId = static_cast<uint16_t>(facts.product);
    text::CopyUtf8(info.vendor, entry.names->vendor);
    text::CopyUtf8(info.model, entry.names->model);
    std::memset(info.permanentAddress, 0, sizeof info.permanentAddress);
    const std::vector<uint8_t>& permanent = link.permanentAddress;
    // Each byte takes three characters, two digits and a colon, with the terminator in place of
    // the last colon: six bytes need 18. An address that does not fit is left empty, not cut
    // short.
    if (!permanent.empty() && permanent.size() * 3 <= sizeof info.permanentAddress) {
        char* at = info.permanentAddress;
        // Each call may write four characters, and the next one starts on the terminator of the
        // one before.
        for (std::size_t i = 0; i < permanent.size(); ++i, at += 3)
            std::snprintf(at, 4, i + 1 < permanent.size() ? "%02x:" : "%02x", permanent[i]);
    }
    info.mtu = Clamped(link.mtu);
    info.minMtu = link.minMtu != 0 ? Clamped(link.minMtu) : kMtuFloor;
    info.maxMtu = link.maxMtu != 0 ? Clamped(link.maxMtu) : kMtuCeiling;
    return NIC_SUCCESS;
}

// Takes the MTU itself, where Write with Jumbo takes a size that includes the header: 1500 here is
// 1514 there, with a header of 14 bytes.
int LinuxBackend::WriteMtu(unsigned int index, int32_t mtu) {
    if (const int listed = Listed(index)) return listed;
    if (mtu < 1) return Fail(NIC_ERR_SET_JUMBO, EINVAL, Reason(EINVAL, entries_[index].link.name, mtu));
    return SetMtu(entries_[index], static_cast<uint32_t>(mtu), NIC_ERR_SET_JUMBO);
}

// Three kinds of answer: 0 for yes, a positive errno for no, and -1 when the index names no
// adapter of this thread's namespace.
int LinuxBackend::MayChange(unsigned int index) {
    // An adapter of a list from another namespace is no adapter here.
    if (Listed(index) != NIC_SUCCESS) return -1;
    return kernel_->MayChange();
}

// Foretells what Restart would do without changing the link: the same listing of the
// configuration, then a look at a waiting journal. pending becomes 1 for a journal to finish, 2
// for one the restart would stop at, -1 where this process may not look, and 0 for an outlived
// one. With no journal it is not written, nor are the pending counts, so the caller should pass a
// zeroed plan.
int LinuxBackend::RestartPlan(unsigned int index, VelkorRestartPlan& plan) {
    if (const int listed = Listed(index)) return listed;
    const Entry& entry = entries_[index];
    Configuration saved;
    if (const int error = kernel_->SaveConfiguration(entry.link.ifindex, saved))
        return Fail(NIC_ERR_RESTART, error,
                    "cannot list the addresses and routes to put back: " + Reason(error, entry.link.name, std::nullopt));
    plan.addresses = static_cast<uint32_t>(saved.addresses.size());
    plan.routes = static_cast<uint32_t>(saved.routes.size());
    plan.otherAddresses = saved.otherAddresses;
    plan.otherRoutes = saved.otherRoutes;
    plan.nexthops = static_cast<uint32_t>(saved.nexthops.size());
    plan.otherNexthops = saved.otherNexthops;
    plan.neighbours = static_cast<uint32_t>(saved.neighbours.size());
    plan.otherNeighbours = saved.otherNeighbours;

    // Kind by kind, what is kept before what is left.
    std::vector<VelkorRestartItem> items;
    // saved.left mixes all kinds, so each pass picks out one of them and passes over the rest. A
    // message that cannot be described is skipped too, so plan.items can be smaller than the
    // counts above add up to.
    const auto add = [&](const std::vector<Configuration::Object>& objects, ObjectKind kind, bool kept) {
        for (const Configuration::Object& object : objects) {
            Described described;
            // Qualified: the property operations' Describe would hide it.
            if (linux_backend::Describe(object.message.data(), object.message.size(), described) != 0 ||
                described.kind != kind)
                continue;
            VelkorRestartItem item{};
            item.size = sizeof item;
            item.kind = kind == ObjectKind::Address ? VELKOR_RESTART_ADDRESS
                        : kind == ObjectKind::Route ? VELKOR_RESTART_ROUTE
                        : kind == ObjectKind::Nexthop ? VELKOR_RESTART_NEXTHOP
                                                      : VELKOR_RESTART_NEIGHBOUR;
            item.kept = kept ? 1 : 0;
            item.protocol = described.protocol;
            item.family = described.family;
            text::CopyUtf8(item.text, described.text);
            items.push_back(item);
        }
    };
    add(saved.addresses, ObjectKind::Address, true);
    add(saved.left, ObjectKind::Address, false);
    add(saved.nexthops, ObjectKind::Nexthop, true);
    add(saved.left, ObjectKind::Nexthop, false);
    add(saved.routes, ObjectKind::Route, true);
    add(saved.left, ObjectKind::Route, false);
    add(saved.neighbours, ObjectKind::Neighbour, true);
    add(saved.left, ObjectKind::Neighbour, false);
    // Remembers whose items these are, because RestartItem refuses another index. Each successful
    // listing replaces the items of the one before.
    planIndex_ = index;
    planItems_ = std::move(items);
    plan.items = static_cast<uint32_t>(planItems_.size());

    // A journal waiting for this interface, as far as this process may see.
    JournalFolder folder(journalFolder_);
    const JournalKey key = KeyOf(entry.link);
    text::CopyUtf8(plan.journal, folder.FileOf(key));
    std::optional<Journal> journal;
    // No lock is taken here, so a restart running in another process can write or remove the
    // journal meanwhile; the answer holds for this moment.
    JournalError failed = folder.Open(false);
    std::string stop;
    if (failed) {
        stop = "cannot keep a journal of the restart: " + failed.reason;
    } else if ((failed = folder.Read(key, journal))) {
        stop = CutShortUnreadable(entry.link.name, failed.reason);
    }
    // Lack of permission says nothing about whether a journal exists, so it is reported as unknown
    // and the text in stop is not used.
    if (failed.error == EACCES || failed.error == EPERM) {
        plan.pending = -1;
    } else if (failed) {
        // What the restart would stop at, before touching the link, in the
        // words it would stop with.
        plan.pending = 2;
        // Called for the text alone: its status is dropped and the plan still succeeds, so a host
        // that sees pending at 2 finds the reason in failure_.
        Fail(NIC_ERR_RESTART, failed.error, stop);
    } else if (journal && !Outlived(*journal, key) && !SameJournalled(*journal, key)) {
        plan.pending = 2;
        Fail(NIC_ERR_RESTART, 0, OtherInterfacesJournal(*journal, key, folder.FileOf(key)));
    } else if (journal) {
        const bool outlived = Outlived(*journal, key);
        // An outlived journal counts as none, since the restart would remove it without restoring
        // anything.
        plan.pending = outlived ? 0 : 1;
        if (!outlived) {
            plan.pendingAddresses = static_cast<uint32_t>(journal->saved.addresses.size());
            plan.pendingRoutes = static_cast<uint32_t>(journal->saved.routes.size());
            plan.pendingNexthops = static_cast<uint32_t>(journal->saved.nexthops.size());
            plan.pendingNeighbours = static_cast<uint32_t>(journal->saved.neighbours.size());
        }
    }
    return NIC_SUCCESS;
}

// Needs a RestartPlan for the same index before it. The items are those listed then; nothing is
// read from the kernel again.
int LinuxBackend::RestartItem(unsigned int index, unsigned int item, VelkorRestartItem& out) {
    if (const int listed = Listed(index)) return listed;
    if (index != planIndex_ || item >= planItems_.size()) return NIC_ERR_INDEX;
    out = planItems_[item];
    return NIC_SUCCESS;
}

// item counts the interfaces the last scan left out, not its adapters, so Listed has no part in
// this. ListAdapters does not disturb the list, as it keeps its own findings in locals.
int LinuxBackend::LeftOut(unsigned int item, VelkorLeftOut& out) {
    if (item >= leftOut_.size()) return NIC_ERR_INDEX;
    out = leftOut_[item];
    return NIC_SUCCESS;
}

// Works from a fresh dump, since VLANs and bridges can be stacked on the adapter after the scan.
// The old result is cleared before anything can fail, so after an error MtuFollower has no item to
// give.
int LinuxBackend::MtuFollowers(unsigned int index, int32_t mtu, unsigned int& count) {
    if (const int listed = Listed(index)) return listed;
    followers_.clear();
    std::vector<LinkFacts> links;
    if (const int error = kernel_->ListLinks(links))
        return Fail(NIC_ERR_DEVICE_SCAN, error, "the kernel would not list the network interfaces: " + ErrnoText(error));
    const Entry& entry = entries_[index];
    if (const int error = StillThere(entry))
        return Fail(NIC_ERR_INDEX, error, Reason(error, entry.link.name, std::nullopt));
    // A negative MTU is treated as 0, not cast into a huge unsigned number.
    const uint32_t asked = static_cast<uint32_t>(std::max(mtu, 0));
    // Both names are qualified because the members MtuFollowers and MtuFollower would hide the
    // function and the type here.
    for (const linux_backend::MtuFollower& follower : linux_backend::MtuFollowers(links, entry.link.ifindex, asked)) {
        VelkorMtuFollower out{};
        out.size = sizeof out;
        out.ifindex = follower.ifindex;
        out.lower = follower.lower;
        out.how = follower.how == Follows::Capped   ? VELKOR_FOLLOWS_CAPPED
                  : follower.how == Follows::Bridge ? VELKOR_FOLLOWS_BRIDGE
                                                    : VELKOR_FOLLOWS_NOT;
        out.mtu = Clamped(follower.mtu);
        out.after = Clamped(follower.after);
        text::CopyUtf8(out.name, follower.name);
        text::CopyUtf8(out.kind, follower.kind);
        followers_.push_back(out);
    }
    followersIndex_ = index;
    count = static_cast<unsigned int>(followers_.size());
    return NIC_SUCCESS;
}

// Gives out what the last MtuFollowers stored, and for that index alone; a new Scan empties the
// list.
int LinuxBackend::MtuFollower(unsigned int index, unsigned int item, VelkorMtuFollower& out) {
    if (const int listed = Listed(index)) return listed;
    if (index != followersIndex_ || item >= followers_.size()) return NIC_ERR_INDEX;
    out = followers_[item];
    return NIC_SUCCESS;
}

// Concerns no single adapter, so it follows the thread's namespace without needing a list from
// Scan.
int LinuxBackend::ReadSettings(SettingsSnapshot& snapshot) {
    Follow();
    return settings_.Read(snapshot);
}

// Answers 0 or an errno, not a NIC_ERR status, which is why Fail is given the same number twice.
// The reason goes both into result and into failure_.
int LinuxBackend::ChangeSettings(unsigned int index, const std::vector<Assignment>& assignments,
                                 ChangeResult& result) {
    result = ChangeResult{};
    if (Listed(index) != NIC_SUCCESS) {
        result.error = ENODEV;
        // Listed writes no reason for an index out of range, and failure_ could then still hold
        // the text of an earlier call; hence the separate wording.
        result.reason = index >= entries_.size() ? "no adapter " + std::to_string(index) : failure_.reason;
        return Fail(ENODEV, ENODEV, result.reason);
    }
    const Entry& entry = entries_[index];
    if (const int error = StillThere(entry)) {
        result.error = error;
        result.reason = Reason(error, entry.link.name, std::nullopt);
        return Fail(error, error, result.reason);
    }
    if (const int error = linux_backend::ChangeSettings(*kernel_, entry.link.ifindex, assignments, result))
        return Fail(error, error, result.reason);
    return 0;
}

// Keeps its list and namespace in listed_ and propertySpace_, apart from those of Scan, so calling
// it does not disturb the indexes a host got from there. Adapters are identified by interface
// name, and a failure goes to the caller's Failure and not to failure_.
int LinuxBackend::ListAdapters(std::vector<AdapterIdentity>& adapters, Failure& failure) {
    adapters.clear();
    listed_.clear();
    Follow();
    propertySpace_ = kernelSpace_;
    std::vector<Entry> found;
    unsigned int foreign = 0;
    std::vector<VelkorLeftOut> leftOut;
    if (const int status = Discover(found, foreign, leftOut, failure)) return status;
    adapters.resize(found.size());
    listed_.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        adapters[i].id = adapters[i].name = found[i].link.name;
        adapters[i].description = Description(found[i].facts, *found[i].names);
        // Has to be the last step for each adapter: the name and the description above are read
        // from the entry that is moved away here.
        listed_[i].entry = std::move(found[i]);
    }
    return NIC_SUCCESS;
}

std::unique_ptr<Backend> MakeLinuxBackend(LinuxConfig config) {
    return std::make_unique<LinuxBackend>(std::move(config));
}

}  // namespace velkor::linux_backend
