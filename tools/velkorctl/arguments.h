// The command line's arguments as velkorctl's commands take them. A
// mistyped one is a usage error (failure.h), found before the library is
// called.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/properties.h"

namespace velkorctl {

using velkor::Property;

// A change asked for with set. mtu N is the jumbo property's number on the
// live Linux machine, where jumbo on|off sets the MTU too. Every other
// property is named as the system names it (velkor_properties.h), and so
// is a record's property given the value default: byName.
struct Request {
    Property property = Property::Jumbo;
    bool mtu = false;      // mtu N rather than jumbo on|off
    bool jumboOn = false;  // jumbo on|off
    int32_t value = 0;     // the buffer properties and the MTU
    std::string name;      // as typed: rx, tx, jumbo, mtu, or a property's name
    std::string asked;     // the value as typed, for messages
    bool byName = false;   // changed by name: asked is passed on as it is
};

// How an adapter was named on the command line: an index (a number), a
// NetCfgInstanceId (on Linux the interface name), a MAC address
// (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91, 8cec.4b5a.2e91), its name (on
// Linux the interface name, on Windows the connection name) or its whole
// description (case-insensitive); with * and ? a pattern of names.
struct Selector {
    std::string text;
    bool isIndex = false;
    unsigned index = 0;
};

// The ADAPTER argument and the options that select with it; every part
// given must match (AND).
struct Selection {
    std::optional<Selector> adapter;
    // list's further ADAPTER words: it lists every adapter any of them names.
    std::vector<Selector> more;
    std::string description;  // --description: the whole description, or a pattern of it
    std::string driver;       // --driver: the Linux driver's name, with * and ?
    std::string bus;          // --bus: a PCI address or a USB port path
    std::string vendor;       // --vendor: the vendor's name or its ID
    bool all = false;         // --all
    // The command line's words after velkorctl, for advice that gives it
    // back changed.
    std::vector<std::string> words;

    bool HasOptions() const {
        return all || !description.empty() || !driver.empty() || !bus.empty() || !vendor.empty();
    }
    // Whether several adapters are meant: a pattern, several ADAPTER words
    // or an option. A bare name that happens to match two is not.
    bool Plural() const;
    // As typed, for messages: "'enp*' --driver e1000e".
    std::string Text() const;
};

Selector ParseSelector(const std::string& text);
// A number of at most 10 digits (leading zeros allowed) in unsigned's range.
unsigned ParseIndex(const std::string& text);
std::vector<Request> ParseRequests(const std::vector<std::string>& pairs);
// Whether a word names one of the record's properties: rx, tx, jumbo, mtu.
bool IsRecordWord(const std::string& word);

// set's words: [ADAPTER] PROPERTY VALUE...; without selecting options the
// adapter is required, with them it is there when the words are odd in
// number.
struct SetArguments {
    std::optional<Selector> adapter;
    std::vector<Request> requests;
};
SetArguments ParseSet(const std::vector<std::string>& words, bool hasOptions);

// A command that acts on adapters needs an ADAPTER or a selecting option.
void CheckSelection(const Selection& selection, const std::string& command, bool adapterRequired);

}  // namespace velkorctl
