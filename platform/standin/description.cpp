// Reading and writing machine descriptions. Only the scripting interface of
// machine.h is used, so a description builds exactly the machine a test
// would script by hand.
#include "description.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "machine.h"
#include "resources/keywords.h"
#include "utf16.h"

namespace standin {

namespace {

// Insertion-ordered: the order of devices, keys and values in a document is
// the order the machine enumerates them in.
using Json = nlohmann::ordered_json;

// Build accepts a document that has no "version" and compares the number only when one is given;
// SaveMachine writes it every time.
constexpr int kFormatVersion = 1;
// What a device reports when nothing is the matter with it.
ULONG WorkingStatus() { return Device{}.status; }

// An empty place stands for the document as a whole, so the text then starts with the reason
// itself. Being [[noreturn]] is what lets ByName and CreateMachineFile end in a failing call
// without a return statement.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw DescriptionError(where.empty() ? what : where + ": " + what);
}

// Places are built from the outside in: Member("", "devices") is "devices" with no leading dot,
// Element turns that into "devices[1]", and Member again into "devices[1].status".
std::string Member(const std::string& where, const std::string& name) {
    return where.empty() ? name : where + "." + name;
}

std::string Element(const std::string& where, std::size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

// A misspelt field would otherwise be ignored silently and the machine would
// quietly differ from what its author meant.
void OnlyFields(const Json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    // This has to come before the loop, because items() also walks arrays and plain values, and
    // the complaint would then be about an odd field name instead of the wrong kind of value.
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
    // The unsigned test must come first: the JSON library also answers yes to is_number_integer
    // for an unsigned number. What reaches the second branch from a parsed document is therefore
    // negative, and a fraction such as 1.5 falls through to the last one.
    uint64_t number = 0;
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        Fail(where, "expected a number of 0 or more");
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // A bare "0x" is too short to count as hex; it is then read as decimal and refused for its
        // 'x'.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        // The text is checked in full beforehand because strtoull is lenient: it skips leading
        // white space, takes a sign ("-1" would wrap to a huge number) and stops quietly at the
        // first character it cannot use.
        if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
            Fail(where, "expected a number, or a string with a decimal or 0x-prefixed hex number");
        // strtoull sets errno on overflow but does not clear it on success, so a value left from
        // an earlier call would look like an overflow here.
        errno = 0;
        number = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
        if (errno == ERANGE) Fail(where, "number too large");
    } else {
        Fail(where, "expected a number");
    }
    // Callers cast the result to narrower types such as ULONG, UINT or char16_t; the limit they
    // pass is what keeps those casts from dropping bits.
    if (number > limit) Fail(where, "number too large (at most " + std::to_string(limit) + ")");
    return number;
}

// The default separator '\0' means none. The bytes 0A FF give "0AFF", or "0A-FF" with '-';
// ParseHex reads both forms back to the same bytes.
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
    // The first digit of a pair waits here, and -1 means that none is waiting. For "0A-FF", '0' is
    // kept, 'A' completes 0x0A, '-' is skipped and "FF" completes the second byte. In "0-A" the
    // separator arrives while a digit waits, which is an error.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '-' || c == ':') {
            if (high >= 0) Fail(where, "odd number of hex digits in a byte");
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) Fail(where, std::string("not a hex digit: '") + c + "'");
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
    // On a false return out may already hold the text before the lone surrogate, so a caller must
    // not use it then.
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (velkor::text::IsHighSurrogate(c)) {
            if (i + 1 >= text.size() || !velkor::text::IsLowSurrogate(text[i + 1])) return false;
            // Each half of a pair carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The ++i consumes the low half, which the next round would otherwise
            // take for a lone one.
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
    // dump() is strict by default and throws on bytes that are not UTF-8. Asking it here, string
    // by string, gives the same verdict that the dump at the end of SaveMachine would give, where
    // one bad string would fail the whole save.
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// -------------------------------------------------------------- value types

struct TypeName {
    DWORD type;
    const char* name;
};
// ParseType reads this table from name to number and TypeJson from number to name, so a new row
// serves loading and saving alike. A type that has no row is written, and read, as its plain
// number.
constexpr TypeName kTypeNames[] = {
    {REG_NONE, "none"},   {REG_SZ, "sz"},         {REG_EXPAND_SZ, "expand_sz"}, {REG_BINARY, "binary"},
    {REG_DWORD, "dword"}, {REG_MULTI_SZ, "multi_sz"}, {REG_QWORD, "qword"},
};

// A string is looked up as a name and nothing else, so "4" in quotes is refused although Number
// would accept it; an unnamed type has to be a JSON number.
DWORD ParseType(const Json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string name = value.get<std::string>();
        for (const TypeName& known : kTypeNames)
            if (name == known.name) return known.type;
        Fail(where, "unknown value type \"" + name + "\" (none, sz, expand_sz, binary, dword, multi_sz, qword, or a number)");
    }
    return static_cast<DWORD>(Number(value, where, std::numeric_limits<DWORD>::max()));
}

