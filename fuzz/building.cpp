// Building the machine: devices, registry values of any type and length,
// keyword resources, IP Helper entries, device changes and faults, each step
// read from the input.
#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "harness.h"
#include "oracle.h"
#include "resources/keywords.h"
#include "testing/singletons.h"

namespace velkor::fuzz {

using velkor::test::DestroyRegistryOperator;

// Builds an adapter the way the library expects to find one: a device, its class key with ids and
// lower range, its keywords, and an IP Helper entry. number fixes the driver key, the ids and the
// last address byte, so a second call with the same number adds another device that shares the
// first one's class key. The order of the reads from in_ is the input's layout: moving one changes
// what existing inputs build.
void Harness::AddStandardAdapter(int number, bool withProperties) {
    // The limit is tested before anything is read, so a call that does nothing also uses up no
    // input.
    if (standin::machine().devices.size() >= kMaxDevices) return;
    const std::string driverKey = DriverKeyFor(number);
    const std::string classKey = ClassKeyOf(driverKey);
    char id[64];
    // The number fills the twelve digits of the id's last group, 7 giving 000000000007. The buffer
    // is used again for the device's instance id, which is why netCfg takes a copy first.
    std::snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012d}", number);
    const std::string netCfg = id;
    std::snprintf(id, sizeof id, "PCI\\VEN_8086&DEV_10D3\\%d", number);

    standin::Device device;
    // Zero bytes, as an input that ran out reads, make a plain PCI adapter
    // with every property and a table entry.
    device.enumerator = in_.Choice(4) == 3 ? "USB" : "PCI";
    device.driverKey = driverKey;
    standin::AddDevice(device);
    standin::SetString(classKey, "DeviceInstanceID", id);
    standin::SetString(classKey, "NetCfgInstanceId", netCfg);
    const char* lowerRange = in_.Choice(6) == 5 ? "wifi" : "ethernet";
    standin::SetString(classKey + "\\Ndi\\Interfaces", "LowerRange", lowerRange);
    unsigned which = 0;
    if (withProperties) {
        // A keyword with a backslash at either end, or two in a row, names no
        // key: the property then has its current value and no description.
        which = in_.Byte() ^ 7u;
        // Bits 0, 1 and 2 stand for jumbo, receive and transmit. The byte read was flipped with 7,
        // so 0 gives all three properties and 6 gives 6 ^ 7 = 1, jumbo alone.
        if (which & 1) {
            const std::string keyword = KeywordChoice(IDS_JUMBO_KEYWORDS);
            // The current value is stored before the first path under Ndi\Params is made. When the
            // keyword makes that path impossible, the throw comes after the value is in place, and
            // the property keeps it.
            try {
                standin::SetString(classKey, keyword, "1514");
                const std::string enumKey = classKey + "\\Ndi\\Params\\" + keyword + "\\Enum";
                standin::SetString(enumKey, "1514", "Disabled");
                standin::SetString(enumKey, "9014", "9014 Bytes");
            } catch (const std::invalid_argument&) {
                Trace("jumbo keyword %s names no key", Printable(keyword).c_str());
            }
        }
        const UINT ranges[] = {IDS_RXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS};
        for (int r = 0; r < 2; ++r) {
            // 2u << r is 2 for receive (r = 0) and 4 for transmit (r = 1), matching the bits of
            // which.
            if (!(which & (2u << r))) continue;
            const std::string keyword = KeywordChoice(ranges[r]);
            try {
                // Both current values lie on a step of their ranges: (512 - 80) / 8 = 54 for
                // receive and (256 - 64) / 64 = 3 for transmit.
                standin::SetString(classKey, keyword, r == 0 ? "512" : "256");
                const std::string params = classKey + "\\Ndi\\Params\\" + keyword;
                standin::SetString(params, "max", r == 0 ? "2048" : "1024");
                standin::SetString(params, "min", r == 0 ? "80" : "64");
                standin::SetString(params, "step", r == 0 ? "8" : "64");
            } catch (const std::invalid_argument&) {
                Trace("buffer keyword %s names no key", Printable(keyword).c_str());
            }
        }
    }
    const bool listed = in_.Choice(8) != 7;
    if (listed) {
        standin::Adapter adapter;
        // The entry carries the same id as NetCfgInstanceId in the class key; this is what ties
        // the table entry to the device.
        adapter.adapterName = netCfg;
        adapter.description = u"Fuzzed Ethernet Adapter";
        adapter.physicalAddress = {0x00, 0x1B, 0x21, 0x0A, 0x0B, static_cast<BYTE>(number)};
        standin::machine().adapters.push_back(adapter);
    }
    Trace("adapter %d: %s, LowerRange %s, properties %s%s%s, %s", number, device.enumerator->c_str(), lowerRange,
          which & 1 ? "jumbo " : "", which & 2 ? "receive " : "", which & 4 ? "transmit" : "",
          listed ? "in the adapter table" : "not in the adapter table");
}

