/*
 * Turns adapter records, property descriptions and requests into the words, table rows and JSON
 * that velkorctl prints. Small readers take text out of a record's fixed-size fields, and the
 * sentence and row builders join those pieces, while the JSON builders put in the values without
 * output::Escape. The first half works on NICInfo and the property table, where a current value of
 * -1 means the setting is not offered; the second half works on PropertyDescription, whose values
 * are strings. target::LiveLinux decides much of the wording, such as MTUs in place of raw jumbo
 * numbers. The functions keep no state between calls, so they can be called in any order.
 */
#include "records.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/nic_rules.h"
#include "output.h"
#include "target.h"
#include "utf16.h"
#include "words.h"

namespace velkorctl {

using velkor::rules::BufferRange;
using velkor::rules::Current;
using velkor::rules::Offered;
using velkor::rules::Range;

// Reads a fixed-size field that may be full to its last byte with no terminator. The search stops
// at size, so a field of 4 holding "ab\0x" gives "ab" and one holding "abcd" gives all four
// characters.
std::string Text(const char* field, std::size_t size) {
    const void* end = std::memchr(field, '\0', size);
    return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : size);
}

std::string Description(const NICInfo& info) {
    // The length is passed in UTF-16 units and not in bytes, hence the division by the size of one
    // element.
    return velkor::text::Utf16ToUtf8(info.Description, sizeof info.Description / sizeof info.Description[0]);
}

std::string NetCfgInstanceId(const NICInfo& info) { return Text(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId); }
std::string DeviceInstanceId(const NICInfo& info) { return Text(info.DeviceInstanceID, sizeof info.DeviceInstanceID); }
std::string DriverKey(const NICInfo& info) { return Text(info.DriverKey, sizeof info.DriverKey); }
std::string Mac(const NICInfo& info) { return Text(info.MacAddress, sizeof info.MacAddress); }

