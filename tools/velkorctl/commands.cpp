// velkorctl's commands: the exports called the way any host would, and what
// they answered turned into text or JSON. Nothing here reaches past velkor.h;
// the platform's part is behind machine.h.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/status_text.h"
#include "utf16.h"
#include "commands.h"
#include "machine.h"
#include "output.h"
#include "terminal.h"
#include "velkor.h"

namespace velkorctl {
namespace {

using Json = nlohmann::ordered_json;

// The schema of --json output; bumped only when a field changes meaning or
// goes away (new fields may be added within one version).
constexpr int kSchemaVersion = 1;

// Set through SetOutputStyle before a command runs, and read by the commands that can print JSON
// and by PrintJson.
OutputStyle style;

// ------------------------------------------------------------ the records

struct PropertyInfo {
    const char* title;    // in sentences: "receive buffers"
    const char* label;    // in show's table
    const char* jsonKey;  // in --json output
};

// The switch has no default label, so a compiler can warn when a new Property is not handled.
// TransmitBuffers leaves the switch and uses the return at the end, which gives every path a
// value.
PropertyInfo Describe(Property property) {
    switch (property) {
    case Property::Jumbo:
        return {"jumbo packets", "Jumbo packet", "jumboPacket"};
    case Property::ReceiveBuffers:
        return {"receive buffers", "Receive buffers", "receiveBuffers"};
    case Property::TransmitBuffers:
        break;
    }
    return {"transmit buffers", "Transmit buffers", "transmitBuffers"};
}

// The numbers of one buffer setting as the record holds them. Any of them can be -1, meaning that
// it was not read.
struct Range {
    int32_t current, minimum, maximum, step;
};

// Everything other than ReceiveBuffers gets the transmit numbers, so callers must deal with Jumbo
// before they come here.
Range BufferRange(const NICInfo& info, Property property) {
    if (property == Property::ReceiveBuffers)
        return {info.ReceiveBuffers, info.ReceiveBuffersMin, info.ReceiveBuffersMax, info.ReceiveBuffersStep};
    return {info.TransmitBuffers, info.TransmitBuffersMin, info.TransmitBuffersMax, info.TransmitBuffersStep};
}

int32_t Current(const NICInfo& info, Property property) {
    return property == Property::Jumbo ? info.JumboPacket : BufferRange(info, property).current;
}

// Whether a setter can write the property. The library keeps the keyword it
// found to itself; what the record shows is that a value was read (current
// not -1) and that the driver's description of it was read in full, which
// for a range means its step, the last number read.
bool Offered(const NICInfo& info, Property property) {
    // With current 256, minimum 80, maximum 2048 and step -1 the answer is no: there is a value to
    // show, but the description broke off before its end.
    if (Current(info, property) == -1) return false;
    if (property == Property::Jumbo) return info.JumboEnableValue != -1 && info.JumboDisableValue != -1;
    const Range range = BufferRange(info, property);
    return range.minimum != -1 && range.maximum != -1 && range.step != -1;
}

// Copies a fixed-size field up to its first NUL, or the whole field when it has none. The size is
// passed because a field that is completely full has no terminator to stop at.
std::string Text(const char* field, std::size_t size) {
    std::size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    return std::string(field, length);
}

// The field holds UTF-16, so its length is passed in code units rather than bytes.
std::string Description(const NICInfo& info) {
    return velkor::text::Utf16ToUtf8(info.Description, sizeof info.Description / sizeof info.Description[0]);
}

std::string NetCfgInstanceId(const NICInfo& info) { return Text(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId); }
std::string DeviceInstanceId(const NICInfo& info) { return Text(info.DeviceInstanceID, sizeof info.DeviceInstanceID); }
std::string Mac(const NICInfo& info) { return Text(info.MacAddress, sizeof info.MacAddress); }

// Windows names an adapter by a braced GUID, which says nothing to a
// person; the live Linux machine by its interface name, which does.
std::string ShownName(const NICInfo& info) {
    // An empty result means that there is no name worth showing. List then leaves out the Name
    // column, and CompleteAdapters skips the line. "eth0" comes back unchanged.
    const std::string name = NetCfgInstanceId(info);
    if (name.size() >= 2 && name.front() == '{' && name.back() == '}') return {};
    return name;
}

// "adapter 0 (Intel(R) Ethernet ...)", for messages; escaped for a terminal.
std::string Name(unsigned index, const NICInfo* info) {
    // Without a record the result is just "adapter 5". With one, the text in brackets is the first
    // of description, shown name and device instance ID that is not empty, so an adapter that lost
    // its description can still be recognised.
    std::string name = "adapter " + std::to_string(index);
    if (info != nullptr) {
        std::string description = Description(*info);
        if (description.empty()) description = ShownName(*info);
        if (description.empty()) description = DeviceInstanceId(*info);
        if (!description.empty()) name += " (" + output::Escape(description) + ")";
    }
    return name;
}

// Below 1000 the number stays in Mbit/s; from there on it is given in Gbit/s with as few decimals
// as needed. 100 gives "100 Mbit/s", 1000 gives "1 Gbit/s" and 2500 gives "2.5 Gbit/s". A negative
// speed means unknown.
std::string LinkSpeed(int32_t megabits) {
    if (megabits < 0) return output::None();
    if (megabits < 1000) return std::to_string(megabits) + " Mbit/s";
    std::string text = std::to_string(megabits / 1000);
    if (megabits % 1000 != 0) {
        char fraction[8];
        // Three digits with leading zeros keep the place value: 1050 leaves 50, which becomes
        // ".050" and then ".05". The remainder is not zero here, so trimming stops at a digit
        // before it reaches the dot.
        std::snprintf(fraction, sizeof fraction, ".%03d", megabits % 1000);
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        text += digits;
    }
    return text + " Gbit/s";
}

std::string Number(int32_t value) { return value == -1 ? std::string(output::None()) : std::to_string(value); }

// ----------------------------------------------------------------- failures

// Ends the command with the table's words for status. action says what was
// being done ("cannot set receive buffers of adapter 0"), detail adds what
// only this host knows.
[[noreturn]] void FailWith(int status, const std::string& action, const std::string& detail = {}) {
    // A null row means a status outside the table, for which there are no words, so the number
    // itself is shown and the exit status is the one for unknown answers.
    const VelkorStatusText* row = velkor_status_text(status);
    if (row == nullptr) {
        throw CommandError(VELKOR_EXIT_UNKNOWN_STATUS,
                           action + ": the library answered with status " + std::to_string(status) +
                               ", which this velkorctl does not know",
                           "Use a velkorctl built with the same version of Velkor.");
    }
    // The details run from the particular to the general: what this call knows, the table's
    // advice, then the platform's advice on rights. Each stands on its own line, which main prints
    // indented.
    std::string details = detail.empty() ? std::string() : detail + "\n";
    details += row->advice;
    const machine::Notes notes = machine::PlatformNotes();
    // Advice about rights is added just for failed writes and restarts. More rights would not help
    // with a bad index, an unsupported property or a value out of range.
    const bool refused = status == NIC_ERR_SET_JUMBO || status == NIC_ERR_SET_RXBUF || status == NIC_ERR_SET_TXBUF ||
                         status == NIC_ERR_RESTART;
    if (refused && !notes.privilegeAdvice.empty()) details += "\n" + notes.privilegeAdvice;
    throw CommandError(row->exit_code,
                       action + ": " + row->message + " [" + row->name + ", " + std::to_string(status) + "]", details);
}

// Says which indexes exist, worded for none, one or several. With 4 adapters and index 7: "There
// are 4 adapters, indexes 0 to 3; you asked for 7."
std::string IndexDetail(unsigned index, int count) {
    if (count <= 0) return "There are no wired adapters; you asked for index " + std::to_string(index) + ".";
    if (count == 1) return "There is one adapter, index 0; you asked for " + std::to_string(index) + ".";
    return "There are " + std::to_string(count) + " adapters, indexes 0 to " + std::to_string(count - 1) +
           "; you asked for " + std::to_string(index) + ".";
}

// Context for a refused or failed change, from the record when there is one.
std::string ChangeDetail(int status, unsigned index, int count, const NICInfo* info, Property property,
                         const std::string& asked) {
    // Returns an empty string when there is nothing to add to the table's own words, and callers
    // test for that before they join texts.
    const std::string title = Describe(property).title;
    switch (status) {
    case NIC_ERR_INDEX:
        return IndexDetail(index, count);
    case NIC_ERR_UNSUPPORTED: {
        std::string sentence = Name(index, info) + " has no " + title + " setting.";
        // Name begins with the small word "adapter", and here it opens a sentence.
        sentence[0] = 'A';
        return sentence;
    }
    case NIC_ERR_PARAM:
        // Jumbo is left out because on and off have no range to quote. The value is repeated as
        // the user typed it, not as the parsed number.
        if (info != nullptr && property != Property::Jumbo) {
            const Range range = BufferRange(*info, property);
            return "Allowed " + title + " for " + Name(index, info) + ": " + std::to_string(range.minimum) + " to " +
                   std::to_string(range.maximum) + " in steps of " + std::to_string(range.step) + "; you asked for " +
                   asked + ".";
        }
        return {};
    default:
        return {};
    }
}

// ------------------------------------------------------------ the library

struct Snapshot {
    // The library's own count. A record that cannot be read ends the command in Enumerate, so a
    // finished snapshot has one record for each adapter counted.
    int count = 0;
    // The position in this vector is the library's index for the adapter.
    std::vector<NICInfo> records;
};

// Asks for the count first and then for each record. The first failure ends the command, with
// action as the start of its message, so callers have no partial list to handle.
Snapshot Enumerate(const std::string& action) {
    Snapshot snapshot;
    const int status = EnumNIC(&snapshot.count);
    if (status != NIC_SUCCESS) FailWith(status, action);
    for (int i = 0; i < snapshot.count; ++i) {
        NICInfo info;
        const int got = GetNICInfo(static_cast<unsigned>(i), &info);
        if (got != NIC_SUCCESS) FailWith(got, action);
        snapshot.records.push_back(info);
    }
    return snapshot;
}

// Null for an index past the list, which Select lets through. The pointer leads into the snapshot
// and is good for as long as the snapshot lives.
const NICInfo* Find(const Snapshot& snapshot, unsigned index) {
    return index < snapshot.records.size() ? &snapshot.records[index] : nullptr;
}

// ---------------------------------------------------------------- output

Json OrNull(int32_t value) { return value == -1 ? Json(nullptr) : Json(value); }

// The fields appear in the order they are added here, because Json is the ordered kind. Numbers
// that were not read become null, so a program never meets -1 as if it were a value.
Json AdapterJson(unsigned index, const NICInfo& info) {
    Json out = Json::object();
    out["index"] = index;
    out["description"] = Description(info);
    out["macAddress"] = Mac(info);
    out["linkSpeedMbps"] = OrNull(info.LinkSpeed);
    out["connected"] = info.Connected != 0;
    out["enabled"] = info.Enabled != 0;
    out["driverKey"] = Text(info.DriverKey, sizeof info.DriverKey);
    out["deviceInstanceId"] = DeviceInstanceId(info);
    out["netCfgInstanceId"] = NetCfgInstanceId(info);

    Json jumbo = Json::object();
    jumbo["offered"] = Offered(info, Property::Jumbo);
    jumbo["current"] = OrNull(info.JumboPacket);
    // The -1 test comes first, since an enable value that was not read is also -1 and would
    // compare as equal. A current value that is neither the on nor the off value gives false here,
    // while JumboState prints the number.
    jumbo["on"] = info.JumboPacket == -1 ? Json(nullptr) : Json(info.JumboPacket == info.JumboEnableValue);
    jumbo["onValue"] = OrNull(info.JumboEnableValue);
    jumbo["offValue"] = OrNull(info.JumboDisableValue);
    out["jumboPacket"] = jumbo;
    for (Property property : {Property::ReceiveBuffers, Property::TransmitBuffers}) {
        const Range range = BufferRange(info, property);
        Json buffers = Json::object();
        buffers["offered"] = Offered(info, property);
        buffers["current"] = OrNull(range.current);
        buffers["min"] = OrNull(range.minimum);
        buffers["max"] = OrNull(range.maximum);
        buffers["step"] = OrNull(range.step);
        out[Describe(property).jsonKey] = buffers;
    }
    return out;
}

// Indented for a person at a terminal (or with --pretty), one line for a
// program reading a pipe, as ip -j does. Text from the machine that is not
// UTF-8 (registry text is in the ANSI code page) is replaced, not fatal.
void PrintJson(const Json& document) {
    // For dump an indent of -1 means everything on one line.
    const int indent = style.pretty || terminal::IsTerminal() ? 2 : -1;
    std::cout << document.dump(indent, ' ', false, Json::error_handler_t::replace) << "\n";
}

std::string YesNo(uint8_t flag) { return flag != 0 ? "yes" : "no"; }

// Text from the machine is escaped before it reaches the terminal; the placeholder for an empty
// one is velkorctl's own and goes out as it is.
std::string OrNone(const std::string& text) {
    return text.empty() ? std::string(output::None()) : output::Escape(text);
}

std::string JumboState(const NICInfo& info) {
    // Has to come before the comparison with the enable value: when both are -1 the setting would
    // otherwise read "on".
    if (info.JumboPacket == -1) return output::None();
    if (info.JumboPacket == info.JumboEnableValue) return "on";
    if (info.JumboPacket == info.JumboDisableValue) return "off";
    return std::to_string(info.JumboPacket);
}

std::string PropertyLine(const NICInfo& info, Property property, const std::string& mapsTo) {
    // There are three outcomes: no value was read, a value was read but its description is
    // incomplete, or everything is known. The last gives, for a buffer, "256; allowed 80 to 2048,
    // step 8".
    const int32_t current = Current(info, property);
    if (current == -1) return std::string(output::None()) + " (not offered)";
    std::string line = std::to_string(current);
    // Where the platform maps the property to something of its own, that is added to the lines
    // that show a value. An empty mapsTo adds nothing.
    const std::string onMachine = mapsTo.empty() ? std::string() : "; on this machine: " + mapsTo;
    if (!Offered(info, property)) return line + " (not changeable: the driver describes it incompletely)" + onMachine;
    if (property == Property::Jumbo) {
        // A value that matches neither side stays a bare number, with the on and off values after
        // it for comparison.
        if (current == info.JumboEnableValue) line += " (on)";
        else if (current == info.JumboDisableValue) line += " (off)";
        return line + "; on = " + std::to_string(info.JumboEnableValue) + ", off = " +
               std::to_string(info.JumboDisableValue) + onMachine;
    }
    const Range range = BufferRange(info, property);
    return line + "; allowed " + std::to_string(range.minimum) + " to " + std::to_string(range.maximum) + ", step " +
           std::to_string(range.step) + onMachine;
}

// The library's checks, in its order, against the record: a dry run answers
// what the setter would.
int Check(const NICInfo& info, const Request& request, int32_t& number) {
    // number is filled in just when the answer is NIC_SUCCESS; on the error returns the caller's
    // value stays as it was.
    if (!Offered(info, request.property)) return NIC_ERR_UNSUPPORTED;
    if (request.property == Property::Jumbo) {
        // The user says on or off, but what counts as on differs between drivers, so the number
        // comes from the record.
        number = request.jumboOn ? info.JumboEnableValue : info.JumboDisableValue;
        return NIC_SUCCESS;
    }
    const Range range = BufferRange(info, request.property);
    // Both ends are allowed, and the step is not tested. With 80 to 2048 in steps of 8, 4096 is
    // refused while 100 passes and gets a note from NoteStep.
    if (request.value < range.minimum || request.value > range.maximum) return NIC_ERR_PARAM;
    number = request.value;
    return NIC_SUCCESS;
}

int Write(unsigned index, const Request& request) {
    // Makes one change through the library and returns its status unjudged. For jumbo the export
    // receives just 1 or 0, not the number that Check worked out for display.
    switch (request.property) {
    case Property::Jumbo:
        return EnableJumboPacket(index, request.jumboOn ? 1 : 0);
    case Property::ReceiveBuffers:
        return SetReceiveBuf(index, request.value);
    case Property::TransmitBuffers:
        break;
    }
    return SetTransmitBuf(index, request.value);
}

// The step is the driver's advice, not a rule the library enforces.
void NoteStep(const NICInfo& info, const Request& request) {
    // On and off have no step to miss.
    if (request.property == Property::Jumbo) return;
    const Range range = BufferRange(info, request.property);
    // A step of 0 or -1 is skipped, since neither can be checked against and 0 would divide by
    // zero. The subtraction is done in 64 bits so that extreme values cannot overflow. With
    // minimum 80 and step 8, 100 leaves 4 and gets the note, while 96 leaves 0 and stays quiet.
    if (range.step > 0 && (static_cast<int64_t>(request.value) - range.minimum) % range.step != 0)
        std::cerr << "velkorctl: note: " << request.name << " " << request.value << " is not "
                  << range.minimum << " plus a multiple of the step " << range.step << "; the driver may round it\n";
}

// Gives "512" for buffers and, for jumbo, the word with the driver's number, such as "on (9014)".
std::string Shown(const Request& request, int32_t number) {
    if (request.property != Property::Jumbo) return std::to_string(number);
    return std::string(request.jumboOn ? "on" : "off") + " (" + std::to_string(number) + ")";
}

// "receive buffers from 256 to 512", or with of: "receive buffers of
// adapter 0 (...) from 256 to 512"
std::string ChangeText(const NICInfo* info, const Request& request, const std::string& of = {}) {
    // The old value comes from the record in the snapshot, not from the machine, so the text still
    // says what it was changed from when it is built after the write.
    int32_t number = request.value;
    std::string from = "?";
    if (info != nullptr) {
        // Called for the number it fills in, which for jumbo is the on or off value. The status is
        // not needed, as Set has checked the requests before it asks for this text.
        Check(*info, request, number);
        from = std::to_string(Current(*info, request.property));
    }
    return std::string(Describe(request.property).title) + (of.empty() ? "" : " of " + of) + " from " + from + " to " +
           Shown(request, number);
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    // One item stands alone, two give "a and b", three give "a, b and c".
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// ------------------------------------------------------------- selection

std::string Lower(std::string text) {
    // Changes ASCII letters alone. The bytes of longer UTF-8 characters stay as they are, so the
    // text remains valid, but a capital with an accent does not match its small form.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// * any run of characters, ? one character (a code point, not a byte).
bool Matches(const std::string& pattern, const std::string& text) {
    // Steps over one whole character: UTF-8 continuation bytes begin with the bits 10, and they
    // are skipped along with the byte that leads them.
    auto next = [](const std::string& s, std::size_t i) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    // starP remembers the last * seen, npos while there is none, and starT where in the text its
    // run currently ends. Only the last star needs remembering, because lengthening an earlier one
    // could not find a match that this one misses.
    std::size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        // A star first stands for nothing, and grows later if the rest does not fit.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t = next(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            // On a mismatch the last star takes one more character and the pattern after it starts
            // again. "*i219*" on "intel i219" fails after the first i, lets the star grow to six
            // characters and then matches the rest.
            p = starP + 1;
            t = starT = next(text, starT);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The whole text has to be covered, so "i219" does not match "i219-lm". Trailing stars have
    // been skipped, as they may stand for nothing.
    return p == pattern.size();
}

// The cast is needed because isxdigit is undefined for negative values, which a plain char above
// 127 can have.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The 12 hex digits, upper case, of a MAC address written in one of the
// three usual forms; empty for anything else.
std::string MacDigits(const std::string& text) {
    std::string digits;
    // Tests one way of writing the address and collects its digits on the way. Groups of 2 make
    // six groups and 17 characters, groups of 4 make three groups and 14 characters; any other
    // length fails at once.
    auto grouped = [&](std::size_t group, char separator) {
        const std::size_t groups = 12 / group;
        if (text.size() != 12 + groups - 1) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Every place after a full group must hold the separator: with groups of 2 these are
            // positions 2, 5, 8, 11 and 14, with groups of 4 positions 4 and 9.
            if ((i + 1) % (group + 1) == 0) {
                if (text[i] != separator) return false;
            } else if (!IsHexDigit(text[i])) {
                return false;
            } else {
                digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
            }
        }
        return true;
    };
    // A failed attempt may leave digits behind: "8c:ec:..." tried with dashes has stored 8C before
    // it meets the colon. That is why digits is cleared before each further attempt.
    if (grouped(2, '-') || (digits.clear(), grouped(2, ':')) || (digits.clear(), grouped(4, '.'))) return digits;
    return {};
}

std::string RecordMacDigits(const NICInfo& info) {
    // Keeps the hex digits and drops whatever separates them, so the record and the typed address
    // are compared in the same bare form.
    std::string digits;
    for (char c : Mac(info))
        if (IsHexDigit(c)) digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return digits;
}

// This decides how a text is compared: with a wildcard against the description, without one as a
// full name or description.
bool IsPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The adapters a selector names. An index is passed on as it is, so that
// the library answers for one past the list.
std::vector<unsigned> Select(const Snapshot& snapshot, const Selector& selector) {
    // The index is not compared with the list, so callers must be ready for one past its end: List
    // filters it out, Find returns null, and the library's calls answer with a status.
    if (selector.isIndex) return {selector.index};
    std::vector<unsigned> found;
    const std::string mac = MacDigits(selector.text);
    const std::string lower = Lower(selector.text);
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        const NICInfo& info = snapshot.records[i];
        bool match = false;
        // The form of the text decides what is compared: an address with the address, a pattern
        // with the description alone, anything else with the full name or description. So "eth*"
        // does not find an adapter by its name eth0.
        if (!mac.empty()) match = RecordMacDigits(info) == mac;
        else if (IsPattern(selector.text)) match = Matches(lower, Lower(Description(info)));
        else match = Lower(NetCfgInstanceId(info)) == lower || Lower(Description(info)) == lower;
        if (match) found.push_back(i);
    }
    // Because of this, a selector that is not an index returns at least one adapter or does not
    // return at all. The error lists every adapter so that the user can pick one.
    if (found.empty()) {
        std::string known;
        for (unsigned i = 0; i < snapshot.records.size(); ++i) known += (i == 0 ? "" : "; ") + Name(i, &snapshot.records[i]);
        throw CommandError(
            velkor_status_text(NIC_ERR_INDEX)->exit_code, "no adapter matches \"" + output::Escape(selector.text) + "\"",
            (snapshot.records.empty() ? std::string("There are no wired adapters.") : "The adapters: " + known + ".") +
                "\nName an adapter by its index, its name, its MAC address or a description pattern, as velkorctl "
                "list shows them.");
    }
    return found;
}

// For the commands that act on one adapter.
unsigned SelectOne(const Snapshot& snapshot, const Selector& selector, const std::string& command) {
    // An index gives exactly one entry and returns right away. More than one can come just from a
    // search of the records, so the lookups for the message below stay inside the vector.
    const std::vector<unsigned> found = Select(snapshot, selector);
    if (found.size() == 1) return found[0];
    std::string names;
    for (unsigned i : found) names += (names.empty() ? "" : "; ") + Name(i, &snapshot.records[i]);
    throw CommandError(VELKOR_EXIT_USAGE,
                       "\"" + output::Escape(selector.text) + "\" matches " + std::to_string(found.size()) +
                           " adapters, and " + command + " takes one",
                       "The matches: " + names + ".\nName one of them by its index, name or MAC address.");
}

// How to name the adapter again in advice: as the user did, unless that
// was a pattern or is awkward to type.
std::string Again(const Selector& selector, unsigned index) {
    // The advice is meant to be typed into a shell, so text with spaces, quotes, brackets or other
    // special characters is replaced by the index. "eth0" is repeated as it is; "Intel(R) I219"
    // becomes the number.
    if (selector.isIndex || IsPattern(selector.text) ||
        selector.text.find_first_of(" \t\"'\\(){}&;<>|$`") != std::string::npos)
        return std::to_string(index);
    return selector.text;
}

}  // namespace

void SetOutputStyle(const OutputStyle& chosen) { style = chosen; }

// Throws for a wrong command line, and as it does not return, callers need no return after it.
// command picks the help page named in the advice, and empty points to the general one.
[[noreturn]] void Usage(const std::string& message, const std::string& command) {
    throw CommandError(VELKOR_EXIT_USAGE, message,
                       command.empty() ? "Run velkorctl help for the commands."
                                       : "Run velkorctl help " + command + " for its arguments and examples.");
}

// A null selector lists everything. The records come from a single enumeration, so the choice, the
// JSON and the table all describe the same moment.
void List(const Selector* selector) {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    std::vector<unsigned> chosen;
    if (selector != nullptr) {
        for (unsigned i : Select(snapshot, *selector))
            if (i < snapshot.records.size()) chosen.push_back(i);
        // Select throws when a name or pattern finds nothing, so an empty choice means an index
        // past the list, and selector->index is the number to report.
        if (chosen.empty())
            FailWith(NIC_ERR_INDEX, "cannot list adapter " + std::to_string(selector->index),
                     IndexDetail(selector->index, snapshot.count));
    } else {
        for (unsigned i = 0; i < snapshot.records.size(); ++i) chosen.push_back(i);
    }
    // Comes before the test for an empty list, so a program gets an empty "adapters" array and not
    // a sentence.
    if (style.json) {
        Json adapters = Json::array();
        for (unsigned i : chosen) adapters.push_back(AdapterJson(i, snapshot.records[i]));
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        return;
    }
    if (chosen.empty()) {
        std::cout << "No wired adapters found.\n";
        return;
    }
    // The name column only where some adapter has a name worth showing.
    bool names = false;
    // One adapter with a name is enough to bring in the column; the others then show the
    // placeholder in it.
    for (unsigned i : chosen) names = names || !ShownName(snapshot.records[i]).empty();
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"#", "Description", "MAC address", "Speed", "Connected", "Enabled",
                                       "Jumbo", "Rx buffers", "Tx buffers"};
    // Placed right after the index. The rows below insert at the same position, and the two must
    // agree or the columns shift.
    if (names) header.insert(header.begin() + 1, "Name");
    rows.push_back(header);
    for (unsigned i : chosen) {
        const NICInfo& info = snapshot.records[i];
        // A disabled adapter is missing from the IP Helper table, so it has
        // no description: what identifies it is its device instance ID.
        std::string description = Description(info);
        if (description.empty()) description = DeviceInstanceId(info);
        std::vector<std::string> row = {std::to_string(i), OrNone(description), OrNone(Mac(info)),
                                        LinkSpeed(info.LinkSpeed), YesNo(info.Connected), YesNo(info.Enabled),
                                        JumboState(info), Number(info.ReceiveBuffers), Number(info.TransmitBuffers)};
        if (names) row.insert(row.begin() + 1, OrNone(ShownName(info)));
        rows.push_back(row);
    }
    // The description gives way first, then the name.
    output::PrintTable(rows, names ? std::vector<std::size_t>{2, 1} : std::vector<std::size_t>{1});
}

