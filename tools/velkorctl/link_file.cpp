// .link files read the way udev's net_setup_link reads them, and ours
// written so that it applies where the file it hides applied before.
#include "link_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <map>
#include <tuple>

#include <arpa/inet.h>
#include <fnmatch.h>

#include "common/properties.h"

namespace velkorctl::lasting {

// LooksOurs wants a file's text to begin with exactly this, and PlanPersist puts it first in the
// preamble of a new file. Change it and files already on disk are no longer recognized as
// velkorctl's.
const char* const kMarker = "# Written by velkorctl";
// The first matching file in name order wins, so the number decides which files ours comes before:
// 70-velkor-x.link sorts ahead of systemd's 99-default.link, but behind a 10-lan.link.
const char* const kNamePrefix = "70-velkor-";
// The property table's .link keys: jumbo packets are the MTU on Linux.
const char* const kMtuKey = velkor::Row(velkor::Property::Jumbo).linkKey;
const char* const kRxKey = velkor::Row(velkor::Property::ReceiveBuffers).linkKey;
const char* const kTxKey = velkor::Row(velkor::Property::TransmitBuffers).linkKey;

namespace {

constexpr const char* kWhitespace = " \t\n\r";

std::string Strip(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether the line ends in a backslash that is not itself escaped: then
// the next line continues it.
bool Continues(const std::string& line) {
    // The flag flips along a run of backslashes, so an odd run at the end continues the line and
    // an even one does not: one backslash after "a" gives true, two give false.
    bool escaped = false;
    for (char c : line) escaped = !escaped && c == '\\';
    return escaped;
}

// systemd's extract_first_word: words split at white space. With unquote,
// '...' and "..." group a word and lose their quotes, and a backslash and
// the character after it stay as they are (for fnmatch); without, a
// backslash keeps the next character in the word and goes.
std::vector<std::string> Words(const std::string& text, bool unquote) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being non-empty, so that a quoted empty string still counts as a word.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before the quotes, so an escaped quote neither opens nor closes a group. A lone
        // backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (c == '\\' && i + 1 < text.size()) {
            if (unquote) word += c;
            word += text[++i];
            inWord = true;
        } else if (quote != 0) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (unquote && (c == '\'' || c == '"')) {
            quote = c;
            inWord = true;
        } else if (std::strchr(kWhitespace, c) != nullptr) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups of hex digits between separators, each at most width digits.
bool HexGroups(const std::string& text, char separator, std::size_t groups, std::size_t width,
               std::vector<unsigned>& out) {
    out.clear();
    std::size_t start = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        // The last group takes the rest of the text, so surplus groups make it fail: with six
        // groups of two digits, 00:11:22:33:44:55:66 leaves "55:66" for the last, which is too
        // wide.
        const std::size_t end = g + 1 == groups ? text.size() : text.find(separator, start);
        if (end == std::string::npos || end == start || end - start > width) return false;
        unsigned value = 0;
        for (std::size_t i = start; i < end; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        out.push_back(value);
        start = end + 1;
    }
    return true;
}

// The addresses a MACAddress= list holds. A word in IPv4 or IPv6 form is a
// valid address of another length, which no Ethernet adapter has; one that
// is no address at all is ignored, as udev ignores it.
void AddAddresses(const std::string& value, std::vector<std::vector<uint8_t>>& into) {
    for (const std::string& word : Words(value, false)) {
        std::vector<uint8_t> bytes = ParseMac(word);
        unsigned char buffer[16];
        if (bytes.empty() && (inet_pton(AF_INET, word.c_str(), buffer) == 1 || inet_pton(AF_INET6, word.c_str(), buffer) == 1))
            bytes.assign(buffer, buffer + 4);  // never six bytes long
        if (!bytes.empty()) into.push_back(bytes);
    }
}

// An adapter address that does not parse, such as an empty one, is in no set.
bool Contains(const std::vector<std::vector<uint8_t>>& set, const std::string& address) {
    const std::vector<uint8_t> bytes = ParseMac(address);
    return !bytes.empty() && std::find(set.begin(), set.end(), bytes) != set.end();
}

// Patterns with ! for the inverted ones. A list with a positive pattern
// needs one of them to match; any inverted one that matches fails it. An
// absent string (a device without a kind or a path) matches no pattern.
bool TestPatterns(const std::vector<std::string>& patterns, const std::string* text) {
    if (patterns.empty()) return true;
    bool matched = false, positive = false;
    for (const std::string& entry : patterns) {
        const bool invert = !entry.empty() && entry[0] == '!';
        const std::string pattern = invert ? entry.substr(1) : entry;
        if (!invert) positive = true;
        // With no flags, a * also matches slashes, and a backslash in the pattern escapes the
        // character after it, which is why Words leaves backslashes in place for these lists.
        if (text != nullptr && fnmatch(pattern.c_str(), text->c_str(), 0) == 0) {
            if (invert) return false;
            matched = true;
        }
    }
    // A list of only inverted patterns passes when none of them matched: !eth* accepts wlan0, and
    // accepts an absent string too.
    return positive ? matched : true;
}

// A match list: an empty assignment resets it; a leading ! inverts every
// word of that one assignment.
void AddPatterns(const std::string& value, bool unquote, std::vector<std::string>& into) {
    if (value.empty()) {
        into.clear();
        return;
    }
    // The inversion is stored on each word, as TestPatterns sees words and not assignments: "!eth*
    // wlan*" becomes !eth* and !wlan*. A later assignment without the ! adds positive patterns to
    // the same list.
    const bool invert = value[0] == '!';
    for (const std::string& word : Words(invert ? value.substr(1) : value, unquote))
        into.push_back(invert ? "!" + word : word);
}

// 32 hex digits once the dashes are left out, wherever those stand, so the plain and the UUID
// spelling both count. Anything else is taken as a host name pattern.
bool IsMachineId(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != '-') digits += c;
    if (digits.size() != 32) return false;
    return std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; });
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Host=: a machine ID, else a glob of the host name (case-insensitive).
Verdict TestHost(const std::string& parameter, const Host& host) {
    if (IsMachineId(parameter)) {
        // Without the machine's own ID the condition can be neither met nor ruled out, and Matches
        // has to pass that doubt on.
        if (host.machineId.empty()) return Verdict::Unknown;
        std::string id = parameter;
        id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
        return Lower(id) == Lower(host.machineId) ? Verdict::Yes : Verdict::No;
    }
    return fnmatch(parameter.c_str(), host.hostname.c_str(), FNM_CASEFOLD) == 0 ? Verdict::Yes : Verdict::No;
}

