// Every setting the Linux backend knows beyond the NIC record's three: one
// table of rows (name, kind, where the kernel keeps it, the systemd .link
// key that makes it last), a snapshot of every interface's settings read
// with one dump per kind, and changes that read their kinds just before and
// send only what differs, one message per kind.
//
// The kernel's features are settings too, one per name of its ETH_SS_FEATURES
// string set (named as the kernel names them, found also by ethtool's
// aliases, common/feature_aliases.h); they are not rows, since the kernel
// says which there are.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_interface.h"

namespace velkor::linux_backend {

// Which of the kernel's requests reads and changes a setting.
enum class Source : uint8_t { Link, Rings, Channels, Coalescing, Pause, WakeOnLan, LinkModes, Features };

enum class SettingKind : uint8_t {
    OnOff,   // on or off
    Number,  // a whole number, within the kernel's limits where it gives any
    Choice,  // one of the row's named values
    Modes,   // any of a string set's named values at once ("phy magic"), or off for none
};

// What the kernel said of one interface of one kind. Where there is no
// record, error says why: EOPNOTSUPP, the driver has no such kind; EPERM,
// reading it needs CAP_NET_ADMIN (wake-on-LAN); anything else, the kernel
// failed to say.
template <class Record>
struct Reading {
    int error = EOPNOTSUPP;
    Record record;
};

struct InterfaceSettings {
    LinkFacts link;
    Reading<Rings> rings;
    Reading<Channels> channels;
    Reading<Coalescing> coalescing;
    Reading<Pause> pause;
    Reading<WakeOnLan> wol;
    Reading<LinkModes> linkModes;
    Reading<Features> features;
};

// Every interface of the namespace with what it has of every kind.
struct SettingsSnapshot {
    // The names of the bits: features, link modes, wake-on-LAN modes; null
    // where the kernel has no ethtool family.
    StringsPtr featureNames, linkModeNames, wolModeNames;
    std::vector<InterfaceSettings> interfaces;  // in index order

    const InterfaceSettings* Find(unsigned ifindex) const;
};

// A setting's value: OnOff 0 or 1, a Number, a Choice's index in the row's
// choices; Modes are bits.
struct SettingValue {
    uint64_t number = 0;
    Bits modes;
};

// What a setting takes on one interface.
struct SettingLimits {
    uint64_t minimum = 0;
    std::optional<uint64_t> maximum;  // a Number's; nullopt: up to what the field holds (32 bits)
    Bits allowed;                     // Modes: the bits the interface takes
    bool changeable = true;
};

struct SettingRow {
    std::string_view name;   // ethtool's word, or ours where it would clash with velkorctl's
    std::string_view about;  // what it is, in a few words
    Source source;
    SettingKind kind;
    std::string_view linkKey;   // systemd 252's .link key that makes it last; "" when none does
    std::string_view linkUnit;  // what the .link value takes after the number ("us": RxCoalesceSec=50us)
    // The field in the interface's records of its kind: false where the
    // interface does not have it; and the value written into them.
    bool (*get)(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits);
    void (*put)(InterfaceSettings& on, const SettingValue& value);
    const std::string_view* choices = nullptr;  // Choice: the names of 0, 1, ...
    size_t choiceCount = 0;
    uint32_t names = 0;  // Modes: the string set naming the bits (ETH_SS_*)
};

// Every row, in the order velkorctl shows them; then come the features.
const std::vector<SettingRow>& SettingRows();
const SettingRow* FindSettingRow(std::string_view name);

// The .link key of a feature of that name ("" when none): some keys stand
// for a group of features (TransmitChecksumOffload= for every tx-checksum-*),
// and then make them last only all alike.
std::string_view FeatureLinkKey(std::string_view feature);

// Whether the kernel lets a feature be switched: one the driver offers
// (hw_features) and not one the kernel never changes ([fixed] in ethtool).
inline bool FeatureChangeable(const Features& features, unsigned bit) {
    return features.hw.Has(bit) && !features.nochange.Has(bit);
}

// One setting of one interface as a snapshot or a read just before has it.
struct Setting {
    const SettingRow* row = nullptr;  // null for a feature
    std::string name;
    SettingKind kind = SettingKind::OnOff;
    Source source = Source::Features;
    unsigned bit = 0;  // a feature's
    // 0 where the interface has it; else why not, as Reading::error (and
    // EOPNOTSUPP where the kind is there without this field).
    int error = 0;
    SettingValue value;
    SettingLimits limits;
    StringsPtr modeNames;  // Modes: the names of the bits
    std::string_view linkKey, linkUnit;

