// The description format: a machine read from JSON and written back as JSON.
// Only the scripting interface of machine.h is used, so a description builds
// exactly the machine a test would script by hand.
//
// A document is read as it is parsed (nlohmann's SAX interface): each
// device, adapter entry and registry value is built into the machine as soon
// as it is complete, so a large description costs the machine it describes
// and little more, never a second copy of itself as JSON values. It is
// written back the same way, a piece at a time.
#include "description.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "description_input.h"
#include "escape.h"
#include "standin/machine.h"
#include "resources/keywords.h"
#include "utf16.h"

namespace machines {

using namespace standin;

namespace {

// Insertion-ordered: the order of devices, keys and values in a document is
// the order the machine enumerates them in.
using Json = nlohmann::ordered_json;

constexpr int kFormatVersion = 1;
// A description nests five levels at most (registry, key, value, data,
// element); the parser itself takes any depth, which a document of nothing
// but brackets would turn into memory.
constexpr std::size_t kMaxDepth = 16;

// What a device reports when nothing is the matter with it.
ULONG WorkingStatus() { return Device{}.status; }

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw DescriptionError(where.empty() ? what : where + ": " + what);
}

// Text from the document inside a message: quoted as JSON writes it, and
// whatever a terminal would act on escaped.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return velkor::text::Escaped(quoted + "\"");
}

bool Plain(const std::string& name) {
    return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                                std::string::npos;
}

// The place of a member: devices[1].status, registry["SOFTWARE\\V"].a.
std::string Member(const std::string& where, const std::string& name) {
    if (!Plain(name)) return where + "[" + Quoted(name) + "]";
    return where.empty() ? name : where + "." + name;
}

std::string Element(const std::string& where, std::size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

// A misspelt field would otherwise be ignored silently and the machine would
// quietly differ from what its author meant.
void OnlyFields(const Json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) Fail(where, "expected an object");
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* name : allowed) known = known || item.key() == name;
        if (!known) Fail(Member(where, item.key()), "unknown field");
    }
}

std::string Text(const Json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "expected a string");
    return value.get<std::string>();
}

bool Flag(const Json& value, const std::string& where) {
    if (!value.is_boolean()) Fail(where, "expected true or false");
    return value.get<bool>();
}

// A non-negative whole number, or a string holding one (decimal, or hex with
// 0x), no larger than limit.
uint64_t Number(const Json& value, const std::string& where, uint64_t limit) {
    uint64_t number = 0;
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        Fail(where, "expected a number of 0 or more");
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            Fail(where, "expected a number, or a string with a decimal or 0x-prefixed hex number");
        errno = 0;
        number = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
        if (errno == ERANGE) Fail(where, "number too large");
    } else {
        Fail(where, "expected a number");
    }
    if (number > limit) Fail(where, "number too large (at most " + std::to_string(limit) + ")");
    return number;
}

std::string Hex(const uint8_t* bytes, std::size_t count, char separator = '\0') {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (separator != '\0' && i > 0) text.push_back(separator);
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digit pairs; white space and the separators '-' and ':' between pairs
// are skipped.
std::vector<uint8_t> ParseHex(const std::string& text, const std::string& where) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '-' || c == ':') {
            if (high >= 0) Fail(where, "odd number of hex digits in a byte");
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) {
            // The whole character, not a byte of it.
            std::size_t end = i;
            char32_t decoded = 0;
            velkor::text::DecodeUtf8(text, end, decoded);
            Fail(where, "not a hex digit: '" + velkor::text::Escaped(text.substr(i, end - i)) + "'");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) Fail(where, "odd number of hex digits");
    return bytes;
}

// ------------------------------------------------------------ UTF-8 / UTF-16

// False for text with a lone surrogate, which UTF-8 cannot carry.
bool ToUtf8(const std::u16string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (velkor::text::IsHighSurrogate(c)) {
            if (i + 1 >= text.size() || !velkor::text::IsLowSurrogate(text[i + 1])) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (velkor::text::IsLowSurrogate(c)) {
            return false;
        }
        velkor::text::AppendUtf8(out, c);
    }
    return true;
}

// Registry text is in the ANSI code page; only what is valid UTF-8 can be
// written as a JSON string, the rest goes out as hex bytes.
bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (!velkor::text::DecodeUtf8(text, i, c)) return false;
    }
    return true;
}

// -------------------------------------------------------------- value types

struct TypeName {
    DWORD type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "none"},   {REG_SZ, "sz"},         {REG_EXPAND_SZ, "expand_sz"}, {REG_BINARY, "binary"},
    {REG_DWORD, "dword"}, {REG_MULTI_SZ, "multi_sz"}, {REG_QWORD, "qword"},
};

