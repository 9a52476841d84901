// Every property of an adapter, as velkor_properties.h gives them to any
// host: read for the adapters a command chose, found by the word a user
// types, checked and changed one at a time. The library keeps a list of its
// own for them, apart from EnumNIC's; an adapter of a snapshot is found in
// it by its NetCfgInstanceId, which both lists hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "answer.h"
#include "common/properties.h"
#include "library.h"

namespace velkorctl {

using velkor::PropertyDescription;

struct AdapterProperties {
    std::string id;  // the library's name of the adapter; "" where its list has none such
    std::vector<PropertyDescription> list;  // as the last read found them, in the library's order
    Answer read;     // what the last read answered; the list is empty unless it succeeded
};

// The properties of the adapters at indexes of the snapshot, in that order:
// read together where there are several, so that the library reads each
// kind once for all of them (on Linux one netlink dump of each kind).
std::vector<AdapterProperties> ReadProperties(const Snapshot& snapshot, const std::vector<unsigned>& indexes);

// The same read, each adapter's properties taken out of the library only
// when asked for, so that a command that says one adapter after another
// holds one adapter's at a time.
class PropertyReading {
public:
    PropertyReading(const Snapshot& snapshot, const std::vector<unsigned>& indexes);
    // The k-th adapter of indexes.
    AdapterProperties Take(std::size_t k) const;

private:
    std::vector<AdapterProperties> adapters_;  // ids and answers; their lists are taken later
    std::vector<unsigned> places_;             // each one's place in the library's list
    bool together_ = false;
};
// The adapter's properties afresh, as a change left them.
void ReadAgain(AdapterProperties& adapter);

// The name under which the adapter keeps a property of the record: on Linux
// the settings table's word, on Windows the first of the row's keywords the
// driver has, as the record's own reading takes them; the record's word
// where it has none.
std::string RecordName(const AdapterProperties& adapter, velkor::Property property);
// Two names alike, letter case aside, as Windows compares them.
bool SameLetters(std::string_view a, std::string_view b);

// The place in list of the property called name; npos for none.
std::size_t IndexOf(const AdapterProperties& adapter, const std::string& name);

// What a user's word names among an adapter's properties, as the library
// finds it (Windows: a keyword or a display name; Linux: a name, or an alias
// of ethtool's). An alias of several features names each of them (tso:
// every tx-tcp*-segmentation the adapter has), the way a change by it
// changes them all.
struct Named {
    Answer answer;                     // NIC_ERR_UNSUPPORTED where the adapter has no such property
    std::vector<std::size_t> members;  // places in list: one, or the alias's features
    std::string group;                 // for an alias of several: its long name ("tcp-segmentation-offload")
};
Named FindProperty(const AdapterProperties& adapter, const std::string& word);

// velkor_property_check and velkor_property_set by the word as typed, with
// what the library said of the call.
Answer CheckProperty(const AdapterProperties& adapter, const std::string& word, const std::string& value,
                     bool& changes);
Answer SetProperty(const AdapterProperties& adapter, const std::string& word, const std::string& value);

// The value of a group of features as one: on or off where they agree, else
// "mixed"; a single property's own value.
std::string JointValue(const AdapterProperties& adapter, const std::vector<std::size_t>& members);

}  // namespace velkorctl