Json TypeJson(DWORD type) {
    for (const TypeName& known : kTypeNames)
        if (type == known.type) return known.name;
    return type;
}

// The lowest byte comes first: 0x1234 in four bytes is 34 12 00 00. Bits above the requested size
// are dropped, so callers limit the number beforehand.
std::vector<uint8_t> LittleEndian(uint64_t number, std::size_t bytes) {
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return data;
}

// Turns one JSON value into the type and the exact bytes the registry holds. There are three
// forms: a plain string, a type with readable "data", and a type with raw "hex". SaveValue picks
// among the same forms, so a change to one function needs its counterpart in the other.
RegValue ParseValue(const Json& value, const std::string& where) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // The terminating NUL is part of the stored bytes, so "9014" becomes five of them.
        std::vector<uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        return {REG_SZ, data};
    }
    OnlyFields(value, where, {"type", "data", "hex"});
    if (!value.contains("type")) Fail(where, "a value needs a \"type\" (or is a plain string, for sz)");
    RegValue parsed;
    parsed.type = ParseType(value["type"], Member(where, "type"));
    // Hex bytes are stored as given: no NUL is added and the length is not checked against the
    // type. This is how a document describes a dword of three bytes or an sz without its
    // terminator.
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
        // Without "data" the text is empty, which still stores one byte, the NUL.
        const std::string text = hasData ? Text(value["data"], dataWhere) : std::string();
        parsed.data.assign(text.begin(), text.end());
        parsed.data.push_back(0);
        break;
    }
    // The list ["a", "bc"] becomes 'a' 0 'b' 'c' 0 0, and a missing or empty list becomes a single
    // 0. An empty string inside the list adds just its own NUL; SaveValue writes such data back as
    // hex.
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
    // Reached by types given as a number that has no case above; how their data would be laid out
    // is not known here, so only "hex" can fill them.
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
    // ParseValue adds exactly one NUL to readable text, so data that is empty, unterminated or has
    // a NUL inside could not be rebuilt from a string. The callers then fall back to the raw form.
    // Text may have been overwritten even when the answer is false.
    if (data.empty() || data.back() != 0) return false;
    text.assign(data.begin(), data.end() - 1);
    return text.find('\0') == std::string::npos && IsUtf8(text);
}