namespace {

// Has three outcomes beyond the usual texts: none at all, the first usual text with a NUL and junk
// behind it, or free text. With three usual texts, draws 0 to 2 pick one of them, 3 is absent, 4
// has the tail and 5 reads Text.
std::optional<std::string> OptionalText(Input& in, const std::vector<std::string>& usual) {
    const std::size_t choice = in.Choice(usual.size() + 3);
    if (choice < usual.size()) return usual[choice];
    if (choice == usual.size()) return std::nullopt;
    // The length runs past the NUL: "PCI" becomes 8 bytes, yet reads as "PCI" to code that stops
    // at the NUL. The NUL is added as a string of its own because a literal starting with one
    // would append nothing.
    if (choice == usual.size() + 1) return usual.empty() ? std::string() : usual[0] + std::string(1, '\0') + "junk";
    return Text(in);
}

}  // namespace

// Where AddStandardAdapter makes a plausible adapter, this one draws each property of the device
// separately, so that missing names, contradictory states and failing property reads can meet in
// one device.
void Harness::AddRawDevice() {
    if (standin::machine().devices.size() >= kMaxDevices) return;
    standin::Device device;
    device.enumerator = OptionalText(in_, {"PCI", "USB", "pci", "Usb", "PCIE", "ROOT", ""});
    const int number = in_.Byte();
    // The length is drawn even when the long key is not picked, since the whole list is built
    // before OptionalText chooses from it. The well-formed key is in that list twice to come up
    // more often; the last two keys leave an empty name in the path.
    const std::size_t length = kLengths[in_.Choice(std::size(kLengths))];
    device.driverKey = OptionalText(in_, {DriverKeyFor(number), DriverKeyFor(number), "", std::string(length, 'k'),
                                          std::string(kNetClass) + "\\\\0001", std::string(kNetClass) + "\\"});
    // A draw of 0 keeps the status the device was made with; the others add the problem flag, take
    // an arbitrary word, or clear every bit.
    switch (in_.Choice(4)) {
        case 0: break;
        case 1: device.status |= DN_HAS_PROBLEM; break;
        case 2: device.status = in_.Word(); break;
        default: device.status = 0; break;
    }
    // Drawn apart from the status, so a problem code can come without DN_HAS_PROBLEM and the flag
    // without a matching code.
    switch (in_.Choice(3)) {
        case 0: break;
        case 1: device.problem = CM_PROB_DISABLED; break;
        default: device.problem = in_.Word(); break;
    }
    // One byte holds eight switches. Bits 0 to 2 turn off stateReadable, present and known; bit 3
    // leaves out the class key's ids; bits 4 and 6 choose the enumerator's fault, bits 5 and 7 the
    // driver key's. Zero therefore gives a device without faults.
    const uint8_t flags = in_.Byte();
    device.stateReadable = (flags & 1) == 0;
    device.present = (flags & 2) == 0;
    device.known = (flags & 4) == 0;
    // Growing wins when both bits are set: flags of 16 + 64 make the enumerator grow, 64 alone
    // makes it report no data.
    auto misread = [](uint8_t grows, uint8_t empty) {
        return grows ? standin::PropertyFault::Grows
                     : empty ? standin::PropertyFault::NoData : standin::PropertyFault::None;
    };
    device.enumeratorFault = misread(flags & 16, flags & 64);
    device.driverKeyFault = misread(flags & 32, flags & 128);
    const DEVINST devInst = standin::AddDevice(device);
    Trace("device %u: enumerator %s, driver key %s, status %08X, problem %u, readable %d, present %d, known %d, "
          "property faults %d %d",
          devInst, Printable(device.enumerator).c_str(), Printable(device.driverKey).c_str(), device.status,
          device.problem, device.stateReadable, device.present, device.known, static_cast<int>(device.enumeratorFault),
          static_cast<int>(device.driverKeyFault));
    // Most devices get a class key worth reading.
    if (device.driverKey && (flags & 8) == 0) {
        const std::string classKey = ClassKeyOf(*device.driverKey);
        try {
            // When the driver key is one that a standard adapter already uses, these values
            // replace that adapter's ids, and a table entry made for it no longer matches its
            // class key.
            standin::SetString(classKey, "DeviceInstanceID", "PCI\\VEN_8086&DEV_10D3\\" + std::to_string(number));
            standin::SetString(classKey, "NetCfgInstanceId", "{raw-" + std::to_string(number) + "}");
        } catch (const std::exception&) {
            // A driver key no registry key can be called.
        }
    }
}

