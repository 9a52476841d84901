// libFuzzer target: each input is a script that builds a machine on the
// stand-in platform (devices, registry values of any type and length, keyword
// resources, IP Helper entries, faults) and calls the exports in between. After
// every call the answer is checked against the oracle (oracle.h) and against
// what must hold whatever the machine holds: text fields terminated and zero
// after the NUL, padding and reserved bytes zero, nothing read shown as -1,
// no registry key left open, at most one device information set alive, no
// module left loaded, and, once the singletons are gone, no platform
// allocation alive. Any breach aborts, which libFuzzer reports as a crash.
//
// The script is read a byte at a time; an input that ends early reads as
// zeros, and texts longer than what is left are padded with a pattern, so
// that short inputs still reach long registry data.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "alloc.h"
#include "tests/common/singletons.h"
#include "engine/NICConfiguration.h"
#include "exports/module.h"
#include "oracle.h"
#include "registry/RegOperotor.h"
#include "resources/keywords.h"
#include "standin/machine.h"
#include "velkor.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// ------------------------------------------------ ordinary allocation faults
// When armed (only while an export runs), the library's N-th ordinary
// allocation of the call throws, and every one after it. The machine's own
// bookkeeping is left alone: real system calls do not allocate through the
// library's operator new.
namespace {

long g_failAt = 0;  // 0: never
long g_seen = 0;
bool g_armed = false;
bool g_thrown = false;

void* Allocate(std::size_t bytes) {
    if (g_armed && g_failAt > 0 && !standin::InsideMachine() && ++g_seen >= g_failAt) {
        g_thrown = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
// The library's non-throwing allocations fail through the platform's own
// fault instead.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace velkor::fuzz {
namespace {

constexpr char kClassRoot[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr int kSentinel = -7777;
// Enough for the adapter table to outgrow the library's first guess many
// times over while an input still runs in milliseconds.
constexpr std::size_t kMaxDevices = 48;
constexpr int kMaxEnumerations = 12;

[[noreturn]] void Fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("velkor_fuzz: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// VELKOR_FUZZ_TRACE=1 in the environment prints every step of an input, for
// reading a crash's reproducer.
bool Tracing() {
    static const bool on = std::getenv("VELKOR_FUZZ_TRACE") != nullptr;
    return on;
}

void Trace(const char* format, ...) {
    if (!Tracing()) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

#define REQUIRE(condition, ...)              \
    do {                                     \
        if (!(condition)) Fail(__VA_ARGS__); \
    } while (0)

// ------------------------------------------------------------ reading input

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Done() const { return pos_ >= size_; }
    // Little-endian. Every read is its own statement: C++ leaves the order
    // in which a call's arguments are evaluated to the compiler, and the
    // seed corpus depends on the order of the reads.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Short() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    uint32_t Word() {
        const uint32_t low = Short();
        return low | static_cast<uint32_t>(Short()) << 16;
    }
    uint64_t Long() {
        const uint64_t low = Word();
        return low | static_cast<uint64_t>(Word()) << 32;
    }
    std::size_t Choice(std::size_t n) { return Byte() % n; }
    bool Flag() { return (Byte() & 1) != 0; }

    // n bytes of the input, padded with letters once it runs out.
    std::string Raw(std::size_t n) {
        std::string text;
        text.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            text.push_back(pos_ < size_ ? static_cast<char>(data_[pos_++]) : static_cast<char>('A' + i % 26));
        return text;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Lengths on either side of every buffer the library reads into.
constexpr std::size_t kLengths[] = {0, 1, 2, 15, 16, 254, 255, 256, 257, 300, 511, 512, 1000, 2046, 2047, 2048, 2049};

const char* const kWords[] = {
    "PCI", "USB", "wifi", "ethernet", "vwifi,ethernet", "*JumboPacket", "MaxPacketSize", "JumboPacket",
    "*ReceiveBuffers", "RxBufferSize", "*TransmitBuffers", "TxBufferSize", "max", "min", "step", "Enum",
    "DeviceInstanceID", "NetCfgInstanceId", "LowerRange", "1514", "9014", "0", "-1", "2147483647",
    "-2147483648", "2147483648", "99999999999999999999", " 42", "+7", "-", "12abc", "\"", " ", "a b",
};

std::string Pattern(std::size_t n, char first) {
    std::string text(n, first);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(first + i % 10);
    return text;
}

std::string Number(Input& in) {
    static const char* const kPrefixes[] = {"", "", " ", "\t\n", "+", "-", " -", "--", "0"};
    static const char* const kSuffixes[] = {"", "", "x", " 5", ",", ".5"};
    std::string text = kPrefixes[in.Choice(std::size(kPrefixes))];
    switch (in.Choice(4)) {
        case 0: text += std::to_string(static_cast<int32_t>(in.Word())); break;
        case 1: text += std::to_string(in.Long()); break;
        case 2: text += std::to_string(in.Short()); break;
        default: text += Pattern(1 + in.Choice(40), '0'); break;
    }
    return text + kSuffixes[in.Choice(std::size(kSuffixes))];
}

std::string Text(Input& in) {
    switch (in.Choice(9)) {
        case 0: return in.Raw(in.Choice(32));
        case 1: return in.Raw(in.Short() % 1100);
        case 2: return Number(in);
        case 3: {
            const std::size_t length = kLengths[in.Choice(std::size(kLengths))];
            return Pattern(length, in.Flag() ? '0' : 'a');
        }
        case 4: return kWords[in.Choice(std::size(kWords))];
        case 5: return std::string();
        case 6: {
            std::string text = Text(in);
            text.push_back('\0');
            return text + Text(in);
        }
        case 7: {
            std::string text = kWords[in.Choice(std::size(kWords))];
            return text + "," + kWords[in.Choice(std::size(kWords))];
        }
        default: return Pattern(in.Choice(300), 'k');
    }
}

// A text shown in a trace: control bytes escaped, long ones shortened.
std::string Printable(const std::optional<std::string>& text) {
    if (!text) return "(absent)";
    std::string shown = "\"";
    for (std::size_t i = 0; i < text->size() && i < 60; ++i) {
        const unsigned char c = static_cast<unsigned char>((*text)[i]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += escaped;
    }
    shown += "\"";
    if (text->size() > 60) shown += " (" + std::to_string(text->size()) + " chars)";
    return shown;
}

// A registry path in a trace, without the class root every one shares.
std::string ShortPath(const std::string& path) {
    const std::string common = std::string(kClassRoot) + kNetClass;
    if (path.compare(0, common.size(), common) == 0) return Printable("Class\\{net}" + path.substr(common.size()));
    return Printable(path);
}

std::string DriverKeyFor(int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%s\\%04d", kNetClass, n);
    return text;
}

std::string ClassKeyOf(const std::string& driverKey) { return kClassRoot + CutAtNul(driverKey); }

// ------------------------------------------------------------ the harness

struct Snapshot {
    int count = 0;  // list length after the latest EnumNIC (0 after a failed one)
    std::vector<NICInfo> records;
    std::vector<NICParamKeywords> keywords;
    std::vector<DEVINST> devInsts;  // 0 where the device is not known for sure
    bool exact = true;
};

// Counts every platform allocation from the moment the fault is set.
struct AllocationFault {
    enum Kind { Nth, FromNth, Larger, Exactly } kind = Nth;
    std::size_t number = 0;
    std::size_t seen = 0;
};

class Harness {
public:
    explicit Harness(Input& in) : in_(in) {}

    void Run();

private:
    // Building the machine.
    void AddStandardAdapter(int number, bool withProperties);
    void AddRawDevice();
    void SetRegistryValue();
    void DeleteRegistryEntry();
    void AddTableEntry();
    void SetKeywordResource();
    void SetFault();
    void SetAllocationFault();
    void ChangeDevice();
    std::string PathChoice();
    std::string KeywordChoice(UINT id);
    static std::vector<std::string> Candidates(UINT id);

    // Calling the exports.
    void Operation();
    template <typename Call>
    int Invoke(Call&& call);
    void Enumerate();
    void EnumerateWithoutCount();
    void ReadRecord(unsigned index, bool nullDestination);
    void SetProperty(int which, unsigned index, int value, bool enable);
    void Restart(unsigned index);
    void PropertySheet(void* parent, unsigned index);
    void FinalSweep();
    unsigned IndexChoice();
    int ValueChoice(const NICInfo* record, int which);

    // What holds after every call.
    void CheckHandles(const char* after);
    void CheckRecord(const NICInfo& info, const NICParamKeywords& keywords);
    bool PlatformFaults() const;
    bool EngineMissing() const { return g_pNICConfiguration == nullptr; }

    Input& in_;
    Snapshot snapshot_;
    bool thrown_ = false;  // the last Invoke met an ordinary allocation fault
    int enumerations_ = 0;
    std::shared_ptr<AllocationFault> allocationFault_;
    struct KeywordCache {
        bool valid = false;
        bool present = false;
        std::string text;
        std::vector<std::string> candidates;
    };
    KeywordCache keywordCache_[3];
};

using velkor::test::DestroyRegistryOperator;
using velkor::test::DestroySingletons;

bool Harness::PlatformFaults() const {
    const standin::Faults& f = standin::machine().faults;
    return static_cast<bool>(f.failAllocation) || f.failEnumDeviceInfoCall != 0 || f.failDevNodeStatusCall != 0;
}

// ------------------------------------------------------------ building

void Harness::AddStandardAdapter(int number, bool withProperties) {
    if (standin::machine().devices.size() >= kMaxDevices) return;
    const std::string driverKey = DriverKeyFor(number);
    const std::string classKey = ClassKeyOf(driverKey);
    char id[64];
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
        if (which & 1) {
            const std::string keyword = KeywordChoice(IDS_JUMBO_KEYWORDS);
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
            if (!(which & (2u << r))) continue;
            const std::string keyword = KeywordChoice(ranges[r]);
            try {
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
        adapter.adapterName = netCfg;
        adapter.description = u"Fuzzed Ethernet Adapter";
        adapter.physicalAddress = {0x00, 0x1B, 0x21, 0x0A, 0x0B, static_cast<BYTE>(number)};
        standin::machine().adapters.push_back(adapter);
    }
    Trace("adapter %d: %s, LowerRange %s, properties %s%s%s, %s", number, device.enumerator->c_str(), lowerRange,
          which & 1 ? "jumbo " : "", which & 2 ? "receive " : "", which & 4 ? "transmit" : "",
          listed ? "in the adapter table" : "not in the adapter table");
}

std::optional<std::string> OptionalText(Input& in, const std::vector<std::string>& usual) {
    const std::size_t choice = in.Choice(usual.size() + 3);
    if (choice < usual.size()) return usual[choice];
    if (choice == usual.size()) return std::nullopt;
    if (choice == usual.size() + 1) return usual.empty() ? std::string() : usual[0] + std::string(1, '\0') + "junk";
    return Text(in);
}

void Harness::AddRawDevice() {
    if (standin::machine().devices.size() >= kMaxDevices) return;
    standin::Device device;
    device.enumerator = OptionalText(in_, {"PCI", "USB", "pci", "Usb", "PCIE", "ROOT", ""});
    const int number = in_.Byte();
    const std::size_t length = kLengths[in_.Choice(std::size(kLengths))];
    device.driverKey = OptionalText(in_, {DriverKeyFor(number), DriverKeyFor(number), "", std::string(length, 'k'),
                                          std::string(kNetClass) + "\\\\0001", std::string(kNetClass) + "\\"});
    switch (in_.Choice(4)) {
        case 0: break;
        case 1: device.status |= DN_HAS_PROBLEM; break;
        case 2: device.status = in_.Word(); break;
        default: device.status = 0; break;
    }
    switch (in_.Choice(3)) {
        case 0: break;
        case 1: device.problem = CM_PROB_DISABLED; break;
        default: device.problem = in_.Word(); break;
    }
    const uint8_t flags = in_.Byte();
    device.stateReadable = (flags & 1) == 0;
    device.present = (flags & 2) == 0;
    device.known = (flags & 4) == 0;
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
            standin::SetString(classKey, "DeviceInstanceID", "PCI\\VEN_8086&DEV_10D3\\" + std::to_string(number));
            standin::SetString(classKey, "NetCfgInstanceId", "{raw-" + std::to_string(number) + "}");
        } catch (const std::exception&) {
            // A driver key no registry key can be called.
        }
    }
}

std::string Harness::KeywordChoice(UINT id) {
    // Parsed again only when the resource changed: every adapter asks.
    KeywordCache& cache = keywordCache_[(id - IDS_JUMBO_KEYWORDS) % 3];
    const auto& strings = standin::machine().strings;
    const auto resource = strings.find(id);
    const bool present = resource != strings.end();
    if (!cache.valid || cache.present != present || (present && cache.text != resource->second)) {
        cache.valid = true;
        cache.present = present;
        cache.text = present ? resource->second : std::string();
        cache.candidates = Candidates(id);
    }
    return cache.candidates[in_.Choice(cache.candidates.size())];
}

std::vector<std::string> Harness::Candidates(UINT id) {
    std::vector<std::string> candidates;
    if (!KeywordCandidates(id, candidates) || candidates.empty()) {
        static const char* const kDefaults[] = {IDS_JUMBO_KEYWORDS_TEXT, IDS_RXBUF_KEYWORDS_TEXT,
                                                IDS_TXBUF_KEYWORDS_TEXT};
        const std::string defaults = kDefaults[(id - IDS_JUMBO_KEYWORDS) % 3];
        candidates.clear();
        std::size_t start = 0;
        while (start < defaults.size()) {
            const std::size_t comma = std::min(defaults.find(',', start), defaults.size());
            candidates.push_back(defaults.substr(start, comma - start));
            start = comma + 1;
        }
    }
    return candidates;
}

std::string Harness::PathChoice() {
    const auto& devices = standin::machine().devices;
    std::string classKey;
    if (!devices.empty() && in_.Choice(8) != 0) {
        const standin::Device& device = devices[in_.Choice(devices.size())];
        classKey = ClassKeyOf(device.driverKey.value_or(DriverKeyFor(1)));
    } else {
        classKey = ClassKeyOf(DriverKeyFor(in_.Byte()));
    }
    const UINT ids[] = {IDS_JUMBO_KEYWORDS, IDS_RXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS};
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

std::vector<uint8_t> Datum(Input& in, DWORD& type) {
    static const DWORD kTypes[] = {REG_SZ, REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY,
                                   REG_NONE, REG_QWORD};
    const std::size_t pick = in.Choice(std::size(kTypes) + 1);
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
        Trace("delete key %s: %d", ShortPath(path).c_str(), standin::DeleteKey(path));
    } else {
        static const char* const kNames[] = {"DeviceInstanceID", "NetCfgInstanceId", "LowerRange", "max", "min",
                                             "step"};
        const char* name = kNames[in_.Choice(std::size(kNames))];
        Trace("delete value %s, name %s: %d", ShortPath(path).c_str(), name, standin::DeleteValue(path, name));
    }
}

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
                adapter.adapterName = CutAtNul(adapter.adapterName);
            }
            break;
        case 2: adapter.adapterName = Text(in_); break;
        default: break;
    }
    const std::size_t units = in_.Flag() ? kLengths[in_.Choice(std::size(kLengths))] % 600 : in_.Choice(40);
    const bool fromInput = in_.Flag();
    adapter.description.clear();
    for (std::size_t i = 0; i < units; ++i)
        adapter.description.push_back(fromInput ? static_cast<char16_t>(in_.Short())
                                                : static_cast<char16_t>(u'\u00e9' + i % 7));
    for (BYTE& b : adapter.physicalAddress) b = in_.Byte();
    adapter.physicalAddressLength = in_.Byte();
    adapter.operStatus = static_cast<IF_OPER_STATUS>(in_.Choice(8));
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
    if (first)
        adapters.insert(adapters.begin(), adapter);
    else
        adapters.push_back(adapter);
}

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
                list += std::string(in_.Choice(3), ',');
                list += kWords[in_.Choice(std::size(kWords))];
            }
            strings[id] = list + std::string(in_.Choice(3), ',');
            break;
        }
        case 4:  // a real keyword beyond what LoadStringA hands over
            strings[id] = Pattern(2040 + in_.Choice(16), 'a') + ",*ReceiveBuffers,RxBufferSize";
            break;
        default: strings[id] = std::string(1, '\0') + "*JumboPacket"; break;
    }
    const auto it = strings.find(id);
    Trace("string %u: %s", id, it == strings.end() ? "(absent)" : Printable(it->second).c_str());
}