void Show(const Selector& selector) {
    // The snapshot serves to choose the adapters and to count them for an error.
    const Snapshot snapshot = Enumerate("cannot show adapter " + selector.text);
    const std::vector<unsigned> chosen = Select(snapshot, selector);
    std::vector<NICInfo> records;
    for (unsigned index : chosen) {
        // Each record is read again by index rather than taken from the snapshot. This lets the
        // library answer for an index past the list, where the snapshot has no entry.
        NICInfo info;
        const int status = GetNICInfo(index, &info);
        if (status != NIC_SUCCESS)
            FailWith(status, "cannot show adapter " + std::to_string(index),
                     status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
        // records[k] belongs to chosen[k]; the output below relies on the two staying in step.
        records.push_back(info);
    }
    if (style.json) {
        // A pattern may name several adapters, so it always gets a list; so
        // does a name two adapters share.
        if (selector.isIndex || (!IsPattern(selector.text) && chosen.size() == 1)) {
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapter", AdapterJson(chosen[0], records[0])}});
        } else {
            Json adapters = Json::array();
            for (std::size_t k = 0; k < chosen.size(); ++k) adapters.push_back(AdapterJson(chosen[k], records[k]));
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        }
        return;
    }
    const machine::Notes notes = machine::PlatformNotes();
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const NICInfo& info = records[k];
        // A blank line between adapters, none before the first.
        if (k > 0) std::cout << "\n";
        const std::string mac = Mac(info);
        std::cout << "Adapter " << chosen[k] << ": " << OrNone(Description(info)) << "\n";
        std::vector<std::vector<std::string>> rows = {
            {"  Name", OrNone(NetCfgInstanceId(info))},
            {"  Device instance", OrNone(DeviceInstanceId(info))},
            {"  MAC address", OrNone(mac)},
            {"  Link speed", LinkSpeed(info.LinkSpeed)},
            {"  Connected", YesNo(info.Connected)},
            {"  Enabled", YesNo(info.Enabled)},
            {"  Driver key", OrNone(Text(info.DriverKey, sizeof info.DriverKey))},
        };
        rows.push_back({"  Jumbo packet", PropertyLine(info, Property::Jumbo, notes.jumboMapsTo)});
        rows.push_back({"  Receive buffers", PropertyLine(info, Property::ReceiveBuffers, notes.receiveMapsTo)});
        rows.push_back({"  Transmit buffers", PropertyLine(info, Property::TransmitBuffers, notes.transmitMapsTo)});
        output::PrintTable(rows);
        // Windows lists no disabled adapter in its IP Helper table, which is
        // where the description, address and link state come from.
        if (mac.empty() && Description(info).empty())
            std::cout << "  (The adapter is missing from the IP Helper table, as a disabled adapter is.)\n";
    }
}