// Picks one of the keywords that string resource id offers at the moment, so that the values and
// keys built from it have names the library would look for.
std::string Harness::KeywordChoice(UINT id) {
    // Parsed again only when the resource changed: every adapter asks.
    KeywordCache& cache = keywordCache_[(id - IDS_JUMBO_KEYWORDS) % 3];
    const auto& strings = standin::machine().strings;
    const auto resource = strings.find(id);
    const bool present = resource != strings.end();
    // Presence is compared as well as text, because an absent resource is cached with empty text
    // and would otherwise pass for an empty one. The text is looked at only when the resource is
    // there, as the end iterator must not be dereferenced.
    if (!cache.valid || cache.present != present || (present && cache.text != resource->second)) {
        cache.valid = true;
        cache.present = present;
        cache.text = present ? resource->second : std::string();
        cache.candidates = Candidates(id);
    }
    // Candidates puts the default keywords in place of an empty list, so there is something to
    // choose from.
    return cache.candidates[in_.Choice(cache.candidates.size())];
}

// Asks KeywordCandidates for the resource's keywords, and splits the default text when that fails
// or finds none. The index (id - IDS_JUMBO_KEYWORDS) % 3 relies on the three ids following each
// other in the order jumbo, receive, transmit.
std::vector<std::string> Harness::Candidates(UINT id) {
    std::vector<std::string> candidates;
    if (!KeywordCandidates(id, candidates) || candidates.empty()) {
        static const char* const kDefaults[] = {IDS_JUMBO_KEYWORDS_TEXT, IDS_RXBUF_KEYWORDS_TEXT,
                                                IDS_TXBUF_KEYWORDS_TEXT};
        const std::string defaults = kDefaults[(id - IDS_JUMBO_KEYWORDS) % 3];
        candidates.clear();
        std::size_t start = 0;
        while (start < defaults.size()) {
            // Without a further comma find gives npos, which min turns into the end of the text.
            // For "a,bc" the first round takes "a" and moves start to 2; the second takes "bc" and
            // moves it to 5, past the end, so the loop stops.
            const std::size_t comma = std::min(defaults.find(',', start), defaults.size());
            candidates.push_back(defaults.substr(start, comma - start));
            start = comma + 1;
        }
    }
    return candidates;
}