// Rewrites an address such as "00-1A-2B" as "00:1a:2b"; colons already there stay. The cast to
// unsigned char is needed because tolower is undefined for the negative values a plain char can
// hold.
std::string ColonMac(const std::string& mac) {
    std::string out = mac;
    for (char& c : out) c = c == '-' ? ':' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Windows names an adapter by a braced GUID, which says nothing to a
// person; the live Linux machine by its interface name, which does.
std::string ShownName(const NICInfo& info) {
    const std::string name = NetCfgInstanceId(info);
    // The size check lets a lone "{" count as a name and keeps front and back from being called on
    // an empty string. The empty result tells Name to try its next source.
    if (name.size() >= 2 && name.front() == '{' && name.back() == '}') return {};
    return name;
}

// The name used for an adapter in messages. The system's own name comes first, bare on live Linux
// and in quotes elsewhere; without one it is the index, followed in brackets by the first of
// description, shown name and device instance id that is not empty. An index with no record still
// gives "adapter 3".
std::string Name(const Snapshot& snapshot, unsigned index) {
    const NICInfo* info = Find(snapshot, index);
    const std::string& system = SystemName(snapshot, index);
    if (info != nullptr && !system.empty()) {
        if (target::LiveLinux()) return output::Escape(system);
        std::string quoted(1, '"');
        quoted += output::Escape(system);
        quoted += '"';
        return quoted;
    }
    // LimitText looks for this exact prefix to put a capital at the start of a sentence, so the
    // two must change together.
    std::string name = "adapter " + std::to_string(index);
    if (info != nullptr) {
        std::string description = Description(*info);
        if (description.empty()) description = ShownName(*info);
        if (description.empty()) description = DeviceInstanceId(*info);
        if (!description.empty()) name += " (" + output::Escape(description) + ")";
    }
    return name;
}

// Nothing is returned off live Linux or for -1, and callers take that as the sign to show the raw
// jumbo number instead.
std::optional<int32_t> JumboMtu(int32_t number) {
    if (!target::LiveLinux() || number == -1) return std::nullopt;
    return velkor::rules::MtuOfJumbo(number);
}

// The MTU the system reports wins over the one worked out from the jumbo value. A negative mtu in
// facts counts as unknown and falls through to the jumbo value, as does a null facts.
std::optional<int32_t> Mtu(const NICInfo& info, const VelkorLinuxInfo* facts) {
    if (facts != nullptr && facts->mtu >= 0) return facts->mtu;
    return JumboMtu(info.JumboPacket);
}

namespace {

// Megabits as the larger unit where there are a thousand of them, without
// trailing zeros: 2500 is 2.5 of them.
std::string Speed(int32_t megabits, const char* mega, const char* giga) {
    if (megabits < 0) return output::None();
    if (megabits < 1000) return std::to_string(megabits) + mega;
    std::string text = std::to_string(megabits / 1000);
    if (megabits % 1000 != 0) {
        // The remainder is padded to three digits before its zeros are cut, so that 2050 becomes
        // ".050" and then ".05", not ".5". The cutting loop stops in time because a remainder
        // other than 0 has at least one digit that is not zero.
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", megabits % 1000);
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        text += digits;
    }
    return text + giga;
}

}  // namespace

std::string LinkSpeed(int32_t megabits) { return Speed(megabits, " Mbit/s", " Gbit/s"); }

std::string ShortSpeed(int32_t megabits) { return Speed(megabits, "M", "G"); }

// Only -1 is shown as nothing; other negative numbers are printed as they are, unlike in Speed,
// where each negative value means no speed.
std::string Number(int32_t value) { return value == -1 ? std::string(output::None()) : std::to_string(value); }

std::string YesNo(uint8_t flag) { return flag != 0 ? "yes" : "no"; }

std::string State(const NICInfo& info) {
    // As ip says it: a link set down is down, one set up without a carrier
    // has none.
    if (target::LiveLinux()) return info.Enabled == 0 ? "down" : info.Connected != 0 ? "up" : "no-carrier";
    // Away from live Linux "down" means enabled but without a connection, whereas the Linux branch
    // says "no-carrier" for that and keeps "down" for a link that is not enabled.
    if (info.Enabled == 0) return "disabled";
    return info.Connected != 0 ? "up" : "down";
}

// The mark for an empty value is returned as it is; only text that came from outside goes through
// output::Escape.
std::string OrNone(const std::string& text) {
    return text.empty() ? std::string(output::None()) : output::Escape(text);
}

std::string TableMac(const NICInfo& info) {
    const std::string mac = Mac(info);
    return OrNone(target::LiveLinux() ? ColonMac(mac) : mac);
}

// The raw jumbo value is compared with the driver's on and off values before any MTU is looked at.
// A value that is neither, such as 4088 between 1514 and 9014, is shown as the MTU if one is
// known, otherwise as the number itself.
std::string JumboState(const NICInfo& info, const VelkorLinuxInfo* facts) {
    if (info.JumboPacket == -1) return output::None();
    if (info.JumboPacket == info.JumboEnableValue) return "on";
    if (info.JumboPacket == info.JumboDisableValue) return "off";
    if (const std::optional<int32_t> mtu = Mtu(info, facts)) return std::to_string(*mtu);
    return std::to_string(info.JumboPacket);
}

namespace {

// On Linux the jumbo numbers are shown as the MTUs they set.
std::string JumboNumber(int32_t number) {
    if (const std::optional<int32_t> mtu = JumboMtu(number)) return "MTU " + std::to_string(*mtu);
    return std::to_string(number);
}

}  // namespace

// The line show gives for one property of the table. A property at -1 ends here at once; one that
// has a value but fails Offered still shows that value, with the reason it cannot be changed. The
// on and off members are read for OnOff rows only, and the range for the others.
std::string PropertyLine(const NICInfo& info, const VelkorLinuxInfo* facts, Property property) {
    const velkor::PropertyRow& row = velkor::Row(property);
    const int32_t current = Current(info, property);
    if (current == -1) return std::string(output::None()) + " (not offered)";
    constexpr const char* kIncomplete = " (not changeable: the driver describes it incompletely)";
    if (row.kind == velkor::Kind::OnOff) {
        // The jumbo packets, which are the MTU on Linux.
        const std::optional<int32_t> mtu = Mtu(info, facts);
        const std::string value = mtu ? "MTU " + std::to_string(*mtu) : std::to_string(current);
        if (!Offered(info, property)) return value + kIncomplete;
        // The state is judged by the raw jumbo value, even where the text beside it is the MTU
        // from facts. With neither value matched, state stays null and the line gives the value
        // alone.
        const char* state = current == info.*row.on ? "on" : current == info.*row.off ? "off" : nullptr;
        std::string line = value;
        // With an MTU the word leads, as in "on (MTU 9000)"; with a raw number the number leads,
        // as in "9014 (on)".
        if (state != nullptr) line = mtu ? std::string(state) + " (" + value + ")" : value + " (" + state + ")";
        return line + "; on = " + JumboNumber(info.*row.on) + ", off = " + JumboNumber(info.*row.off);
    }
    const std::string onMachine = target::LiveLinux() ? std::string("; on this machine: ") + row.onLinux : "";
    const std::string line = std::to_string(current);
    if (!Offered(info, property)) return line + kIncomplete + onMachine;
    const Range range = BufferRange(info, property);
    return line + "; allowed " + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + ", step " +
           std::to_string(range.step) + onMachine;
}

// The mtu flag is tested first because an MTU request is titled without regard to its property
// field.
std::string Title(const Request& request) { return request.mtu ? "MTU" : velkor::Row(request.property).title; }

namespace {

// Whether the request sets an OnOff property by its word (jumbo on|off).
bool ByWord(const Request& request) {
    // An MTU request is always given as a number, so it is ruled out before its property is looked
    // up. ValueText, MtuOf, MoveText and AlreadyText all choose their wording by this.
    return !request.mtu && velkor::Row(request.property).kind == velkor::Kind::OnOff;
}

const char* Word(const Request& request) { return request.jumboOn ? "on" : "off"; }

}  // namespace

// A request made by word shows both the word and the number it stands for, "on (9014)"; a number
// request shows "9014" alone.
std::string ValueText(const Request& request, int32_t number) {
    if (!ByWord(request)) return std::to_string(number);
    return std::string(Word(request)) + " (" + std::to_string(number) + ")";
}

std::optional<int32_t> MtuOf(const Request& request, int32_t number) {
    if (!ByWord(request)) return std::nullopt;
    return JumboMtu(number);
}

// Gives the part of a message after the title, with its leading space. For jumbo on live Linux
// with both ends known it reads " to on: MTU 1500 → 9000", with whatever arrow words::Arrow gives;
// otherwise " from 256 to 512". One unknown MTU is enough to fall back to the numbers, so the two
// units are never mixed.
std::string MoveText(const Request& request, int32_t from, int32_t to) {
    const std::optional<int32_t> mtuFrom = MtuOf(request, from);
    const std::optional<int32_t> mtuTo = MtuOf(request, to);
    if (mtuFrom && mtuTo)
        return std::string(" to ") + Word(request) + ": MTU " + std::to_string(*mtuFrom) + " " + words::Arrow() + " " +
               std::to_string(*mtuTo);
    // An old MTU of -1 is unknown and shown as "?". For a property the -1 is printed as it is.
    const std::string shownFrom = from == -1 && request.mtu ? "?" : std::to_string(from);
    return " from " + shownFrom + " to " + ValueText(request, to);
}

std::string AlreadyText(const Request& request, int32_t number) {
    if (!ByWord(request)) return " already at " + ValueText(request, number);
    const std::optional<int32_t> mtu = JumboMtu(number);
    return std::string(" already ") + Word(request) + " (" +
           (mtu ? "MTU " + std::to_string(*mtu) : std::to_string(number)) + ")";
}

// Explains a refused request by its status: no such setting for NIC_ERR_UNSUPPORTED, the allowed
// range for NIC_ERR_PARAM. An empty string means there is nothing to add, which is also the answer
// for other statuses and for a jumbo word, which has no range.
std::string LimitText(int status, const Request& request, const std::string& name, const NICInfo* info,
                      const VelkorLinuxInfo* facts) {
    const std::string title = Title(request);
    if (status == NIC_ERR_UNSUPPORTED) {
        std::string sentence = name + " has no " + title + " setting.";
        // rfind from position 0 tests for a prefix only. Name begins with "adapter " when the
        // system has no name for it, and here that word opens the sentence.
        if (sentence.rfind("adapter ", 0) == 0) sentence[0] = 'A';
        if (request.mtu)
            sentence += target::LiveLinux()
                            ? " This library tells no MTU bounds (velkor_linux_info answers NIC_ERR_UNSUPPORTED)."
                            : " The MTU is set as a number only on the live Linux machine; here use jumbo on or off.";
        return sentence;
    }
    if (status != NIC_ERR_PARAM) return {};
    if (request.mtu && facts != nullptr)
        return "Allowed MTU for " + name + ": " + std::to_string(facts->minMtu) + " to " +
               std::to_string(facts->maxMtu) + "; you asked for " + request.asked + ".";
    if (info != nullptr && velkor::Row(request.property).kind == velkor::Kind::Number) {
        const Range range = BufferRange(*info, request.property);
        return "Allowed " + title + " for " + name + ": " + std::to_string(range.minimum) + " to " +
               std::to_string(range.maximum) + " in steps of " + std::to_string(range.step) + "; you asked for " +
               request.asked + ".";
    }
    return {};
}

// Builds one adapter's object. The fields taken from info are there on every system, while those
// from facts are left out altogether, not set to null, when facts is null. An empty name becomes
// null.
Json AdapterJson(unsigned index, const NICInfo& info, const VelkorLinuxInfo* facts, const std::string& name) {
    Json out = Json::object();
    // Room is made first so that the object, a vector of its fields, need not move them as it
    // grows. 32 is no limit: further fields only cost another allocation.
    out.get_ref<Json::object_t&>().reserve(32);
    out["index"] = index;
    out["name"] = name.empty() ? Json(nullptr) : Json(name);
    out["description"] = Description(info);
    // The address is given twice: macAddress as the record spells it, and mac in lower case with
    // colons.
    out["macAddress"] = Mac(info);
    out["mac"] = ColonMac(Mac(info));
    out["linkSpeedMbps"] = OrNull(info.LinkSpeed);
    out["connected"] = info.Connected != 0;
    out["enabled"] = info.Enabled != 0;
    out["driverKey"] = DriverKey(info);
    out["deviceInstanceId"] = DeviceInstanceId(info);
    out["netCfgInstanceId"] = NetCfgInstanceId(info);

    // The table decides which properties appear, so a new row shows up here by itself. Its jsonKey
    // must differ from the other keys of this object, since assigning to a key already there
    // replaces its value.
    for (const velkor::PropertyRow& row : velkor::kProperties) {
        const int32_t current = info.*row.current;
        Json value = Json::object();
        value["offered"] = Offered(info, row.property);
        value["current"] = OrNull(current);
        if (row.kind == velkor::Kind::OnOff) {
            // Null when the property is not offered. False means only "not the on value": with on
            // at 9014 and off at 1514, a current value of 4088 is false too.
            value["on"] = current == -1 ? Json(nullptr) : Json(current == info.*row.on);
            value["onValue"] = OrNull(info.*row.on);
            value["offValue"] = OrNull(info.*row.off);
        } else {
            value["min"] = OrNull(info.*row.minimum);
            value["max"] = OrNull(info.*row.maximum);
            value["step"] = OrNull(info.*row.step);
        }
        out[row.jsonKey] = value;
    }
    if (facts != nullptr) {
        // The field is read up to its terminator with no size given, so each of these fields has
        // to hold one.
        auto text = [](const char* field) { return std::string(field); };
        auto id = [](uint16_t value) {
            // Ids are written as four lower-case hexadecimal digits, so 0x1A becomes "001a"; 0
            // stands for no id and becomes null.
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", value);
            return value == 0 ? Json(nullptr) : Json(hex);
        };
        out["ifindex"] = facts->ifindex;
        out["driver"] = text(facts->driver);
        out["bus"] = text(facts->bus);
        out["busAddress"] = text(facts->busAddress);
        out["busPath"] = text(facts->path);
        out["vendorId"] = id(facts->vendorId);
        out["deviceId"] = id(facts->deviceId);
        out["vendor"] = text(facts->vendor);
        out["model"] = text(facts->model);
        out["permanentAddress"] = text(facts->permanentAddress);
        out["mtu"] = OrNull(facts->mtu);
        out["minMtu"] = OrNull(facts->minMtu);
        out["maxMtu"] = OrNull(facts->maxMtu);
    }
    return out;
}

}  // namespace velkorctl