// ------------------------------------------------------------------- set

namespace {

// What a change that was made but not kept leaves the user to know.
[[noreturn]] void FailNotKept(const NotKept& e, const std::string& lost) {
    // The change reached the machine in memory but not its file, so the command counts as failed.
    // lost names what is gone, and the advice says what the next command will find.
    throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot keep the change: ") + e.what(),
                       "Not kept: " + lost + ".\nNothing was written to " + machine::KeptIn() +
                           ": it holds the machine as it was before this command, and the next command sees that.");
}

void AdviseRestart(const Selector& selector, unsigned index) {
    const machine::Notes notes = machine::PlatformNotes();
    // changeLasts continues the sentence "The change ...", so a platform that sets it has to
    // supply the words from the verb on. When it is empty, the advice is to restart.
    if (!notes.changeLasts.empty()) {
        std::cout << "The change " << notes.changeLasts << "\n";
    } else {
        std::cout << "The driver reads the new values when the adapter restarts: velkorctl reset "
                  << Again(selector, index) << " (or velkorctl set --restart next time).\n";
    }
}

void SayWhereKept() {
    // Silent wherever changes are kept.
    if (machine::Forgets())
        std::cout << "The demo machine forgets this change when velkorctl ends, as there is no state folder (set HOME "
                     "or XDG_STATE_HOME); to keep changes: velkorctl dump-machine > m.json, then velkorctl --machine "
                     "m.json ...\n";
}

}  // namespace