DWORD ParseType(const Json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string name = value.get<std::string>();
        for (const TypeName& known : kTypeNames)
            if (name == known.name) return known.type;
        Fail(where, "unknown value type " + Quoted(name) +
                        " (none, sz, expand_sz, binary, dword, multi_sz, qword, or a number)");
    }
    return static_cast<DWORD>(Number(value, where, std::numeric_limits<DWORD>::max()));
}

Json TypeJson(DWORD type) {
    for (const TypeName& known : kTypeNames)
        if (type == known.type) return known.name;
    return type;
}

std::vector<uint8_t> LittleEndian(uint64_t number, std::size_t bytes) {
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return data;
}

RegValue ParseValue(const Json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        std::vector<uint8_t> data;
        data.reserve(text.size() + 1);
        data.assign(text.begin(), text.end());
        data.push_back(0);
        return {REG_SZ, std::move(data)};
    }
    OnlyFields(value, where, {"type", "data", "hex"});
    if (!value.contains("type")) Fail(where, "a value needs a \"type\" (or is a plain string, for sz)");
    RegValue parsed;
    parsed.type = ParseType(value["type"], Member(where, "type"));
    if (value.contains("hex")) {
        if (value.contains("data")) Fail(where, "give either \"data\" or \"hex\", not both");
        parsed.data = ParseHex(Text(value["hex"], Member(where, "hex")), Member(where, "hex"));
        return parsed;
    }
    const std::string dataWhere = Member(where, "data");
    const bool hasData = value.contains("data");
    switch (parsed.type) {
    case REG_NONE:
        if (hasData) Fail(dataWhere, "a none value has no data (use \"hex\" for raw bytes)");
        break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const std::string text = hasData ? Text(value["data"], dataWhere) : std::string();
        parsed.data.assign(text.begin(), text.end());
        parsed.data.push_back(0);
        break;
    }
    case REG_MULTI_SZ: {
        if (hasData && !value["data"].is_array()) Fail(dataWhere, "expected an array of strings");
        if (hasData) {
            for (std::size_t i = 0; i < value["data"].size(); ++i) {
                const std::string text = Text(value["data"][i], Element(dataWhere, i));
                parsed.data.insert(parsed.data.end(), text.begin(), text.end());
                parsed.data.push_back(0);
            }
        }
        parsed.data.push_back(0);
        break;
    }
    case REG_DWORD:
        if (!hasData) Fail(where, "a dword value needs \"data\"");
        parsed.data = LittleEndian(Number(value["data"], dataWhere, std::numeric_limits<uint32_t>::max()), 4);
        break;
    case REG_QWORD:
        if (!hasData) Fail(where, "a qword value needs \"data\"");
        parsed.data = LittleEndian(Number(value["data"], dataWhere, std::numeric_limits<uint64_t>::max()), 8);
        break;
    case REG_BINARY:
        if (hasData) parsed.data = ParseHex(Text(value["data"], dataWhere), dataWhere);
        break;
    default:
        Fail(where, "a value of this type takes its bytes as \"hex\"");
    }
    return parsed;
}

Json RawValue(const RegValue& value) {
    Json out = Json::object();
    out["type"] = TypeJson(value.type);
    out["hex"] = Hex(value.data.data(), value.data.size());
    return out;
}

// Text stored with exactly one terminating NUL and none inside.
bool PlainText(const std::vector<uint8_t>& data, std::string& text) {
    if (data.empty() || data.back() != 0) return false;
    text.assign(data.begin(), data.end() - 1);
    return text.find('\0') == std::string::npos && IsUtf8(text);
}

Json SaveValue(const RegValue& value) {
    std::string text;
    switch (value.type) {
    case REG_SZ:
        if (PlainText(value.data, text)) return text;
        break;
    case REG_EXPAND_SZ:
        if (PlainText(value.data, text)) return Json{{"type", "expand_sz"}, {"data", text}};
        break;
    case REG_NONE:
        if (value.data.empty()) return Json{{"type", "none"}};
        break;
    case REG_BINARY:
        return Json{{"type", "binary"}, {"data", Hex(value.data.data(), value.data.size())}};
    case REG_DWORD:
    case REG_QWORD: {
        const std::size_t bytes = value.type == REG_DWORD ? 4 : 8;
        if (value.data.size() != bytes) break;
        uint64_t number = 0;
        for (std::size_t i = 0; i < bytes; ++i) number |= uint64_t{value.data[i]} << (8 * i);
        return Json{{"type", TypeJson(value.type)}, {"data", number}};
    }
    case REG_MULTI_SZ: {
        // Strings each with its NUL, then one more NUL; an empty list is the
        // lone final NUL.
        const std::vector<uint8_t>& data = value.data;
        if (data.empty() || data.back() != 0) break;
        Json strings = Json::array();
        std::size_t start = 0;
        bool wellFormed = true;
        while (start + 1 < data.size()) {
            std::size_t end = start;
            while (data[end] != 0) ++end;
            if (end == start) {
                wellFormed = false;  // an empty string inside cannot be told from the end
                break;
            }
            std::string item(data.begin() + static_cast<std::ptrdiff_t>(start),
                             data.begin() + static_cast<std::ptrdiff_t>(end));
            if (!IsUtf8(item)) {
                wellFormed = false;
                break;
            }
            strings.push_back(item);
            start = end + 1;
        }
        if (wellFormed && start + 1 == data.size()) return Json{{"type", "multi_sz"}, {"data", strings}};
        break;
    }
    default:
        break;
    }
    return RawValue(value);
}

