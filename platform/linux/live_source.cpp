/*
 * Presents the machine's PCI and USB network interfaces as devices, registry keys and adapter
 * rows, and carries writes made there back to the kernel. Refresh gathers facts from sysfs and the
 * kernel, then Describe builds the machine's side and records an entry in entries_. ValueWritten
 * and StateChanging search that list, so they can match nothing until a Refresh has filled it. An
 * entry keeps the values as last accepted; a stored value that differs is taken for a new write
 * and goes through Apply to the kernel. Kernel errors travel as errno and leave as Win32 codes
 * through Win32Error.
 */
#include "live_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "live_sysfs.h"
#include "utf16.h"
#include "standin/description.h"
#include "standin/machine.h"
#include "standin/state.h"

namespace standin::live {
namespace {

constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kJumbo[] = "*JumboPacket";
constexpr char kReceive[] = "*ReceiveBuffers";
constexpr char kTransmit[] = "*TransmitBuffers";
// Windows drivers count the Ethernet header in their packet sizes.
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kStandardMtu = 1500;
// Counts the Ethernet header, unlike kStandardMtu: 9000 + 14. Add kEthernetHeader to an MTU before
// comparing the two.
constexpr uint32_t kJumboOn = 9014;

constexpr DWORD kErrorNotSupported = 50;
constexpr DWORD kErrorDevNotExist = 55;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorBusy = 170;

enum class Property { Jumbo, Receive, Transmit };

// A value as this source wrote it, to tell the library's writes from it.
struct Described {
    Property property;
    // Points at one of the static keyword constants above, so it stays valid however entries are
    // moved or copied.
    const char* keyword;
    RegValue value;
};

// Ties a device instance to the interface and class key behind it. It belongs to one scan: the
// next Refresh discards it together with the device.
struct Entry {
    DEVINST devInst = 0;
    std::string interface;
    std::string classKey;
    std::vector<Described> values;
};

// The terminating zero is part of the data, as REG_SZ values are stored, and so takes part in
// SameValue's comparison.
RegValue Text(const std::string& text) {
    RegValue value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

// Compares type and bytes, not meaning: a DWORD 1514 and the text "1514" differ, so the same
// number in another form is applied again.
bool SameValue(const RegValue& a, const RegValue& b) { return a.type == b.type && a.data == b.data; }

// The number the library wrote: decimal text, or a DWORD.
std::optional<long long> NumberIn(const RegValue& value) {
    // Little-endian bytes: EA 05 00 00 gives 1514. Widening to unsigned before the shift keeps a
    // high top byte from turning the result negative.
    if (value.type == REG_DWORD && value.data.size() == 4)
        return static_cast<long long>(static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
                                      static_cast<uint32_t>(value.data[2]) << 16 |
                                      static_cast<uint32_t>(value.data[3]) << 24);
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return std::nullopt;
    std::string text(value.data.begin(), value.data.end());
    // Ends the text at the first zero, or keeps it whole when there is none.
    text = text.substr(0, text.find('\0'));
    // Eleven characters hold any 32-bit number with its sign ("-2147483648") and cannot overflow a
    // long long.
    if (text.empty() || text.size() > 11) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    // strtoll would skip a leading space and accept a plus sign or trailing text; these are
    // refused. A minus sign passes here, and Apply rejects the negative number.
    if (errno != 0 || *end != '\0' || text[0] == ' ' || text[0] == '+') return std::nullopt;
    return number;
}

// Identifiers never carry white space or a quote (the property sheet's
// command line is built from them), nor a backslash, which separates their
// parts.
std::string Clean(const std::string& text) {
    // Replaces byte for byte, so the length stays the same: "AB 12" becomes "AB_12", and a
    // two-byte UTF-8 character becomes two underscores.
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u <= 0x20 || u >= 0x7F || c == '"' || c == '\'' || c == '\\' ? '_' : c);
    }
    return out;
}

// The width is a minimum: Hex(3, 2) gives "03", while a value with more digits is written in full.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string DeviceInstanceId(const InterfaceFacts& facts) {
    if (facts.bus == Bus::Usb) {
        // Without a serial number the port path stands in, so such a device gets another ID when
        // it moves to another port.
        const std::string instance = facts.serial.empty() ? facts.busAddress : facts.serial;
        return "USB\\VID_" + Hex(facts.vendor, 4) + "&PID_" + Hex(facts.device, 4) + "\\" + Clean(instance);
    }
    std::string id = "PCI\\VEN_" + Hex(facts.vendor, 4) + "&DEV_" + Hex(facts.device, 4);
    // Needs both halves, and the device comes before the vendor: vendor 1AF4 with device 0001
    // gives SUBSYS_00011AF4.
    if (facts.subsystemVendor && facts.subsystemDevice)
        id += "&SUBSYS_" + Hex(*facts.subsystemDevice, 4) + Hex(*facts.subsystemVendor, 4);
    if (facts.revision) id += "&REV_" + Hex(*facts.revision, 2);
    return id + "\\" + Clean(facts.busAddress);
}

