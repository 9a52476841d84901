/*
 * Derives the adapter list straight from the scripted machine's state. PredictEnumeration filters
 * the devices, then loads three keyword lists, then builds one record per remaining device from
 * its registry keys and the adapter table. The helpers write into the record as they read, so a
 * search that stops halfway leaves its partial results there. Each record starts from
 * UnreadRecord, because Matches compares whole records byte by byte.
 */
#include "oracle.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "resources/keywords.h"

namespace velkor::fuzz {

namespace {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
// Shared limit for registry data and for value names. Data may fill all 256 bytes only if one of
// them is zero; a name must be shorter.
constexpr std::size_t kTextBytes = 256;
// LoadStringA is handed 2048 characters: at most 2047 and the NUL arrive.
constexpr std::size_t kKeywordChars = 2047;

// Zeroes the whole field first, since leftover bytes after the text would break the byte
// comparison in Matches. The cut at N - 1 keeps a terminating NUL.
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Value names of the key as an enumeration with a 256-character name buffer
// yields them: a name that does not fit ends the listing.
std::vector<std::string> ReadableValueNames(const std::string& path) {
    std::vector<std::string> names;
    if (!standin::KeyExists(path)) return names;
    for (const std::string& name : standin::ValueNames(path)) {
        // Stopping here, instead of skipping the name, changes the result: from "1514", a
        // 256-character name and "9014" only "1514" is returned, so DiscoverJumbo takes 1514 for
        // both of its numbers.
        if (name.size() >= kTextBytes) break;
        names.push_back(CutAtNul(name));
    }
    return names;
}

// A number as the registry operator reads it: a four-byte REG_DWORD as its
// signed value, anything else as decimal text.
bool ReadRegistryNumber(const std::string& path, const std::string& name, int32_t& number) {
    const standin::RegValue* value = standin::FindValue(path, name);
    // A REG_DWORD of any other size falls through to the text reading. The value 0xFFFFFFFF
    // becomes -1, which looks the same as an unread field.
    if (value && value->type == REG_DWORD && value->data.size() == sizeof(uint32_t)) {
        uint32_t raw = 0;
        std::memcpy(&raw, value->data.data(), sizeof raw);
        number = static_cast<int32_t>(raw);
        return true;
    }
    std::string text;
    // On failure number keeps its earlier value. Readable text without leading digits still
    // succeeds and gives 0.
    if (!ReadRegistryText(path, name, text)) return false;
    number = DecimalValue(text);
    return true;
}

// The first candidate whose current value and complete description can be
// read wins; what a losing candidate read stays in the record.
std::string DiscoverJumbo(const std::string& classKey, const std::vector<std::string>& candidates, NICInfo& info) {
    for (const std::string& candidate : candidates) {
        // Reads directly into the record, so a candidate with a current value but no usable Enum
        // key leaves that value behind unless a later candidate overwrites it.
        if (!ReadRegistryNumber(classKey, candidate, info.JumboPacket)) continue;
        const std::vector<std::string> names = ReadableValueNames(classKey + "\\Ndi\\Params\\" + candidate + "\\Enum");
        if (names.empty()) continue;
        // Enumeration order decides: "1514", "4088", "9014" give 1514 for off and 9014 for on. A
        // single name serves as both.
        info.JumboDisableValue = DecimalValue(names.front());
        info.JumboEnableValue = DecimalValue(names.back());
        return candidate;
    }
    return std::string();
}

// Reads current, max, min and step in that order and gives up on a candidate at the first failure.
// If the only candidate has current 512 and max 2048 but no min, the result is an empty keyword
// and the record holds 512, 2048, -1, -1.
std::string DiscoverRange(const std::string& classKey, const std::vector<std::string>& candidates, int32_t& current,
                          int32_t& maximum, int32_t& minimum, int32_t& step) {
    for (const std::string& candidate : candidates) {
        if (!ReadRegistryNumber(classKey, candidate, current)) continue;
        const std::string params = classKey + "\\Ndi\\Params\\" + candidate;
        if (!ReadRegistryNumber(params, "max", maximum)) continue;
        if (!ReadRegistryNumber(params, "min", minimum)) continue;
        if (!ReadRegistryNumber(params, "step", step)) continue;
        return candidate;
    }
    return std::string();
}

// Needs NetCfgInstanceId already filled in, as it is the key for the lookup. Only the first
// adapter with that name is used; without a match the fields stay unread.
void ReadAdapterTable(const standin::Machine& m, NICInfo& info) {
    if (m.faults.adapterTable != standin::AdapterTableFault::None) return;
    const std::string_view wanted(info.NetCfgInstanceId);
    for (const standin::Adapter& adapter : m.adapters) {
        if (adapter.nameMissing) continue;
        const std::string_view name = adapter.adapterName;
        if (name.substr(0, name.find('\0')) != wanted) continue;
        const ULONG64 megabits = adapter.receiveLinkSpeed / 1000000u;
        // The division rounds down, so 2,500,000,000 bit/s gives 2500 and anything below one
        // megabit gives 0. A result too large for the field is stored as unknown.
        info.LinkSpeed = megabits > static_cast<ULONG64>(INT_MAX) ? -1 : static_cast<int32_t>(megabits);
        info.Connected = adapter.operStatus == IfOperStatusUp ? 1 : 0;
        const auto& mac = adapter.physicalAddress;
        std::snprintf(info.MacAddress, sizeof info.MacAddress, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1],
                      mac[2], mac[3], mac[4], mac[5]);
        // Link speed, state and MAC address are already stored and remain; only the description
        // stays zero.
        if (adapter.descriptionMissing) return;
        const std::u16string text = adapter.description.substr(0, adapter.description.find(u'\0'));
        std::size_t length = std::min<std::size_t>(text.size(), 255);
        // A surrogate pair is never split by the cut.
        if (length == 255 && text.size() > 255 && text[254] >= 0xD800 && text[254] <= 0xDBFF && text[255] >= 0xDC00 &&
            text[255] <= 0xDFFF)
            --length;
        for (std::size_t i = 0; i < length; ++i) info.Description[i] = static_cast<uint16_t>(text[i]);
        return;
    }
}

// Must reset exactly the fields ReadAdapterTable writes, to the values UnreadRecord gives them;
// Matches relies on both.
void ForgetAdapterTable(NICInfo& info) {
    std::memset(info.Description, 0, sizeof info.Description);
    std::memset(info.MacAddress, 0, sizeof info.MacAddress);
    info.LinkSpeed = -1;
    info.Connected = 0;
}

}  // namespace