// Gives a registry path that mostly lies under the class key of a device on the machine, where a
// change can matter to the library. The result may contain an empty name, from an odd driver key
// or keyword, so a caller has to expect a path that no key can have.
std::string Harness::PathChoice() {
    const auto& devices = standin::machine().devices;
    std::string classKey;
    // With no devices the draw is skipped, so how much input this uses depends on the machine
    // built so far. With devices, a draw of 0 still takes the key of an arbitrary number, which
    // may not exist.
    if (!devices.empty() && in_.Choice(8) != 0) {
        const standin::Device& device = devices[in_.Choice(devices.size())];
        classKey = ClassKeyOf(device.driverKey.value_or(DriverKeyFor(1)));
    } else {
        classKey = ClassKeyOf(DriverKeyFor(in_.Byte()));
    }
    const UINT ids[] = {IDS_JUMBO_KEYWORDS, IDS_RXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS};
    // Draws 0 and 6 both give the class key itself, which makes it twice as likely as each of the
    // paths below it.
    switch (in_.Choice(7)) {
        case 0: return classKey;
        case 1: return classKey + "\\Ndi\\Interfaces";
        case 2: return classKey + "\\Ndi\\Params\\" + KeywordChoice(ids[in_.Choice(3)]);
        case 3: return classKey + "\\Ndi\\Params\\" + KeywordChoice(IDS_JUMBO_KEYWORDS) + "\\Enum";
        case 4: return classKey + "\\Ndi\\Params";
        case 5: return classKey + "\\" + Text(in_);
        default: return classKey;
    }
}

namespace {

// Type and bytes are drawn independently, so a REG_DWORD may hold text and a REG_SZ may lack its
// NUL. The type goes back through the reference, the bytes as the result.
std::vector<uint8_t> Datum(Input& in, DWORD& type) {
    static const DWORD kTypes[] = {REG_SZ, REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY,
                                   REG_NONE, REG_QWORD};
    const std::size_t pick = in.Choice(std::size(kTypes) + 1);
    // There are ten draws for nine table entries: 0 to 2 give REG_SZ, and 9 takes any 32-bit
    // number as the type.
    type = pick < std::size(kTypes) ? kTypes[pick] : in.Word();
    std::vector<uint8_t> data;
    switch (in.Choice(5)) {
        case 0:
        case 1: {  // text as the system stores it, with its NUL
            const std::string text = Text(in);
            data.assign(text.begin(), text.end());
            data.push_back(0);
            break;
        }
        case 2: {  // text without a NUL
            const std::string text = Text(in);
            data.assign(text.begin(), text.end());
            break;
        }
        case 3: {  // a number's bytes
            const uint32_t value = in.Word();
            // Lowest byte first, as Windows stores a REG_DWORD: 0x0102 becomes 02 01 00 00.
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
            break;
        }
        default: {
            const std::string bytes = in.Raw(kLengths[in.Choice(std::size(kLengths))]);
            data.assign(bytes.begin(), bytes.end());
            break;
        }
    }
    return data;
}

}  // namespace

void Harness::SetRegistryValue() {
    const std::string path = PathChoice();
    std::string name;
    const UINT ids[] = {IDS_JUMBO_KEYWORDS, IDS_RXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS};
    switch (in_.Choice(5)) {
        case 0: name = kWords[in_.Choice(std::size(kWords))]; break;
        case 1: name = KeywordChoice(ids[in_.Choice(3)]); break;
        case 2: name = Number(in_); break;
        case 3: name = Text(in_); break;
        default: {
            static const char* const kNames[] = {"DeviceInstanceID", "NetCfgInstanceId", "LowerRange",
                                                 "max", "min", "step", ""};
            name = kNames[in_.Choice(std::size(kNames))];
            break;
        }
    }
    DWORD type = REG_SZ;
    std::vector<uint8_t> data = Datum(in_, type);
    // Traced before the write for two reasons: SetValue is given data by move, so its bytes must
    // be printed first, and a write that throws still appears in the trace.
    Trace("value %s, name %s: type %u, %zu bytes %s", ShortPath(path).c_str(), Printable(name).c_str(), type,
          data.size(), Printable(std::string(data.begin(), data.end())).c_str());
    try {
        standin::SetValue(path, name, type, std::move(data));
    } catch (const std::exception&) {
        // A path no key can be called (an empty name in it).
    }
}

