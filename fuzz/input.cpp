/*
 * Turns the bytes of a fuzz input into registry texts and numbers, and formats texts and paths for
 * traces. Text picks one kind of content per call and may hand on to Number, Pattern or itself.
 * They share one Input and its position, so changing the order or number of reads changes what an
 * existing input means.
 */
#include "input.h"

#include <cstdio>
#include <iterator>

#include "oracle.h"

namespace velkor::fuzz {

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
        // Gives 1 to 40 digits starting at 0: twelve read 012345678901, already past 32 bits, and
        // 21 exceed a signed 64-bit value.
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
            // The recursion ends because each level uses up a byte, and an exhausted input reads
            // as 0, which picks case 0 with length 0.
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

std::string Printable(const std::optional<std::string>& text) {
    if (!text) return "(absent)";
    std::string shown = "\"";
    for (std::size_t i = 0; i < text->size() && i < 60; ++i) {
        // Unsigned, since a negative char would widen to an int that %02X prints as eight digits,
        // too long for escaped.
        const unsigned char c = static_cast<unsigned char>((*text)[i]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += escaped;
    }
    shown += "\"";
    if (text->size() > 60) shown += " (" + std::to_string(text->size()) + " chars)";
    return shown;
}

std::string ShortPath(const std::string& path) {
    const std::string common = std::string(kClassRoot) + kNetClass;
    // A path ending in \0003 under the network class shows as Class\{net}\0003; the match is
    // case-sensitive.
    if (path.compare(0, common.size(), common) == 0) return Printable("Class\\{net}" + path.substr(common.size()));
    return Printable(path);
}

std::string DriverKeyFor(int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%s\\%04d", kNetClass, n);
    return text;
}

std::string ClassKeyOf(const std::string& driverKey) { return kClassRoot + CutAtNul(driverKey); }

}  // namespace velkor::fuzz
