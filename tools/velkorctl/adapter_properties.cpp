/*
 * Turns the library's property calls into velkorctl's own structs, each call's outcome kept as an
 * Answer. PropertyReading matches snapshot adapters to the library's list by id and records any
 * failure per adapter; Take then copies out one adapter's properties. ReadAgain refreshes a single
 * adapter through the same Collect. The lookups below work on that copied list, whose positions
 * match the library's property indexes, so a list must come from the library's latest read before
 * FindProperty uses it.
 */
#include "adapter_properties.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "common/feature_aliases.h"
#include "records.h"
#include "target.h"
#include "velkor_properties.h"

namespace velkorctl {
namespace {

using velkor::Kind;

// What the library said of the property call just made.
Answer PropertyAnswer(int status) {
    Answer answer;
    answer.status = status;
    // The status arrives as an argument, so the library call has finished before its errno and
    // reason are asked for.
    if (status != NIC_SUCCESS) {
        answer.error = velkor_property_errno();
        const char* reason = velkor_property_reason();
        // Assigning a null pointer to std::string is undefined, so no reason becomes an empty one.
        answer.reason = reason != nullptr ? reason : "";
    }
    return answer;
}

// A kind outside the four cases reads as Fixed.
Kind KindOf(int32_t kind) {
    switch (kind) {
    case VELKOR_PROPERTY_SWITCH: return Kind::OnOff;
    case VELKOR_PROPERTY_NUMBER: return Kind::Number;
    case VELKOR_PROPERTY_CHOICE: return Kind::Choice;
    case VELKOR_PROPERTY_TEXT: return Kind::Text;
    default: return Kind::Fixed;
    }
}

// Texts are the library's to terminate; a struct of ours is never read past
// its end whatever it holds.
template <std::size_t N>
std::string Field(const char (&field)[N]) {
    return Text(field, N);
}

// id and index must be the ones p was read with, since the choices are fetched by them in further
// library calls.
PropertyDescription Described(const std::string& id, unsigned index, const VelkorProperty& p) {
    PropertyDescription out;
    out.name = Field(p.name);
    out.displayName = Field(p.displayName);
    out.group = Field(p.group);
    out.kind = KindOf(p.kind);
    out.changeable = p.changeable != 0;
    out.current = Field(p.current);
    out.hasDefault = p.hasDefault != 0;
    out.defaultValue = Field(p.defaultValue);
    out.lastingKey = Field(p.lastingKey);
    out.minimum = p.minimum;
    out.maximum = p.maximum;
    out.step = p.step;
    out.base = p.base;
    out.several = p.several != 0;
    out.maxLength = p.maxLength;
    out.upperCase = p.upperCase != 0;
    for (unsigned c = 0; c < p.choices; ++c) {
        VelkorChoice choice{};
        choice.size = sizeof choice;
        // A failed choice ends the loop and keeps those already read.
        if (velkor_property_choice(id.c_str(), index, c, &choice) != NIC_SUCCESS) break;
        out.choices.push_back({Field(choice.value), Field(choice.text), choice.selected != 0});
    }
    // The current field of several values may be cut; the choices' flags say all.
    if (out.several) {
        // Rebuilt from the flags: with rx and tx selected the value is "rx tx", with nothing
        // selected it is "off".
        std::string all;
        for (const velkor::PropertyChoice& choice : out.choices)
            if (choice.selected) all += (all.empty() ? "" : " ") + choice.value;
        out.current = all.empty() ? "off" : all;
    }
    return out;
}

// The adapter's properties as the library's last read of them left them.
void Collect(AdapterProperties& adapter, unsigned count) {
    // ReadAgain passes in a list that may already be filled; without this the new read would be
    // appended to the old.
    adapter.list.clear();
    for (unsigned i = 0; i < count; ++i) {
        VelkorProperty property{};
        property.size = sizeof property;
        // Stops instead of skipping: a gap would shift later entries away from the library's
        // indexes, which FindProperty uses as places in this list.
        if (velkor_property_get(adapter.id.c_str(), i, &property) != NIC_SUCCESS) break;
        adapter.list.push_back(Described(adapter.id, i, property));
    }
}

}  // namespace

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: tolower is undefined for a negative char.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The row's keyword order decides, not the adapter's: for "A,B" an adapter with both gives A, even
// if B is listed first. The name is returned in the adapter's own spelling.
std::string RecordName(const AdapterProperties& properties, Property property) {
    const velkor::PropertyRow& row = velkor::Row(property);
    if (target::LiveLinux()) return row.linuxName;
    std::string_view list = row.windowsKeywords;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view keyword = list.substr(0, comma);
        for (const velkor::PropertyDescription& described : properties.list)
            if (SameLetters(described.name, keyword)) return described.name;
        // After the last keyword comma is npos, and npos + 1 wraps to 0: nothing would be removed
        // and the loop would never end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return row.name;
}

PropertyReading::PropertyReading(const Snapshot& snapshot, const std::vector<unsigned>& indexes)
    : adapters_(indexes.size()), places_(indexes.size(), 0), together_(indexes.size() > 1) {
    unsigned listed = 0;
    const Answer scan = PropertyAnswer(velkor_adapter_count(&listed));
    std::vector<std::string> ids;
    for (unsigned i = 0; scan.status == NIC_SUCCESS && i < listed; ++i) {
        VelkorAdapter adapter{};
        adapter.size = sizeof adapter;
        // Every place kept, so that a place in ids is one in the list.
        ids.push_back(velkor_adapter_get(i, &adapter) == NIC_SUCCESS ? Field(adapter.id) : std::string());
    }
    // A failed scan is carried on as the answer for all, so every chosen adapter reports it.
    const Answer all = together_ && scan.status == NIC_SUCCESS ? PropertyAnswer(velkor_property_read_all()) : scan;
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        AdapterProperties& adapter = adapters_[k];
        const NICInfo* record = Find(snapshot, indexes[k]);
        const std::string id = record != nullptr ? NetCfgInstanceId(*record) : std::string();
        // Failed entries in ids are empty too, so an empty id must match nothing; the search then
        // ends at ids.size().
        unsigned place = 0;
        while (place < ids.size() && (id.empty() || ids[place] != id)) ++place;
        places_[k] = place;
        if (place < ids.size()) adapter.id = id;
        // An adapter that passes both tests keeps the default NIC_SUCCESS, which Take reads as
        // leave to collect.
        if (all.status != NIC_SUCCESS)
            adapter.read = all;
        else if (adapter.id.empty())
            adapter.read = Answer{NIC_ERR_INDEX, 0, "the library's list of adapters for their properties has none "
                                                    "named " + id};
    }
}

