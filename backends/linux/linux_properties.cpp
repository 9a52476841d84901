// The Linux backend's property operations (backends/properties.h): the
// settings table's rows an interface has, then every feature the kernel
// names, each described in the model's words; a change by name through the
// settings layer's own checks (settings.h), its refusals worded as the
// statuses of velkor_properties.h.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "common/feature_aliases.h"
#include "errno_text.h"
#include "linux_backend.h"

namespace velkor::linux_backend {
namespace {

// The model's group of each Source, in the Source's order.
constexpr std::string_view kGroups[] = {"link",  "rings",       "channels",   "coalescing",
                                        "pause", "wake-on-lan", "link-modes", "features"};
// The enumerator's number is used directly as the index into kGroups, so the names must stay in
// the enum's order with Features last. The assertion checks the count only; two names swapped
// would still compile.
static_assert(std::size(kGroups) == static_cast<std::size_t>(Source::Features) + 1, "a group for every Source");

// What a person reads of a feature: ethtool's long name where an alias
// names it alone (rx-gro is "generic-receive-offload"), else the kernel's.
std::string_view FeatureTitle(std::string_view feature) {
    // The comparison is for the whole text, so an alias whose features field is a pattern over
    // several features never lends its long name to one of them.
    for (const FeatureAlias& alias : kFeatureAliases)
        if (alias.features == feature) return alias.longName;
    return feature;
}

// The table writes the keys as a .link file does ("MTUBytes="); the model
// names the key.
std::string_view KeyName(std::string_view key) {
    // An interface setting without a .link key arrives here empty and stays empty; the test must
    // come first because back() on an empty view is undefined.
    if (!key.empty() && key.back() == '=') key.remove_suffix(1);
    return key;
}

// The reference returned points into out.choices, so it holds only until the next choice is added.
PropertyChoice& AddChoice(PropertyDescription& out, std::string_view value, bool selected) {
    PropertyChoice& choice = out.choices.emplace_back();
    choice.value = value;
    choice.text = value;
    choice.selected = selected;
    return choice;
}

// setting.row is null for a feature and set for a row of the settings table. The description is
// cleared first, so a caller can pass the same one for property after property without old choices
// staying in it.
void Model(const Setting& setting, PropertyDescription& out) {
    out.Clear();
    out.name = setting.name;
    out.group = kGroups[static_cast<std::size_t>(setting.source)];
    out.displayName = setting.row ? setting.row->about : FeatureTitle(setting.name);
    out.lastingKey = KeyName(setting.linkKey);
    // A setting whose read failed is still described, but never as changeable, whatever its limits
    // say.
    out.changeable = setting.error == 0 && setting.limits.changeable;
    out.current = setting.Text();
    switch (setting.kind) {
    case SettingKind::OnOff:
        // A feature the kernel never lets change is ethtool's "[fixed]".
        out.kind = setting.row || out.changeable ? Kind::OnOff : Kind::Fixed;
        break;
    case SettingKind::Number:
        out.kind = Kind::Number;
        out.minimum = static_cast<int64_t>(setting.limits.minimum);
        // Without a known maximum the range ends at 4294967295, the largest 32-bit value; the
        // 64-bit field keeps it from turning negative.
        out.maximum = static_cast<int64_t>(setting.limits.maximum.value_or(std::numeric_limits<uint32_t>::max()));
        break;
    case SettingKind::Choice:
        out.kind = Kind::Choice;
        // The current value is the place of the choice in the row: number 2 selects the third. A
        // number past the last choice leaves none selected.
        for (std::size_t i = 0; i < setting.row->choiceCount; ++i)
            AddChoice(out, setting.row->choices[i], setting.value.number == i);
        break;
    case SettingKind::Modes: {
        out.kind = Kind::Choice;
        out.several = true;
        const Bits& allowed = setting.limits.allowed;
        // Each word holds 32 bits, so two words give bits 0 to 63. Only allowed modes are offered,
        // in bit order, and several can be selected at once; a mode that is set but not allowed
        // does not appear.
        for (unsigned bit = 0; bit < allowed.words.size() * 32; ++bit) {
            if (!allowed.Has(bit)) continue;
            // The name table may be absent or shorter than the bit set. Bit 70 with a table of 60
            // names is offered as "bit70".
            const bool named = setting.modeNames && bit < setting.modeNames->size();
            AddChoice(out, named ? (*setting.modeNames)[bit] : "bit" + std::to_string(bit), setting.value.modes.Has(bit));
        }
        break;
    }
    }
}

}  // namespace

// The index alone is not enough: an interface may have been renamed, or its index taken by
// another. A differing name counts as not found, so an adapter never shows another interface's
// settings.
const InterfaceSettings* LinuxBackend::SettingsOf(const PropertyEntry& listed) const {
    const InterfaceSettings* on = properties_.Find(listed.entry.link.ifindex);
    return on != nullptr && on->link.name == listed.entry.link.name ? on : nullptr;
}

// Has to run after each read of properties_ and before settings is used, for all adapters, since
// reading one can move the records of the others.
void LinuxBackend::Relink() {
    for (PropertyEntry& listed : listed_) listed.settings = SettingsOf(listed);
}

// Works from listed.settings, so Relink() comes first. The old list is dropped before the null
// check, which leaves an adapter that is gone with no properties rather than stale ones.
void LinuxBackend::ListProperties(PropertyEntry& listed) {
    listed.properties.clear();
    const InterfaceSettings* on = listed.settings;
    if (on == nullptr) return;
    // The words are views, and a title may be a view of the feature name itself, so they are valid
    // only with the names they were made from and are rebuilt when properties_ holds another names
    // object.
    if (properties_.featureNames && featureWordsOf_ != properties_.featureNames.get()) {
        featureWords_.clear();
        for (const std::string& feature : *properties_.featureNames)
            featureWords_.push_back({FeatureTitle(feature), KeyName(FeatureLinkKey(feature))});
        featureWordsOf_ = properties_.featureNames.get();
    }
    const std::vector<SettingRow>& rows = SettingRows();
    for (uint32_t row = 0; row < rows.size(); ++row)
        if (HasSetting(properties_, *on, rows[row])) listed.properties.push_back(row);
    // When the features could not be read, the rows found so far still stand as the adapter's
    // list.
    if (on->features.error != 0 || !properties_.featureNames) return;
    // The kernel leaves the names of bits it no longer uses empty; ethtool
    // shows none of them, and nothing could name them.
    const Strings& names = *properties_.featureNames;
    // The interface's count and the names table may differ in length; the smaller bounds the loop,
    // so neither is read past its end. A count of 60 with 64 names lists bits 0 to 59 at most.
    const std::size_t features = std::min<std::size_t>(on->features.record.count, names.size());
    // The top bit marks a feature and the rest is its bit number: feature 5 is stored as
    // 0x80000005, and masking with ~kFeature gives 5 back.
    for (uint32_t bit = 0; bit < features; ++bit)
        if (!names[bit].empty()) listed.properties.push_back(kFeature | bit);
}

// Follow() has to come before the comparison, as it brings kernelSpace_ up to the thread's present
// namespace. The error is 0 because no errno lies behind this refusal.
int LinuxBackend::PropertiesHere(Failure& failure) {
    Follow();
    if (propertySpace_ == kernelSpace_) return NIC_SUCCESS;
    failure.error = 0;
    failure.reason = "the adapter list is of another network namespace than this thread's; list the adapters again";
    return NIC_ERR_INDEX;
}

int LinuxBackend::ReadProperties(std::size_t adapter, Failure& failure) {
    if (adapter >= listed_.size()) return NIC_ERR_INDEX;
    if (const int status = PropertiesHere(failure)) return status;
    PropertyEntry& listed = listed_[adapter];
    const std::string& name = listed.entry.link.name;
    const int error = settings_.ReadOne(listed.entry.link.ifindex, properties_);
    // ENODEV is let through here so that the steps below still relink and empty the list of the
    // vanished adapter before it is reported.
    if (error != 0 && error != ENODEV) {
        failure.error = error;
        failure.reason = "cannot read the properties of " + name + ": " + ErrnoText(error);
        return NIC_ERR_DEVICE_SCAN;
    }
    Relink();
    ListProperties(listed);
    // A null settings pointer without ENODEV means the index now carries another name, which is
    // reported as gone too.
    if (error == ENODEV || listed.settings == nullptr) {
        failure.error = ENODEV;
        failure.reason = name + " is gone";
        return NIC_ERR_INDEX;
    }
    return NIC_SUCCESS;
}

int LinuxBackend::ReadAllProperties(Failure& failure) {
    if (const int status = PropertiesHere(failure)) return status;
    if (const int error = settings_.Read(properties_)) {
        failure.error = error;
        failure.reason = "cannot read the interfaces' properties: " + ErrnoText(error);
        Relink();  // the snapshot is empty
        // Every settings pointer is null now, and Describe follows that pointer unchecked, so no
        // property may remain listed.
        for (PropertyEntry& listed : listed_) listed.properties.clear();
        return NIC_ERR_DEVICE_SCAN;
    }
    Relink();
    // An adapter that vanished is no error here: it ends up with an empty list and the call still
    // succeeds.
    for (PropertyEntry& listed : listed_) ListProperties(listed);
    return NIC_SUCCESS;
}

std::size_t LinuxBackend::PropertyCount(std::size_t adapter) const {
    return adapter < listed_.size() ? listed_[adapter].properties.size() : 0;
}

// As Model makes it of DescribeFeature's setting, without the setting.
void LinuxBackend::DescribeFeatureOf(const InterfaceSettings& on, unsigned bit, PropertyDescription& out) const {
    // The bit must come from a list made by ListProperties, which also fills featureWords_;
    // neither lookup checks its range.
    const Features& features = on.features.record;
    out.Clear();
    out.name = (*properties_.featureNames)[bit];
    out.displayName = featureWords_[bit].title;
    out.group = kGroups[static_cast<std::size_t>(Source::Features)];
    out.lastingKey = featureWords_[bit].linkKey;
    out.changeable = FeatureChangeable(features, bit);
    out.kind = out.changeable ? Kind::OnOff : Kind::Fixed;
    out.current = features.active.Has(bit) ? "on" : "off";
}

// Neither index is checked: adapter must be in the list and index below PropertyCount(adapter).
// That also ensures settings is not null, because properties are listed only for an adapter that
// has them.
void LinuxBackend::Describe(std::size_t adapter, std::size_t index, PropertyDescription& out) const {
    const PropertyEntry& listed = listed_[adapter];
    const InterfaceSettings& on = *listed.settings;
    const uint32_t property = listed.properties[index];
    if ((property & kFeature) != 0) {
        DescribeFeatureOf(on, property & ~kFeature, out);
        return;
    }
    Model(DescribeRow(properties_, on, SettingRows()[property]), out);
}

int LinuxBackend::Find(std::size_t adapter, std::string_view name, std::size_t& index, Failure& failure) const {
    const PropertyEntry& listed = listed_[adapter];
    // index is written only on a match, so it keeps the caller's value when nothing is found.
    const auto found = [&](auto&& matches) {
        for (std::size_t i = 0; i < listed.properties.size(); ++i) {
            const uint32_t property = listed.properties[i];
            const std::string_view own = (property & kFeature) != 0
                                             ? std::string_view((*properties_.featureNames)[property & ~kFeature])
                                             : SettingRows()[property].name;
            if (matches(own)) {
                index = i;
                return true;
            }
        }
        return false;
    };
    // A row's word is the row's, even where the interface lacks it and an
    // alias has the same word ("rx" is the ring, not rx-checksumming).
    const bool row = FindSettingRow(name) != nullptr;
    if (found([&](std::string_view own) { return own == name; })) return NIC_SUCCESS;
    // An alias can cover several features; the first match in list order, the lowest bit among
    // features, is the one returned.
    if (!row)
        if (const FeatureAlias* alias = FindFeatureAlias(name))
            if (found([&](std::string_view own) { return MatchesPattern(alias->features, own); })) return NIC_SUCCESS;
    failure.error = 0;
    failure.reason = listed.entry.link.name + " has no property " + std::string(name);
    return NIC_ERR_INDEX;
}

int LinuxBackend::Change(std::size_t adapter, std::string_view name, const PropertyValue& value, bool apply,
                         bool& differs, Failure& failure) {
    using Step = ChangeResult::Step;
    differs = false;
    if (adapter >= listed_.size()) return NIC_ERR_INDEX;
    if (const int status = PropertiesHere(failure)) return status;
    const Entry& entry = listed_[adapter].entry;
    // The settings layer takes text, so the number 9000 is passed on as "9000".
    const std::string text = value.isNumber ? std::to_string(value.number) : std::string(value.text);
    const auto fail = [&](int status, int error, std::string reason) {
        failure.error = error;
        failure.reason = std::move(reason);
        return status;
    };
    if (const int error = StillThere(entry)) {
        if (error == ENODEV) return fail(NIC_ERR_INDEX, error, entry.link.name + " is gone");
        return fail(WriteStatusOfLinuxName(name), error, "cannot list the interfaces: " + ErrnoText(error));
    }

    ChangeResult result;
    const std::vector<Assignment> assignments = {Assignment{std::string(name), text}};
    // The qualified name picks the free function; the member of the same name would hide it, and
    // that one takes an index into the last scan's list.
    linux_backend::ChangeSettings(*kernel_, entry.link.ifindex, assignments, result, apply);
    // Set before the outcome is looked at, so the caller learns of a difference even when the
    // change is then refused.
    differs = !result.changed.empty();
    int status = NIC_SUCCESS;
    switch (result.step) {
    case Step::None:
        break;
    case Step::Read:
        status = result.error == ENODEV ? NIC_ERR_INDEX : WriteStatusOfLinuxName(name);
        break;
    case Step::Name:
        status = fail(NIC_ERR_INDEX, 0, std::move(result.reason));
        break;
    case Step::Value:
        // The kernel keeps no defaults: the value a driver starts with is
        // the driver's own, and nothing asks it back.
        if (text == "default") result.reason = "Linux keeps no default for " + std::string(name) + ": give its value";
        status = fail(NIC_ERR_PARAM, 0, std::move(result.reason));
        break;
    case Step::Setting:
        status = NIC_ERR_UNSUPPORTED;
        break;
    case Step::Kernel:
        status = WriteStatusOfLinuxName(name);
        break;
    }
    // The Read, Setting and Kernel cases set only a status and get their error and reason here. An
    // empty reason is the sign that no case has filled failure yet, so the caller must pass it in
    // empty.
    if (status != NIC_SUCCESS && failure.reason.empty()) fail(status, result.error, std::move(result.reason));
    // This is reported as a failure although the change was taken; differs keeps what it was given
    // above.
    if (status == NIC_SUCCESS && apply && !result.unmet.empty()) {
        std::string unmet;
        for (const std::string& feature : result.unmet) unmet += (unmet.empty() ? "" : ", ") + feature;
        status = fail(NIC_ERR_SET_PROPERTY, 0,
                      "the kernel took the change but left " + unmet + " of " + entry.link.name +
                          " otherwise than asked (a feature it depends on may be off)");
    }
    // A failed attempt is followed by a read too, since part of it may have taken effect. The read
    // has its own Failure so that it cannot overwrite the reason of the change. It also rebuilds
    // the property list, so an index from an earlier Find may no longer fit.
    if (apply) {
        Failure reading;
        ReadProperties(adapter, reading);
    }
    return status;
}

}  // namespace velkor::linux_backend