// Goes through fixed stages: check every request, note odd steps, stop if it is a dry run, write
// in the order given, restart, commit, then report. Writes before a failure are not undone; they
// are committed and named in the error.
void Set(const Selector& selector, const std::vector<Request>& requests, bool dryRun, bool restart) {
    const Snapshot snapshot = Enumerate("cannot set adapter " + selector.text);
    const unsigned index = SelectOne(snapshot, selector, "set");
    const NICInfo* info = Find(snapshot, index);
    auto action = [&](const Request& request) {
        return "cannot set " + std::string(Describe(request.property).title) + " of adapter " + std::to_string(index);
    };
    // Said just for several requests, where the user could otherwise wonder whether the ones
    // before the bad one went through.
    const std::string unchanged = requests.size() > 1 ? "\nNothing was changed." : "";

    // Every change is checked before the first is made.
    for (const Request& request : requests) {
        int32_t number = 0;
        // A null record means an index past the list, which would crash Check, so the status for
        // it is chosen here.
        const int status = info == nullptr ? NIC_ERR_INDEX : Check(*info, request, number);
        if (status != NIC_SUCCESS)
            FailWith(status, action(request),
                     ChangeDetail(status, index, snapshot.count, info, request.property, request.asked) + unchanged);
    }
    // info can be dereferenced from here on: ParseRequests delivers at least one request, and with
    // a null record the loop above has ended the command.
    for (const Request& request : requests) NoteStep(*info, request);
    // Returns before the first call that writes, and before Commit.
    if (dryRun) {
        for (const Request& request : requests)
            std::cout << "Dry run: would set " << ChangeText(info, request, Name(index, info)) << ".\n";
        if (restart) std::cout << "Dry run: would then restart " << Name(index, info) << ".\n";
        std::cout << "Nothing was written.\n";
        return;
    }

    // Two wordings of the same changes: made leaves out the adapter, for messages that name it
    // elsewhere, and said includes it, for the lines printed on success.
    std::vector<std::string> made, said;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        // The library decides; the record only words the answer.
        const int status = Write(index, requests[k]);
        if (status == NIC_SUCCESS) {
            made.push_back(ChangeText(info, requests[k]));
            said.push_back(ChangeText(info, requests[k], Name(index, info)));
            continue;
        }
        std::string detail = ChangeDetail(status, index, snapshot.count, info, requests[k].property, requests[k].asked);
        // Earlier changes are already in the machine, so they are committed before the error is
        // reported. When rx went through and tx failed, the details say that the receive buffers
        // changed and the transmit buffers did not. If nothing was made, there is nothing to
        // commit.
        if (!made.empty()) {
            std::vector<std::string> notMade;
            // Starts at k, so the request that failed is listed with those not yet tried.
            for (std::size_t rest = k; rest < requests.size(); ++rest)
                notMade.push_back(Describe(requests[rest].property).title);
            try {
                machine::Commit();
            } catch (const NotKept& e) {
                detail += std::string(detail.empty() ? "" : "\n") + "Made but not kept, as " + e.what() + ": " +
                          Joined(made) + "; " + machine::KeptIn() + " holds the machine as it was before.";
                // Emptied so that the same changes are not also reported as "Changed" below.
                made.clear();
            }
            if (!made.empty()) detail += std::string(detail.empty() ? "" : "\n") + "Changed: " + Joined(made) + ".";
            detail += "\nNot changed: " + Joined(notMade) + ".";
        }
        FailWith(status, action(requests[k]), detail);
    }
    int restartStatus = NIC_SUCCESS;
    // One restart after all the writes covers them together. A failure is stored and not raised
    // yet, because the written values still have to be committed and reported.
    if (restart) restartStatus = ResetNIC(index);
    try {
        // Comes after the restart so that one commit covers both.
        machine::Commit();
    } catch (const NotKept& e) {
        FailNotKept(e, Joined(made) + " of " + Name(index, info) + (restart ? ", and the restart" : ""));
    }
    // Printed after the commit has succeeded, so no change is announced that was then lost.
    for (const std::string& change : said) std::cout << "Set " << change << ".\n";
    // The exit status is that of the failed restart, although the lines above have said what was
    // set; the detail makes clear that the values were written.
    if (restartStatus != NIC_SUCCESS)
        FailWith(restartStatus, "cannot restart " + Name(index, info) + " after the change",
                 "The new values were written; they take effect when the adapter restarts.");
    if (restart) {
        std::cout << "Restarted " << Name(index, info) << "; the new values are in effect.\n";
    } else {
        AdviseRestart(selector, index);
    }
    SayWhereKept();
}