// Chooses the readable form only where ParseValue would rebuild the same bytes from it. A case
// that cannot promise that breaks out of the switch and ends in RawValue, which can carry any type
// and any bytes.
Json SaveValue(const RegValue& value) {
    std::string text;
    switch (value.type) {
    case REG_SZ:
        if (PlainText(value.data, text)) return text;
        break;
    case REG_EXPAND_SZ:
        // A braced list of pairs that each start with a string becomes a JSON object in this
        // library, not an array of arrays.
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
        // The readable form is a number and carries no length, so a dword of, say, three bytes has
        // to be written raw to come back with three.
        if (value.data.size() != bytes) break;
        uint64_t number = 0;
        // The byte is widened before the shift: as a plain int it could not be shifted by the 32
        // to 56 bits a qword needs. The bytes 34 12 00 00 give 0x34 | 0x1200 = 4660.
        for (std::size_t i = 0; i < bytes; ++i) number |= uint64_t{value.data[i]} << (8 * i);
        return Json{{"type", TypeJson(value.type)}, {"data", number}};
    }
    case REG_MULTI_SZ: {
        // Strings each with its NUL, then one more NUL; an empty list is the
        // lone final NUL.
        const std::vector<uint8_t>& data = value.data;
        // Example: 'a' 0 'b' 'c' 0 0 has six bytes. The first string ends at 1 and start moves to
        // 2, the second ends at 4 and start moves to 5; 5 + 1 is the size, so the loop stops in
        // front of the final NUL.
        if (data.empty() || data.back() != 0) break;
        Json strings = Json::array();
        std::size_t start = 0;
        bool wellFormed = true;
        while (start + 1 < data.size()) {
            // The scan below needs no bound of its own, since the last byte was found to be NUL
            // above and start lies before it.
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
        // The second test catches a list that lacks its final NUL: for 'a' 0, start ends up at 2,
        // and 2 + 1 is not the size, so the value is written raw.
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
// LoadAdapter looks a status up here by name and SaveAdapter by value; a status without a row is
// saved as its number.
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
// "present" is accepted on loading, but SaveMachine leaves the field out for that mode.
constexpr DevmgrName kDevmgrModes[] = {
    {DevmgrMode::Present, "present"},
    {DevmgrMode::Absent, "absent"},
    {DevmgrMode::NoEntry, "noEntry"},
};

// Works for any table whose entries have a name; the caller picks the field it wants from the
// entry, such as .status, .fault or .mode. The reference points into the table passed in, not into
// a local copy. When nothing matches, the names gathered on the way make up the list in the error.
template <typename Entry, std::size_t N>
const Entry& ByName(const Entry (&table)[N], const Json& value, const std::string& where) {
    const std::string name = Text(value, where);
    std::string choices;
    for (const Entry& entry : table) {
        if (name == entry.name) return entry;
        choices += (choices.empty() ? "" : ", ") + std::string(entry.name);
    }
    Fail(where, "unknown name \"" + name + "\" (one of " + choices + ")");
}

// A missing field and an explicit null mean the same, no value at all, and SaveDevice writes null
// for it. An empty string is different: it is a value that is present.
std::optional<std::string> OptionalText(const Json& object, const char* field, const std::string& where) {
    if (!object.contains(field) || object[field].is_null()) return std::nullopt;
    return Text(object[field], Member(where, field));
}

// Fields the document leaves out keep the defaults of a fresh Device. SaveDevice relies on that
// when it omits what is not remarkable, so changing a default changes what existing documents
// mean.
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
        // Applied after "status" and "problem", so it adds its flag to a status given beside it
        // and overrides a problem given beside it; "disabled": false changes nothing. SaveDevice
        // writes the outcome as status and problem, not as "disabled".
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
                // The limit is the largest value one UTF-16 unit can have, so the cast below loses
                // nothing. Surrogates are not paired up or checked, since a lone one is what this
                // form is for.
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
        // Must stand before the copy, which writes into an array of fixed size. Fewer bytes than
        // the array holds are fine: the rest keep their defaults and the length becomes the number
        // given.
        if (bytes.size() > adapter.physicalAddress.size())
            Fail(at, "at most " + std::to_string(adapter.physicalAddress.size()) + " bytes");
        std::copy(bytes.begin(), bytes.end(), adapter.physicalAddress.begin());
        adapter.physicalAddressLength = static_cast<ULONG>(bytes.size());
    }
    // Read after "mac" so that it overrides the length derived there. A machine can thus report a
    // length that does not fit its bytes: six bytes with a length of 0, or a length greater than
    // the array.
    if (item.contains("macLength"))
        adapter.physicalAddressLength =
            static_cast<ULONG>(Number(item["macLength"], Member(where, "macLength"), 0xFFFFFFFFu));
    if (item.contains("operStatus")) {
        // A string is taken as a name, so "1" in quotes is refused here while the number 1 is
        // accepted.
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

void LoadRegistry(const Json& registry, const std::string& where) {
    if (!registry.is_object()) Fail(where, "expected an object of key paths");
    for (const auto& key : registry.items()) {
        // A key path contains backslashes and often braces, so it is shown quoted in brackets, not
        // joined with a dot.
        const std::string at = where + "[\"" + key.key() + "\"]";
        if (!key.value().is_object()) Fail(at, "expected an object of values");
        if (key.key().empty()) Fail(at, "values live in keys below HKEY_LOCAL_MACHINE, not in it");
        // The key is created before its values are looked at, so that one without values exists
        // too; SaveKeys writes such keys as empty objects. The exception is translated so that the
        // error names the place in the document.
        try {
            CreateKey(key.key());
        } catch (const std::invalid_argument&) {
            Fail(at, "malformed key path (an empty name between backslashes)");
        }
        for (const auto& value : key.value().items()) {
            RegValue parsed = ParseValue(value.value(), at + "[\"" + value.key() + "\"]");
            SetValue(key.key(), value.key(), parsed.type, std::move(parsed.data));
        }
    }
}

// Edits the string table the machine already has after Reset: null removes an id, a text sets it,
// and ids not mentioned stay as they are. SaveStrings writes exactly these edits.
void LoadStrings(const Json& strings, const std::string& where) {
    if (!strings.is_object()) Fail(where, "expected an object of string ids");
    for (const auto& entry : strings.items()) {
        const std::string at = Member(where, entry.key());
        // JSON keys are text, so the key is wrapped as a JSON string for Number to read. "101" and
        // "0x65" are therefore the same id; they are different keys to the duplicate check, and
        // the later one wins.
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
    // Both helpers leave the field alone when the document does not mention it, and both use the
    // one name for the lookup and for the place in an error. Each name must also be in the list
    // passed to OnlyFields, or it is refused before it gets here.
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
    // The machine holds a predicate here and not a flag, so the flag is read into a local first.
    // False leaves the predicate unset; true installs one that agrees for every size, and
    // AllocateNoThrow then returns null each time.
    bool failAllocations = false;
    flag("failAllocations", failAllocations);
    if (failAllocations) f.failAllocation = [](std::size_t) { return true; };
}

// Fills the current machine in place, section by section, and each section may be missing. An
// error can therefore strike with the machine half built; LoadMachine, which resets before and
// after a failure, is the one to call it.
void Build(const Json& document) {
    OnlyFields(document, "", {"version", "devices", "registry", "adapters", "strings", "devmgr", "faults"});
    if (document.contains("version") && Number(document["version"], "version", 0xFFFF) != kFormatVersion)
        Fail("version", "this stand-in reads version " + std::to_string(kFormatVersion) + " only");
    if (document.contains("devices")) {
        const Json& devices = document["devices"];
        if (!devices.is_array()) Fail("devices", "expected an array");
        for (std::size_t i = 0; i < devices.size(); ++i) LoadDevice(devices[i], Element("devices", i));
    }
    if (document.contains("registry")) LoadRegistry(document["registry"], "registry");
    if (document.contains("adapters")) {
        const Json& adapters = document["adapters"];
        if (!adapters.is_array()) Fail("adapters", "expected an array");
        for (std::size_t i = 0; i < adapters.size(); ++i) LoadAdapter(adapters[i], Element("adapters", i));
    }
    if (document.contains("strings")) LoadStrings(document["strings"], "strings");
    if (document.contains("devmgr")) machine().devmgr = ByName(kDevmgrModes, document["devmgr"], "devmgr").mode;
    if (document.contains("faults")) LoadFaults(document["faults"], "faults");
}

// Pre-order: a key comes before its subkeys, and subkeys in enumeration
// order, so loading the keys in document order rebuilds the same tree. A key
// with neither values nor subkeys is written too, else it would be lost.
void SaveKeys(const std::string& path, Json& registry) {
    // The empty path is the root, HKEY_LOCAL_MACHINE itself. LoadRegistry accepts no values there,
    // so none are asked for.
    const std::vector<std::string> values = path.empty() ? std::vector<std::string>{} : ValueNames(path);
    const std::vector<std::string> subkeys = SubkeyNames(path);
    // A key that has subkeys but no values gets no entry of its own, because the paths of its
    // subkeys already contain it.
    if (!path.empty() && (!values.empty() || subkeys.empty())) {
        // This reference points into registry, and adding another member to an insertion-ordered
        // object can move the ones it has. Only key is added to while the reference lives; the
        // recursion, which adds to registry, starts after this block.
        Json& key = registry[path] = Json::object();
        for (const std::string& name : values) key[name] = SaveValue(*GetValue(path, name));
    }
    for (const std::string& subkey : subkeys) SaveKeys(path.empty() ? subkey : path + "\\" + subkey, registry);
}

// The two texts are written even when absent, as null; the other fields appear only when they
// differ from the ordinary, which keeps a saved device short.
Json SaveDevice(const Device& device) {
    Json out = Json::object();
    out["enumerator"] = device.enumerator ? Json(*device.enumerator) : Json(nullptr);
    out["driverKey"] = device.driverKey ? Json(*device.driverKey) : Json(nullptr);
    // Written as hex text because a status is a set of flag bits; Number reads the 0x form back.
    // The text takes ten characters and a NUL, which fits the buffer.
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
    // Text that UTF-8 cannot carry is written as an array of its units, the second form that
    // LoadAdapter accepts, so that a lone surrogate survives saving and loading.
    if (ToUtf8(adapter.description, description)) {
        out["description"] = description;
    } else {
        Json units = Json::array();
        for (char16_t unit : adapter.description) units.push_back(static_cast<unsigned>(unit));
        out["description"] = units;
    }
    // The bytes the length covers; all eight when a byte past it is set.
    std::size_t shown = std::min<std::size_t>(adapter.physicalAddressLength, adapter.physicalAddress.size());
    // With a length of 6 and zeros after it, six bytes are shown and no "macLength" is needed.
    // With a length of 0 but bytes set, the whole array is shown and "macLength": 0 restores the
    // length. A length beyond the array shows the whole array as well and is also written
    // separately.
    for (std::size_t i = shown; i < adapter.physicalAddress.size(); ++i)
        if (adapter.physicalAddress[i] != 0) shown = adapter.physicalAddress.size();
    out["mac"] = Hex(adapter.physicalAddress.data(), shown, '-');
    if (adapter.physicalAddressLength != shown) out["macLength"] = adapter.physicalAddressLength;
    // Starts as the number and is replaced by the name if the table has one.
    Json status = static_cast<int>(adapter.operStatus);
    for (const StatusName& known : kOperStatusNames)
        if (known.status == adapter.operStatus) status = known.name;
    out["operStatus"] = status;
    out["receiveLinkSpeed"] = adapter.receiveLinkSpeed;
    return out;
}

// Writes only how the string table differs from the standard one: null for a standard id that is
// gone, and the text for one that was changed or added. An untouched table gives an empty object,
// which SaveMachine leaves out.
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

// Lists only the faults that are set; a call number of 0 counts as not set. With no fault the
// object is empty and SaveMachine omits it.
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

// The system's reason, as the C library words it.
std::string Reason(int error) { return std::strerror(error); }

// The rest of an open file, appended to text; 0, or the errno of the read
// that failed.
int ReadAll(int fd, std::string& text) {
    // A read may return less than the buffer holds without being at the end; only 0 means the end.
    // An interrupted read is simply repeated. On an error, text keeps what was read so far, so the
    // caller has to look at the result first.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            return 0;
        } else if (errno != EINTR) {
            return errno;
        }
    }
}

std::string ReadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DescriptionError(path + ": cannot open the machine description: " + Reason(errno));
    std::string text;
    struct stat status {};
    // The error is remembered instead of thrown at once, so that the descriptor is closed on
    // either outcome and close cannot change the errno being reported.
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        // Opening a directory for reading succeeds, so it has to be recognised here.
        error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
    } else {
        error = ReadAll(fd, text);
    }
    ::close(fd);
    if (error != 0) throw DescriptionError(path + ": cannot read the machine description: " + Reason(error));
    return text;
}

