#include "selection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "common/status_text.h"
#include "failure.h"
#include "linux_extras.h"
#include "output.h"
#include "records.h"
#include "target.h"

namespace velkorctl {
namespace {

// "eth*", or "eth* --driver e1000e": the selection as the user gave it.
std::string Quoted(const Selection& selection) {
    if (selection.adapter && !selection.HasOptions()) return "\"" + output::Escape(selection.adapter->text) + "\"";
    return selection.Text();
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// * any run of characters, ? one character (a code point, not a byte).
bool Matches(const std::string& pattern, const std::string& text) {
    auto next = [](const std::string& s, std::size_t i) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    std::size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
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
            p = starP + 1;
            t = starT = next(text, starT);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The 12 hex digits, upper case, of a MAC address written in one of the
// three usual forms; empty for anything else.
std::string MacDigits(const std::string& text) {
    std::string digits;
    auto grouped = [&](std::size_t group, char separator) {
        const std::size_t groups = 12 / group;
        if (text.size() != 12 + groups - 1) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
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
    if (grouped(2, '-') || (digits.clear(), grouped(2, ':')) || (digits.clear(), grouped(4, '.'))) return digits;
    return {};
}

std::string RecordMacDigits(const NICInfo& info) {
    std::string digits;
    for (char c : Mac(info))
        if (IsHexDigit(c)) digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return digits;
}

// Texts compared the way the user typed them: a pattern, or the whole text;
// case-insensitive either way.
bool Like(const std::string& pattern, const std::string& text) {
    const std::string lower = Lower(pattern);
    return IsPattern(pattern) ? Matches(lower, Lower(text)) : Lower(text) == lower;
}

// The adapter argument alone. A pattern is tried on names alone, as the
// system's own commands take a name pattern (never on Windows' GUIDs, in
// which any letter pattern would find something, nor on descriptions, in
// which a short one finds every port of a make: --description is for them);
// a bare word on the whole NetCfgInstanceId, name or description.
bool MatchesAdapter(const Selector& selector, const NICInfo& info, const std::string& name) {
    const std::string mac = MacDigits(selector.text);
    if (!mac.empty()) return RecordMacDigits(info) == mac;
    if (IsPattern(selector.text)) return !name.empty() && Like(selector.text, name);
    const std::string lower = Lower(selector.text);
    return Lower(NetCfgInstanceId(info)) == lower || (!name.empty() && Lower(name) == lower) ||
           Lower(Description(info)) == lower;
}

// 0000:03:00.0 as typed, or without its PCI domain (03:00.0, as lspci
// prints it), or udev's path (pci-0000:03:00.0); a USB port path as sysfs
// names it (2-1.3).
bool MatchesBus(const std::string& wanted, const VelkorLinuxInfo& facts) {
    const std::string address = Lower(facts.busAddress);
    const std::string lower = Lower(wanted);
    if (lower == address || lower == Lower(facts.path)) return true;
    return address.size() > 5 && address.compare(0, 5, "0000:") == 0 && address.substr(5) == lower;
}

// A vendor ID (8086, 0x8086) or the vendor's name: a pattern, or a part of
// the name ("intel" finds "Intel Corporation").
bool MatchesVendor(const std::string& wanted, const VelkorLinuxInfo& facts) {
    std::string id = Lower(wanted);
    if (id.rfind("0x", 0) == 0) id = id.substr(2);
    if (id.size() == 4 && id.find_first_not_of("0123456789abcdef") == std::string::npos &&
        std::strtoul(id.c_str(), nullptr, 16) == facts.vendorId)
        return true;
    if (IsPattern(wanted)) return Like(wanted, facts.vendor);
    return !wanted.empty() && Lower(facts.vendor).find(Lower(wanted)) != std::string::npos;
}

// The options that need what only the live Linux machine tells.
std::string FactOptions(const Selection& selection) {
    std::string names;
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"--driver", selection.driver},
                                      {"--bus", selection.bus},
                                      {"--vendor", selection.vendor}})
        if (!value.empty()) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

[[noreturn]] void NoFacts(const Selection& selection) {
    const std::string options = FactOptions(selection);
    const bool one = options.find(',') == std::string::npos;
    if (target::LiveLinux())
        throw CommandError(VELKOR_EXIT_USAGE,
                           options + (one ? " selects" : " select") +
                               " by what the kernel tells of an interface, and this library tells nothing of it "
                               "(velkor_linux_info answers NIC_ERR_UNSUPPORTED)",
                           "Name the adapters by index, name, MAC address or pattern instead.");
    throw CommandError(VELKOR_EXIT_USAGE,
                       options + (one ? " selects" : " select") +
                           " by the interface's driver, bus address or vendor, which only the live Linux machine "
                           "tells; the machine in use has none of them",
                       "Name the adapters by index, name, MAC address or pattern instead.");
}

// Why an interface that is there is no adapter, in a sentence about it.
std::string WhyLeftOut(const VelkorLeftOut& out) {
    const std::string name = output::Escape(out.name);
    const std::string kind = output::Escape(out.kind);
    switch (out.reason) {
    case VELKOR_LEFT_OUT_VIRTUAL:
        if (kind == "loopback") return name + " is the loopback interface, which velkorctl leaves out";
        return name + " is a virtual interface" + (kind.empty() ? "" : " (" + kind + ")") +
               ", which velkorctl leaves out: it has no device on the PCI or USB bus";
    case VELKOR_LEFT_OUT_WIRELESS:
        return name + " is a wireless adapter, which velkorctl leaves out: it tunes wired adapters";
    case VELKOR_LEFT_OUT_OTHER_BUS:
        return name + "'s device is on the " + (out.bus[0] != '\0' ? output::Escape(out.bus) : std::string("an unknown")) +
               " bus, which velkorctl leaves out: it knows adapters on the PCI and USB buses";
    case VELKOR_LEFT_OUT_FOREIGN:
        return name + " is left out: /sys shows it for another network namespace than velkorctl's (run velkorctl "
                      "through ip netns exec NAME, which mounts the namespace's own /sys)";
    default:
        return name + " is left out";
    }
}

// The interfaces the snapshot's enumeration left out that the adapter
// argument names, by its whole name or its pattern: asked for only when
// nothing matched, and of the library's latest enumeration, which is the
// snapshot's until the command enumerates again.
std::vector<VelkorLeftOut> LeftOutNamed(const Selection& selection) {
    std::vector<VelkorLeftOut> named;
    if (!selection.adapter || selection.adapter->isIndex || !MacDigits(selection.adapter->text).empty()) return named;
    for (const VelkorLeftOut& out : linux_extras::LeftOut())
        if (Like(selection.adapter->text, out.name)) named.push_back(out);
    return named;
}

// The command line again with the adapter argument as a description
// pattern; empty where it cannot be told apart from the other words.
std::string AsDescription(const Selection& selection) {
    std::vector<std::string> words = selection.words;
    const auto at = std::find(words.begin(), words.end(), selection.adapter->text);
    if (at == words.end() || std::count(words.begin(), words.end(), selection.adapter->text) != 1) return {};
    words.insert(at, "--description");
    std::string line = "velkorctl";
    for (const std::string& word : words) line += " " + output::ShellWord(output::Escape(word));
    return line;
}

std::string Listing(const Snapshot& snapshot, const std::vector<unsigned>& indexes) {
    std::string names;
    for (unsigned i : indexes) names += (names.empty() ? "" : "; ") + Name(snapshot, i);
    return names;
}


}  // namespace

bool IsPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

namespace {

// What the adapter argument would have chosen with --description.
std::vector<unsigned> ByDescription(const Snapshot& snapshot, const Selection& selection) {
    std::vector<unsigned> found;
    for (unsigned i = 0; i < snapshot.records.size(); ++i)
        if (Like(selection.adapter->text, Description(snapshot.records[i]))) found.push_back(i);
    return found;
}

[[noreturn]] void NoMatch(const Snapshot& snapshot, const Selection& selection, bool needsFacts) {
    const int exit = velkor_status_text(NIC_ERR_INDEX)->exit_code;
    std::string details;
    auto add = [&](const std::string& line) { details += (details.empty() ? "" : "\n") + line; };
    const bool pattern = selection.adapter && !selection.adapter->isIndex && IsPattern(selection.adapter->text);
    const std::vector<VelkorLeftOut> leftOut = LeftOutNamed(selection);
    if (!pattern && leftOut.size() == 1)
        throw CommandError(exit, WhyLeftOut(leftOut.front()),
                           "velkorctl lists and tunes the machine's wired PCI and USB adapters; ip -d link show dev " +
                               output::ShellWord(output::Escape(leftOut.front().name)) + " shows this interface.");
    for (const VelkorLeftOut& out : leftOut) add(WhyLeftOut(out) + ".");
    if (pattern && !selection.HasOptions()) {
        const std::vector<unsigned> described = ByDescription(snapshot, selection);
        if (!described.empty()) {
            const std::string names = Listing(snapshot, described);
            const std::string again = AsDescription(selection);
            throw CommandError(exit,
                               "no adapter's name matches " + Quoted(selection) + "; " +
                                   std::to_string(described.size()) +
                                   (described.size() == 1 ? " adapter's description matches it"
                                                          : " adapters' descriptions match it"),
                               (details.empty() ? "" : details + "\n") + "By description: " + names + ".\n" +
                                   "A pattern is tried on names; to choose by description, give it with "
                                   "--description" +
                                   (again.empty() ? "." : ": " + again));
        }
    }
    std::vector<unsigned> all;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) all.push_back(i);
    add(snapshot.records.empty() ? std::string("There are no wired adapters.")
                                 : "The adapters: " + Listing(snapshot, all) + ".");
    add("Name an adapter by its index, its name, its MAC address or a pattern of names, as velkorctl list shows "
        "them, or by its description with --description" +
        std::string(needsFacts ? "; or by its driver, bus address or vendor as velkorctl show tells them." : "."));
    throw CommandError(exit, "no adapter matches " + Quoted(selection), details);
}

}  // namespace

std::vector<unsigned> Select(const Snapshot& snapshot, const Selection& selection) {
    // Several ADAPTER words: every adapter any of them names, in list order.
    if (!selection.more.empty()) {
        std::vector<bool> chosen(snapshot.records.size() + 1, false);
        std::vector<unsigned> past;
        Selection one = selection;
        one.more.clear();
        std::vector<Selector> each = {*selection.adapter};
        each.insert(each.end(), selection.more.begin(), selection.more.end());
        for (const Selector& selector : each) {
            one.adapter = selector;
            for (unsigned i : Select(snapshot, one)) {
                if (i < snapshot.records.size()) chosen[i] = true;
                else if (std::find(past.begin(), past.end(), i) == past.end()) past.push_back(i);
            }
        }
        std::vector<unsigned> found;
        for (unsigned i = 0; i < snapshot.records.size(); ++i)
            if (chosen[i]) found.push_back(i);
        found.insert(found.end(), past.begin(), past.end());
        return found;
    }
    const bool needsFacts = !FactOptions(selection).empty();
    if (needsFacts) {
        bool any = false;
        for (unsigned i = 0; i < snapshot.records.size(); ++i) any = any || Facts(snapshot, i) != nullptr;
        if (!any && !snapshot.records.empty()) NoFacts(selection);
    }
    if (selection.adapter && selection.adapter->isIndex) {
        // The library answers for an index past the list.
        const unsigned index = selection.adapter->index;
        if (index >= snapshot.records.size() || !needsFacts) return {index};
    }
    std::vector<unsigned> found;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        const NICInfo& info = snapshot.records[i];
        const VelkorLinuxInfo* facts = Facts(snapshot, i);
        if (selection.adapter) {
            const Selector& selector = *selection.adapter;
            if (selector.isIndex ? selector.index != i : !MatchesAdapter(selector, info, SystemName(snapshot, i)))
                continue;
        }
        if (!selection.description.empty() && !Like(selection.description, Description(info))) continue;
        if (needsFacts && facts == nullptr) continue;
        if (!selection.driver.empty() && !Like(selection.driver, facts->driver)) continue;
        if (!selection.bus.empty() && !MatchesBus(selection.bus, *facts)) continue;
        if (!selection.vendor.empty() && !MatchesVendor(selection.vendor, *facts)) continue;
        found.push_back(i);
    }
    if (found.empty()) NoMatch(snapshot, selection, needsFacts);
    return found;
}