void Harness::DeleteRegistryEntry() {
    const std::string path = PathChoice();
    if (in_.Flag()) {
        // The deletion happens in the argument, and its result is what gets printed: removing this
        // trace would remove the step itself. The same holds for DeleteValue below.
        Trace("delete key %s: %d", ShortPath(path).c_str(), standin::DeleteKey(path));
    } else {
        static const char* const kNames[] = {"DeviceInstanceID", "NetCfgInstanceId", "LowerRange", "max", "min",
                                             "step"};
        const char* name = kNames[in_.Choice(std::size(kNames))];
        Trace("delete value %s, name %s: %d", ShortPath(path).c_str(), name, standin::DeleteValue(path, name));
    }
}

// Adds an IP Helper entry that may or may not belong to a device. Two of the four name draws look
// up a device's NetCfgInstanceId, one takes free text, and the last leaves the name as it was
// constructed.
void Harness::AddTableEntry() {
    auto& adapters = standin::machine().adapters;
    if (adapters.size() >= kMaxDevices) return;
    standin::Adapter adapter;
    const auto& devices = standin::machine().devices;
    switch (in_.Choice(4)) {
        case 0:
        case 1:
            if (!devices.empty()) {
                const standin::Device& device = devices[in_.Choice(devices.size())];
                if (const auto value =
                        standin::GetValue(ClassKeyOf(device.driverKey.value_or("")), "NetCfgInstanceId"))
                    adapter.adapterName.assign(value->data.begin(), value->data.end());
                // The registry value usually ends in a NUL, which assign copied along; cut there,
                // the name is the id as text.
                adapter.adapterName = CutAtNul(adapter.adapterName);
            }
            break;
        case 2: adapter.adapterName = Text(in_); break;
        default: break;
    }
    // Either one of the set lengths reduced to at most 599 units, or a short description of fewer
    // than 40.
    const std::size_t units = in_.Flag() ? kLengths[in_.Choice(std::size(kLengths))] % 600 : in_.Choice(40);
    const bool fromInput = in_.Flag();
    // Units from the input can be anything, unpaired surrogates included. Otherwise the text
    // cycles through the seven characters U+00E9 to U+00EF, which are outside ASCII and take two
    // bytes each in UTF-8, so the converted text is longer than its unit count.
    adapter.description.clear();
    for (std::size_t i = 0; i < units; ++i)
        adapter.description.push_back(fromInput ? static_cast<char16_t>(in_.Short())
                                                : static_cast<char16_t>(u'\u00e9' + i % 7));
    for (BYTE& b : adapter.physicalAddress) b = in_.Byte();
    // The length is drawn apart from the bytes, from 0 to 255, and so need not agree with the
    // address stored above.
    adapter.physicalAddressLength = in_.Byte();
    adapter.operStatus = static_cast<IF_OPER_STATUS>(in_.Choice(8));
    // The values sit around the limits of a speed converted from bits to megabits per second:
    // 999999 is just under 1, 2147483647000000 gives the largest 32-bit int, and the next value
    // gives one more than that.
    static const ULONG64 kSpeeds[] = {0, 999999, 1000000, 10000000, 1000000000, 2147483647000000ull,
                                      2147483648000000ull, ~0ull};
    adapter.receiveLinkSpeed = in_.Flag() ? kSpeeds[in_.Choice(std::size(kSpeeds))] : in_.Long();
    // Where the entry goes, and whether its name and description pointers
    // are null.
    const uint8_t placement = in_.Byte();
    const bool first = (placement & 1) != 0;
    adapter.nameMissing = (placement & 2) != 0;
    adapter.descriptionMissing = (placement & 4) != 0;
    Trace("table entry %s %s: %zu description units, address length %u, status %d, speed %llu%s%s",
          first ? "before the others" : "last", Printable(adapter.adapterName).c_str(), adapter.description.size(),
          adapter.physicalAddressLength, adapter.operStatus,
          static_cast<unsigned long long>(adapter.receiveLinkSpeed), adapter.nameMissing ? ", no name" : "",
          adapter.descriptionMissing ? ", no description" : "");
    // A walk from the front meets this entry before an older one of the same name, so the position
    // can decide which of two duplicates counts.
    if (first)
        adapters.insert(adapters.begin(), adapter);
    else
        adapters.push_back(adapter);
}