// ------------------------------------------------------- every property

namespace velkorctl {

using velkor::Kind;
using velkor::PropertyDescription;

// PropertyJson gives these words as "kind", so changing one changes the JSON that scripts read.
// The switch has no default, which lets a compiler warn when a new Kind is not handled; Fixed
// leaves the switch for the last return.
const char* KindWord(Kind kind) {
    switch (kind) {
    case Kind::OnOff: return "switch";
    case Kind::Number: return "number";
    case Kind::Choice: return "choice";
    case Kind::Text: return "text";
    case Kind::Fixed: break;
    }
    return "fixed";
}

// The name alone is used where a display name would add nothing: on live Linux, or when it is
// empty or the same. Otherwise the display name leads and the name to type follows in brackets.
std::string PropertyTitle(const PropertyDescription& property) {
    if (target::LiveLinux() || property.displayName.empty() || property.displayName == property.name)
        return output::Escape(property.name);
    return output::Escape(property.displayName) + " (" + output::Escape(property.name) + ")";
}

namespace {

// The pointer leads into property.choices and holds only while that list is alive and unchanged.
// Null means the value is not one of the listed choices; of two equal values the first is taken.
const velkor::PropertyChoice* ChoiceOf(const PropertyDescription& property, const std::string& value) {
    for (const velkor::PropertyChoice& choice : property.choices)
        if (choice.value == value) return &choice;
    return nullptr;
}

// A text that is empty or repeats the value is left out, so a choice shows as "1" or as "1
// (Enabled)".
std::string WithText(const velkor::PropertyChoice& choice) {
    const std::string value = output::Escape(choice.value);
    return choice.text.empty() || choice.text == choice.value ? value : value + " (" + output::Escape(choice.text) + ")";
}

// A number as the system writes it: in hexadecimal where the driver does.
std::string NumberText(const PropertyDescription& property, int64_t number) {
    if (property.base != 16) return std::to_string(number);
    char hex[24];
    // Capitals without a prefix, so 255 is "FF". A negative number comes out as its 64-bit
    // pattern, 16 digits, which the buffer holds.
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(number));
    return hex;
}

}  // namespace