    // As velkorctl prints it: "on", "1500", "full", "phy magic", "off".
    std::string Text() const;
};

// Every row, then every feature the kernel names, for one interface: rows
// the interface lacks are there with their error.
std::vector<Setting> DescribeSettings(const SettingsSnapshot& snapshot, const InterfaceSettings& on);
// One row of them.
Setting DescribeRow(const SettingsSnapshot& snapshot, const InterfaceSettings& on, const SettingRow& row);
// Whether the interface has the row's setting (DescribeRow's error is 0),
// found out without describing it.
bool HasSetting(const SettingsSnapshot& snapshot, const InterfaceSettings& on, const SettingRow& row);

// Reads every interface's settings: the link dump, the string sets once,
// and one dump of each kind. A kind whose dump fails otherwise than by the
// privilege (EPERM) or the kernel's lacking it (EOPNOTSUPP) - one driver
// failing stops the kernel's dump - is asked of each interface alone, so
// that the failure stays with the interface it is. The snapshot's memory is
// reused from one read to the next.
class SettingsReader {
public:
    explicit SettingsReader(Kernel& kernel) : kernel_(kernel) {}
    // 0, or the link dump's or a string set's errno (the snapshot is then empty).
    int Read(SettingsSnapshot& snapshot);
    // The interface of that index alone, afresh, each kind by a request of
    // its own, into the snapshot in place of what it held of it: 0, ENODEV
    // where the link dump has no such interface (which the snapshot then
    // holds no more), or the link dump's or a string set's errno.
    int ReadOne(unsigned ifindex, SettingsSnapshot& snapshot);

private:
    // The link dump into links_ and the string sets into the snapshot, as
    // both reads begin: 0 or the errno.
    int LinksAndNames(SettingsSnapshot& snapshot);

    Kernel& kernel_;
    std::vector<Features> features_;
    std::vector<Channels> channels_;
    std::vector<Coalescing> coalescing_;
    std::vector<Pause> pause_;
    std::vector<WakeOnLan> wol_;
    std::vector<LinkModes> linkModes_;
    std::vector<Rings> rings_;
    std::vector<LinkFacts> links_;
};

struct Assignment {
    std::string name;   // a row's, a feature's, or an alias of features
    std::string value;  // as a person writes it: "on", "2", "max", "full", "phy magic", "off"
};

// What a change did, setting by setting, in table order.
struct ChangeResult {
    // Which step refused it, for a caller that words its own statuses.
    enum class Step {
        None,
        Read,     // reading the interface or the kernel's names failed
        Name,     // no such setting (ENOENT)
        Value,    // a value the setting does not take here
        Setting,  // the interface lacks the setting, or it cannot be changed there
        Kernel,   // the kernel refused what was sent
    };

    std::vector<std::string> changed;    // now otherwise than before: asked for, or switched with them
                                         // (without sending: those asked for that would change)
    std::vector<std::string> unchanged;  // asked for and so already: nothing was sent for them
    std::vector<std::string> unmet;      // features asked for that the kernel left otherwise
    Step step = Step::None;
    int error = 0;
    std::string failed;         // the assignment whose check or change failed
    std::string reason;         // why, for a person
    std::string kernelMessage;  // the kernel's own words, where it gave some
};

// Changes settings of the interface with that index. Every assignment is
// checked against its kind as the kernel has it just now (each kind read
// once) before anything is sent; then one message goes for each kind in
// which something differs, none for the rest. Answers 0 or the errno of
// the first refusal, with result.failed and reason: ENOENT, no such
// setting; EINVAL, a value it does not take; ERANGE, beyond its limits;
// EOPNOTSUPP, the interface lacks it or it is fixed; or the kernel's own.
// Kinds sent before a refused one stay changed, and are in changed.
// Without apply, everything is checked and nothing is sent.
int ChangeSettings(Kernel& kernel, unsigned ifindex, const std::vector<Assignment>& assignments,
                   ChangeResult& result, bool apply = true);

}  // namespace velkor::linux_backend