// Loads text read from path; an error names the file.
void LoadMachineText(const std::string& path, const std::string& text) {
    // Only errors about the description get the file's name in front; others, such as running out
    // of memory, pass through unchanged.
    try {
        LoadMachine(text);
    } catch (const DescriptionError& e) {
        throw DescriptionError(path + ": " + e.what());
    }
}

// "line 3, column 7" of byte offset in text, both counted from 1.
std::string Place(const std::string& text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The JSON library's messages start with its own tag,
// "[json.exception.parse_error.101] ", which tells a user nothing.
std::string WithoutTag(const std::string& message) {
    // rfind with position 0 tests the beginning only, so the same words further inside a message
    // do not count. The 2 below is the length of "] ".
    if (message.rfind("[json.exception.", 0) != 0) return message;
    const std::size_t end = message.find("] ");
    return end == std::string::npos ? message : message.substr(end + 2);
}

// Where the parser is in the document, so that a duplicate key can be named
// the way the other errors name a place ("devices[1].status").
class PathTracker {
public:
    // The JSON library calls this for each step of the parse. Returning true keeps the value; the
    // tracker only watches and does not filter. The depth argument is not needed, as the frames
    // keep their own.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            frames_.push_back({event == Json::parse_event_t::object_start, {}, 0, {}});
            break;
        case Json::parse_event_t::key: {
            Frame& top = frames_.back();
            top.key = parsed.get<std::string>();
            // The key is recorded before its value is read, so a repeated key stops the parse at
            // once and Where() ends in that very key.
            if (!top.keys.insert(top.key).second)
                throw DescriptionError(Where() + ": duplicate key (each key may appear once in an object)");
            break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            // The finished container leaves first; Advance then acts on the one around it, for
            // which the whole container was a single element. In the other order the index of the
            // closed array would move and its parent would stay behind.
            frames_.pop_back();
            Advance();
            break;
        case Json::parse_event_t::value:
            Advance();
            break;
        }
        return true;
    }

private:
    struct Frame {
        bool object;
        std::string key;     // the member being read
        std::size_t index;   // the element being read
        // Kept per open object, so the same key in two sibling objects is no duplicate: each new
        // object starts with an empty set.
        std::set<std::string> keys;
    };

    // Only arrays count. In an object the next key event replaces the name, and after the
    // outermost value there is no frame left.
    void Advance() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    }

    // Joins the frames from the outermost inwards: key "devices", index 1, key "status" give
    // "devices[1].status". A key that is empty or has characters other than letters, digits and
    // '_' is shown in brackets as a JSON string, which also escapes its backslashes.
    std::string Where() const {
        std::string where;
        for (const Frame& frame : frames_) {
            if (!frame.object) {
                where = Element(where, frame.index);
            } else if (frame.key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                           std::string::npos &&
                       !frame.key.empty()) {
                where = Member(where, frame.key);
            } else {
                where += "[" + Json(frame.key).dump() + "]";
            }
        }
        return where;
    }

    // The containers open at the moment, outermost first; empty before the document starts and
    // after it ends.
    std::vector<Frame> frames_;
};