std::vector<unsigned> SelectFor(const Snapshot& snapshot, const Selection& selection, const std::string& command) {
    const std::vector<unsigned> found = Select(snapshot, selection);
    if (found.size() == 1 || selection.Plural()) return found;
    throw CommandError(VELKOR_EXIT_USAGE,
                       Quoted(selection) + " matches " + std::to_string(found.size()) + " adapters, and " + command +
                           " takes one unless it is given a pattern or a selecting option",
                       "The matches: " + Listing(snapshot, found) +
                           ".\nName one of them by its index, name or MAC address, or give --all with the name to "
                           "change every one.");
}

unsigned SelectOne(const Snapshot& snapshot, const Selection& selection, const std::string& command) {
    const std::vector<unsigned> found = Select(snapshot, selection);
    if (found.size() == 1) return found[0];
    throw CommandError(VELKOR_EXIT_USAGE,
                       Quoted(selection) + " matches " + std::to_string(found.size()) + " adapters, and " + command +
                           " takes one",
                       "The matches: " + Listing(snapshot, found) + ".\nName one of them by its index, name or MAC address.");
}

std::string Again(const Selection& selection, const Snapshot& snapshot, unsigned index) {
    const auto awkward = [](const std::string& text) {
        return text.find_first_of(" \t\"'\\(){}&;<>|$`*?") != std::string::npos;
    };
    if (selection.adapter && !selection.HasOptions() && !awkward(selection.adapter->text))
        return selection.adapter->text;
    // A pattern or an option named it: by its name, where that is a word.
    const std::string& name = SystemName(snapshot, index);
    if (!name.empty() && !awkward(name)) return output::Escape(name);
    return std::to_string(index);
}

std::string ShellWords(const Selection& selection) {
    // What goes before each word the user typed (the option that takes it),
    // and the word, quoted once all are known.
    std::vector<std::pair<std::string, std::string>> typed;
    if (selection.adapter) typed.emplace_back("", selection.adapter->text);
    for (const Selector& other : selection.more) typed.emplace_back("", other.text);
    for (const auto& [option, value] : {std::pair<const char*, const std::string&>{"--description ", selection.description},
                                        {"--driver ", selection.driver},
                                        {"--bus ", selection.bus},
                                        {"--vendor ", selection.vendor}})
        if (!value.empty()) typed.emplace_back(option, value);
    std::string words;
    for (const auto& [before, word] : typed)
        words += (words.empty() ? "" : " ") + before + output::ShellWord(output::Escape(word));
    if (selection.all) words += words.empty() ? "--all" : " --all";
    return words;
}

}  // namespace velkorctl