// ------------------------------------------------------------ other parts

struct StatusName {
    IF_OPER_STATUS status;
    const char* name;
};
constexpr StatusName kOperStatusNames[] = {
    {IfOperStatusUp, "up"},           {IfOperStatusDown, "down"},
    {IfOperStatusTesting, "testing"}, {IfOperStatusUnknown, "unknown"},
    {IfOperStatusDormant, "dormant"}, {IfOperStatusNotPresent, "notPresent"},
    {IfOperStatusLowerLayerDown, "lowerLayerDown"},
};

struct FaultName {
    AdapterTableFault fault;
    const char* name;
};
constexpr FaultName kAdapterTableFaults[] = {
    {AdapterTableFault::None, "none"},
    {AdapterTableFault::AlwaysOverflow, "alwaysOverflow"},
    {AdapterTableFault::Fail, "fail"},
};

struct DevmgrName {
    DevmgrMode mode;
    const char* name;
};
constexpr DevmgrName kDevmgrModes[] = {
    {DevmgrMode::Present, "present"},
    {DevmgrMode::Absent, "absent"},
    {DevmgrMode::NoEntry, "noEntry"},
};

template <typename Entry, std::size_t N>
const Entry& ByName(const Entry (&table)[N], const Json& value, const std::string& where) {
    const std::string name = Text(value, where);
    std::string choices;
    for (const Entry& entry : table) {
        if (name == entry.name) return entry;
        choices += (choices.empty() ? "" : ", ") + std::string(entry.name);
    }
    Fail(where, "unknown name " + Quoted(name) + " (one of " + choices + ")");
}

std::optional<std::string> OptionalText(const Json& object, const char* field, const std::string& where) {
    if (!object.contains(field) || object[field].is_null()) return std::nullopt;
    return Text(object[field], Member(where, field));
}

void LoadVersion(const Json& version) {
    if (Number(version, "version", 0xFFFF) != kFormatVersion)
        Fail("version", "this stand-in reads version " + std::to_string(kFormatVersion) + " only");
}

void LoadDevice(const Json& item, const std::string& where) {
    OnlyFields(item, where, {"enumerator", "driverKey", "status", "problem", "disabled", "stateReadable", "present", "known"});
    Device device;
    device.enumerator = OptionalText(item, "enumerator", where);
    device.driverKey = OptionalText(item, "driverKey", where);
    if (item.contains("status"))
        device.status = static_cast<ULONG>(Number(item["status"], Member(where, "status"), 0xFFFFFFFFu));
    if (item.contains("problem"))
        device.problem = static_cast<ULONG>(Number(item["problem"], Member(where, "problem"), 0xFFFFFFFFu));
    // The way Device Manager disables a device: a problem flagged, code 22.
    if (item.contains("disabled") && Flag(item["disabled"], Member(where, "disabled"))) {
        device.status |= DN_HAS_PROBLEM;
        device.problem = CM_PROB_DISABLED;
    }
    if (item.contains("stateReadable")) device.stateReadable = Flag(item["stateReadable"], Member(where, "stateReadable"));
    if (item.contains("present")) device.present = Flag(item["present"], Member(where, "present"));
    if (item.contains("known")) device.known = Flag(item["known"], Member(where, "known"));
    AddDevice(device);
}