// The same order as in Set: act, commit, then report, so that the success line stands for a
// restart that was also kept.
void Reset(const Selector& selector, bool dryRun) {
    const Snapshot snapshot = Enumerate("cannot restart adapter " + selector.text);
    const unsigned index = SelectOne(snapshot, selector, "reset");
    const std::string action = "cannot restart adapter " + std::to_string(index);
    const NICInfo* info = Find(snapshot, index);
    if (dryRun) {
        // A dry run does not call ResetNIC, so the library cannot reject an index past the list
        // and it has to be done here. After this line info is not null.
        if (info == nullptr) FailWith(NIC_ERR_INDEX, action, IndexDetail(index, snapshot.count));
        std::cout << "Dry run: would restart " << Name(index, info) << ": disable it, then enable it"
                  << (info->Enabled == 0 ? " (it comes back enabled)" : "") << ". Nothing was changed.\n";
        return;
    }
    const int status = ResetNIC(index);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    try {
        // A restart can alter the kept state as well, since an adapter that was disabled comes
        // back enabled.
        machine::Commit();
    } catch (const NotKept& e) {
        FailNotKept(e, "the restart of " + Name(index, info) + " (it would leave the adapter enabled)");
    }
    std::cout << "Restarted " << Name(index, info) << ".\n";
    SayWhereKept();
}