void Harness::SetFault() {
    standin::Machine& m = standin::machine();
    standin::Faults& f = m.faults;
    const std::size_t which = in_.Choice(12);
    // Printed before the change: the trace reads "fault n" with n as listed.
    Trace("fault %zu", which);
    switch (which) {
        case 0: f.classDevsFail = !f.classDevsFail; break;
        case 1: f.adapterTable = static_cast<standin::AdapterTableFault>(in_.Choice(3)); break;
        case 2: f.failEnumDeviceInfoCall = m.counters.enumDeviceInfoCalls + 1 + static_cast<unsigned>(in_.Choice(24)); break;
        case 3: f.failSetClassInstallParamsCall = m.counters.setClassInstallParamsCalls + 1 + static_cast<unsigned>(in_.Choice(4)); break;
        case 4: f.failCallClassInstallerCall = m.counters.callClassInstallerCalls + 1 + static_cast<unsigned>(in_.Choice(4)); break;
        case 5: f.failDevNodeStatusCall = m.counters.devNodeStatusCalls + 1 + static_cast<unsigned>(in_.Choice(24)); break;
        case 6: f.denyRegistryWrites = !f.denyRegistryWrites; break;
        case 7: f.failSetValue = !f.failSetValue; break;
        case 8: m.devmgr = static_cast<standin::DevmgrMode>(in_.Choice(3)); break;
        case 9: {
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
            allocationFault_->kind = in_.Flag() ? AllocationFault::Nth : AllocationFault::FromNth;
            allocationFault_->number = 1 + in_.Choice(64);
            break;
        case 3:
        case 4:
            allocationFault_ = std::make_shared<AllocationFault>();
            allocationFault_->kind = in_.Flag() ? AllocationFault::Larger : AllocationFault::Exactly;
            allocationFault_->number = kSizes[in_.Choice(std::size(kSizes))];
            break;
        default:
            // Ordinary allocations instead: the N-th of each call throws.
            g_failAt = in_.Choice(2) == 0 ? 0 : 1 + in_.Short() % 600;
            return;
    }
    std::shared_ptr<AllocationFault> fault = allocationFault_;
    f.failAllocation = [fault](std::size_t bytes) {
        ++fault->seen;
        switch (fault->kind) {
            case AllocationFault::Nth: return fault->seen == fault->number;
            case AllocationFault::FromNth: return fault->seen >= fault->number;
            case AllocationFault::Larger: return bytes > fault->number;
            default: return bytes == fault->number;
        }
    };
}

void Harness::ChangeDevice() {
    auto& devices = standin::machine().devices;
    if (devices.empty()) return;
    standin::Device& device = devices[in_.Choice(devices.size())];
    const std::size_t which = in_.Choice(8);
    Trace("device %u change %zu", device.devInst, which);
    switch (which) {
        case 0: device.present = !device.present; break;
        case 1: device.known = !device.known; break;
        case 2: device.stateReadable = !device.stateReadable; break;
        case 3:
            device.status |= DN_HAS_PROBLEM;
            device.problem = CM_PROB_DISABLED;
            break;
        case 4:
            device.status = in_.Word();
            device.problem = in_.Byte();
            break;
        case 5: device.enumerator = OptionalText(in_, {"PCI", "USB", "ROOT"}); break;
        case 6: device.driverKey = OptionalText(in_, {DriverKeyFor(in_.Byte()), ""}); break;
        default: {
            standin::PropertyFault& fault = in_.Flag() ? device.driverKeyFault : device.enumeratorFault;
            fault = static_cast<standin::PropertyFault>(in_.Choice(3));
            break;
        }
    }
}

// ------------------------------------------------------------ calling

template <typename Call>
int Harness::Invoke(Call&& call) {
    g_seen = 0;
    g_thrown = false;
    g_armed = true;
    const int status = call();
    g_armed = false;
    thrown_ = g_thrown;
    return status;
}

void Harness::CheckHandles(const char* after) {
    const standin::Counters& c = standin::machine().counters;
    REQUIRE(c.openKeys == 0, "%d registry keys left open after %s", c.openKeys, after);
    REQUIRE(c.liveDeviceSets == 0 || c.liveDeviceSets == 1, "%d device information sets alive after %s",
            c.liveDeviceSets, after);
    REQUIRE(c.loadedModules == 0, "%d modules left loaded after %s", c.loadedModules, after);
}

template <std::size_t N>
void CheckText(const char (&field)[N], const char* name) {
    const std::size_t length = strnlen(field, N);
    REQUIRE(length < N, "%s has no NUL", name);
    for (std::size_t i = length; i < N; ++i) REQUIRE(field[i] == 0, "%s: byte %zu after the NUL is not zero", name, i);
}

bool IsMac(const char* text) {
    if (std::strlen(text) != 17) return false;
    for (int i = 0; i < 17; ++i) {
        const char c = text[i];
        if (i % 3 == 2 ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

void Harness::CheckRecord(const NICInfo& info, const NICParamKeywords& keywords) {
    std::size_t units = 0;
    while (units < 256 && info.Description[units] != 0) ++units;
    REQUIRE(units < 256, "Description has no terminating unit");
    for (std::size_t i = units; i < 256; ++i) REQUIRE(info.Description[i] == 0, "Description: unit %zu after the end", i);
    CheckText(info.DriverKey, "DriverKey");
    CheckText(info.DeviceInstanceID, "DeviceInstanceID");
    CheckText(info.NetCfgInstanceId, "NetCfgInstanceId");
    CheckText(info.MacAddress, "MacAddress");
    REQUIRE(info.DriverKey[0] != 0, "a record without a driver key");
    for (uint8_t b : info.Padding) REQUIRE(b == 0, "Padding is not zero");
    for (uint8_t b : info.Reserved) REQUIRE(b == 0, "Reserved is not zero");
    REQUIRE(info.Enabled <= 1 && info.Connected <= 1, "Enabled %u, Connected %u", info.Enabled, info.Connected);
    // The adapter-table fields are read together or not at all.
    if (info.MacAddress[0] == 0) {
        REQUIRE(info.LinkSpeed == -1 && info.Connected == 0 && units == 0,
                "link fields without a MAC address: LinkSpeed %d, Connected %u, %zu description units", info.LinkSpeed,
                info.Connected, units);
    } else {
        REQUIRE(IsMac(info.MacAddress), "MacAddress \"%s\"", info.MacAddress);
    }
    // The jumbo numbers come only from the candidate that won.
    if (keywords.JumboKeyword.empty())
        REQUIRE(info.JumboEnableValue == -1 && info.JumboDisableValue == -1,
                "jumbo numbers %d/%d without a jumbo keyword", info.JumboEnableValue, info.JumboDisableValue);
}

std::string Describe(const NICInfo& got, const NICInfo& expected) {
    std::string text;
    auto number = [&](const char* name, int32_t a, int32_t b) {
        if (a != b) text += std::string(" ") + name + " " + std::to_string(a) + " (expected " + std::to_string(b) + ")";
    };
    auto field = [&](const char* name, const char* a, const char* b) {
        if (std::strncmp(a, b, 256) != 0) text += std::string(" ") + name + " \"" + a + "\" (expected \"" + b + "\")";
    };
    field("DriverKey", got.DriverKey, expected.DriverKey);
    field("DeviceInstanceID", got.DeviceInstanceID, expected.DeviceInstanceID);
    field("NetCfgInstanceId", got.NetCfgInstanceId, expected.NetCfgInstanceId);
    field("MacAddress", got.MacAddress, expected.MacAddress);
    if (std::memcmp(got.Description, expected.Description, sizeof got.Description) != 0) text += " Description";
    number("JumboPacket", got.JumboPacket, expected.JumboPacket);
    number("JumboEnableValue", got.JumboEnableValue, expected.JumboEnableValue);
    number("JumboDisableValue", got.JumboDisableValue, expected.JumboDisableValue);
    number("ReceiveBuffers", got.ReceiveBuffers, expected.ReceiveBuffers);
    number("ReceiveBuffersMax", got.ReceiveBuffersMax, expected.ReceiveBuffersMax);
    number("ReceiveBuffersMin", got.ReceiveBuffersMin, expected.ReceiveBuffersMin);
    number("ReceiveBuffersStep", got.ReceiveBuffersStep, expected.ReceiveBuffersStep);
    number("TransmitBuffers", got.TransmitBuffers, expected.TransmitBuffers);
    number("TransmitBuffersMax", got.TransmitBuffersMax, expected.TransmitBuffersMax);
    number("TransmitBuffersMin", got.TransmitBuffersMin, expected.TransmitBuffersMin);
    number("TransmitBuffersStep", got.TransmitBuffersStep, expected.TransmitBuffersStep);
    number("LinkSpeed", got.LinkSpeed, expected.LinkSpeed);
    number("Enabled", got.Enabled, expected.Enabled);
    number("Connected", got.Connected, expected.Connected);
    return text.empty() ? " (padding or reserved bytes)" : text;
}

void Harness::Enumerate() {
    if (enumerations_++ >= kMaxEnumerations) return;
    const bool platformFaults = PlatformFaults();
    const ExpectedList expected = PredictEnumeration();
    int count = kSentinel;
    const int status = Invoke([&] { return EnumNIC(&count); });
    Trace("EnumNIC: %d, count %d; expected %d, %zu NICs%s%s", status, count, expected.status, expected.nics.size(),
          platformFaults ? " (faults may drop some)" : "", thrown_ ? " (an allocation threw)" : "");
    CheckHandles("EnumNIC");

    snapshot_ = Snapshot{};
    if (thrown_) {
        REQUIRE(status == NIC_ERR_NO_MEMORY, "EnumNIC answered %d to an allocation that threw", status);
    } else if (platformFaults) {
        REQUIRE(status == expected.status || status == NIC_ERR_NO_MEMORY, "EnumNIC answered %d, expected %d", status,
                expected.status);
    } else {
        REQUIRE(status == expected.status, "EnumNIC answered %d, expected %d", status, expected.status);
    }

    if (status != NIC_SUCCESS) {
        REQUIRE(count == kSentinel, "a failed EnumNIC wrote the count (%d)", count);
        NICInfo untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        const int read = GetNICInfo(0, &untouched);
        REQUIRE(read == NIC_ERR_INDEX || (read == NIC_ERR_NO_MEMORY && EngineMissing()),
                "a failed EnumNIC left a list: GetNICInfo(0) answered %d", read);
        if (status == NIC_ERR_DEVICE_SCAN)
            REQUIRE(standin::machine().counters.liveDeviceSets == 0, "a failed scan kept a device information set");
        return;
    }

    REQUIRE(count >= 0, "EnumNIC counted %d", count);
    snapshot_.count = count;
    snapshot_.exact = !platformFaults;
    for (int i = 0; i < count; ++i) {
        NICInfo info;
        std::memset(&info, 0xA5, sizeof info);
        REQUIRE(GetNICInfo(static_cast<unsigned>(i), &info) == NIC_SUCCESS, "GetNICInfo(%d) of %d failed", i, count);
        NICParamKeywords keywords;
        REQUIRE(g_pNICConfiguration->GetParamKeywords(static_cast<unsigned>(i), keywords) == NIC_SUCCESS,
                "no keywords for NIC %d", i);
        CheckRecord(info, keywords);
        snapshot_.records.push_back(info);
        snapshot_.keywords.push_back(keywords);
    }
    NICParamKeywords past;
    REQUIRE(g_pNICConfiguration->GetParamKeywords(static_cast<unsigned>(count), past) == NIC_ERR_INDEX,
            "keywords for NIC %d of %d", count, count);

    auto sameKeywords = [](const NICParamKeywords& k, const ExpectedNic& e) {
        return k.JumboKeyword == e.jumboKeyword && k.ReceiveBuffersKeyword == e.receiveKeyword &&
               k.TransmitBuffersKeyword == e.transmitKeyword;
    };
    if (snapshot_.exact) {
        REQUIRE(static_cast<std::size_t>(count) == expected.nics.size(), "EnumNIC counted %d, expected %zu", count,
                expected.nics.size());
        for (int i = 0; i < count; ++i) {
            const ExpectedNic& e = expected.nics[i];
            REQUIRE(std::memcmp(&snapshot_.records[i], &e.info, sizeof(NICInfo)) == 0, "record %d:%s", i,
                    Describe(snapshot_.records[i], e.info).c_str());
            const NICParamKeywords& k = snapshot_.keywords[i];
            REQUIRE(sameKeywords(k, e), "record %d keywords \"%s\" \"%s\" \"%s\", expected \"%s\" \"%s\" \"%s\"", i,
                    k.JumboKeyword.c_str(), k.ReceiveBuffersKeyword.c_str(), k.TransmitBuffersKeyword.c_str(),
                    e.jumboKeyword.c_str(), e.receiveKeyword.c_str(), e.transmitKeyword.c_str());
            snapshot_.devInsts.push_back(e.devInst);
        }
        return;
    }
    // Faults may drop devices and leave fields unread, never invent either.
    std::size_t next = 0;
    for (int i = 0; i < count; ++i) {
        while (next < expected.nics.size() &&
               !(Matches(snapshot_.records[i], expected.nics[next].info) &&
                 sameKeywords(snapshot_.keywords[i], expected.nics[next])))
            ++next;
        REQUIRE(next < expected.nics.size(), "record %d (%s) is none the machine allows", i,
                snapshot_.records[i].DriverKey);
        snapshot_.devInsts.push_back(0);
        ++next;
    }
}

void Harness::EnumerateWithoutCount() {
    const int status = Invoke([] { return EnumNIC(nullptr); });
    CheckHandles("EnumNIC(null)");
    REQUIRE(status == NIC_ERR_PARAM, "EnumNIC(null) answered %d", status);
    // The pointer check comes first: the list stays as it was.
    for (int i = 0; i < snapshot_.count; ++i) {
        NICInfo info;
        REQUIRE(GetNICInfo(static_cast<unsigned>(i), &info) == NIC_SUCCESS &&
                    std::memcmp(&info, &snapshot_.records[i], sizeof info) == 0,
                "EnumNIC(null) changed record %d", i);
    }
}

unsigned Harness::IndexChoice() {
    const std::size_t count = static_cast<std::size_t>(snapshot_.count);
    const std::size_t choice = in_.Choice(count + 3);
    if (choice < count) return static_cast<unsigned>(choice);
    if (choice == count) return static_cast<unsigned>(count);
    if (choice == count + 1) return UINT_MAX;  // -1 from a host
    return 0x80000000u;
}

void Harness::ReadRecord(unsigned index, bool nullDestination) {
    const bool engineMissing = EngineMissing();
    if (nullDestination) {
        const int status = Invoke([&] { return GetNICInfo(index, nullptr); });
        REQUIRE(status == NIC_ERR_PARAM, "GetNICInfo(%u, null) answered %d", index, status);
        return;
    }
    NICInfo info;
    std::memset(&info, 0xA5, sizeof info);
    const int status = Invoke([&] { return GetNICInfo(index, &info); });
    Trace("GetNICInfo(%u): %d", index, status);
    CheckHandles("GetNICInfo");
    if (engineMissing && PlatformFaults() && status == NIC_ERR_NO_MEMORY) return;
    if (index < static_cast<unsigned>(snapshot_.count)) {
        REQUIRE(status == NIC_SUCCESS, "GetNICInfo(%u) answered %d", index, status);
        REQUIRE(std::memcmp(&info, &snapshot_.records[index], sizeof info) == 0, "record %u is no longer the snapshot",
                index);
        return;
    }
    REQUIRE(status == NIC_ERR_INDEX, "GetNICInfo(%u) past %d answered %d", index, snapshot_.count, status);
    for (std::size_t i = 0; i < sizeof info; ++i)
        REQUIRE(reinterpret_cast<const uint8_t*>(&info)[i] == 0xA5, "a refused GetNICInfo wrote byte %zu", i);
}

int Harness::ValueChoice(const NICInfo* record, int which) {
    int32_t minimum = 0;
    int32_t maximum = 0;
    if (record != nullptr) {
        minimum = which == 1 ? record->ReceiveBuffersMin : record->TransmitBuffersMin;
        maximum = which == 1 ? record->ReceiveBuffersMax : record->TransmitBuffersMax;
    }
    auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    switch (in_.Choice(8)) {
        case 0: return minimum;
        case 1: return maximum;
        case 2: return clamp(int64_t{minimum} - 1);
        case 3: return clamp(int64_t{maximum} + 1);
        case 4: return clamp((int64_t{minimum} + maximum) / 2);
        case 5: return INT_MIN;
        case 6: return INT_MAX;
        default: return static_cast<int32_t>(in_.Word());
    }
}

// which: 0 jumbo, 1 receive buffers, 2 transmit buffers.
void Harness::SetProperty(int which, unsigned index, int value, bool enable) {
    static const char* const kNames[] = {"EnableJumboPacket", "SetReceiveBuf", "SetTransmitBuf"};
    static const int kWriteFailures[] = {NIC_ERR_SET_JUMBO, NIC_ERR_SET_RXBUF, NIC_ERR_SET_TXBUF};
    const standin::Machine& m = standin::machine();
    const bool engineMissing = EngineMissing();
    const bool operatorMissing = g_pRegOperotor == nullptr;

    // What the snapshot and the machine allow.
    int expected = NIC_SUCCESS;
    int number = 0;
    std::string classKey;
    std::string keyword;
    if (index >= static_cast<unsigned>(snapshot_.count)) {
        expected = NIC_ERR_INDEX;
    } else {
        const NICInfo& r = snapshot_.records[index];
        const NICParamKeywords& k = snapshot_.keywords[index];
        const int32_t current = which == 0 ? r.JumboPacket : which == 1 ? r.ReceiveBuffers : r.TransmitBuffers;
        keyword = which == 0 ? k.JumboKeyword : which == 1 ? k.ReceiveBuffersKeyword : k.TransmitBuffersKeyword;
        const int32_t minimum = which == 1 ? r.ReceiveBuffersMin : r.TransmitBuffersMin;
        const int32_t maximum = which == 1 ? r.ReceiveBuffersMax : r.TransmitBuffersMax;
        number = which == 0 ? (enable ? r.JumboEnableValue : r.JumboDisableValue) : value;
        classKey = ClassKeyOf(r.DriverKey);
        if (current == -1 || keyword.empty())
            expected = NIC_ERR_UNSUPPORTED;
        else if (which != 0 && (value < minimum || value > maximum))
            expected = NIC_ERR_PARAM;
        else if (!standin::KeyExists(classKey) || m.faults.denyRegistryWrites || m.faults.failSetValue)
            expected = kWriteFailures[which];
    }

    // Any non-zero byte asks for "on".
    const unsigned char enableByte = enable ? static_cast<unsigned char>(1 + in_.Choice(255)) : 0;
    const int status = Invoke([&] {
        switch (which) {
            case 0: return EnableJumboPacket(index, enableByte);
            case 1: return SetReceiveBuf(index, value);
            default: return SetTransmitBuf(index, value);
        }
    });
    Trace("%s(%u, %d): %d, expected %d", kNames[which], index, which == 0 ? enable : value, status, expected);
    CheckHandles(kNames[which]);
    if (thrown_) {
        REQUIRE(status == NIC_ERR_NO_MEMORY, "%s answered %d to an allocation that threw", kNames[which], status);
        return;
    }
    if (PlatformFaults() && ((status == NIC_ERR_NO_MEMORY && engineMissing) ||
                             (status == kWriteFailures[which] && operatorMissing && expected == NIC_SUCCESS)))
        return;
    REQUIRE(status == expected, "%s(%u) answered %d, expected %d", kNames[which], index, status, expected);
    if (status == NIC_SUCCESS) {
        const std::string text = std::to_string(number);
        const auto stored = standin::GetValue(classKey, keyword);
        REQUIRE(stored && stored->type == REG_SZ &&
                    std::string(stored->data.begin(), stored->data.end()) == text + std::string(1, '\0'),
                "%s(%u) did not store \"%s\" under %s", kNames[which], index, text.c_str(), keyword.c_str());
    }
}

void Harness::Restart(unsigned index) {
    const standin::Machine& m = standin::machine();
    const bool engineMissing = EngineMissing();
    const std::size_t params = m.counters.setClassInstallParamsCalls;
    const std::size_t installs = m.counters.callClassInstallerCalls;
    const bool inList = index < static_cast<unsigned>(snapshot_.count);
    const DEVINST devInst = inList ? snapshot_.devInsts[index] : 0;

    // The disable, then the enable, each a parameter call and an installer
    // call; the first that fails ends the restart.
    int expected = inList ? NIC_SUCCESS : NIC_ERR_INDEX;
    ULONG status = 0;
    ULONG problem = 0;
    if (devInst != 0) {
        const standin::Device& device = standin::GetDevice(devInst);
        status = device.status;
        problem = device.problem;
        const standin::Faults& f = m.faults;
        if (f.failEnumDeviceInfoCall == m.counters.enumDeviceInfoCalls + 1) expected = NIC_ERR_RESTART;
        for (std::size_t step = 0; step < 2 && expected == NIC_SUCCESS; ++step) {
            if (f.failSetClassInstallParamsCall == params + 1 + step ||
                f.failCallClassInstallerCall == installs + 1 + step || !device.known) {
                expected = NIC_ERR_RESTART;
            } else if (step == 0) {
                status |= DN_HAS_PROBLEM;
                problem = CM_PROB_DISABLED;
            } else {
                status &= ~static_cast<ULONG>(DN_HAS_PROBLEM);
                problem = 0;
            }
        }
    }

    const int answer = Invoke([&] { return ResetNIC(index); });
    Trace("ResetNIC(%u): %d, expected %d", index, answer, expected);
    CheckHandles("ResetNIC");
    if (thrown_) {
        REQUIRE(answer == NIC_ERR_NO_MEMORY, "ResetNIC answered %d to an allocation that threw", answer);
        return;
    }
    if (engineMissing && PlatformFaults() && answer == NIC_ERR_NO_MEMORY) return;
    if (inList && devInst == 0) {
        // Which device the record came from is not known for sure.
        REQUIRE(answer == NIC_SUCCESS || answer == NIC_ERR_RESTART, "ResetNIC(%u) answered %d", index, answer);
        return;
    }
    REQUIRE(answer == expected, "ResetNIC(%u) answered %d, expected %d", index, answer, expected);
    if (devInst != 0) {
        const standin::Device& device = standin::GetDevice(devInst);
        REQUIRE(device.status == status && device.problem == problem,
                "ResetNIC(%u) left status %08X problem %u, expected %08X %u", index, device.status, device.problem,
                status, problem);
    }
}

void Harness::PropertySheet(void* parent, unsigned index) {
    const standin::Machine& m = standin::machine();
    const bool engineMissing = EngineMissing();
    const std::size_t sheets = m.calls.propertySheets.size();
    int expected = NIC_SUCCESS;
    std::string id;
    if (index >= static_cast<unsigned>(snapshot_.count)) {
        expected = NIC_ERR_INDEX;
    } else {
        id = snapshot_.records[index].DeviceInstanceID;
        // White space or a quote would smuggle switches onto the command line.
        if (id.find_first_of(" \t\r\n\v\f\"") != std::string::npos || m.devmgr != standin::DevmgrMode::Present ||
            m.faults.systemDirectory != standin::SystemDirectoryFault::None)
            expected = NIC_ERR_PROP_DIALOG;
    }
    const int status = Invoke([&] { return ShowNICPropDialog(parent, index); });
    Trace("ShowNICPropDialog(%p, %u): %d, expected %d", parent, index, status, expected);
    CheckHandles("ShowNICPropDialog");
    if (thrown_) {
        REQUIRE(status == NIC_ERR_NO_MEMORY, "ShowNICPropDialog answered %d to an allocation that threw", status);
        return;
    }
    if (engineMissing && PlatformFaults() && status == NIC_ERR_NO_MEMORY) return;
    REQUIRE(status == expected, "ShowNICPropDialog(%u) answered %d, expected %d", index, status, expected);
    const std::size_t shown = m.calls.propertySheets.size() - sheets;
    REQUIRE(shown == (status == NIC_SUCCESS ? 1u : 0u), "%zu property sheets for one request", shown);
    if (shown == 1) {
        const standin::PropertySheetCall& call = m.calls.propertySheets.back();
        const HWND window = parent != nullptr ? static_cast<HWND>(parent) : standin::DesktopWindow();
        REQUIRE(call.window == window && call.instance == standin::LibraryModule() &&
                    call.commandLine == "/DeviceID " + id && call.showCommand == SW_SHOW && call.moduleLoaded,
                "property sheet asked with \"%s\"", call.commandLine.c_str());
    }
}

void Harness::Operation() {
    switch (in_.Choice(10)) {
        case 0: Enumerate(); break;
        case 1: EnumerateWithoutCount(); break;
        case 2: ReadRecord(IndexChoice(), false); break;
        case 3: ReadRecord(IndexChoice(), true); break;
        case 4: {
            const unsigned index = IndexChoice();
            SetProperty(0, index, 0, in_.Flag());
            break;
        }
        case 5:
        case 6: {
            const int which = 1 + static_cast<int>(in_.Choice(2));
            const unsigned index = IndexChoice();
            const NICInfo* record =
                index < static_cast<unsigned>(snapshot_.count) ? &snapshot_.records[index] : nullptr;
            SetProperty(which, index, ValueChoice(record, which), false);
            break;
        }
        case 7: Restart(IndexChoice()); break;
        case 8: {
            void* parent = in_.Flag() ? nullptr : reinterpret_cast<void*>(uintptr_t{0x10010});
            PropertySheet(parent, IndexChoice());
            break;
        }
        default: {
            const int status = Invoke([] { return ShowIPv4PropDialog(); });
            REQUIRE(status == NIC_SUCCESS, "ShowIPv4PropDialog answered %d", status);
            break;
        }
    }
}

void Harness::FinalSweep() {
    enumerations_ = 0;
    Enumerate();
    const unsigned count = static_cast<unsigned>(snapshot_.count);
    const unsigned outside[] = {count, count + 1, 0x7FFFFFFFu, 0x80000000u, UINT_MAX};
    for (unsigned i = 0; i < count; ++i) ReadRecord(i, false);
    for (unsigned i : outside) ReadRecord(i, false);
    for (unsigned i = 0; i <= count; ++i) {
        const NICInfo* record = i < count ? &snapshot_.records[i] : nullptr;
        SetProperty(0, i, 0, true);
        SetProperty(0, i, 0, false);
        SetProperty(1, i, record ? record->ReceiveBuffersMin : 0, false);
        SetProperty(1, i, record ? static_cast<int>(std::min<int64_t>(int64_t{record->ReceiveBuffersMax} + 1, INT_MAX))
                                 : 0,
                    false);
        SetProperty(2, i, record ? record->TransmitBuffersMax : 0, false);
        SetProperty(2, i, record ? static_cast<int>(std::max<int64_t>(int64_t{record->TransmitBuffersMin} - 1, INT_MIN))
                                 : 0,
                    false);
        Restart(i);
        PropertySheet(nullptr, i);
    }
    Restart(UINT_MAX);
    PropertySheet(nullptr, UINT_MAX);

    // Without faults the machine as the calls left it must enumerate exactly.
    standin::machine().faults = standin::Faults{};
    standin::machine().devmgr = standin::DevmgrMode::Present;
    g_failAt = 0;
    enumerations_ = 0;
    Enumerate();
}

void Harness::Run() {
    while (!in_.Done()) {
        switch (in_.Choice(12)) {
            case 0:
                if (in_.Choice(4) == 0) {
                    // Many at once: tables and lists larger than any first guess.
                    for (int n = 1 + static_cast<int>(in_.Choice(24)); n > 0; --n) AddStandardAdapter(n, true);
                } else {
                    AddStandardAdapter(in_.Byte(), true);
                }
                break;
            case 1: AddRawDevice(); break;
            case 2:
            case 3: SetRegistryValue(); break;
            case 4: DeleteRegistryEntry(); break;
            case 5: AddTableEntry(); break;
            case 6: SetKeywordResource(); break;
            case 7: SetFault(); break;
            case 8: SetAllocationFault(); break;
            case 9: ChangeDevice(); break;
            default: Operation(); break;
        }
    }
    FinalSweep();
}

}  // namespace
}  // namespace velkor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkor::fuzz;
    DestroySingletons();
    standin::Reset();
    // The property sheets the library asked for are checked from the record.
    standin::machine().recording = true;
    g_failAt = 0;
    DllMain(standin::LibraryModule(), DLL_PROCESS_ATTACH, nullptr);
    {
        Input in(data, size);
        Harness harness(in);
        harness.Run();
    }
    standin::machine().faults = standin::Faults{};
    DestroySingletons();
    const standin::Counters& c = standin::machine().counters;
    REQUIRE(c.openKeys == 0 && c.liveDeviceSets == 0 && c.loadedModules == 0,
            "after the singletons: %d keys, %d device sets, %d modules", c.openKeys, c.liveDeviceSets, c.loadedModules);
    REQUIRE(c.liveAllocations == 0, "%ld platform allocations outlived the singletons", c.liveAllocations);
    // The machine goes with the input that built it. Left for the next
    // input's reset, a machine larger than the one before would look like a
    // leak of this input's, and libFuzzer would run it again to find out.
    standin::Reset();
    return 0;
}