void LoadAdapter(const Json& item, const std::string& where) {
    OnlyFields(item, where, {"adapterName", "description", "mac", "macLength", "operStatus", "receiveLinkSpeed"});
    Adapter adapter;
    if (item.contains("adapterName")) adapter.adapterName = Text(item["adapterName"], Member(where, "adapterName"));
    if (item.contains("description")) {
        const Json& description = item["description"];
        const std::string at = Member(where, "description");
        if (description.is_string()) {
            adapter.description = velkor::text::Utf16FromUtf8(description.get<std::string>());
        } else if (description.is_array()) {
            // Raw UTF-16 units, for text UTF-8 cannot carry (a lone surrogate).
            for (std::size_t i = 0; i < description.size(); ++i) {
                const uint64_t unit = Number(description[i], Element(at, i), 0xFFFF);
                if (unit == 0) Fail(Element(at, i), "a description holds no zero unit");
                adapter.description.push_back(static_cast<char16_t>(unit));
            }
        } else {
            Fail(at, "expected a string, or an array of UTF-16 code units");
        }
    }
    if (item.contains("mac")) {
        const std::string at = Member(where, "mac");
        const std::vector<uint8_t> bytes = ParseHex(Text(item["mac"], at), at);
        if (bytes.size() > adapter.physicalAddress.size())
            Fail(at, "at most " + std::to_string(adapter.physicalAddress.size()) + " bytes");
        std::copy(bytes.begin(), bytes.end(), adapter.physicalAddress.begin());
        adapter.physicalAddressLength = static_cast<ULONG>(bytes.size());
    }
    if (item.contains("macLength"))
        adapter.physicalAddressLength =
            static_cast<ULONG>(Number(item["macLength"], Member(where, "macLength"), 0xFFFFFFFFu));
    if (item.contains("operStatus")) {
        const Json& status = item["operStatus"];
        const std::string at = Member(where, "operStatus");
        // A number only within the enumeration's range, which the type cannot hold beyond.
        adapter.operStatus = status.is_string() ? ByName(kOperStatusNames, status, at).status
                                                : static_cast<IF_OPER_STATUS>(Number(status, at, 7));
    }
    if (item.contains("receiveLinkSpeed"))
        adapter.receiveLinkSpeed = Number(item["receiveLinkSpeed"], Member(where, "receiveLinkSpeed"),
                                          std::numeric_limits<uint64_t>::max());
    machine().adapters.push_back(adapter);
}

// The key a registry entry names, made so that its values can follow.
void LoadKey(const std::string& path, const std::string& where) {
    if (path.empty()) Fail(where, "values live in keys below HKEY_LOCAL_MACHINE, not in it");
    try {
        CreateKey(path);
    } catch (const std::invalid_argument&) {
        Fail(where, "malformed key path (an empty name between backslashes)");
    }
}

void LoadStrings(const Json& strings, const std::string& where) {
    if (!strings.is_object()) Fail(where, "expected an object of string ids");
    for (const auto& entry : strings.items()) {
        const std::string at = Member(where, entry.key());
        const UINT id = static_cast<UINT>(Number(Json(entry.key()), at, 0xFFFF));
        if (entry.value().is_null()) {
            machine().strings.erase(id);
        } else {
            machine().strings[id] = Text(entry.value(), at);
        }
    }
}

void LoadFaults(const Json& faults, const std::string& where) {
    OnlyFields(faults, where,
               {"classDevsFail", "adapterTable", "failAllocations", "failEnumDeviceInfoCall",
                "failSetClassInstallParamsCall", "failCallClassInstallerCall", "failDevNodeStatusCall",
                "denyRegistryWrites", "failSetValue", "failSetValueCall"});
    Faults& f = machine().faults;
    auto flag = [&](const char* name, bool& field) {
        if (faults.contains(name)) field = Flag(faults[name], Member(where, name));
    };
    auto call = [&](const char* name, unsigned& field) {
        if (faults.contains(name))
            field = static_cast<unsigned>(Number(faults[name], Member(where, name), 0xFFFFFFFFu));
    };
    flag("classDevsFail", f.classDevsFail);
    flag("denyRegistryWrites", f.denyRegistryWrites);
    flag("failSetValue", f.failSetValue);
    call("failEnumDeviceInfoCall", f.failEnumDeviceInfoCall);
    call("failSetClassInstallParamsCall", f.failSetClassInstallParamsCall);
    call("failCallClassInstallerCall", f.failCallClassInstallerCall);
    call("failDevNodeStatusCall", f.failDevNodeStatusCall);
    call("failSetValueCall", f.failSetValueCall);
    if (faults.contains("adapterTable"))
        f.adapterTable = ByName(kAdapterTableFaults, faults["adapterTable"], Member(where, "adapterTable")).fault;
    bool failAllocations = false;
    flag("failAllocations", failAllocations);
    if (failAllocations) f.failAllocation = [](std::size_t) { return true; };
}

// ------------------------------------------------------------ reading

// The document's bytes for the parser, with the place of each: the parser's
// own messages count a NUL byte as the end of the text and know nothing of
// where the document ended.
class Reader {
public:
    explicit Reader(detail::DescriptionInput& input) : input_(input) {}

    bool AtEnd() {
        while (next_ == block_.size()) {
            if (ended_) return true;
            consumed_ += block_.size();
            block_ = input_.NextBlock();
            next_ = 0;
            ended_ = block_.empty();
        }
        return false;
    }
    const char& Current() const { return block_[next_]; }
    void Advance() {
        const char c = block_[next_++];
        if (c == '\n') {
            ++lines_;
            lineStart_ = Offset();
        } else if (c != ' ' && c != '\t' && c != '\r') {
            sawContent_ = true;
            if (documentEnded_ && trailing_.empty()) trailing_ = PlaceOfLast();
            if (c == '\0' && nul_.empty()) nul_ = PlaceOfLast();
        }
    }