std::string PropertyValue(const PropertyDescription& property, const std::string& value) {
    if (value.empty()) return output::None();
    // A property that takes several choices at once is not looked up, because its value need not
    // equal any single one. Such a value, and one missing from the list, is shown as it stands.
    if (property.kind == Kind::Choice && !property.several)
        if (const velkor::PropertyChoice* choice = ChoiceOf(property, value)) return WithText(*choice);
    return output::Escape(value);
}

// Says what a property takes, in one phrase used by the table rows and by the error sentences. A
// hexadecimal range of 0 to 255 in steps of 1 reads "0 to FF (hexadecimal)"; a step of 1 goes
// without saying.
std::string AllowedText(const PropertyDescription& property) {
    std::string text;
    switch (property.kind) {
    case Kind::OnOff:
        text = "on or off";
        break;
    case Kind::Number:
        text = NumberText(property, property.minimum) + " to " + NumberText(property, property.maximum);
        if (property.step > 1) text += ", step " + NumberText(property, property.step);
        if (property.base == 16) text += " (hexadecimal)";
        break;
    case Kind::Choice: {
        for (const velkor::PropertyChoice& choice : property.choices)
            text += (text.empty() ? "" : ", ") + WithText(choice);
        if (property.several) text = "any of " + text + ", or off";
        break;
    }
    case Kind::Text:
        text = "up to " + std::to_string(property.maxLength) + (property.maxLength == 1 ? " character" : " characters");
        if (property.upperCase) text += ", stored in capitals";
        break;
    case Kind::Fixed:
        // Returns here so that the ending below does not turn it into "fixed here (fixed)" or add
        // a default.
        return "fixed";
    }
    // A property that cannot be changed on this machine keeps its range in brackets, but its
    // default is not mentioned. An empty default that does exist is written "none".
    if (!property.changeable) text = "fixed here (" + text + ")";
    else if (property.hasDefault)
        text += "; default " + (property.defaultValue.empty() ? std::string("none") : output::Escape(property.defaultValue));
    return text;
}