// Strict where the JSON library is lenient: it ends the document at a NUL
// byte, and lets a repeated key overwrite the first one.
Json Parse(const std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        throw DescriptionError("not valid JSON: a NUL byte at " + Place(text, nul) +
                               " (a description is JSON text and nothing after it)");
    try {
        // The library works on its own copy of the tracker. Each parse gets a fresh one, so no
        // keys carry over from an earlier document.
        return Json::parse(text, PathTracker());
    } catch (const Json::parse_error& e) {
        // The library counts the bytes it has read from 1 and Place expects an offset from 0,
        // hence the - 1 below.
        std::string message = WithoutTag(e.what());
        // "end of input" is where a document was complete and text went on.
        if (message.find("expected end of input") != std::string::npos)
            message = "data after the end of the document at " + Place(text, e.byte - 1) + ": " + message;
        throw DescriptionError("not valid JSON: " + message);
    }
}

}  // namespace

// The text is parsed before the reset, so text that is not valid JSON leaves the present machine
// as it was. An error in the content comes after the reset and leaves a freshly reset machine, not
// a half-built one.
void LoadMachine(const std::string& jsonText) {
    const Json document = Parse(jsonText);
    Reset();
    try {
        Build(document);
    } catch (...) {
        Reset();
        throw;
    }
}