void Props(const Selector& selector) {
    const Snapshot snapshot = Enumerate("cannot open the property sheet of adapter " + selector.text);
    const unsigned index = SelectOne(snapshot, selector, "props");
    const std::string action = "cannot open the property sheet of adapter " + std::to_string(index);
    // The index goes to the library unchecked, and its status decides. Name accepts the null that
    // Find may return.
    const int status = ShowNICPropDialog(nullptr, index);
    if (status != NIC_SUCCESS)
        FailWith(status, action, status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
    std::cout << "Opened the property sheet of " << Name(index, Find(snapshot, index)) << ".\n";
}

// Prints the forms in which an adapter can be typed, one a line: index, name and MAC address.
// Forms an adapter does not have are left out, so it may fill one to three lines.
void CompleteAdapters() {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        std::cout << i << "\n";
        const std::string name = ShownName(snapshot.records[i]);
        // A name with a space or a tab would not stay one word on the command line, so the index
        // and the address have to do for that adapter.
        if (!name.empty() && name.find_first_of(" \t\n") == std::string::npos) std::cout << name << "\n";
        if (!Mac(snapshot.records[i]).empty()) std::cout << Mac(snapshot.records[i]) << "\n";
    }
}

// ----------------------------------------------------------------- codes

namespace {

// The codes must agree with exit_code in the status table, because Codes joins the two by number.
// A code that no row uses is listed without statuses.
struct ExitStatus {
    int code;
    const char* meaning;
};

// Each exit status with the statuses of the table that end in it; the ones
// without a status are velkorctl's own.
const ExitStatus kExitStatuses[] = {
    {VELKOR_EXIT_OK, "done"},
    {VELKOR_EXIT_UNKNOWN_STATUS, "the library answered with a status velkorctl does not know, or an internal error"},
    {VELKOR_EXIT_USAGE, "the command line is wrong: an unknown command, a missing or malformed argument, or an adapter "
                        "pattern that matches several adapters for a command that takes one"},
    {3, "there is no adapter at that index, or none matches the name, address or pattern"},
    {4, "the value is outside the allowed range"},
    {5, "the adapter does not offer the property"},
    {6, "writing to the driver key failed; changing an adapter needs an administrator"},
    {7, "restarting the adapter failed part-way"},
    {8, "the property sheet cannot be opened"},
    {9, "the system refused the device scan"},
    {10, "the library's keyword strings are missing (a damaged Velkor.dll)"},
    {11, "out of memory"},
    {VELKOR_EXIT_MACHINE_FILE, "native build: the machine description cannot be read, or a change cannot be kept in it"},
};

}  // namespace