    // After the parser's last read: where the next byte would be.
    std::string PlaceOfEnd() const { return Place(lines_ + 1, Offset() - lineStart_ + 1); }
    // Anything but white space read at all; the first NUL byte; the first
    // byte that is not white space after the document ended. Empty: none.
    bool SawContent() const { return sawContent_; }
    const std::string& Nul() const { return nul_; }
    const std::string& Trailing() const { return trailing_; }
    bool Exhausted() const { return ended_; }
    void DocumentEnded() { documentEnded_ = true; }

private:
    uint64_t Offset() const { return consumed_ + next_; }
    std::string PlaceOfLast() const { return Place(lines_ + 1, Offset() - lineStart_); }
    static std::string Place(uint64_t line, uint64_t column) {
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    detail::DescriptionInput& input_;
    std::string_view block_;
    std::size_t next_ = 0;
    uint64_t consumed_ = 0;  // bytes in the blocks before this one
    bool ended_ = false;
    uint64_t lines_ = 0;
    uint64_t lineStart_ = 0;  // offset of the first byte of the current line
    bool sawContent_ = false;
    bool documentEnded_ = false;
    std::string nul_;
    std::string trailing_;
};

// The reader as the input iterator the parser reads from. Every copy reads
// the same bytes; it only ever compares with the end, an iterator without a
// reader.
class ByteIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ByteIterator() = default;
    explicit ByteIterator(Reader& reader) : reader_(&reader) {}
    reference operator*() const { return reader_->Current(); }
    ByteIterator& operator++() {
        reader_->Advance();
        return *this;
    }
    ByteIterator operator++(int) {
        ByteIterator before = *this;
        reader_->Advance();
        return before;
    }
    bool operator==(const ByteIterator& other) const { return Ended() == other.Ended(); }
    bool operator!=(const ByteIterator& other) const { return Ended() != other.Ended(); }

private:
    bool Ended() const { return reader_ == nullptr || reader_->AtEnd(); }
    Reader* reader_ = nullptr;
};

// The JSON library's messages start with its own tag,
// "[json.exception.parse_error.101] ", which tells a user nothing.
std::string WithoutTag(const std::string& message) {
    if (message.rfind("[json.exception.", 0) != 0) return message;
    const std::size_t end = message.find("] ");
    return end == std::string::npos ? message : message.substr(end + 2);
}

// Builds the machine from the parser's events. The document's own levels
// (the top object, the device and adapter lists, the registry and each of
// its keys) are followed event by event; each item below them (a device, an
// adapter entry, a value, and the small top-level fields) is gathered into a
// JSON value of its own and built into the machine once complete. Strict
// where the JSON library is lenient: a key given twice in an object is an
// error, not the second one winning.
class Loader {
public:
    explicit Loader(Reader& reader) : reader_(reader) {}