// The file is read in full before anything is loaded, so one that cannot be read leaves the
// machine untouched.
void LoadMachineFile(const std::string& path) { LoadMachineText(path, ReadFile(path)); }

// The three lists that make up the machine are written even when empty; strings, devmgr and faults
// only when they differ from the standard. Loading the result gives the same machine, except that
// an allocation predicate comes back as one that fails every request.
std::string SaveMachine() {
    Json document = Json::object();
    document["version"] = kFormatVersion;
    Json devices = Json::array();
    for (const Device& device : machine().devices) devices.push_back(SaveDevice(device));
    document["devices"] = devices;
    Json registry = Json::object();
    SaveKeys("", registry);
    document["registry"] = registry;
    Json adapters = Json::array();
    for (const Adapter& adapter : machine().adapters) adapters.push_back(SaveAdapter(adapter));
    document["adapters"] = adapters;
    Json strings = SaveStrings();
    if (!strings.empty()) document["strings"] = strings;
    for (const DevmgrName& known : kDevmgrModes)
        if (known.mode == machine().devmgr && known.mode != DevmgrMode::Present) document["devmgr"] = known.name;
    Json faults = SaveFaults();
    if (!faults.empty()) document["faults"] = faults;
    // dump throws on a string that is not valid UTF-8, which is why registry values and
    // descriptions that cannot be such a string were turned into hex or numbers beforehand.
    return document.dump(2) + "\n";
}