// Builds the table of all properties with its heading row first. Off live Linux there is no column
// for lasting values and the lasting argument goes unused; on it, rows are put under group
// headings of a single cell, so callers must accept rows of different lengths.
std::vector<std::vector<std::string>> PropertyRows(const std::vector<PropertyDescription>& list,
                                                   const std::vector<std::pair<std::string, std::string>>& lasting) {
    std::vector<std::vector<std::string>> rows;
    if (!target::LiveLinux()) {
        rows.push_back({"  Property", "Display name", "Value", "Allowed"});
        for (const PropertyDescription& property : list)
            rows.push_back({"  " + output::Escape(property.name), OrNone(property.displayName),
                            PropertyValue(property, property.current), AllowedText(property)});
        return rows;
    }
    // The kernel's groups, as ethtool's options divide them.
    rows.push_back({"  Property", "Value", "Allowed", "Lasting (.link)"});
    std::string group;
    for (const PropertyDescription& property : list) {
        // A heading is written whenever the group changes, so properties of one group must stand
        // together in the list or their heading is repeated. The size test covers a first property
        // with no group: it equals the empty starting value, yet still needs its "other" heading.
        if (property.group != group || rows.size() == 1) {
            group = property.group;
            rows.push_back({"  " + (group.empty() ? std::string("other") : output::Escape(group))});
        }
        std::string key = property.lastingKey.empty() ? std::string(output::None()) : output::Escape(property.lastingKey);
        // The pairs are .link keys with the values they hold. A key found among them is shown as
        // "key=value", and a bare key means that it could hold this property but no value is
        // given.
        for (const auto& [held, value] : lasting)
            if (held == property.lastingKey) key.append("=").append(output::Escape(value));
        std::string name(4, ' ');
        name += output::Escape(property.name);
        rows.push_back({std::move(name), PropertyValue(property, property.current), AllowedText(property), key});
    }
    return rows;
}