    bool null() { return Scalar(Json(nullptr)); }
    bool boolean(bool value) { return Scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return Scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return Scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return Scalar(Json(value)); }
    bool string(std::string& value) { return Scalar(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return Scalar(Json(std::move(value))); }
    bool start_object(std::size_t) { return Start(true); }
    bool start_array(std::size_t) { return Start(false); }
    bool end_object() { return End(); }
    bool end_array() { return End(); }
    bool key(std::string& name);
    bool parse_error(std::size_t, const std::string&, const Json::exception& error);

    // Throws if the document ended at a NUL byte.
    void Finished() const;

    // What becomes of an item gathered whole.
    enum class Use { Version, Devices, Adapters, Registry, Strings, Devmgr, Faults, Device, Adapter, Values, Value };

private:
    // What a level of the document is.
    enum class Level { Document, Devices, Adapters, Registry, Key, Gathered };

    struct Frame {
        Level level;
        bool object;
        std::string key;         // the member being read
        std::size_t index = 0;   // the element being read
        std::unordered_set<std::string> keys;
    };

    bool Scalar(Json value);
    bool Start(bool object);
    bool End();
    // Whether a container starting here is followed level by level; if not,
    // use says what the item gathered whole is for. Throws for a document
    // that is not an object.
    bool Followed(bool object, Use& use) const;
    void Gathered(const Json& item, const std::string& where);
    Json& Add(Json value);
    void Completed();
    std::string Where() const;

    Reader& reader_;
    std::vector<Frame> frames_;
    // The item being gathered, and the containers in it still open.
    Json item_;
    std::vector<Json*> open_;
    std::string itemWhere_;
    std::string keyPath_;  // the registry key whose values are being read
};

// Key paths and value names are the registry's names, not fields of the
// format: always in brackets.
std::string Loader::Where() const {
    std::string where;
    for (const Frame& frame : frames_) {
        if (!frame.object)
            where = Element(where, frame.index);
        else if (frame.level == Level::Registry || frame.level == Level::Key)
            where += "[" + Quoted(frame.key) + "]";
        else
            where = Member(where, frame.key);
    }
    return where;
}

bool Loader::Followed(bool object, Use& use) const {
    if (frames_.empty()) {
        if (!object) Fail("", "expected an object");
        return true;
    }
    const Frame& parent = frames_.back();
    switch (parent.level) {
    case Level::Document:
        if (parent.key == "devices" || parent.key == "adapters") {
            use = parent.key == "devices" ? Use::Devices : Use::Adapters;
            return !object;
        }
        if (parent.key == "registry") {
            use = Use::Registry;
            return object;
        }
        use = parent.key == "version" ? Use::Version
              : parent.key == "strings" ? Use::Strings
              : parent.key == "devmgr" ? Use::Devmgr
                                       : Use::Faults;
        return false;
    case Level::Devices:
        use = Use::Device;
        return false;
    case Level::Adapters:
        use = Use::Adapter;
        return false;
    case Level::Registry:
        use = Use::Values;
        return object;
    case Level::Key:
        use = Use::Value;
        return false;
    case Level::Gathered:
        break;  // inside an item, whose containers are added to it
    }
    return false;
}

// What is wrong with an item that stands where a level of the document
// belongs; null for an item that is one.
const char* Misplaced(Loader::Use use) {
    switch (use) {
    case Loader::Use::Devices:
    case Loader::Use::Adapters: return "expected an array";
    case Loader::Use::Registry: return "expected an object of key paths";
    case Loader::Use::Values: return "expected an object of values";
    default: return nullptr;
    }
}

bool Loader::Start(bool object) {
    if (frames_.size() >= kMaxDepth) Fail(Where(), "nested too deeply (a description nests a few levels at most)");
    Level level = Level::Gathered;
    if (open_.empty()) {
        Use use = Use::Version;
        if (Followed(object, use)) {
            level = frames_.empty() ? Level::Document
                    : use == Use::Devices ? Level::Devices
                    : use == Use::Adapters ? Level::Adapters
                    : use == Use::Registry ? Level::Registry
                                           : Level::Key;
            if (level == Level::Key) {
                keyPath_ = frames_.back().key;
                LoadKey(keyPath_, Where());
            }
        } else {
            // Refused before it is read, however large.
            if (const char* wrong = Misplaced(use)) Fail(Where(), wrong);
            itemWhere_ = Where();
            item_ = object ? Json::object() : Json::array();
            open_.push_back(&item_);
        }
    } else {
        open_.push_back(&Add(object ? Json::object() : Json::array()));
    }
    frames_.push_back({level, object, {}, 0, {}});
    return true;
}

bool Loader::End() {
    const Level level = frames_.back().level;
    frames_.pop_back();
    if (level == Level::Gathered) {
        open_.pop_back();
        if (open_.empty()) {
            Gathered(item_, itemWhere_);
            item_ = nullptr;
        }
    } else if (level == Level::Document) {
        reader_.DocumentEnded();
    }
    Completed();
    return true;
}

bool Loader::Scalar(Json value) {
    if (!open_.empty()) {
        Add(std::move(value));
    } else {
        Gathered(value, Where());
    }
    Completed();
    return true;
}

bool Loader::key(std::string& name) {
    Frame& top = frames_.back();
    top.key = name;
    if (!top.keys.insert(name).second) Fail(Where(), "duplicate key (each key may appear once in an object)");
    if (top.level == Level::Document) {
        static const char* const kFields[] = {"version", "devices", "registry", "adapters", "strings", "devmgr", "faults"};
        if (std::none_of(std::begin(kFields), std::end(kFields), [&](const char* field) { return name == field; }))
            Fail(Where(), "unknown field");
    }
    return true;
}

// Added to the innermost open container of the item; members go in as they
// come, since a repeated key was refused already.
Json& Loader::Add(Json value) {
    Json& container = *open_.back();
    if (container.is_array()) {
        auto& elements = container.get_ref<Json::array_t&>();
        elements.push_back(std::move(value));
        return elements.back();
    }
    auto& members = container.get_ref<Json::object_t&>();
    members.emplace_back(frames_.back().key, std::move(value));
    return members.back().second;
}

void Loader::Completed() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
}

// Called with the item's level left: what it is for follows from where it
// stands, as when it started.
void Loader::Gathered(const Json& item, const std::string& where) {
    Use use = Use::Version;
    (void)Followed(item.is_object(), use);
    if (const char* wrong = Misplaced(use)) Fail(where, wrong);
    switch (use) {
    case Use::Version: LoadVersion(item); break;
    case Use::Devices:
    case Use::Adapters:
    case Use::Registry:
    case Use::Values: break;
    case Use::Strings: LoadStrings(item, where); break;
    case Use::Devmgr: machine().devmgr = ByName(kDevmgrModes, item, where).mode; break;
    case Use::Faults: LoadFaults(item, where); break;
    case Use::Device: LoadDevice(item, where); break;
    case Use::Adapter: LoadAdapter(item, where); break;
    case Use::Value: {
        RegValue parsed = ParseValue(item, where);
        SetValue(keyPath_, frames_.back().key, parsed.type, std::move(parsed.data));
        break;
    }
    }
}