namespace {

// Takes the error as an argument because cleaning up, with close or unlink, may change errno
// before the message is made.
[[noreturn]] void FailSystem(const std::string& path, const std::string& doing, int error) {
    throw DescriptionError(path + ": " + doing + ": " + Reason(error));
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a directory name.
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write may accept only a part, so the rest is offered again from where it stopped. A write that
// takes nothing also counts as failure, otherwise the loop might not end; errno need not be set in
// that case.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A file beside path with text in it, fsync'ed, under a name no other
// process uses: ".NAME.XXXXXX" made with O_EXCL (mkstemp), so neither a link
// nor a user's own file of a fixed name is ever followed or overwritten.
// Where the file system allows it the file has no name at all until it is
// complete (O_TMPFILE), so a process killed while writing leaves nothing.
// Returns the temporary's name; on failure nothing is left behind.
std::string WriteTemporary(const std::string& path, const std::string& text, mode_t mode, const struct stat* owner) {
    // The temporary must be in the target's own folder: neither rename nor link works across file
    // systems.
    const std::string folder = Folder(path);
    std::string name = folder + "/." + BaseName(path) + ".XXXXXX";
    // Says whether the file has an entry in the folder yet. It decides whether a name still has to
    // be given and whether a failure has something to unlink; an unnamed file disappears when it
    // is closed.
    bool named = false;
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // mkostemp writes the letters it chose over the XXXXXX, so it needs a writable buffer with
        // its NUL, and the name is taken back from there.
        std::vector<char> pattern(name.begin(), name.end());
        pattern.push_back('\0');
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) FailSystem(path, "cannot create a temporary file in " + folder, errno);
        name = pattern.data();
        named = true;
    }
    int error = 0;
    // fchmod sets the mode exactly, without applying the umask, so the caller has to pass a mode
    // that already respects it, as DefaultMode does. Until here the file is private to its owner.
    if (::fchmod(fd, mode) != 0) error = errno;
    // Root keeps a file's owner, as an editor does; anyone else cannot.
    if (error == 0 && owner != nullptr && ::geteuid() == 0) (void)!::fchown(fd, owner->st_uid, owner->st_gid);
    // Cleared so that a write which took nothing without giving a reason can be told apart; it is
    // reported as EIO.
    errno = 0;
    if (error == 0 && !WriteAll(fd, text)) error = errno != 0 ? errno : EIO;
    // The data has to be on disk before the file gets the name people use. Otherwise a crash after
    // the rename could leave that name on a file with missing content.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0 && !named) {
        // Give the complete file its unique name; linkat never replaces one.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        std::random_device random;
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Cuts off the six X, to which random letters are then added.
        const std::string stem = name.substr(0, name.size() - 6);
        // Only a name that is already taken leads to another attempt; any other error ends the
        // loop. Six letters out of 62 make about 57 billion names, so running out of attempts is
        // very unlikely.
        for (int attempt = 0; attempt < 100 && !named && error == 0; ++attempt) {
            std::string candidate = stem;
            for (int i = 0; i < 6; ++i) candidate += letters[random() % (sizeof letters - 1)];
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                name = candidate;
                named = true;
            } else if (errno != EEXIST) {
                error = errno;
            }
        }
        if (!named && error == 0) error = EEXIST;
    }
    // close can report a write error that had not shown before, so it counts as a failure too, but
    // it does not hide an earlier one.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        if (named) ::unlink(name.c_str());
        FailSystem(path, "cannot write the machine description", error);
    }
    return name;
}

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to report a failure after the file was replaced.
void SyncFolder(const std::string& path) {
    const int fd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

void Replace(const std::string& path, const std::string& text, mode_t mode, const struct stat* owner) {
    const std::string temporary = WriteTemporary(path, text, mode, owner);
    // rename swaps the file in one step: whoever opens the path finds either the whole old text or
    // the whole new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        FailSystem(path, "cannot replace the machine description", error);
    }
    SyncFolder(path);
}

// The mask can only be read by setting it, so it is put back straight away; in between it is 0 for
// the whole process. A mask of 022 gives 0644.
mode_t DefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a path names, through any symbolic links: what has to be
// replaced so that every name of the file sees the change.
std::string Resolve(const std::string& path) {
    // Given a null buffer, realpath allocates the result, which is why it is freed below. It fails
    // for a file that does not exist, so a MachineFile needs one that is already there.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) FailSystem(path, "cannot open the machine description", errno);
    std::string result = resolved;
    std::free(resolved);
    return result;
}

}  // namespace