// An empty value is null, except for a Text property, where the empty string is itself a value.
Json PropertyValueJson(const PropertyDescription& property, const std::string& value) {
    if (value.empty() && property.kind != Kind::Text) return nullptr;
    const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
    // Only plain decimal text becomes a JSON number: "-5" gives -5, while a lone "-" has nothing
    // after its sign and stays a string. Hexadecimal values stay strings too, even when all their
    // digits are decimal, since "10" there means 16.
    if (property.kind == Kind::Number && property.base != 16 && value.size() > sign && value.size() <= 19 &&
        value.find_first_not_of("0123456789", sign) == std::string::npos)
        return std::stoll(value);
    return value;
}

Json PropertyJson(const PropertyDescription& property) {
    Json out = Json::object();
    // Each field appended as it comes: the object is a vector of its fields
    // (room made for all of them at once), and operator[] would look for
    // each key among those before it.
    auto& fields = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    // Eight common fields and at most four more for a kind make 12, so the fields are not moved
    // while they are added.
    fields.reserve(14);
    // Appending does not look for an equal key, so each key must be added once only.
    const auto add = [&](const char* key, Json value) { fields.emplace_back(key, std::move(value)); };
    add("name", property.name);
    add("displayName", property.displayName);
    add("group", property.group);
    add("kind", KindWord(property.kind));
    add("changeable", property.changeable);
    add("current", PropertyValueJson(property, property.current));
    // Null stands for no default, and also for an empty default of any kind but Text.
    add("default", property.hasDefault ? PropertyValueJson(property, property.defaultValue) : Json(nullptr));
    add("lastingKey", property.lastingKey.empty() ? Json(nullptr) : Json(property.lastingKey));
    switch (property.kind) {
    case Kind::Number:
        add("min", property.minimum);
        add("max", property.maximum);
        add("step", property.step);
        add("base", property.base);
        break;
    case Kind::Choice: {
        Json choices = Json::array();
        choices.get_ref<Json::array_t&>().reserve(property.choices.size());
        for (const velkor::PropertyChoice& choice : property.choices)
            choices.push_back({{"value", choice.value}, {"text", choice.text}, {"selected", choice.selected}});
        add("choices", std::move(choices));
        add("several", property.several);
        break;
    }
    case Kind::Text:
        add("maxLength", property.maxLength);
        add("upperCase", property.upperCase);
        break;
    case Kind::OnOff:
    case Kind::Fixed:
        break;
    }
    return out;
}

}  // namespace velkorctl