// The parser counts a NUL byte as the end of the text, so that a document
// complete before one parses without an error of its own.
void Loader::Finished() const {
    if (!reader_.Nul().empty())
        throw DescriptionError("not valid JSON: a NUL byte at " + reader_.Nul() +
                               " (a description is JSON text and nothing after it)");
}

bool Loader::parse_error(std::size_t, const std::string&, const Json::exception& error) {
    Finished();
    if (!reader_.Trailing().empty())
        throw DescriptionError("not valid JSON: data after the end of the document at " + reader_.Trailing() +
                               " (a description is one JSON object and nothing after it)");
    if (!reader_.SawContent())
        throw DescriptionError("the description is empty: it is a JSON object, {} for a machine with nothing in it");
    if (reader_.Exhausted())
        throw DescriptionError("not valid JSON: the text ends before the description does, at " +
                               reader_.PlaceOfEnd());
    throw DescriptionError("not valid JSON: " + velkor::text::Escaped(WithoutTag(error.what())));
}

// ------------------------------------------------------------ writing

// Pre-order: a key comes before its subkeys, and subkeys in enumeration
// order, so loading the keys in document order rebuilds the same tree. A key
// with neither values nor subkeys is written too, else it would be lost.
template <typename Write>
void EachKey(const std::string& path, Write&& write) {
    const std::vector<std::string> values = path.empty() ? std::vector<std::string>{} : ValueNames(path);
    const std::vector<std::string> subkeys = SubkeyNames(path);
    if (!path.empty() && (!values.empty() || subkeys.empty())) {
        Json key = Json::object();
        auto& members = key.get_ref<Json::object_t&>();
        for (const std::string& name : values) members.emplace_back(name, SaveValue(*FindValue(path, name)));
        write(path, key);
    }
    for (const std::string& subkey : subkeys) EachKey(path.empty() ? subkey : path + "\\" + subkey, write);
}

Json SaveDevice(const Device& device) {
    Json out = Json::object();
    out["enumerator"] = device.enumerator ? Json(*device.enumerator) : Json(nullptr);
    out["driverKey"] = device.driverKey ? Json(*device.driverKey) : Json(nullptr);
    if (device.status != WorkingStatus()) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(device.status));
        out["status"] = text;
    }
    if (device.problem != 0) out["problem"] = device.problem;
    if (!device.stateReadable) out["stateReadable"] = false;
    if (!device.present) out["present"] = false;
    if (!device.known) out["known"] = false;
    return out;
}

Json SaveAdapter(const Adapter& adapter) {
    Json out = Json::object();
    out["adapterName"] = adapter.adapterName;
    std::string description;
    if (ToUtf8(adapter.description, description)) {
        out["description"] = description;
    } else {
        Json units = Json::array();
        for (char16_t unit : adapter.description) units.push_back(static_cast<unsigned>(unit));
        out["description"] = units;
    }
    // The bytes the length covers; all eight when a byte past it is set.
    std::size_t shown = std::min<std::size_t>(adapter.physicalAddressLength, adapter.physicalAddress.size());
    for (std::size_t i = shown; i < adapter.physicalAddress.size(); ++i)
        if (adapter.physicalAddress[i] != 0) shown = adapter.physicalAddress.size();
    out["mac"] = Hex(adapter.physicalAddress.data(), shown, '-');
    if (adapter.physicalAddressLength != shown) out["macLength"] = adapter.physicalAddressLength;
    Json status = static_cast<int>(adapter.operStatus);
    for (const StatusName& known : kOperStatusNames)
        if (known.status == adapter.operStatus) status = known.name;
    out["operStatus"] = status;
    out["receiveLinkSpeed"] = adapter.receiveLinkSpeed;
    return out;
}

Json SaveStrings() {
    const std::map<UINT, std::string> defaults = {
        {IDS_JUMBO_KEYWORDS, IDS_JUMBO_KEYWORDS_TEXT},
        {IDS_RXBUF_KEYWORDS, IDS_RXBUF_KEYWORDS_TEXT},
        {IDS_TXBUF_KEYWORDS, IDS_TXBUF_KEYWORDS_TEXT},
    };
    const std::map<UINT, std::string>& strings = machine().strings;
    Json out = Json::object();
    for (const auto& [id, text] : defaults)
        if (strings.find(id) == strings.end()) out[std::to_string(id)] = nullptr;
    for (const auto& [id, text] : strings) {
        auto standard = defaults.find(id);
        if (standard == defaults.end() || standard->second != text) out[std::to_string(id)] = text;
    }
    return out;
}