// Walks the status table by index until velkor_status_text_at returns null, so rows added to the
// table show up here without a change.
void Codes() {
    if (style.json) {
        Json statuses = Json::array();
        for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
            statuses.push_back({{"status", row->status},
                                {"name", row->name},
                                {"message", row->message},
                                {"advice", row->advice},
                                {"exitCode", row->exit_code}});
        Json exits = Json::array();
        for (const ExitStatus& exit : kExitStatuses) {
            Json names = Json::array();
            // Turns the table around: for each exit status it goes through all rows and collects
            // the names that end in it. The array stays empty when there are none.
            for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
                if (row->exit_code == exit.code) names.push_back(row->name);
            exits.push_back({{"exitCode", exit.code}, {"meaning", exit.meaning}, {"statuses", names}});
        }
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"statuses", statuses}, {"exitStatuses", exits}});
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"Status", "Name", "Exit", "Meaning"}};
    for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
        rows.push_back({std::to_string(row->status), row->name, std::to_string(row->exit_code), row->message});
    // The last column, the meaning, is the one that gives way when the terminal is narrow.
    output::PrintTable(rows, {3});
    std::cout << "\nExit statuses:\n";
    // Started afresh so that the second table gets its own column widths.
    rows = {};
    for (const ExitStatus& exit : kExitStatuses) rows.push_back({"  " + std::to_string(exit.code), exit.meaning});
    output::PrintTable(rows, {1});
}