namespace velkorctl {

// The title comes from the widest source at hand: the group if one is given, then the property's
// own title, and last the name as the request has it, for a property that was not found.
std::string NamedTitle(const Request& request, const velkor::PropertyDescription* property, const std::string& group) {
    if (!group.empty()) return output::Escape(group);
    if (property != nullptr) return PropertyTitle(*property);
    return output::Escape(request.name);
}

namespace {

// Stands in for a property that was not found. Its list of choices is empty, so PropertyValue
// finds no choice text and shows the value itself.
const velkor::PropertyDescription kUnknown;

}  // namespace

std::string NamedMoveText(const velkor::PropertyDescription* property, const std::string& from, const std::string& to) {
    const velkor::PropertyDescription& shown = property != nullptr ? *property : kUnknown;
    return " from " + PropertyValue(shown, from) + " to " + PropertyValue(shown, to);
}

std::string NamedAlreadyText(const velkor::PropertyDescription* property, const std::string& value) {
    return " already " + PropertyValue(property != nullptr ? *property : kUnknown, value);
}

// Explains a refused request for a named property. An unknown property points to the show command,
// with again as its arguments; one that cannot be changed is answered by its "fixed" phrase from
// AllowedText; a bad value gets the allowed values and what was asked for. The rest give an empty
// string, including NIC_ERR_UNSUPPORTED for a property marked changeable.
std::string NamedLimitText(int status, const Request& request, const velkor::PropertyDescription* property,
                           const std::string& name, const std::string& again) {
    if (status == NIC_ERR_UNSUPPORTED && property == nullptr)
        return "velkorctl show " + again + " lists the properties of " + name + " and what each takes.";
    if (property == nullptr) return {};
    if (status == NIC_ERR_UNSUPPORTED && !property->changeable)
        return PropertyTitle(*property) + " of " + name + " is " + AllowedText(*property) + ".";
    if (status != NIC_ERR_PARAM) return {};
    return "Allowed " + PropertyTitle(*property) + " for " + name + ": " + AllowedText(*property) +
           "; you asked for " + output::Escape(request.asked) + ".";
}

}  // namespace velkorctl