// The text is written as given, without being checked as a description. False means that path
// already exists and was left alone; other failures throw.
bool CreateMachineFile(const std::string& path, const std::string& text) {
    const std::string temporary = WriteTemporary(path, text, DefaultMode(), nullptr);
    // link, unlike rename, never replaces: whoever comes first wins.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return true;
    if (error == EEXIST) return false;
    FailSystem(path, "cannot create the machine description", error);
}

// Holds the exclusive lock from here until the object is destroyed and loads the machine from the
// file under it, so that users who go through this class take turns. The path is resolved first so
// that Save replaces the file itself and not a symbolic link to it.
MachineFile::MachineFile(const std::string& path) : path_(Resolve(path)) {
    // flock on the file itself: once a holder renames a new file over the
    // old one, a waiter holds the lock of a file no name leads to any more,
    // so it opens the name again.
    for (;;) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) FailSystem(path_, "cannot open the machine description", errno);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            FailSystem(path_, "cannot lock the machine description", error);
        }
        struct stat named {};
        // status_ describes the file that is open and locked, named the one the path leads to now;
        // status_ also supplies the mode and owner for Save.
        if (::fstat(fd_, &status_) != 0 || ::stat(path_.c_str(), &named) != 0) {
            const int error = errno;
            ::close(fd_);
            FailSystem(path_, "cannot open the machine description", error);
        }
        // Device and inode together identify a file. If the earlier holder saved while this one
        // waited, the path now leads to a new inode, the two differ, and the next round locks the
        // new file.
        if (status_.st_dev == named.st_dev && status_.st_ino == named.st_ino) break;
        ::close(fd_);
    }
    // A constructor that throws does not get its destructor run, so the descriptor, and the lock
    // with it, has to be given up here.
    try {
        if (S_ISDIR(status_.st_mode)) FailSystem(path_, "cannot read the machine description", EISDIR);
        // A file without any write permission was made read-only on
        // purpose; replacing it would undo that, root or not.
        if ((status_.st_mode & 0222) == 0)
            throw DescriptionError(path_ + ": the machine description is read-only (no write permission); "
                                           "nothing can be kept in it");
        // Replacing by rename asks for rights on the folder, not on the file, so both are checked.
        // Doing it now tells the user before any work is done on the machine, not at the moment of
        // saving.
        if (::access(path_.c_str(), W_OK) != 0) FailSystem(path_, "cannot change the machine description", errno);
        const std::string folder = Folder(path_);
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            FailSystem(folder, "cannot replace files in the machine description's folder", errno);
        std::string text;
        // Read only after the lock is held, so it sees what the previous holder saved.
        if (const int error = ReadAll(fd_, text)) FailSystem(path_, "cannot read the machine description", error);
        LoadMachineText(path_, text);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

MachineFile::~MachineFile() { ::close(fd_); }

// The mask keeps the permission bits and drops the file type, which st_mode also contains; the new
// file thus gets the mode the old one had when it was opened.
void MachineFile::Save() { Replace(path_, SaveMachine(), status_.st_mode & 07777, &status_); }

}  // namespace standin

namespace {

// Owns the text that the C functions return. The pointer stays good until the next failed load on
// the same thread, so a caller that needs it longer has to copy it.
thread_local std::string lastLoadError;

// Runs a load and turns its outcome into a C result: null for success, otherwise a message the
// caller must not free. No exception may leave it, since a C caller could not handle one and
// noexcept would end the process.
template <typename Load>
const char* LoadForC(Load&& load) noexcept {
    try {
        load();
        return nullptr;
    } catch (const std::exception& e) {
        // Copying the message needs memory and can fail itself; the literal returned then needs
        // none.
        try {
            lastLoadError = e.what();
        } catch (...) {
            return "out of memory";
        }
    } catch (...) {
        lastLoadError = "unknown error";
    }
    return lastLoadError.c_str();
}

}  // namespace

// Null is checked inside the lambda so that it is reported like any other error; making a
// std::string from a null pointer would be undefined.
extern "C" const char* velkor_standin_load_machine(const char* jsonText) {
    return LoadForC([&] {
        if (jsonText == nullptr) throw standin::DescriptionError("no description (null pointer)");
        standin::LoadMachine(jsonText);
    });
}

extern "C" const char* velkor_standin_load_machine_file(const char* path) {
    return LoadForC([&] {
        if (path == nullptr) throw standin::DescriptionError("no file name (null pointer)");
        standin::LoadMachineFile(path);
    });
}