// Works on a copy, so adapters_ never gains lists. A place past the library's list is never used,
// because such an adapter already carries a failure.
AdapterProperties PropertyReading::Take(std::size_t k) const {
    AdapterProperties adapter = adapters_[k];
    if (adapter.read.status != NIC_SUCCESS) return adapter;
    if (!together_) {
        ReadAgain(adapter);
        return adapter;
    }
    // The read of all of them counted each one's.
    VelkorAdapter again{};
    again.size = sizeof again;
    adapter.read = PropertyAnswer(velkor_adapter_get(places_[k], &again));
    if (adapter.read.status == NIC_SUCCESS) Collect(adapter, again.properties);
    return adapter;
}

std::vector<AdapterProperties> ReadProperties(const Snapshot& snapshot, const std::vector<unsigned>& indexes) {
    const PropertyReading reading(snapshot, indexes);
    std::vector<AdapterProperties> out;
    for (std::size_t k = 0; k < indexes.size(); ++k) out.push_back(reading.Take(k));
    return out;
}

// On failure the list is emptied, so old values never stand beside a failed answer.
void ReadAgain(AdapterProperties& adapter) {
    unsigned count = 0;
    adapter.read = PropertyAnswer(velkor_property_count(adapter.id.c_str(), &count));
    if (adapter.read.status == NIC_SUCCESS) Collect(adapter, count);
    else adapter.list.clear();
}

std::size_t IndexOf(const AdapterProperties& adapter, const std::string& name) {
    for (std::size_t i = 0; i < adapter.list.size(); ++i)
        if (adapter.list[i].name == name) return i;
    return std::string::npos;
}

Named FindProperty(const AdapterProperties& adapter, const std::string& word) {
    Named named;
    unsigned index = 0;
    named.answer = PropertyAnswer(velkor_property_find(adapter.id.c_str(), word.c_str(), &index));
    // The adapter is there; the property is what it does not offer.
    if (named.answer.status == NIC_ERR_INDEX) named.answer.status = NIC_ERR_UNSUPPORTED;
    // Collect may have stopped early, so the index can lie past the list; this keeps list[index]
    // below in range.
    if (named.answer.status != NIC_SUCCESS || index >= adapter.list.size()) return named;
    named.members = {index};
    // An alias names the features it covers, unless a property is called so.
    const velkor::FeatureAlias* alias = velkor::FindFeatureAlias(word);
    if (!target::LiveLinux() || alias == nullptr || adapter.list[index].name == word) return named;
    named.members.clear();
    for (std::size_t i = 0; i < adapter.list.size(); ++i)
        if (adapter.list[i].group == "features" && velkor::MatchesPattern(alias->features, adapter.list[i].name))
            named.members.push_back(i);
    // With a single match group stays empty, and the property goes by its own name.
    if (named.members.size() > 1) named.group = alias->longName;
    return named;
}

Answer CheckProperty(const AdapterProperties& adapter, const std::string& word, const std::string& value,
                     bool& changes) {
    // Starts at 0, so changes is false unless the library reports a difference.
    int differs = 0;
    const Answer answer =
        PropertyAnswer(velkor_property_check(adapter.id.c_str(), word.c_str(), value.c_str(), &differs));
    changes = differs != 0;
    return answer;
}

Answer SetProperty(const AdapterProperties& adapter, const std::string& word, const std::string& value) {
    return PropertyAnswer(velkor_property_set(adapter.id.c_str(), word.c_str(), value.c_str()));
}

// Fixed members are ignored while any member can change: a changeable "on" beside a fixed "off"
// gives "on", but two changeable ones give "mixed". If all are fixed, all are compared. No members
// gives an empty string.
std::string JointValue(const AdapterProperties& adapter, const std::vector<std::size_t>& members) {
    if (members.size() == 1) return adapter.list[members[0]].current;
    bool anyChangeable = false;
    for (std::size_t i : members) anyChangeable = anyChangeable || adapter.list[i].changeable;
    std::string joint;
    for (std::size_t i : members) {
        const PropertyDescription& member = adapter.list[i];
        if (anyChangeable && !member.changeable) continue;
        if (joint.empty()) joint = member.current;
        else if (joint != member.current) return "mixed";
    }
    return joint;
}

}  // namespace velkorctl