// Rewrites or removes one string resource. Nothing has to be told of the change: KeywordChoice
// compares the resource with its cached copy on its next call.
void Harness::SetKeywordResource() {
    static const UINT kIds[] = {IDS_JUMBO_KEYWORDS, IDS_RXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS, 104};
    const UINT id = kIds[in_.Choice(std::size(kIds))];
    auto& strings = standin::machine().strings;
    switch (in_.Choice(6)) {
        case 0: strings.erase(id); break;
        case 1: strings[id] = ""; break;
        case 2: strings[id] = Text(in_); break;
        case 3: {  // a list of words with empty entries between
            std::string list;
            const std::size_t entries = in_.Choice(8);
            for (std::size_t i = 0; i < entries; ++i) {
                // Zero to two commas go before each word. Without one, two words run together into
                // a single name; with two, an empty entry stands between them.
                list += std::string(in_.Choice(3), ',');
                list += kWords[in_.Choice(std::size(kWords))];
            }
            strings[id] = list + std::string(in_.Choice(3), ',');
            break;
        }
        case 4:  // a real keyword beyond what LoadStringA hands over
            // The filler is 2040 to 2055 characters long, so each draw shifts the start of the
            // real keywords by one character.
            strings[id] = Pattern(2040 + in_.Choice(16), 'a') + ",*ReceiveBuffers,RxBufferSize";
            break;
        // The string is 13 bytes long, but starts with a NUL and reads as empty wherever it is
        // taken as a C string.
        default: strings[id] = std::string(1, '\0') + "*JumboPacket"; break;
    }
    const auto it = strings.find(id);
    Trace("string %u: %s", id, it == strings.end() ? "(absent)" : Printable(it->second).c_str());
}

// Changes one failure setting per call. Switches such as classDevsFail stay as they are until
// drawn again or cleared by case 9, while the settings that name a call number pick a single later
// call.
void Harness::SetFault() {
    standin::Machine& m = standin::machine();
    standin::Faults& f = m.faults;
    const std::size_t which = in_.Choice(12);
    // Printed before the change: the trace reads "fault n" with n as listed.
    Trace("fault %zu", which);
    switch (which) {
        case 0: f.classDevsFail = !f.classDevsFail; break;
        case 1: f.adapterTable = static_cast<standin::AdapterTableFault>(in_.Choice(3)); break;
        // The number counts from the first call ever made, not from now, hence the counter: after
        // 10 calls a draw of 0 gives 11, the very next call, and a draw of 23 gives 34.
        case 2: f.failEnumDeviceInfoCall = m.counters.enumDeviceInfoCalls + 1 + static_cast<unsigned>(in_.Choice(24)); break;
        case 3: f.failSetClassInstallParamsCall = m.counters.setClassInstallParamsCalls + 1 + static_cast<unsigned>(in_.Choice(4)); break;
        case 4: f.failCallClassInstallerCall = m.counters.callClassInstallerCalls + 1 + static_cast<unsigned>(in_.Choice(4)); break;
        case 5: f.failDevNodeStatusCall = m.counters.devNodeStatusCalls + 1 + static_cast<unsigned>(in_.Choice(24)); break;
        case 6: f.denyRegistryWrites = !f.denyRegistryWrites; break;
        case 7: f.failSetValue = !f.failSetValue; break;
        case 8: m.devmgr = static_cast<standin::DevmgrMode>(in_.Choice(3)); break;
        case 9: {
            // The allocation hook is moved out and back because the assignment between would
            // destroy it; it is SetAllocationFault that turns it off. devmgr is not part of Faults
            // and is reset separately.
            auto keep = std::move(f.failAllocation);
            f = standin::Faults{};
            f.failAllocation = std::move(keep);
            m.devmgr = standin::DevmgrMode::Present;
            break;
        }
        case 10: f.systemDirectory = static_cast<standin::SystemDirectoryFault>(in_.Choice(3)); break;
        default:
            // The registry operator is made again when next needed, which
            // with a platform allocation fault fails where the engine does
            // not expect it to.
            DestroyRegistryOperator();
            break;
    }
}