std::string CutAtNul(const std::string& text) { return text.substr(0, text.find('\0')); }

int32_t DecimalValue(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool ReadRegistryText(const std::string& path, const std::string& name, std::string& text) {
    const standin::RegValue* value = standin::FindValue(path, name);
    // The value's type is not checked. Data over 256 bytes is refused even when a zero byte comes
    // early, while 255 bytes without one are accepted.
    if (!value || value->data.size() > kTextBytes) return false;
    const auto nul = std::find(value->data.begin(), value->data.end(), 0);
    if (nul == value->data.end() && value->data.size() == kTextBytes) return false;
    text.assign(value->data.begin(), nul);
    return true;
}

bool KeywordCandidates(UINT id, std::vector<std::string>& candidates) {
    const auto& strings = standin::machine().strings;
    const auto it = strings.find(id);
    // An empty string counts as a failed load, just like a missing one.
    if (it == strings.end() || it->second.empty()) return false;
    const std::string text = CutAtNul(it->second.substr(0, kKeywordChars));
    std::size_t start = 0;
    // Empty pieces are dropped: "a,,b," yields "a" and "b". Text made only of commas succeeds with
    // no candidates, which leaves the property unread.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) candidates.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return true;
}

NICInfo UnreadRecord() {
    NICInfo info;
    std::memset(&info, 0, sizeof info);
    for (int32_t* field : {&info.JumboPacket, &info.JumboEnableValue, &info.JumboDisableValue, &info.ReceiveBuffers,
                           &info.ReceiveBuffersMax, &info.ReceiveBuffersMin, &info.ReceiveBuffersStep,
                           &info.TransmitBuffers, &info.TransmitBuffersMax, &info.TransmitBuffersMin,
                           &info.TransmitBuffersStep, &info.LinkSpeed})
        *field = -1;
    return info;
}

bool Matches(const NICInfo& got, const NICInfo& expected) {
    if (std::memcmp(&got, &expected, sizeof got) == 0) return true;
    NICInfo relaxed = expected;
    NICInfo unread = got;
    ForgetAdapterTable(unread);
    // If resetting the table fields changes nothing in got, they were all unread, and only then is
    // expected relaxed. A partly filled table therefore still counts as a mismatch.
    if (std::memcmp(&unread, &got, sizeof got) == 0) ForgetAdapterTable(relaxed);
    // Works in one direction only: got 1 against expected 0 passes, got 0 against expected 1 does
    // not.
    if (got.Enabled == 1) relaxed.Enabled = 1;
    return std::memcmp(&got, &relaxed, sizeof got) == 0;
}

ExpectedList PredictEnumeration() {
    const standin::Machine& m = standin::machine();
    ExpectedList out;
    if (m.faults.classDevsFail) {
        out.status = NIC_ERR_DEVICE_SCAN;
        return out;
    }

    struct Scanned {
        const standin::Device* device;
        std::string driverKey;
    };
    std::vector<Scanned> scanned;
    for (const standin::Device& device : m.devices) {
        if (!device.present || !device.known || !device.stateReadable) continue;
        if (!device.enumerator || !device.driverKey) continue;
        // Either property misread drops the device, whichever of the two
        // the scan reads first: it reads as empty.
        if (device.enumeratorFault != standin::PropertyFault::None ||
            device.driverKeyFault != standin::PropertyFault::None)
            continue;
        const std::string bus = CutAtNul(*device.enumerator);
        // The comparison is exact, including case.
        if (bus != "PCI" && bus != "USB") continue;
        std::string driverKey = CutAtNul(*device.driverKey);
        // The length limit ensures CopyField later stores the key uncut.
        if (driverKey.empty() || driverKey.size() >= sizeof(NICInfo::DriverKey)) continue;
        scanned.push_back({&device, std::move(driverKey)});
    }

    std::vector<std::string> jumbo, receive, transmit;
    // The first failing list sets the status, and this is checked even when no device passed the
    // scan. The returned list is then empty.
    if (!KeywordCandidates(IDS_JUMBO_KEYWORDS, jumbo)) out.status = NIC_ERR_JUMBO_KEYWORDS;
    else if (!KeywordCandidates(IDS_RXBUF_KEYWORDS, receive)) out.status = NIC_ERR_RXBUF_KEYWORDS;
    else if (!KeywordCandidates(IDS_TXBUF_KEYWORDS, transmit)) out.status = NIC_ERR_TXBUF_KEYWORDS;
    if (out.status != NIC_SUCCESS) return out;

    for (const Scanned& s : scanned) {
        const std::string classKey = kClassRoot + s.driverKey;
        std::string text;
        // An unreadable LowerRange keeps the device; only readable text containing "wifi" drops
        // it.
        if (ReadRegistryText(classKey + "\\Ndi\\Interfaces", "LowerRange", text) &&
            text.find("wifi") != std::string::npos)
            continue;

        ExpectedNic nic;
        nic.devInst = s.device->devInst;
        NICInfo& info = nic.info;
        info = UnreadRecord();
        CopyField(info.DriverKey, s.driverKey);
        if (ReadRegistryText(classKey, "DeviceInstanceID", text)) CopyField(info.DeviceInstanceID, text);
        if (ReadRegistryText(classKey, "NetCfgInstanceId", text)) CopyField(info.NetCfgInstanceId, text);
        nic.jumboKeyword = DiscoverJumbo(classKey, jumbo, info);
        nic.receiveKeyword = DiscoverRange(classKey, receive, info.ReceiveBuffers, info.ReceiveBuffersMax,
                                           info.ReceiveBuffersMin, info.ReceiveBuffersStep);
        nic.transmitKeyword = DiscoverRange(classKey, transmit, info.TransmitBuffers, info.TransmitBuffersMax,
                                            info.TransmitBuffersMin, info.TransmitBuffersStep);
        // Has to follow the NetCfgInstanceId read above.
        ReadAdapterTable(m, info);
        info.Enabled = standin::IsDisabled(*s.device) ? 0 : 1;
        out.nics.push_back(std::move(nic));
    }
    return out;
}

}  // namespace velkor::fuzz
