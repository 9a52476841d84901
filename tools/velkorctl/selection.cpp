#include "selection.h"

#include <cctype>

#include "common/status_text.h"
#include "machine.h"
#include "output.h"

namespace velkorctl {
namespace {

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

}  // namespace

bool IsPattern(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

std::vector<unsigned> Select(const Snapshot& snapshot, const Selector& selector) {
    if (selector.isIndex) return {selector.index};
    std::vector<unsigned> found;
    const std::string mac = MacDigits(selector.text);
    const std::string lower = Lower(selector.text);
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        const NICInfo& info = snapshot.records[i];
        bool match = false;
        if (!mac.empty()) match = RecordMacDigits(info) == mac;
        else if (IsPattern(selector.text)) match = Matches(lower, Lower(Description(info)));
        else match = Lower(NetCfgInstanceId(info)) == lower || Lower(Description(info)) == lower;
        if (match) found.push_back(i);
    }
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

unsigned SelectOne(const Snapshot& snapshot, const Selector& selector, const std::string& command) {
    const std::vector<unsigned> found = Select(snapshot, selector);
    if (found.size() == 1) return found[0];
    std::string names;
    for (unsigned i : found) names += (names.empty() ? "" : "; ") + Name(i, &snapshot.records[i]);
    throw CommandError(VELKOR_EXIT_USAGE,
                       "\"" + output::Escape(selector.text) + "\" matches " + std::to_string(found.size()) +
                           " adapters, and " + command + " takes one",
                       "The matches: " + names + ".\nName one of them by its index, name or MAC address.");
}

std::string Again(const Selector& selector, unsigned index) {
    if (selector.isIndex || IsPattern(selector.text) ||
        selector.text.find_first_of(" \t\"'\\(){}&;<>|$`") != std::string::npos)
        return std::to_string(index);
    return selector.text;
}

}  // namespace velkorctl