// The host-wide conditions of [Match]. Each assignment replaces the one
// before it of the same name; an empty one drops it. Only Host= is judged:
// the others depend on what systemd detects of the machine (in a container
// KernelCommandLine= reads PID 1's arguments, not /proc/cmdline).
const char* const kConditions[] = {"Host", "KernelCommandLine", "Virtualization", "KernelVersion",
                                   "Architecture", "Firmware", "Credential"};

bool IsCondition(const std::string& key) {
    return std::any_of(std::begin(kConditions), std::end(kConditions), [&](const char* name) { return key == name; });
}

// Makes an adapter's id fit for a file name: a slash, which would name a folder, and other
// characters outside the list become underscores. A bus path such as pci-0000:00:1f.6 comes
// through unchanged.
std::string Sanitized(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::strchr(":._+@-", c) != nullptr;
        out += keep ? c : '_';
    }
    return out;
}

// A value of ours in [Match] Path=, which udev splits into words and hands
// to fnmatch: the glob characters escaped.
std::string GlobLiteral(const std::string& text) {
    // The backslashes survive the word splitting, which keeps escapes for Path=, and fnmatch then
    // takes the character after each literally: a[1] is written as a\[1\]. White space and quotes
    // are not handled here; PlanPersist refuses to match by a path that has them.
    std::string out;
    for (char c : text) {
        if (std::strchr("*?[]\\", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

// Lower-case pairs of digits joined by colons, a form ParseMac reads back to the same bytes, so a
// file matched this way is found again by FindOurs.
std::string MacText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ':';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The result has no slash at its end, so a folder compared with it must be given without one too:
// /etc/systemd/network/a.link gives /etc/systemd/network.
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Sets key in the [Link] sections: the last assignment takes the value and
// the earlier ones, which it overrode anyway, go; else it is added at the
// end of the first [Link] section.
void SetLinkKey(UnitFile& unit, const std::string& key, const std::string& value) {
    // Points into the unit's own vectors, so nothing may be added to or erased from them before
    // the last use below.
    Entry* last = nullptr;
    for (Section& section : unit.sections)
        if (section.name == "Link")
            for (Entry& entry : section.entries)
                if (entry.key == key) last = &entry;
    if (last != nullptr) {
        last->value = value;
        for (Section& section : unit.sections) {
            if (section.name != "Link") continue;
            auto& entries = section.entries;
            // The entry to keep is told by its address, not its value, as an earlier assignment
            // may hold the same value. remove_if tests each entry before moving it, so the address
            // still fits when its turn comes.
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const Entry& e) { return e.key == key && &e != last; }),
                          entries.end());
        }
        return;
    }
    for (Section& section : unit.sections)
        if (section.name == "Link") {
            section.entries.push_back({key, value});
            return;
        }
    // No [Link] section at all, as in a new file that carries nothing over: one is made.
    unit.sections.push_back({"Link", {{key, value}}});
}

}  // namespace