// ------------------------------------------------------------ arguments

namespace {

// The limits of int32_t, the type in which a request carries its value to the library.
constexpr const char* kIntRange = "out of range (-2147483648 to 2147483647)";

// False when nothing is left after from, so neither an empty text nor a lone "-" with from at 1
// passes as a number. Signs, spaces and decimal points are refused too.
bool AllDigits(const std::string& text, std::size_t from = 0) {
    return text.size() > from && text.find_first_not_of("0123456789", from) == std::string::npos;
}

// Leading zeros are no part of a number's size.
std::string Significant(const std::string& digits) {
    // "00012" gives "12" and "000" gives "0". The callers judge size by the number of digits, and
    // padding would make a small number look too long.
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

}  // namespace

// INDEX as typed: a whole number from 0 on. Numbers beyond unsigned int
// would wrap, and a wrapped index could name a real adapter.
unsigned ParseIndex(const std::string& text) {
    if (!AllDigits(text)) Usage("an adapter index is a whole number from 0 on, not \"" + output::Escape(text) + "\"");
    const std::string digits = Significant(text);
    // The length is tested first, because a very long number would not fit strtoull either; ten
    // digits do. With a 32-bit unsigned int, 4294967295 is accepted, while 4294967296 is refused
    // here instead of turning into 0.
    if (digits.size() > 10 || std::strtoull(digits.c_str(), nullptr, 10) > std::numeric_limits<unsigned>::max())
        Usage("adapter index " + text + " is out of range (0 to " + std::to_string(std::numeric_limits<unsigned>::max()) +
              ")");
    return static_cast<unsigned>(std::strtoull(digits.c_str(), nullptr, 10));
}

Selector ParseSelector(const std::string& text) {
    Selector selector;
    selector.text = text;
    // An empty text would otherwise be compared as a name, and could match an adapter whose name
    // or description is empty.
    if (text.empty()) Usage("an adapter is named by its index, name, MAC address or a description pattern, not \"\"");
    // Numbers stay indexes, whatever an adapter is named.
    if (AllDigits(text)) {
        selector.isIndex = true;
        // A MAC address made up of digits alone therefore needs its separators: 112233445566 is
        // read as an index and refused as out of range.
        selector.index = ParseIndex(text);
    } else if (text[0] == '-' && AllDigits(text, 1)) {
        // "-1" is taken for a mistyped index and reported as such. A dash followed by anything but
        // digits goes through as a name.
        Usage("an adapter index is a whole number from 0 on, not \"" + text + "\"");
    }
    return selector;
}

std::vector<Request> ParseRequests(const std::vector<std::string>& pairs) {
    if (pairs.empty()) Usage("set needs a PROPERTY and a VALUE (rx N, tx N, jumbo on|off)", "set");
    // The last word is the one without a partner, so it is named in the message.
    if (pairs.size() % 2 != 0)
        Usage("set takes PROPERTY VALUE pairs; \"" + output::Escape(pairs.back()) + "\" has no value", "set");
    std::vector<Request> requests;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string& property = pairs[i];
        const std::string& value = pairs[i + 1];
        Request request;
        // The property and value are kept as typed, because messages quote the user's own words.
        request.name = property;
        request.asked = value;
        if (property == "jumbo") {
            request.property = Property::Jumbo;
            if (value != "on" && value != "off")
                Usage("jumbo takes on or off, not \"" + output::Escape(value) + "\"", "set");
            request.jumboOn = value == "on";
        } else if (property == "rx" || property == "tx") {
            request.property = property == "rx" ? Property::ReceiveBuffers : Property::TransmitBuffers;
            // A minus sign is accepted here so that "rx -5" counts as a number. Check then refuses
            // it when it lies below the minimum, with an answer that names the allowed range.
            const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
            if (!AllDigits(value, sign))
                Usage(property + " takes a whole number of buffers, not \"" + output::Escape(value) + "\"", "set");
            const std::string digits = Significant(value.substr(sign));
            // More than ten digits cannot fit an int32_t, so they are not converted at all; the
            // test below refuses them by their length. Ten digits fit a long long.
            const long long magnitude = digits.size() > 10 ? std::numeric_limits<long long>::max()
                                                           : std::strtoll(digits.c_str(), nullptr, 10);
            // The sign is applied in long long because 2147483648 does not fit an int32_t while
            // -2147483648 does, and that lowest value has to be accepted.
            const long long number = sign != 0 ? -magnitude : magnitude;
            if (digits.size() > 10 || number < std::numeric_limits<int32_t>::min() ||
                number > std::numeric_limits<int32_t>::max())
                Usage(property + " " + value + " is " + kIntRange, "set");
            request.value = static_cast<int32_t>(number);
        } else {
            Usage("unknown property \"" + output::Escape(property) + "\"; set takes rx, tx and jumbo", "set");
        }
        // Each new request is compared with those before it. Giving a property twice is refused
        // rather than letting the last one win, as the old value shown for the second change would
        // be wrong.
        for (const Request& earlier : requests)
            if (earlier.property == request.property)
                Usage(property + " is given twice; give each property once", "set");
        requests.push_back(request);
    }
    return requests;
}

}  // namespace velkorctl