// When the databases have no name, the result is built from the IDs and the driver, such as "PCI
// device 1af4:1000 (virtio_net)", so it is never empty.
std::string Description(const InterfaceFacts& facts, NameDatabase& names) {
    const bool pci = facts.bus == Bus::Pci;
    std::string name = pci ? names.Pci(facts.vendor, facts.device) : names.Usb(facts.vendor, facts.device);
    if (!name.empty()) return name;
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", facts.vendor, facts.device);
    name = std::string(pci ? "PCI" : "USB") + " device " + ids;
    if (!facts.driver.empty()) name += " (" + facts.driver + ")";
    return name;
}


// Text outside this list, including the empty string of an unreadable attribute, becomes
// IfOperStatusUnknown.
IF_OPER_STATUS OperStatus(const std::string& operstate) {
    if (operstate == "up") return IfOperStatusUp;
    if (operstate == "down") return IfOperStatusDown;
    if (operstate == "testing") return IfOperStatusTesting;
    if (operstate == "dormant") return IfOperStatusDormant;
    if (operstate == "notpresent") return IfOperStatusNotPresent;
    if (operstate == "lowerlayerdown") return IfOperStatusLowerLayerDown;
    return IfOperStatusUnknown;
}

class LiveSystem final : public Source {
public:
    explicit LiveSystem(LiveConfig config)
        : sysfs_(config.sysfsRoot),
          names_(std::move(config.names)),
          kernel_(config.kernel ? std::move(config.kernel) : SystemKernel()) {}

    DWORD Refresh() override {
        struct Found {
            InterfaceFacts facts;
            Link link;
            int ringsError = 0;
            Rings rings;
        };
        // Everything is read before the machine is touched; an interface that vanishes meanwhile
        // is left out and does not fail the scan.
        std::vector<Found> found;
        for (const std::string& name : sysfs_.Interfaces()) {
            std::optional<InterfaceFacts> facts = sysfs_.Read(name);
            if (!facts) continue;
            Found item{std::move(*facts), {}, 0, {}};
            // Gone since the folder was listed.
            if (kernel_->GetLink(name, item.link) != 0) continue;
            // A failure here does not drop the interface: Describe gets a null pointer and offers
            // no ring values.
            item.ringsError = kernel_->GetRings(name, item.rings);
            found.push_back(std::move(item));
        }
        // Sorting by index makes the order of devices and adapters independent of the order in
        // which the folder lists them.
        std::sort(found.begin(), found.end(),
                  [](const Found& a, const Found& b) { return a.facts.ifindex < b.facts.ifindex; });

        Machine& m = machine();
        // Device sets from earlier scans keep DevInsts that now name nothing.
        m.devices.clear();
        m.adapters.clear();
        // Entries hold device instances and key paths of the previous scan, so they must go with
        // the devices they name.
        entries_.clear();
        DeleteKey(std::string(kClassRoot) + kNetClass);
        for (const Found& item : found) Describe(item.facts, item.link, item.ringsError == 0 ? &item.rings : nullptr);
        return ERROR_SUCCESS;
    }