// Chooses which allocations fail. Draw 0 removes the platform hook, 1 to 4 install a new one, and
// 5 sets g_failAt for ordinary allocations instead. The two kinds are independent, so draw 0
// leaves g_failAt as it is.
void Harness::SetAllocationFault() {
    standin::Faults& f = standin::machine().faults;
    static const std::size_t kSizes[] = {0, 1, 8, 43, 44, 255, 256, 440, 441, 1000};
    const std::size_t which = in_.Choice(6);
    Trace("allocation fault %zu", which);
    switch (which) {
        case 0:
            f.failAllocation = nullptr;
            allocationFault_.reset();
            return;
        case 1:
        case 2:
            allocationFault_ = std::make_shared<AllocationFault>();
            // Nth refuses a single request and lets the later ones through; FromNth refuses that
            // one and all that follow.
            allocationFault_->kind = in_.Flag() ? AllocationFault::Nth : AllocationFault::FromNth;
            allocationFault_->number = 1 + in_.Choice(64);
            break;
        case 3:
        case 4:
            allocationFault_ = std::make_shared<AllocationFault>();
            allocationFault_->kind = in_.Flag() ? AllocationFault::Larger : AllocationFault::Exactly;
            // Several sizes come in neighbouring pairs, such as 43 and 44, so a limit can fall on
            // either side of a buffer's exact size. Larger with 0 refuses every request of at
            // least one byte.
            allocationFault_->number = kSizes[in_.Choice(std::size(kSizes))];
            break;
        default:
            // Ordinary allocations instead: the N-th of each call throws.
            g_failAt = in_.Choice(2) == 0 ? 0 : 1 + in_.Short() % 600;
            // Returning here skips the hook below, so a platform fault set earlier stays in force
            // beside this one.
            return;
    }
    // The hook keeps its own shared_ptr, so the counter it writes to lives as long as the hook
    // does, even after allocationFault_ is reset or replaced, and SetFault can move the hook
    // without losing the count.
    std::shared_ptr<AllocationFault> fault = allocationFault_;
    f.failAllocation = [fault](std::size_t bytes) {
        ++fault->seen;
        switch (fault->kind) {
            case AllocationFault::Nth: return fault->seen == fault->number;
            case AllocationFault::FromNth: return fault->seen >= fault->number;
            // Strictly larger: with 255 a request of 255 bytes passes and one of 256 fails,
            // whereas Exactly with 255 refuses only the former.
            case AllocationFault::Larger: return bytes > fault->number;
            default: return bytes == fault->number;
        }
    };
}

// Alters a device that is already on the machine, possibly after the library has listed it, so
// that later calls can find the machine different from their list.
void Harness::ChangeDevice() {
    auto& devices = standin::machine().devices;
    // Returns before reading any input, as there is no device to choose.
    if (devices.empty()) return;
    standin::Device& device = devices[in_.Choice(devices.size())];
    const std::size_t which = in_.Choice(8);
    Trace("device %u change %zu", device.devInst, which);
    switch (which) {
        // The first three draws flip a switch, so the same draw a second time undoes it.
        case 0: device.present = !device.present; break;
        case 1: device.known = !device.known; break;
        case 2: device.stateReadable = !device.stateReadable; break;
        case 3:
            // Flag and code are set together here, the pair by which Windows reports a disabled
            // device; the next case draws them separately.
            device.status |= DN_HAS_PROBLEM;
            device.problem = CM_PROB_DISABLED;
            break;
        case 4:
            device.status = in_.Word();
            device.problem = in_.Byte();
            break;
        case 5: device.enumerator = OptionalText(in_, {"PCI", "USB", "ROOT"}); break;
        // The new key may belong to another device, so that two share one class key. The old class
        // key stays in the registry with no change to its values.
        case 6: device.driverKey = OptionalText(in_, {DriverKeyFor(in_.Byte()), ""}); break;
        default: {
            standin::PropertyFault& fault = in_.Flag() ? device.driverKeyFault : device.enumeratorFault;
            fault = static_cast<standin::PropertyFault>(in_.Choice(3));
            break;
        }
    }
}

}  // namespace velkor::fuzz