Json SaveFaults() {
    const Faults& f = machine().faults;
    Json out = Json::object();
    if (f.classDevsFail) out["classDevsFail"] = true;
    for (const FaultName& known : kAdapterTableFaults)
        if (known.fault == f.adapterTable && f.adapterTable != AdapterTableFault::None) out["adapterTable"] = known.name;
    // A predicate cannot be written down; any one set is taken as "always".
    if (f.failAllocation) out["failAllocations"] = true;
    if (f.failEnumDeviceInfoCall) out["failEnumDeviceInfoCall"] = f.failEnumDeviceInfoCall;
    if (f.failSetClassInstallParamsCall) out["failSetClassInstallParamsCall"] = f.failSetClassInstallParamsCall;
    if (f.failCallClassInstallerCall) out["failCallClassInstallerCall"] = f.failCallClassInstallerCall;
    if (f.failDevNodeStatusCall) out["failDevNodeStatusCall"] = f.failDevNodeStatusCall;
    if (f.denyRegistryWrites) out["denyRegistryWrites"] = true;
    if (f.failSetValue) out["failSetValue"] = true;
    if (f.failSetValueCall) out["failSetValueCall"] = f.failSetValueCall;
    return out;
}

// The document as the JSON library indents it (two spaces a level), put
// together a member at a time: a value dumped on its own is shifted to the
// level it takes in the whole. JSON text holds no raw line break inside a
// string, so every one starts a line of the value.
class DocumentText {
public:
    // A member of the top object.
    void Member(const char* name, const Json& value) { Open(name).Append(value.dump(2), 1); }
    // A member whose value is an array, or an object, written an element or
    // member at a time by each(add): add(element) or add(key, value).
    template <typename Each>
    void Array(const char* name, Each&& each) {
        Open(name);
        Elements('[', ']', [&](auto& next) { each([&](const Json& element) { next().Append(element.dump(2), 2); }); });
    }
    template <typename Each>
    void Object(const char* name, Each&& each) {
        Open(name);
        Elements('{', '}', [&](auto& next) {
            each([&](const std::string& key, const Json& value) {
                next().text_ += Json(key).dump() + ": ";
                Append(value.dump(2), 2);
            });
        });
    }
    std::string Take() {
        text_ += text_.empty() ? "{}\n" : "\n}\n";
        return std::move(text_);
    }

private:
    DocumentText& Open(const char* name) {
        text_ += text_.empty() ? "{\n  " : ",\n  ";
        text_ += Json(name).dump() + ": ";
        return *this;
    }
    // Opens the container; next() starts an element at the second level and
    // returns this text to append it to.
    template <typename Body>
    void Elements(char open, char close, Body&& body) {
        bool any = false;
        auto next = [&]() -> DocumentText& {
            text_ += any ? ",\n    " : std::string(1, open) + "\n    ";
            any = true;
            return *this;
        };
        body(next);
        if (any) {
            text_ += "\n  ";
            text_ += close;
        } else {
            text_ += open;
            text_ += close;
        }
    }
    void Append(const std::string& dumped, std::size_t level) {
        const std::string indent(2 * level, ' ');
        for (char c : dumped) {
            text_.push_back(c);
            if (c == '\n') text_ += indent;
        }
    }

    std::string text_;
};

// Text handed over whole, as one block.
class TextInput final : public detail::DescriptionInput {
public:
    explicit TextInput(std::string_view text) : text_(text) {}
    std::string_view NextBlock() override {
        const std::string_view block = text_;
        text_ = {};
        return block;
    }

private:
    std::string_view text_;
};

}  // namespace

namespace detail {

void LoadMachineFrom(DescriptionInput& input) {
    Reset();
    try {
        Reader reader(input);
        Loader loader(reader);
        nlohmann::ordered_json::sax_parse(ByteIterator(reader), ByteIterator(), &loader);
        loader.Finished();
    } catch (...) {
        Reset();
        throw;
    }
}

}  // namespace detail

void LoadMachine(std::string_view jsonText) {
    TextInput input(jsonText);
    detail::LoadMachineFrom(input);
}

std::string SaveMachine() {
    DocumentText document;
    document.Member("version", kFormatVersion);
    document.Array("devices", [](auto add) {
        for (const Device& device : machine().devices) add(SaveDevice(device));
    });
    document.Object("registry", [](auto add) { EachKey("", add); });
    document.Array("adapters", [](auto add) {
        for (const Adapter& adapter : machine().adapters) add(SaveAdapter(adapter));
    });
    const Json strings = SaveStrings();
    if (!strings.empty()) document.Member("strings", strings);
    for (const DevmgrName& known : kDevmgrModes)
        if (known.mode == machine().devmgr && known.mode != DevmgrMode::Present) document.Member("devmgr", known.name);
    const Json faults = SaveFaults();
    if (!faults.empty()) document.Member("faults", faults);
    return document.Take();
}

}  // namespace machines