// ----------------------------------------------------------- the syntax

UnitFile ParseUnit(const std::string& text) {
    // Works in two passes: the text is cut into lines, then the lines are joined, skipped or filed
    // under the latest section. Comments are kept for RenderUnit to write back; blank lines and
    // the layout of continued lines are not.
    UnitFile unit;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    std::string continued;
    bool continuing = false;
    for (const std::string& raw : lines) {
        const std::string stripped = Strip(raw);
        // Comment lines are skipped even inside a continued line, as udev does.
        if (!stripped.empty() && (stripped[0] == '#' || stripped[0] == ';')) {
            // Dropped rather than kept: the assignment around it is rendered as a single line,
            // which has no place for it.
            if (continuing) continue;
            // Comments ahead of the first section form the preamble. Later ones become entries
            // with an empty key, so they keep their place among the assignments, and code that
            // walks the entries has to allow for that key.
            if (unit.sections.empty()) unit.preamble.push_back(stripped);
            else unit.sections.back().entries.push_back({"", stripped});
            continue;
        }
        std::string line = raw;
        if (Continues(line)) {
            // The backslash turns into a space, so a value split over two lines keeps its words
            // apart: "Path=a\" followed by "b" reads as "Path=a b".
            line.back() = ' ';
            continued += line;
            continuing = true;
            continue;
        }
        if (continuing) {
            line = continued + line;
            continued.clear();
            continuing = false;
        }
        line = Strip(line);
        if (line.empty()) continue;
        if (line[0] == '[') {
            // udev refuses the whole file over a broken section header; a
            // section of no name stands in, which nothing asks for.
            unit.sections.push_back({line.back() == ']' ? line.substr(1, line.size() - 2) : std::string(), {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (unit.sections.empty() || equals == std::string::npos) continue;  // ignored, as udev ignores them
        // Split at the first equals sign, so a value may hold more of them. An assignment with
        // nothing after the sign is stored with an empty value, which LastValue and Matches take
        // as a reset.
        unit.sections.back().entries.push_back({Strip(line.substr(0, equals)), Strip(line.substr(equals + 1))});
    }
    // The text ended while a line still asked for a continuation: what was gathered so far counts
    // as an assignment if it has an equals sign.
    if (continuing && !unit.sections.empty()) {
        const std::string line = Strip(continued);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            unit.sections.back().entries.push_back({Strip(line.substr(0, equals)), Strip(line.substr(equals + 1))});
    }
    return unit;
}

// The counterpart of ParseUnit: parsing its output gives the same sections and assignments. An
// entry with an empty key is a comment and is written as its bare text.
std::string RenderUnit(const UnitFile& unit) {
    std::string out;
    for (const std::string& line : unit.preamble) out += line + "\n";
    for (const Section& section : unit.sections) {
        if (!out.empty()) out += "\n";
        out += "[" + section.name + "]\n";
        for (const Entry& entry : section.entries) out += entry.key.empty() ? entry.value + "\n" : entry.key + "=" + entry.value + "\n";
    }
    return out;
}

// The last assignment wins across all sections of that name, and an empty one takes back what came
// before: MTUBytes=9000 followed by MTUBytes= gives nothing, and a further MTUBytes=1500 gives
// 1500.
std::optional<std::string> LastValue(const UnitFile& unit, const std::string& section, const std::string& key) {
    std::optional<std::string> value;
    for (const Section& s : unit.sections) {
        if (s.name != section) continue;
        for (const Entry& entry : s.entries) {
            if (entry.key != key) continue;
            if (entry.value.empty()) value.reset();
            else value = entry.value;
        }
    }
    return value;
}

// ------------------------------------------------------------ matching

std::vector<uint8_t> ParseMac(const std::string& text) {
    // Takes 00:11:22:33:44:55, the same with dashes, or 0011.2233.4455, where each group holds two
    // bytes, the high one first. The result is either six bytes or empty, and callers use empty to
    // mean no address.
    std::vector<unsigned> groups;
    std::vector<uint8_t> bytes;
    if (HexGroups(text, ':', 6, 2, groups) || HexGroups(text, '-', 6, 2, groups)) {
        for (unsigned g : groups) bytes.push_back(static_cast<uint8_t>(g));
    } else if (HexGroups(text, '.', 3, 4, groups)) {
        for (unsigned g : groups) {
            bytes.push_back(static_cast<uint8_t>(g >> 8));
            bytes.push_back(static_cast<uint8_t>(g & 0xFF));
        }
    }
    return bytes;
}

// First gathers what the [Match] sections ask for, as a later line can reset or replace an earlier
// one, then judges it. An empty result means no match. A condition that cannot be judged is only
// noted while the rest are tested, because one that clearly fails settles the matter whatever the
// unknown one would say.
MatchResult Matches(const UnitFile& file, const Adapter& adapter, const Host& host) {
    std::vector<std::vector<uint8_t>> addresses, permanent;
    bool hasAddresses = false, hasPermanent = false;
    std::map<std::string, std::vector<std::string>> lists;  // Path, Driver, Type, Kind, OriginalName, Property
    std::map<std::string, std::string> conditions;
    for (const Section& section : file.sections) {
        if (section.name != "Match") continue;
        for (const Entry& entry : section.entries) {
            const std::string& key = entry.key;
            if (key == "MACAddress" || key == "PermanentMACAddress") {
                auto& set = key == "MACAddress" ? addresses : permanent;
                if (entry.value.empty()) set.clear();
                else AddAddresses(entry.value, set);
            } else if (key == "Path" || key == "Driver" || key == "Type" || key == "Kind" || key == "Property") {
                AddPatterns(entry.value, true, lists[key]);
            } else if (key == "OriginalName") {
                AddPatterns(entry.value, false, lists[key]);
            } else if (IsCondition(key)) {
                if (entry.value.empty()) conditions.erase(key);
                else conditions[key] = entry.value;
            }
        }
    }
    hasAddresses = !addresses.empty();
    hasPermanent = !permanent.empty();
    const bool anyList = std::any_of(lists.begin(), lists.end(), [](const auto& list) { return !list.second.empty(); });
    // A file that asks for nothing, or whose lists were all reset, matches no adapter rather than
    // every one.
    if (!hasAddresses && !hasPermanent && !anyList && conditions.empty()) return {};

    // Turns an empty string into the absent one of TestPatterns: Kind=* then fails for an adapter
    // without a kind, while Kind=!bridge passes. The type is handed over as it is, and so is
    // tested even when empty.
    auto present = [](const std::string& text) { return text.empty() ? nullptr : &text; };
    if (hasAddresses && !Contains(addresses, adapter.mac)) return {};
    if (hasPermanent && !Contains(permanent, adapter.permanentMac)) return {};
    if (!TestPatterns(lists["Path"], present(adapter.path))) return {};
    if (!TestPatterns(lists["Driver"], present(adapter.driver))) return {};
    if (!TestPatterns(lists["Type"], &adapter.type)) return {};
    if (!TestPatterns(lists["Kind"], present(adapter.kind))) return {};
    MatchResult unknown;
    const std::vector<std::string>& names = lists["OriginalName"];
    // True for an empty list as well. In both cases the original name does not matter, so a
    // renamed adapter need not be left in doubt.
    const bool everyName = std::all_of(names.begin(), names.end(), [](const std::string& p) { return p == "*"; });
    // OriginalName= is about the name the kernel gave, and for a renamed adapter only the present
    // one is known, so testing that could give a wrong yes or no.
    if (adapter.renamed && !everyName) {
        std::string words;
        for (const std::string& word : names) words += (words.empty() ? "" : " ") + word;
        unknown = {Verdict::Unknown, "OriginalName=" + words + " (the kernel gave " + adapter.name + " another name at boot)"};
    } else if (!TestPatterns(names, &adapter.name)) {
        return {};
    }
    // Properties are not evaluated here, so a Property= list leaves the verdict open. The first
    // reason found is the one kept for the message.
    if (!lists["Property"].empty() && unknown.verdict != Verdict::Unknown) {
        std::string words;
        for (const std::string& word : lists["Property"]) words += (words.empty() ? "" : " ") + word;
        unknown = {Verdict::Unknown, "Property=" + words};
    }
    for (const auto& [key, value] : conditions) {
        // The first character can be read without a check, as empty assignments were erased while
        // gathering.
        const bool negate = value[0] == '!';
        const std::string parameter = negate ? value.substr(1) : value;
        Verdict holds = Verdict::Unknown;
        if (key == "Host") holds = TestHost(parameter, host);
        if (holds == Verdict::Unknown) {
            if (unknown.verdict != Verdict::Unknown) unknown = {Verdict::Unknown, key + "=" + value};
            continue;
        }
        // Fails when the test holds but is negated, or does not hold and is not: on a host called
        // web1, Host=!web* and Host=db* both end here.
        if ((holds == Verdict::Yes) == negate) return {};
    }
    if (unknown.verdict == Verdict::Unknown) return unknown;
    return {Verdict::Yes, {}};
}

// ------------------------------------------------------------ the files

bool LooksOurs(const std::string& name, const std::string& text) {
    // The name alone is not enough: a file someone else wrote under our prefix lacks the marker
    // line, and is then not treated as one to rewrite.
    return StartsWith(name, kNamePrefix) && EndsWith(name, ".link") && StartsWith(text, kMarker);
}

// Gives the number of bytes, with suffixes to the base 1024: "9000" is 9000 and "9K" is 9216. Text
// without a leading digit, or with another suffix, as in "1.5K", gives nothing.
std::optional<int64_t> MtuBytes(const std::string& value) {
    if (value.empty() || value.size() > 12) return std::nullopt;
    int64_t number = 0;
    std::size_t i = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) number = number * 10 + (value[i] - '0');
    if (i == 0) return std::nullopt;
    const std::string suffix = Strip(value.substr(i));
    if (suffix.empty()) return number;
    if (suffix == "K") return number * 1024;
    if (suffix == "M") return number * 1024 * 1024;
    if (suffix == "G") return number * 1024 * 1024 * 1024;
    return std::nullopt;
}

Lasting LastingValues(const UnitFile& unit) {
    // Keys are gathered first, in the order they first appear, because the value that counts may
    // stand in a later section. A key whose last assignment is empty drops out below.
    std::vector<std::string> keys;
    for (const Section& section : unit.sections)
        if (section.name == "Link")
            for (const Entry& entry : section.entries)
                if (!entry.key.empty() && std::find(keys.begin(), keys.end(), entry.key) == keys.end())
                    keys.push_back(entry.key);
    Lasting out;
    for (const std::string& key : keys)
        if (std::optional<std::string> value = LastValue(unit, "Link", key)) out.push_back({key, *value});
    return out;
}

std::optional<std::string> ValueOf(const std::vector<LinkValue>& values, const std::string& key) {
    for (const LinkValue& value : values)
        if (value.key == key) return value.value;
    return std::nullopt;
}

namespace {

// How systemd 252 reads a key's value, where it is more than a plain number
// or word, or a boolean for an on/off property.
enum class Form : uint8_t {
    Plain,         // a number or a word as the system has it
    Positive,      // a number from 1 ("max" aside, which is never ours to write)
    Microseconds,  // a time span: 50us
    Seconds,       // a time span in whole seconds, never 0
    Megabits,      // bits a second, the suffix M to the base 1000
    WakeWords,     // systemd's words for the wake-on-LAN modes
    LinkModes,     // systemd's names of the link modes
};

struct KeyForm {
    std::string_view key;
    Form form;
    // Where the key applies only beside another, that key and its value.
    std::string_view withKey = {}, withValue = {};
};

// A key missing here is handled as Plain and needs no other key beside it. One whose number needs
// a unit must be listed, or LinkValueText writes the bare number.
constexpr KeyForm kKeyForms[] = {
    {"MTUBytes", Form::Positive},
    {"RxBufferSize", Form::Positive},
    {"TxBufferSize", Form::Positive},
    {"RxMiniBufferSize", Form::Positive},
    {"RxJumboBufferSize", Form::Positive},
    {"RxChannels", Form::Positive},
    {"TxChannels", Form::Positive},
    {"OtherChannels", Form::Positive},
    {"CombinedChannels", Form::Positive},
    {"RxCoalesceSec", Form::Microseconds},
    {"RxCoalesceIrqSec", Form::Microseconds},
    {"RxCoalesceLowSec", Form::Microseconds},
    {"RxCoalesceHighSec", Form::Microseconds},
    {"TxCoalesceSec", Form::Microseconds},
    {"TxCoalesceIrqSec", Form::Microseconds},
    {"TxCoalesceLowSec", Form::Microseconds},
    {"TxCoalesceHighSec", Form::Microseconds},
    {"StatisticsBlockCoalesceSec", Form::Microseconds},
    {"CoalescePacketRateSampleIntervalSec", Form::Seconds},
    {"BitsPerSecond", Form::Megabits, "AutoNegotiation", "no"},
    {"Duplex", Form::Plain, "AutoNegotiation", "no"},
    {"Advertise", Form::LinkModes, "AutoNegotiation", "yes"},
    {"WakeOnLan", Form::WakeWords},
};

const KeyForm* FormOf(const std::string& key) {
    for (const KeyForm& form : kKeyForms)
        if (form.key == key) return &form;
    return nullptr;
}

// The kernel's wake-on-LAN modes by systemd's words; SecureOn needs a
// password that velkorctl never reads, and filters have no word.
constexpr std::pair<std::string_view, std::string_view> kWakeWords[] = {
    {"phy", "phy"},         {"ucast", "unicast"}, {"mcast", "multicast"},
    {"bcast", "broadcast"}, {"arp", "arp"},       {"magic", "magic"},
};

// The limit of ten digits also protects the callers' std::stoull, which throws on a number too
// large for it. It has to be checked first, as the conditions below do.
bool Digits(const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// For values as the system words them, not for .link text: splits at spaces only, and neither
// quotes nor backslashes mean anything.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = text.find(' ', at);
        // For the last word end is npos; substr then stops at the end of the text, and the next
        // search from npos ends the loop.
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

// Gives either the text to write after the equals sign or, with no text, the reason there is none.
// An on/off property is settled by its value alone, before its key is looked up.
LinkText LinkValueText(const std::string& key, bool onOff, const std::string& value) {
    if (onOff) {
        if (value == "on") return {"yes", {}};
        if (value == "off") return {"no", {}};
        return {std::nullopt, "its value \"" + value + "\" is neither on nor off"};
    }
    const KeyForm* form = FormOf(key);
    switch (form != nullptr ? form->form : Form::Plain) {
    case Form::Plain:
        // Written unquoted, so a character that a reader of the file could take for a separator,
        // quote or escape is refused instead of escaped.
        if (value.empty() || value.find_first_of(" \t\n\\\"'") != std::string::npos)
            return {std::nullopt, "a .link file cannot hold the value \"" + value + "\""};
        return {value, {}};
    case Form::Positive:
        if (!Digits(value) || std::stoull(value) == 0 || std::stoull(value) > UINT32_MAX)
            return {std::nullopt, key + "= takes 1 to 4294967295, not " + value};
        return {value, {}};
    case Form::Microseconds:
        if (!Digits(value)) return {std::nullopt, key + "= takes a time, not " + value};
        if (key == "StatisticsBlockCoalesceSec" && std::stoull(value) == 0)
            return {std::nullopt, key + "= cannot be 0"};
        // The unit is spelled out because systemd takes a bare number in a time span as seconds:
        // 50 would mean 50 seconds, where 50us is meant.
        return {value + "us", {}};
    case Form::Seconds:
        if (!Digits(value) || std::stoull(value) == 0) return {std::nullopt, key + "= takes 1 second or more"};
        return {value + "s", {}};
    case Form::Megabits:
        // A speed of 0, or one that is not a number, has nothing to be written as. A known one
        // only gains its suffix: 1000 becomes 1000M.
        if (!Digits(value) || std::stoull(value) == 0) return {std::nullopt, "the link speed is unknown"};
        return {value + "M", {}};
    case Form::WakeWords: {
        if (value == "off") return {"off", {}};
        std::string text;
        // One mode without a word refuses the whole value. Leaving it out would write a file that
        // sets fewer modes than the adapter has: "ucast magic" becomes "unicast magic", but a list
        // with an unlisted mode gives only a reason.
        for (const std::string& word : Words(value)) {
            const auto* found = std::find_if(std::begin(kWakeWords), std::end(kWakeWords),
                                             [&](const auto& pair) { return pair.first == word; });
            if (found == std::end(kWakeWords))
                return {std::nullopt, "WakeOnLan= has no word for the mode " + word + " that velkorctl may write"};
            text += (text.empty() ? "" : " ") + std::string(found->second);
        }
        return {text, {}};
    }
    case Form::LinkModes: {
        // The kernel's 1000baseT/Full is systemd's 1000baset-full.
        std::string text;
        for (std::string word : Words(value)) {
            // Lower-cases the name and turns both slash and underscore into a dash. The cast to
            // unsigned char is needed because std::tolower is undefined for negative values.
            for (char& c : word) c = c == '/' || c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            text += (text.empty() ? "" : " ") + word;
        }
        if (text.empty() || text == "off") return {std::nullopt, "no link mode is advertised"};
        return {text, {}};
    }
    }
    return {std::nullopt, "velkorctl does not know how " + key + "= takes it"};
}

// For BitsPerSecond this is AutoNegotiation with the value no, and for Advertise the same key with
// yes. The result is empty for a key that stands by itself.
LinkValue AppliesWith(const std::string& key) {
    const KeyForm* form = FormOf(key);
    if (form == nullptr || form->withKey.empty()) return {};
    return {std::string(form->withKey), std::string(form->withValue)};
}

// The files have to come in the order udev tries them, as the first that is not ruled out ends the
// search. One that may match ends it too: whatever comes later applies only if that one does not,
// so its doubt is returned with it. The result points into files, which must outlive it.
Applied FindApplied(const std::vector<LinkFile>& files, const Adapter& adapter, const Host& host) {
    for (const LinkFile& file : files) {
        const MatchResult match = Matches(file.unit, adapter, host);
        if (match.verdict != Verdict::No) return {&file, match, LastingValues(file.unit)};
    }
    return {};
}

// Only a certain match in the writable folder counts. A file elsewhere that looks like ours is not
// one to rewrite, even where it applies to the adapter.
const LinkFile* FindOurs(const std::vector<LinkFile>& files, const std::string& writableFolder, const Adapter& adapter,
                         const Host& host) {
    for (const LinkFile& file : files)
        if (file.ours && Folder(file.path) == writableFolder && Matches(file.unit, adapter, host).verdict == Verdict::Yes)
            return &file;
    return nullptr;
}

// Works out, without touching the disk, what the adapter's file would hold: choose how to name the
// adapter, find or name the file, refuse if an earlier file wins, build the contents, then compare
// with the old ones. The files must be sorted by name, and others must leave out the adapter
// itself, which would otherwise seem to share its own path and address. A refusal is returned in
// the plan, not thrown.
Plan PlanPersist(const std::vector<LinkFile>& files, const std::string& writableFolder, const Adapter& adapter,
                 const std::vector<Adapter>& others, const Host& host, const Values& values, const About& about) {
    Plan plan;
    // Returns a copy of the plan as filled so far, so a refusal still carries the match, the name
    // or the shadowed file if those were already settled.
    auto refuse = [&](const std::string& why, const std::string& file = {}) {
        plan.refusal = why;
        plan.refusalFile = file;
        return plan;
    };

    // How udev is to know the adapter at boot: its place on the bus, which
    // outlives a new card of the same model in the slot, else the address
    // burnt into it. A path two interfaces share (ports of one PCI
    // function) would name both.
    const auto shares = [&](auto field) {
        return std::any_of(others.begin(), others.end(), [&](const Adapter& other) { return field(other) == field(adapter); });
    };
    // White space or a quote in the path would be read as syntax by the word splitting, and
    // GlobLiteral does not escape them, so such a path counts as unusable.
    const bool pathUsable = !adapter.path.empty() && adapter.path.find_first_of(" \t\n\r'\"") == std::string::npos &&
                            !shares([](const Adapter& a) { return a.path; });
    const std::vector<uint8_t> permanent = ParseMac(adapter.permanentMac);
    // Compares parsed bytes, so the same address written with dashes or in capitals is still seen
    // as shared.
    const bool macUsable = !permanent.empty() && !shares([](const Adapter& a) { return ParseMac(a.permanentMac); });
    std::string id;
    if (pathUsable) {
        plan.matchKey = "Path";
        plan.matchValue = GlobLiteral(adapter.path);
        // The file name is made from the unescaped path, while the match value gets the glob
        // escapes.
        id = adapter.path;
    } else if (macUsable) {
        plan.matchKey = "PermanentMACAddress";
        plan.matchValue = MacText(permanent);
        // The prefix keeps names made from an address apart from those made from a path:
        // 70-velkor-mac-00:11:22:33:44:55.link.
        id = "mac-" + plan.matchValue;
    } else {
        return refuse(adapter.name + " has " +
                      (adapter.path.empty() ? "no bus path" : "a bus path it shares with another interface (" + adapter.path + ")") +
                      " and " + (permanent.empty() ? "no permanent MAC address" : "a permanent MAC address another interface also has") +
                      ", which are how a .link file names an adapter at boot");
    }

    if (values.empty()) return refuse("there is nothing of " + adapter.name + " to make lasting");

    // A file of ours that already matches keeps its name, even if the adapter would now be given
    // another. A second file under a new name would leave two for one adapter, of which only the
    // first applies.
    const LinkFile* existing = FindOurs(files, writableFolder, adapter, host);
    plan.name = existing != nullptr ? existing->name : kNamePrefix + Sanitized(id) + ".link";
    // No file of ours matches, but the name may still be taken. Our own file in the writable
    // folder is taken over and gets a new [Match]; another file of that name, in a different
    // folder or not ours, is a reason to refuse, as files of one name hide each other across
    // udev's folders.
    if (existing == nullptr) {
        for (const LinkFile& file : files) {
            if (file.name != plan.name) continue;
            if (file.ours && Folder(file.path) == writableFolder) existing = &file;
            else return refuse(file.path + " has the name velkorctl would give its file, which would hide it", file.path);
        }
    }

    for (const LinkFile& file : files) {
        // Relies on the sort order: from here on files come after ours and cannot win over it. It
        // also keeps our existing file from being tested against itself.
        if (file.name >= plan.name) break;
        const MatchResult match = Matches(file.unit, adapter, host);
        // Set before either refusal below, so the caller can tell that a file of ours exists but
        // an earlier one comes in its way.
        if (match.verdict != Verdict::No && existing != nullptr) plan.shadowedOurs = existing->path;
        if (match.verdict == Verdict::Yes)
            return refuse(file.path + " already matches " + adapter.name + " and comes first, so udev would apply it and never a file of velkorctl's",
                          file.path);
        // Doubt refuses too: writing anyway might leave a file that never applies while the
        // command reports the settings as lasting.
        if (match.verdict == Verdict::Unknown)
            return refuse(file.path + " comes first and may match " + adapter.name + " (velkorctl cannot tell whether " +
                              match.because + " holds), and then udev would apply it and never a file of velkorctl's",
                          file.path);
    }

    UnitFile unit;
    if (existing != nullptr) {
        plan.oldText = existing->text;
        unit = ParseUnit(existing->text);
        // Only [Match] is rebuilt, further down. Other sections stay, with their comments and the
        // keys this call does not set, so values made lasting earlier are kept.
        unit.sections.erase(std::remove_if(unit.sections.begin(), unit.sections.end(),
                                           [](const Section& s) { return s.name == "Match"; }),
                            unit.sections.end());
    } else {
        // The file that applies to the adapter now, and will stop applying once ours comes before
        // it. Files are tried in order up to the first certain match; one in doubt before that
        // refuses, as its settings might be the ones to carry over.
        const LinkFile* hidden = nullptr;
        for (const LinkFile& file : files) {
            if (file.name <= plan.name) continue;
            const MatchResult match = Matches(file.unit, adapter, host);
            if (match.verdict == Verdict::Unknown)
                return refuse("velkorctl cannot tell whether " + file.path + ", which its file would hide, applies to " +
                                  adapter.name + " (" + match.because + "), so it cannot tell which settings to carry over",
                              file.path);
            if (match.verdict == Verdict::Yes) {
                hidden = &file;
                break;
            }
        }
        // The marker has to open the first line, since LooksOurs tests the very start of the text.
        unit.preamble = {std::string(kMarker) + ": what lasts of " + about.adapter + ".",
                         "# udev applies this file whenever the adapter appears (at every boot), whatever network manager runs.",
                         "# Only the first matching .link file applies:"};
        if (hidden != nullptr) {
            unit.preamble.push_back("# this one carries over the settings of " +
                                    (hidden->systemPath.empty() ? hidden->path : hidden->systemPath) + ",");
            unit.preamble.push_back("# which it hides for this adapter.");
            plan.carriedFrom = hidden->path;
            for (const Section& section : hidden->unit.sections) {
                if (section.name == "Match") continue;
                Section copy{section.name, {}};
                for (const Entry& entry : section.entries) {
                    // Leaves out the hidden file's comments, which speak of that file, and the
                    // [Link] keys about to be set, so that carriedKeys lists only what is really
                    // taken from it. With MTUBytes among the values, an MTUBytes=1500 there is
                    // skipped and a NamePolicy= is copied.
                    if (entry.key.empty() || (section.name == "Link" && ValueOf(values, entry.key))) continue;
                    // Copied with repeats and empty assignments in their order, since a reset
                    // followed by a new value means something different from either alone; only
                    // carriedKeys names each key once.
                    copy.entries.push_back(entry);
                    if (std::find(plan.carriedKeys.begin(), plan.carriedKeys.end(), entry.key) == plan.carriedKeys.end())
                        plan.carriedKeys.push_back(entry.key);
                }
                unit.sections.push_back(copy);
            }
        } else {
            unit.preamble.push_back("# no other .link file matched this adapter when it was written.");
        }
        unit.preamble.push_back("# To remove it: " + about.removal + ", or delete this file.");
    }
    // Goes in first and is the only [Match]: the old ones were removed from an existing file, and
    // those of a hidden file were not copied.
    unit.sections.insert(unit.sections.begin(), Section{"Match", {{plan.matchKey, plan.matchValue}}});

    // Parsed from the text on disk, not from unit, which has already lost its [Match]. For a new
    // file the old text is empty, so each key counts as new, even one the hidden file had set.
    const UnitFile before = ParseUnit(plan.oldText);
    std::vector<std::pair<std::string, std::string>> matchBefore;
    for (const Section& section : before.sections)
        if (section.name == "Match")
            for (const Entry& entry : section.entries)
                if (!entry.key.empty()) matchBefore.emplace_back(entry.key, entry.value);
    // An existing file counts as unchanged only if its [Match] holds exactly this one assignment.
    // An extra condition, or a match by address where the path is now used, forces a rewrite even
    // when the values are the same.
    bool differs = existing == nullptr || matchBefore != std::vector<std::pair<std::string, std::string>>{{plan.matchKey, plan.matchValue}};
    for (const LinkValue& value : values) {
        KeyChange change{value.key, LastValue(before, "Link", value.key), value.value};
        // Compared as text: a file with MTUBytes=9K differs from a value of 9000 or 9216 alike. A
        // key that is missing or was reset has no value before, and so differs as well.
        differs = differs || change.before != change.after;
        SetLinkKey(unit, value.key, value.value);
        // Unchanged keys are recorded too, with before equal to after, so a reader of plan.keys
        // has to compare the two to find what changes.
        plan.keys.push_back(change);
    }
    plan.changed = differs;
    // An unchanged file of ours is left as it is, however it is laid out.
    plan.newText = differs ? RenderUnit(unit) : plan.oldText;
    return plan;
}

}  // namespace velkorctl::lasting