    // Only the value's name arrives, not its key, so every interface with that keyword is checked
    // and the comparison finds the one that changed. The first refusal ends the search.
    LSTATUS ValueWritten(std::string_view name) override {
        for (Entry& entry : entries_) {
            for (Described& described : entry.values) {
                if (!detail::EqualsNoCase(described.keyword, name)) continue;
                const std::optional<RegValue> now = GetValue(entry.classKey, described.keyword);
                // A deleted value asks nothing of the kernel, and an unchanged one needs nothing.
                if (!now || SameValue(*now, described.value)) continue;
                const DWORD refused = Apply(entry, described.property, NumberIn(*now));
                if (refused != ERROR_SUCCESS) {
                    // Restores the last accepted value with its type, so the registry keeps
                    // agreeing with described.value.
                    SetValue(entry.classKey, described.keyword, described.value.type, described.value.data);
                    return static_cast<LSTATUS>(refused);
                }
                // Remembered exactly as the caller stored it, so the next notification does not
                // apply it again.
                described.value = *now;
            }
        }
        return ERROR_SUCCESS;
    }

    DWORD StateChanging(DEVINST devInst, bool enable) override {
        for (const Entry& entry : entries_)
            if (entry.devInst == devInst) return Win32Error(kernel_->SetUp(entry.interface, enable));
        // The instance is not among those of the latest scan.
        return ERROR_NO_SUCH_DEVINST;
    }

private:
    void Describe(const InterfaceFacts& facts, const Link& link, const Rings* rings) {
        // Four digits as Windows numbers its driver keys; more for an index past 9999.
        char number[16];
        // Index 3 gives "0003" and index 12345 gives "12345".
        std::snprintf(number, sizeof number, "%04u", facts.ifindex);
        const std::string driverKey = std::string(kNetClass) + "\\" + number;

        Device device;
        device.enumerator = facts.bus == Bus::Pci ? "PCI" : "USB";
        device.driverKey = driverKey;
        if (!link.up) {
            device.status |= DN_HAS_PROBLEM;
            device.problem = CM_PROB_DISABLED;
        }
        Entry entry;
        entry.devInst = AddDevice(device);
        entry.interface = facts.name;
        // The class key is the device's driver key below the class root; the two must stay in step
        // for a lookup through the device to arrive here.
        entry.classKey = kClassRoot + driverKey;

        const std::string description = Description(facts, names_);
        const std::string& key = entry.classKey;
        SetString(key, "DriverDesc", description);
        SetString(key, "DeviceInstanceID", DeviceInstanceId(facts));
        SetString(key, "NetCfgInstanceId", facts.name);
        SetString(key + "\\Ndi\\Interfaces", "LowerRange", facts.wireless ? "wifi,ethernet" : "ethernet");

        // The same bytes go to the registry and to the entry, so ValueWritten sees no difference
        // until someone else writes.
        auto describe = [&](Property property, const char* keyword, uint32_t current) {
            const RegValue value = Text(std::to_string(current));
            SetValue(key, keyword, value.type, value.data);
            entry.values.push_back({property, keyword, value});
        };
        // An unreported maximum is 0 and fails this test too, so no jumbo value is offered.
        if (link.maxMtu > kStandardMtu) {
            // The current size need not be one of the two Enum choices: an MTU of 4000 shows as
            // 4014.
            describe(Property::Jumbo, kJumbo, link.mtu + kEthernetHeader);
            const std::string enumKey = key + "\\Ndi\\Params\\" + kJumbo + "\\Enum";
            // A maximum MTU of 4000 gives 4014; one of 9000 or more gives 9014.
            const uint32_t on = std::min(kJumboOn, link.maxMtu + kEthernetHeader);
            SetString(key + "\\Ndi\\Params\\" + kJumbo, "ParamDesc", "Jumbo Packet (MTU + 14)");
            SetString(enumKey, std::to_string(kStandardMtu + kEthernetHeader), "Disabled");
            SetString(enumKey, std::to_string(on), std::to_string(on) + " Bytes");
        }
        auto ring = [&](Property property, const char* keyword, const char* what, uint32_t current, uint32_t max) {
            // The kernel reports no minimum: a size the driver refuses fails the write.
            describe(property, keyword, current);
            const std::string params = key + "\\Ndi\\Params\\" + keyword;
            SetString(params, "ParamDesc", what);
            SetString(params, "min", "1");
            SetString(params, "max", std::to_string(max));
            SetString(params, "step", "1");
        };
        // A maximum of 0 means there is no such ring to size, so each direction is offered on its
        // own.
        if (rings && rings->rxMax > 0) ring(Property::Receive, kReceive, "RX ring size", rings->rx, rings->rxMax);
        if (rings && rings->txMax > 0) ring(Property::Transmit, kTransmit, "TX ring size", rings->tx, rings->txMax);

        Adapter adapter;
        adapter.adapterName = facts.name;
        adapter.description = velkor::text::Utf16FromUtf8(description);
        // Copies no more than the table's field holds; an unreadable address gives length 0.
        const std::size_t length = std::min(facts.address.size(), adapter.physicalAddress.size());
        std::copy(facts.address.begin(), facts.address.begin() + static_cast<std::ptrdiff_t>(length),
                  adapter.physicalAddress.begin());
        adapter.physicalAddressLength = static_cast<ULONG>(length);
        adapter.operStatus = OperStatus(facts.operstate);
        // ULONG64's maximum is IP Helper's "unknown".
        adapter.receiveLinkSpeed = facts.speedMbps ? static_cast<ULONG64>(*facts.speedMbps) * 1000000ull : ~0ull;
        machine().adapters.push_back(std::move(adapter));

        entries_.push_back(std::move(entry));
    }

    DWORD Apply(const Entry& entry, Property property, std::optional<long long> value) {
        // Rejects text that was not a number and anything outside 32 bits, so the cast below loses
        // nothing.
        if (!value || *value < 0 || *value > 0xFFFFFFFFll) return ERROR_INVALID_PARAMETER;
        const auto number = static_cast<uint32_t>(*value);
        if (property == Property::Jumbo) {
            // Keeps the subtraction from reaching 0 or wrapping: 14 is refused, 15 asks for an MTU
            // of 1, and 1514 for 1500.
            if (number <= kEthernetHeader) return ERROR_INVALID_PARAMETER;
            return Win32Error(kernel_->SetMtu(entry.interface, number - kEthernetHeader));
        }
        // One direction at a time: the other is sent back as the driver has it now.
        Rings rings;
        if (const int error = kernel_->GetRings(entry.interface, rings)) return Win32Error(error);
        (property == Property::Receive ? rings.rx : rings.tx) = number;
        return Win32Error(kernel_->SetRings(entry.interface, rings));
    }

    Sysfs sysfs_;
    NameDatabase names_;
    std::unique_ptr<Kernel> kernel_;
    std::vector<Entry> entries_;
};

}  // namespace

// Several errno values share one answer, and an unlisted one becomes a general failure, never
// success.
unsigned long Win32Error(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case EPERM:
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case EINVAL:
        case ERANGE:
            return ERROR_INVALID_PARAMETER;
        case EOPNOTSUPP:
            return kErrorNotSupported;
        case ENODEV:
        case ENXIO:
            return kErrorDevNotExist;
        case EBUSY:
            return kErrorBusy;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return kErrorGenFailure;
    }
}

void UseLiveSystem(LiveConfig config) {
    // Goes before the mode is set, because installing the source comes with a reset of the
    // machine.
    UseSource(std::make_unique<LiveSystem>(std::move(config)));
    // There is no device property sheet on Linux.
    machine().devmgr = DevmgrMode::Absent;
}

// Tells the source by its dynamic type; with no source the cast yields null and the answer is
// false.
bool LiveSystemInUse() { return dynamic_cast<LiveSystem*>(CurrentSource()) != nullptr; }

}  // namespace standin::live
