/*
 * Reads the link and ethtool settings of network interfaces, describes them as named settings with
 * limits, and changes them from text. A table of rows ties a setting's name to a kind of kernel
 * message and to a get and a put function; device features have no rows and go by bit number.
 * SettingsReader fills a snapshot kept in index order, from which settings are described.
 * ChangeSettings does not use that snapshot: it reads the interface anew, checks the whole
 * request, puts it into a copy and sends what differs, kind by kind.
 */
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <linux/ethtool.h>
#include <linux/ethtool_netlink.h>

#include "common/feature_aliases.h"
#include "errno_text.h"

namespace velkor::linux_backend {
namespace {

// How ethtool writes the wake-on-LAN modes (wol g), bit by bit (WAKE_PHY
// first).
constexpr std::string_view kWakeLetters = "pumbagsf";

// ------------------------------------------------------------ the rows

// The MTU bounds where the kernel gives none (as the NIC record has them).
constexpr uint64_t kMtuFloor = 68;
constexpr uint64_t kMtuCeiling = 65535;
// The upper limit ParseValue falls back to where a setting has no maximum, because the put
// functions store a number in 32 bits or fewer.
constexpr uint64_t kMostU32 = std::numeric_limits<uint32_t>::max();

template <class Record>
const Record* Have(const Reading<Record>& reading) {
    // A record counts only when its read succeeded. After a failed one it may still hold what an
    // earlier read left, so the get functions come through here instead of using reading.record
    // directly.
    return reading.error == 0 ? &reading.record : nullptr;
}

// A bound of 0 counts as not given: minMtu 0 becomes 68 and maxMtu 0 becomes 65535, while a maxMtu
// of 9000 stays 9000. There is no case of absence, as the link is read with the interface itself.
bool GetMtu(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    value.number = on.link.mtu;
    limits.minimum = on.link.minMtu ? on.link.minMtu : kMtuFloor;
    limits.maximum = on.link.maxMtu ? on.link.maxMtu : kMtuCeiling;
    return true;
}
// The put functions change only the caller's copy; nothing reaches the kernel until a Send
// function compares that copy with the state before. The cast relies on ParseValue having held the
// number to the setting's limit.
void PutMtu(InterfaceSettings& on, const SettingValue& value) { on.link.mtu = static_cast<uint32_t>(value.number); }

bool GetTxqlen(const InterfaceSettings& on, SettingValue& value, SettingLimits&) {
    value.number = on.link.txqlen;
    return true;
}
void PutTxqlen(InterfaceSettings& on, const SettingValue& value) { on.link.txqlen = static_cast<uint32_t>(value.number); }

// A ring the driver has (a maximum above 0), from 1 to its maximum.
template <uint32_t Rings::*Size, uint32_t Rings::*Maximum>
bool GetRing(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    // Two member pointers make one function serve the four rings. With rx 512 and rxMax 4096 the
    // setting is 512, within 1 to 4096. False tells RowError that the interface has no such ring.
    const Rings* rings = Have(on.rings);
    if (!rings || rings->*Maximum == 0) return false;
    value.number = rings->*Size;
    limits.minimum = 1;
    limits.maximum = rings->*Maximum;
    return true;
}
// Writes without a look at the reading's error: ChangeSettings comes here only after Describe
// found the setting present, so the record has been read.
template <uint32_t Rings::*Size, uint32_t Rings::*Maximum>
void PutRing(InterfaceSettings& on, const SettingValue& value) {
    on.rings.record.*Size = static_cast<uint32_t>(value.number);
}

// A kind of channel the driver has (a maximum above 0), from 0: a driver
// with combined channels may have no rx-only ones in use.
template <uint32_t Channels::*Count, uint32_t Channels::*Maximum>
bool GetChannel(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    const Channels* channels = Have(on.channels);
    if (!channels || channels->*Maximum == 0) return false;
    value.number = channels->*Count;
    limits.maximum = channels->*Maximum;
    return true;
}
template <uint32_t Channels::*Count, uint32_t Channels::*Maximum>
void PutChannel(InterfaceSettings& on, const SettingValue& value) {
    on.channels.record.*Count = static_cast<uint32_t>(value.number);
}

// A coalescing field the driver reported.
template <unsigned Attribute>
bool GetCoalescing(const InterfaceSettings& on, SettingValue& value, SettingLimits&) {
    // Has tells a field the driver left out from one it reports as 0; only the second is a
    // setting. The attribute number serves directly as the index into value.
    const Coalescing* coalescing = Have(on.coalescing);
    if (!coalescing || !coalescing->Has(Attribute)) return false;
    value.number = coalescing->value[Attribute];
    return true;
}
template <unsigned Attribute>
void PutCoalescing(InterfaceSettings& on, const SettingValue& value) {
    on.coalescing.record.Put(Attribute, static_cast<uint32_t>(value.number));
}

template <std::optional<bool> Pause::*Field>
bool GetPause(const InterfaceSettings& on, SettingValue& value, SettingLimits&) {
    // The test is for presence, not for the value: a field that is present and false gives 0,
    // while an absent one means that the interface has no such setting.
    const Pause* pause = Have(on.pause);
    if (!pause || !(pause->*Field)) return false;
    value.number = *(pause->*Field) ? 1 : 0;
    return true;
}
template <std::optional<bool> Pause::*Field>
void PutPause(InterfaceSettings& on, const SettingValue& value) {
    on.pause.record.*Field = value.number != 0;
}

// value holds the modes switched on and limits.allowed those the driver supports, both as one
// 32-bit word. With none supported there is nothing to choose, and the setting is absent.
bool GetWol(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    const WakeOnLan* wol = Have(on.wol);
    if (!wol || wol->supported == 0) return false;
    value.modes.words = {wol->enabled};
    limits.allowed.words = {wol->supported};
    return true;
}
// ParseValue leaves the word list empty for "off", hence the 0 here; reading words[0] without the
// test would go past the end.
void PutWol(InterfaceSettings& on, const SettingValue& value) {
    on.wol.record.enabled = value.modes.words.empty() ? 0 : value.modes.words[0];
}

// A driver that says which link modes it supports can be told which to use
// (one that says none, as a veth, has nothing to choose from); autonegotiation
// is a mode of its own.
bool Negotiable(const LinkModes& modes) { return modes.supported.Has(ETHTOOL_LINK_MODE_Autoneg_BIT); }

// Being present and being changeable are kept apart: the state is shown wherever the driver
// reports it, but where Autoneg is not among the supported modes ChangeSettings refuses to alter
// it.
bool GetAutoneg(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    const LinkModes* modes = Have(on.linkModes);
    if (!modes || !modes->autoneg) return false;
    value.number = *modes->autoneg ? 1 : 0;
    limits.changeable = Negotiable(*modes);
    return true;
}
void PutAutoneg(InterfaceSettings& on, const SettingValue& value) { on.linkModes.record.autoneg = value.number != 0; }

// Without a reported speed the setting is absent. The minimum of 1 keeps 0 from being asked for,
// and a driver that lists no supported modes shows its speed but cannot be told another.
bool GetSpeed(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    const LinkModes* modes = Have(on.linkModes);
    if (!modes || !modes->speed) return false;
    value.number = *modes->speed;
    limits.minimum = 1;
    limits.changeable = modes->supported.Any();
    return true;
}
void PutSpeed(InterfaceSettings& on, const SettingValue& value) {
    on.linkModes.record.speed = static_cast<uint32_t>(value.number);
}

constexpr std::string_view kDuplex[] = {"half", "full"};  // DUPLEX_HALF, DUPLEX_FULL
// A position in kDuplex is also the kernel's value, which GetDuplex and ParseValue pass on
// unchanged. The assert stops the build should the two ever part.
static_assert(DUPLEX_HALF == 0 && DUPLEX_FULL == 1);

bool GetDuplex(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    const LinkModes* modes = Have(on.linkModes);
    // The kernel's value for an unknown duplex lies above DUPLEX_FULL and has no word in kDuplex,
    // so the setting then counts as absent.
    if (!modes || !modes->duplex || *modes->duplex > DUPLEX_FULL) return false;
    value.number = *modes->duplex;
    limits.changeable = modes->supported.Any();
    return true;
}
void PutDuplex(InterfaceSettings& on, const SettingValue& value) {
    on.linkModes.record.duplex = static_cast<uint8_t>(value.number);
}

// Hands over the bits as the kernel has them, with modes that are no speed still among them.
// RowError narrows both value and allowed to the speeds afterwards.
bool GetAdvertise(const InterfaceSettings& on, SettingValue& value, SettingLimits& limits) {
    const LinkModes* modes = Have(on.linkModes);
    if (!modes || !modes->supported.Any()) return false;
    value.modes = modes->advertised;
    limits.allowed = modes->supported;
    limits.changeable = Negotiable(*modes);
    return true;
}
void PutAdvertise(InterfaceSettings& on, const SettingValue& value) { on.linkModes.record.advertised = value.modes; }

// Fills the leading members by position, so the order here has to follow SettingRow's. MakeRows
// sets choices, choiceCount and names later for the rows that use them.
SettingRow Row(std::string_view name, std::string_view about, Source source, SettingKind kind,
               std::string_view linkKey, std::string_view linkUnit,
               bool (*get)(const InterfaceSettings&, SettingValue&, SettingLimits&),
               void (*put)(InterfaceSettings&, const SettingValue&)) {
    return SettingRow{name, about, source, kind, linkKey, linkUnit, get, put};
}

// The member pointers are template arguments so that GetRing and PutRing become plain functions,
// which a row can hold as function pointers. A lambda that captured them could not be stored
// there.
template <uint32_t Rings::*Size, uint32_t Rings::*Maximum>
SettingRow RingRow(std::string_view name, std::string_view about, std::string_view linkKey) {
    return Row(name, about, Source::Rings, SettingKind::Number, linkKey, "", GetRing<Size, Maximum>,
               PutRing<Size, Maximum>);
}

template <uint32_t Channels::*Count, uint32_t Channels::*Maximum>
SettingRow ChannelRow(std::string_view name, std::string_view about, std::string_view linkKey) {
    return Row(name, about, Source::Channels, SettingKind::Number, linkKey, "", GetChannel<Count, Maximum>,
               PutChannel<Count, Maximum>);
}

// linkKey and linkUnit may be left out for a setting without a .link key, as the transmit
// aggregation rows do.
template <unsigned Attribute>
SettingRow CoalescingRow(std::string_view name, std::string_view about, std::string_view linkKey = "",
                         std::string_view linkUnit = "") {
    return Row(name, about, Source::Coalescing, SettingKind::Number, linkKey, linkUnit, GetCoalescing<Attribute>,
               PutCoalescing<Attribute>);
}

// The adaptive and CQE modes, which the kernel carries as u8.
template <unsigned Attribute>
SettingRow CoalescingModeRow(std::string_view name, std::string_view about, std::string_view linkKey = "") {
    return Row(name, about, Source::Coalescing, SettingKind::OnOff, linkKey, "", GetCoalescing<Attribute>,
               PutCoalescing<Attribute>);
}

template <std::optional<bool> Pause::*Field>
SettingRow PauseRow(std::string_view name, std::string_view about, std::string_view linkKey) {
    return Row(name, about, Source::Pause, SettingKind::OnOff, linkKey, "", GetPause<Field>, PutPause<Field>);
}

// After our headers' last coalescing field (the kernel's numbers).
constexpr unsigned kTxAggrMaxBytes = ETHTOOL_A_COALESCE_USE_CQE_MODE_RX + 1;
constexpr unsigned kTxAggrMaxFrames = kTxAggrMaxBytes + 1;
// SendCoalescing looks only at fields below Coalescing::kFields, so that count has to lie above
// this number, or a change of the field would not be sent.
constexpr unsigned kTxAggrTimeUsecs = kTxAggrMaxBytes + 2;

// DescribeSettings lists the settings in the order of these rows. A new setting needs a row with a
// get and a put; a new kind also needs its case in KindError and ReadBefore and an entry in
// kSenders.
std::vector<SettingRow> MakeRows() {
    using R = Rings;
    using C = Channels;
    std::vector<SettingRow> rows = {
        Row("mtu", "largest packet, IP header and up (bytes)", Source::Link, SettingKind::Number, "MTUBytes=", "",
            GetMtu, PutMtu),
        Row("txqlen", "transmit queue length (packets)", Source::Link, SettingKind::Number, "TransmitQueueLength=",
            "", GetTxqlen, PutTxqlen),
        RingRow<&R::rx, &R::rxMax>("rx", "receive ring (descriptors)", "RxBufferSize="),
        RingRow<&R::tx, &R::txMax>("tx", "transmit ring (descriptors)", "TxBufferSize="),
        RingRow<&R::rxMini, &R::rxMiniMax>("rx-mini", "receive mini ring (descriptors)", "RxMiniBufferSize="),
        RingRow<&R::rxJumbo, &R::rxJumboMax>("rx-jumbo", "receive jumbo ring (descriptors)", "RxJumboBufferSize="),
        ChannelRow<&C::rx, &C::rxMax>("rx-channels", "receive-only channels", "RxChannels="),
        ChannelRow<&C::tx, &C::txMax>("tx-channels", "transmit-only channels", "TxChannels="),
        ChannelRow<&C::other, &C::otherMax>("other-channels", "other channels (link interrupts, ...)",
                                            "OtherChannels="),
        ChannelRow<&C::combined, &C::combinedMax>("combined-channels", "combined receive and transmit channels",
                                                  "CombinedChannels="),
        CoalescingModeRow<ETHTOOL_A_COALESCE_USE_ADAPTIVE_RX>("adaptive-rx", "adaptive receive coalescing",
                                                          "UseAdaptiveRxCoalesce="),
        CoalescingModeRow<ETHTOOL_A_COALESCE_USE_ADAPTIVE_TX>("adaptive-tx", "adaptive transmit coalescing",
                                                          "UseAdaptiveTxCoalesce="),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_USECS>("rx-usecs", "receive interrupt delay (us)", "RxCoalesceSec=",
                                                   "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_MAX_FRAMES>("rx-frames", "receive frames per interrupt",
                                                        "RxMaxCoalescedFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_USECS_IRQ>("rx-usecs-irq", "receive delay while in an interrupt (us)",
                                                       "RxCoalesceIrqSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_MAX_FRAMES_IRQ>("rx-frames-irq", "receive frames while in an interrupt",
                                                            "RxMaxCoalescedIrqFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_USECS>("tx-usecs", "transmit interrupt delay (us)", "TxCoalesceSec=",
                                                   "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_MAX_FRAMES>("tx-frames", "transmit frames per interrupt",
                                                        "TxMaxCoalescedFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_USECS_IRQ>("tx-usecs-irq", "transmit delay while in an interrupt (us)",
                                                       "TxCoalesceIrqSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_MAX_FRAMES_IRQ>("tx-frames-irq", "transmit frames while in an interrupt",
                                                            "TxMaxCoalescedIrqFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_STATS_BLOCK_USECS>("stats-block-usecs", "statistics update delay (us)",
                                                            "StatisticsBlockCoalesceSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_PKT_RATE_LOW>("pkt-rate-low", "adaptive: low packet rate (packets/s)",
                                                       "CoalescePacketRateLow="),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_USECS_LOW>("rx-usecs-low", "adaptive: receive delay at a low rate (us)",
                                                       "RxCoalesceLowSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_MAX_FRAMES_LOW>("rx-frames-low", "adaptive: receive frames at a low rate",
                                                            "RxMaxCoalescedLowFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_USECS_LOW>("tx-usecs-low", "adaptive: transmit delay at a low rate (us)",
                                                       "TxCoalesceLowSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_MAX_FRAMES_LOW>("tx-frames-low",
                                                            "adaptive: transmit frames at a low rate",
                                                            "TxMaxCoalescedLowFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_PKT_RATE_HIGH>("pkt-rate-high", "adaptive: high packet rate (packets/s)",
                                                        "CoalescePacketRateHigh="),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_USECS_HIGH>("rx-usecs-high",
                                                        "adaptive: receive delay at a high rate (us)",
                                                        "RxCoalesceHighSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_RX_MAX_FRAMES_HIGH>("rx-frames-high",
                                                             "adaptive: receive frames at a high rate",
                                                             "RxMaxCoalescedHighFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_USECS_HIGH>("tx-usecs-high",
                                                        "adaptive: transmit delay at a high rate (us)",
                                                        "TxCoalesceHighSec=", "us"),
        CoalescingRow<ETHTOOL_A_COALESCE_TX_MAX_FRAMES_HIGH>("tx-frames-high",
                                                             "adaptive: transmit frames at a high rate",
                                                             "TxMaxCoalescedHighFrames="),
        CoalescingRow<ETHTOOL_A_COALESCE_RATE_SAMPLE_INTERVAL>("sample-interval",
                                                               "adaptive: rate sampling interval (s)",
                                                               "CoalescePacketRateSampleIntervalSec=", "s"),
        CoalescingModeRow<ETHTOOL_A_COALESCE_USE_CQE_MODE_RX>("cqe-mode-rx", "receive timer restarts per completion"),
        CoalescingModeRow<ETHTOOL_A_COALESCE_USE_CQE_MODE_TX>("cqe-mode-tx", "transmit timer restarts per completion"),
        CoalescingRow<kTxAggrMaxBytes>("tx-aggr-max-bytes", "transmit aggregation: most bytes a block"),
        CoalescingRow<kTxAggrMaxFrames>("tx-aggr-max-frames", "transmit aggregation: most frames a block"),
        CoalescingRow<kTxAggrTimeUsecs>("tx-aggr-time-usecs", "transmit aggregation: longest wait (us)"),
        PauseRow<&Pause::autoneg>("flow-control-autoneg", "flow control negotiated with the link partner",
                                  "AutoNegotiationFlowControl="),
        PauseRow<&Pause::rx>("flow-control-rx", "pause frames received are obeyed", "RxFlowControl="),
        PauseRow<&Pause::tx>("flow-control-tx", "pause frames are sent", "TxFlowControl="),
        Row("wol", "wake-on-LAN", Source::WakeOnLan, SettingKind::Modes, "WakeOnLan=", "", GetWol, PutWol),
        Row("autoneg", "autonegotiation of speed and duplex", Source::LinkModes, SettingKind::OnOff,
            "AutoNegotiation=", "", GetAutoneg, PutAutoneg),
        Row("speed", "link speed (Mb/s)", Source::LinkModes, SettingKind::Number, "BitsPerSecond=", "M", GetSpeed,
            PutSpeed),
        Row("duplex", "duplex", Source::LinkModes, SettingKind::Choice, "Duplex=", "", GetDuplex, PutDuplex),
        Row("advertise", "link modes advertised to the link partner", Source::LinkModes, SettingKind::Modes,
            "Advertise=", "", GetAdvertise, PutAdvertise),
    };
    // Set by name once the table is built, since the other rows need neither words nor mode names.
    // names also steers later code: ETH_SS_LINK_MODES is what makes RowError and ChangeSettings
    // treat advertise apart from other modes.
    for (SettingRow& row : rows) {
        if (row.name == "duplex") row.choices = kDuplex, row.choiceCount = std::size(kDuplex);
        if (row.name == "wol") row.names = ETH_SS_WOL_MODES;
        if (row.name == "advertise") row.names = ETH_SS_LINK_MODES;
    }
    return rows;
}

// The features with a .link key; a pattern stands for every feature it
// matches, all set alike by the one key.
struct FeatureKey {
    std::string_view features;
    std::string_view linkKey;
};
// FeatureLinkKey takes the first entry that matches, so an entry for a single feature has to stand
// above a pattern that would cover it too.
constexpr FeatureKey kFeatureKeys[] = {
    {"rx-checksum", "ReceiveChecksumOffload="},
    {"tx-checksum-*", "TransmitChecksumOffload="},
    {"tx-tcp-segmentation", "TCPSegmentationOffload="},
    {"tx-tcp6-segmentation", "TCP6SegmentationOffload="},
    {"tx-generic-segmentation", "GenericSegmentationOffload="},
    {"rx-gro", "GenericReceiveOffload="},
    {"rx-gro-hw", "GenericReceiveOffloadHardware="},
    {"rx-lro", "LargeReceiveOffload="},
    {"rx-vlan-hw-parse", "ReceiveVLANCTAGHardwareAcceleration="},
    {"tx-vlan-hw-insert", "TransmitVLANCTAGHardwareAcceleration="},
    {"rx-vlan-filter", "ReceiveVLANCTAGFilter="},
    {"tx-vlan-stag-hw-insert", "TransmitVLANSTAGHardwareAcceleration="},
    {"rx-ntuple-filter", "NTupleFilter="},
};

// ------------------------------------------------------------ describing

// The link modes that are a speed and a duplex ("1000baseT/Full"), which
// are what advertise chooses among; the others (Autoneg, TP, Pause, ...)
// say what the port is, and stay as the kernel has them.
Bits SpeedModes(const StringsPtr& names) {
    // A name that starts with a digit is taken for a speed: "1000baseT/Full" counts, "Autoneg" and
    // "Pause" do not. Without names the result is empty, and RowError then finds advertise absent.
    Bits speeds;
    if (!names) return speeds;
    for (size_t bit = 0; bit < names->size(); ++bit) {
        const std::string& name = (*names)[bit];
        if (!name.empty() && name[0] >= '0' && name[0] <= '9') speeds.Put(static_cast<unsigned>(bit), true);
    }
    return speeds;
}

Bits Intersection(const Bits& a, const Bits& b) {
    Bits both;
    // A word that only one side has would have no common bit, so cutting to the shorter list loses
    // nothing.
    both.words.resize(std::min(a.words.size(), b.words.size()));
    for (size_t i = 0; i < both.words.size(); ++i) both.words[i] = a.words[i] & b.words[i];
    return both;
}

// One failed read speaks for the settings of its kind. The link gives 0, as it has no reading of
// its own, and the EOPNOTSUPP after the switch is for a value outside the enumeration.
int KindError(const InterfaceSettings& on, Source source) {
    switch (source) {
    case Source::Link: return 0;
    case Source::Rings: return on.rings.error;
    case Source::Channels: return on.channels.error;
    case Source::Coalescing: return on.coalescing.error;
    case Source::Pause: return on.pause.error;
    case Source::WakeOnLan: return on.wol.error;
    case Source::LinkModes: return on.linkModes.error;
    case Source::Features: return on.features.error;
    }
    return EOPNOTSUPP;
}

// 0 where the interface has the row's setting, else why not (as
// Setting::error); value and limits as the row reads them.
int RowError(const SettingRow& row, const InterfaceSettings& on, const SettingsSnapshot& names, SettingValue& value,
             SettingLimits& limits) {
    // The kind's errno goes first, so a read that failed with, say, EPERM is not taken for a
    // missing setting. get runs only when the kind was read.
    int error = KindError(on, row.source);
    if (error == 0 && !row.get(on, value, limits)) error = EOPNOTSUPP;
    // The limits are narrowed along with the value. If supported held only Autoneg and TP, no
    // speed would be left to choose, and the setting would count as absent.
    if (row.names == ETH_SS_LINK_MODES && error == 0) {
        const Bits speeds = SpeedModes(names.linkModeNames);
        value.modes = Intersection(value.modes, speeds);
        limits.allowed = Intersection(limits.allowed, speeds);
        if (!limits.allowed.Any()) error = EOPNOTSUPP;
    }
    return error;
}

// The result keeps a pointer to row, so row has to outlive it. The rows of SettingRows do, as they
// stand in a static table.
Setting Describe(const SettingRow& row, const InterfaceSettings& on, const SettingsSnapshot& names) {
    Setting setting;
    setting.row = &row;
    setting.name = std::string(row.name);
    setting.kind = row.kind;
    setting.source = row.source;
    setting.linkKey = row.linkKey;
    setting.linkUnit = row.linkUnit;
    if (row.names == ETH_SS_WOL_MODES) setting.modeNames = names.wolModeNames;
    if (row.names == ETH_SS_LINK_MODES) setting.modeNames = names.linkModeNames;
    setting.error = RowError(row, on, names, setting.value, setting.limits);
    // A setting that could not be read cannot be set either, whatever get had put into limits
    // before the error came up.
    if (setting.error) setting.limits.changeable = false;
    return setting;
}

// A feature is known by its bit in the kernel's list of names, not by a row. The value is what is
// active now. The caller passes a bit that lies within both the names and the record's count.
Setting DescribeFeature(unsigned bit, const std::string& name, const Features& features) {
    Setting setting;
    setting.name = name;
    setting.bit = bit;
    setting.value.number = features.active.Has(bit) ? 1 : 0;
    setting.limits.changeable = FeatureChangeable(features, bit);
    setting.linkKey = FeatureLinkKey(name);
    return setting;
}

// Goes through 32 bits a word, lowest first. A bit that has no name is still shown, as "bit70". No
// bits at all give "off", which ParseValue reads back as the empty set.
std::string Join(const Bits& bits, const StringsPtr& names) {
    std::string text;
    for (size_t bit = 0; bit < bits.words.size() * 32; ++bit) {
        if (!bits.Has(static_cast<unsigned>(bit))) continue;
        if (!text.empty()) text += ' ';
        text += names && bit < names->size() ? (*names)[bit] : "bit" + std::to_string(bit);
    }
    return text.empty() ? "off" : text;
}

// ------------------------------------------------------------ reading

// The interface of that index among interfaces in index order, or null.
template <class Interfaces>
auto FindIn(Interfaces& interfaces, unsigned ifindex) -> decltype(interfaces.data()) {
    // A binary search, so interfaces has to be in rising index order, as Read and ReadOne keep it.
    // Among 1, 3 and 7 a search for 4 lands on 7, and the comparison below turns that into null.
    const auto at = std::lower_bound(interfaces.begin(), interfaces.end(), ifindex,
                                     [](const InterfaceSettings& i, unsigned index) { return i.link.ifindex < index; });
    return at != interfaces.end() && at->link.ifindex == ifindex ? &*at : nullptr;
}

// One kind for every interface: its dump where it answers, each interface's
// own request where one driver's failure stopped the dump.
template <class Record>
void Gather(Kernel& kernel, int (Kernel::*dump)(std::vector<Record>&), int (Kernel::*get)(unsigned, Record&),
            std::vector<Record>& scratch, Reading<Record> InterfaceSettings::*reading,
            std::vector<InterfaceSettings>& interfaces) {
    const int error = (kernel.*dump)(scratch);
    // A dump that worked holds records only for interfaces that have this kind. All are marked
    // first, so one missing from the dump ends with EOPNOTSUPP and not with the result of an
    // earlier read.
    if (error == 0) {
        for (InterfaceSettings& on : interfaces) (on.*reading).error = EOPNOTSUPP;
        for (const Record& record : scratch) {
            // An interface made since the link dump waits for the next read.
            if (InterfaceSettings* on = FindIn(interfaces, record.ifindex)) {
                (on->*reading).error = 0;
                (on->*reading).record = record;
            }
        }
        return;
    }
    // These three are taken to hold for every interface alike, so no single requests follow; other
    // errors lead to one request an interface, and each keeps its own result.
    if (error == EPERM || error == EACCES || error == EOPNOTSUPP) {
        for (InterfaceSettings& on : interfaces) (on.*reading).error = error;
        return;
    }
    for (InterfaceSettings& on : interfaces)
        (on.*reading).error = (kernel.*get)(on.link.ifindex, (on.*reading).record);
}

// The names of a string set, kept from an earlier read: the kernel's sets
// do not change while it runs. A kernel without the ethtool family has none.
int Names(Kernel& kernel, uint32_t set, StringsPtr& names) {
    // names may still be null after 0, which callers have to test for. It then stays null, so the
    // next call asks the kernel again.
    if (names) return 0;
    const int error = kernel.StringSet(set, names);
    if (error == EOPNOTSUPP) names.reset();
    return error == EOPNOTSUPP ? 0 : error;
}

// ------------------------------------------------------------ changing

std::string Lower(std::string_view text) {
    // Changes A to Z only and does not depend on the locale, as tolower would.
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

// The value text as the setting's kind reads it: 0 or EINVAL (why says
// what it takes), ERANGE (why says its limit).
int ParseValue(const Setting& setting, std::string_view text, SettingValue& value, std::string& why) {
    // The text is lowered once, so "ON" and "Max" are understood; mode names are lowered as well
    // where they are compared. value is of use only after 0, as the Modes case may have put bits
    // into it before it met an error.
    const std::string word = Lower(text);
    switch (setting.kind) {
    case SettingKind::OnOff:
        for (const auto& [name, on] : {std::pair{"on", 1}, {"off", 0}, {"yes", 1}, {"no", 0}, {"true", 1},
                                       {"false", 0}, {"1", 1}, {"0", 0}}) {
            if (word != name) continue;
            value.number = static_cast<uint64_t>(on);
            return 0;
        }
        why = setting.name + " takes on or off";
        return EINVAL;
    case SettingKind::Number: {
        const std::optional<uint64_t>& maximum = setting.limits.maximum;
        // max is a word only where there is a maximum. Elsewhere it goes on to the digit loop and
        // is refused as no number.
        if (word == "max" && maximum) {
            value.number = *maximum;
            return 0;
        }
        // Past what any field holds the number stays there: too large,
        // however many more digits.
        uint64_t number = 0;
        // An empty text starts as no number. The number grows only while it is at most 4294967295,
        // so it cannot pass 42949672959 and stays far within 64 bits: fourteen nines stop at
        // 9999999999, still above the 32-bit limit.
        bool digits = !word.empty();
        for (const char c : word) {
            if (c < '0' || c > '9') digits = false;
            if (digits && number <= kMostU32) number = number * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!digits) {
            why = setting.name + " takes a number" + (maximum ? " or max" : "");
            return EINVAL;
        }
        // ERANGE, where text that is no number got EINVAL, so that a caller can tell the two
        // apart. The reason names the same limit that was compared.
        if (number > maximum.value_or(kMostU32)) {
            why = setting.name + " is at most " + std::to_string(maximum.value_or(kMostU32));
            return ERANGE;
        }
        if (number < setting.limits.minimum) {
            why = setting.name + " is at least " + std::to_string(setting.limits.minimum);
            return ERANGE;
        }
        value.number = number;
        return 0;
    }
    // The value is the word's position in row->choices: for duplex, "full" gives 1. all gathers
    // the words for the message, as in "half or full". setting.row is used without a test, so a
    // Choice setting must come from a row.
    case SettingKind::Choice: {
        std::string all;
        for (size_t i = 0; i < setting.row->choiceCount; ++i) {
            if (word == setting.row->choices[i]) {
                value.number = i;
                return 0;
            }
            all += (i ? " or " : "") + std::string(setting.row->choices[i]);
        }
        why = setting.name + " takes " + all;
        return EINVAL;
    }
    case SettingKind::Modes: {
        // Names the interface allows, by the kernel's names; for
        // wake-on-LAN also ethtool's letters ("wol g", "wol d" for none).
        value.modes.words.clear();
        // row is tested before it is used, as a Setting need not come from one. Only wake-on-LAN
        // accepts letters; for link modes a token has to be a full name.
        const bool wake = setting.row && setting.row->names == ETH_SS_WOL_MODES;
        // Gives the bit of a mode's name, or -1. The token is lowercase already, so only the
        // kernel's name is lowered here.
        const auto named = [&](const std::string& token) -> int {
            if (setting.modeNames)
                for (size_t bit = 0; bit < setting.modeNames->size(); ++bit)
                    if (Lower((*setting.modeNames)[bit]) == token) return static_cast<int>(bit);
            return -1;
        };
        size_t start = 0;
        // Splits at spaces and commas. For "a,b" the tokens start at 0 and 2; start then becomes
        // 4, past the size of 3, and the loop ends. An empty text passes once, as one empty token,
        // and gives no modes.
        while (start <= word.size()) {
            size_t end = word.find_first_of(" ,", start);
            if (end == std::string::npos) end = word.size();
            const std::string token = word.substr(start, end - start);
            start = end + 1;
            // These words add nothing, but they do not clear the set either: "off" alone leaves no
            // modes, while in "off g" the g still counts. An empty token comes from a comma
            // followed by a space.
            if (token.empty() || token == "off" || token == "none" || (wake && token == "d")) continue;
            std::vector<int> bits;
            // A full name goes before letters, so "magic" is one mode and is not taken apart.
            if (const int bit = named(token); bit >= 0) {
                bits.push_back(bit);
            } else if (wake) {
                // A letter's position in kWakeLetters is its bit: "ug" gives bits 1 and 5, the
                // word 0x22. One unknown letter drops the whole token, since an empty bits is what
                // reports the error below.
                for (const char letter : token) {
                    const std::size_t at = kWakeLetters.find(letter);
                    if (at == std::string_view::npos) {
                        bits.clear();
                        break;
                    }
                    bits.push_back(static_cast<int>(at));
                }
            }
            if (bits.empty()) {
                why = setting.name + " takes off or any of: " + Join(setting.limits.allowed, setting.modeNames);
                return EINVAL;
            }
            // A mode that is known but not allowed on this interface gets EOPNOTSUPP, where an
            // unknown word got EINVAL. The set named one is there only so that Join can write the
            // name of a single bit.
            for (const int bit : bits) {
                if (!setting.limits.allowed.Has(static_cast<unsigned>(bit))) {
                    Bits one;
                    one.Put(static_cast<unsigned>(bit), true);
                    why = setting.name + " cannot be " + Join(one, setting.modeNames) + " here (it can be any of: " +
                          Join(setting.limits.allowed, setting.modeNames) + ")";
                    return EOPNOTSUPP;
                }
                value.modes.Put(static_cast<unsigned>(bit), true);
            }
        }
        return 0;
    }
    }
    return EINVAL;
}

// Only the member that the kind uses is compared, as the other is not filled in.
bool SameValue(const Setting& setting, const SettingValue& a, const SettingValue& b) {
    return setting.kind == SettingKind::Modes ? a.modes == b.modes : a.number == b.number;
}

// What one assignment asks: the setting of a row, or a feature's bits.
struct Target {
    // Null for a feature or an alias; the loops of ChangeSettings tell the two sorts of assignment
    // apart by this.
    const SettingRow* row = nullptr;
    std::vector<unsigned> bits;  // a feature or an alias's features
    SettingValue value;          // as asked
    // Measured against the state read at the start of the call. A kind for which no target differs
    // is not sent.
    bool differs = false;        // from what the kernel has
};

// The message of one kind that makes after of before, sent only where
// something differs, with only what differs (but the rings, whose request
// carries every size).
int SendLink(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    // The MTU and the queue length go as two requests, the MTU first. If it is refused, the queue
    // length is not sent.
    const unsigned ifindex = before.link.ifindex;
    if (after.link.mtu != before.link.mtu) {
        if (const int error = kernel.SetMtu(ifindex, after.link.mtu)) return error;
    }
    if (after.link.txqlen != before.link.txqlen) {
        return kernel.SetTxQueueLength(ifindex, after.link.txqlen);
    }
    return 0;
}

int SendRings(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    const Rings& a = before.rings.record;
    const Rings& b = after.rings.record;
    // Only the sizes are compared, not the maxima, which are the driver's to say. b goes whole: a
    // size that was not asked for has the value just read, because after began as a copy of
    // before.
    if (a.rx == b.rx && a.tx == b.tx && a.rxMini == b.rxMini && a.rxJumbo == b.rxJumbo) return 0;
    return kernel.SetRings(before.link.ifindex, b);
}

int SendChannels(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    const Channels& a = before.channels.record;
    const Channels& b = after.channels.record;
    // A count set in change is one to alter, and an empty one was not touched. Asking for 8
    // combined channels where there are 4 sets combined alone.
    ChannelsChange change;
    if (a.rx != b.rx) change.rx = b.rx;
    if (a.tx != b.tx) change.tx = b.tx;
    if (a.other != b.other) change.other = b.other;
    if (a.combined != b.combined) change.combined = b.combined;
    if (!change.rx && !change.tx && !change.other && !change.combined) return 0;
    return kernel.SetChannels(before.link.ifindex, change);
}

int SendCoalescing(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    const Coalescing& a = before.coalescing.record;
    const Coalescing& b = after.coalescing.record;
    Coalescing change;
    // Only fields that after has are looked at, so one the driver did not report is not sent.
    // present tells whether a field was put at all; at 0 no message goes out.
    for (unsigned field = 0; field < Coalescing::kFields; ++field)
        if (b.Has(field) && b.value[field] != a.value[field]) change.Put(field, b.value[field]);
    if (change.present == 0) return 0;
    return kernel.SetCoalescing(before.link.ifindex, change);
}

int SendPause(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    const Pause& a = before.pause.record;
    const Pause& b = after.pause.record;
    // In change an empty field means leave alone, unlike in a reading, where it means that the
    // driver has none. The test before sending is for presence, so a field switched to false is
    // still sent.
    Pause change;
    if (b.autoneg != a.autoneg) change.autoneg = b.autoneg;
    if (b.rx != a.rx) change.rx = b.rx;
    if (b.tx != a.tx) change.tx = b.tx;
    if (!change.autoneg && !change.rx && !change.tx) return 0;
    return kernel.SetPause(before.link.ifindex, change);
}

int SendWakeOnLan(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    WakeOnLanChange change;
    // The mask names the modes that change and the value gives their new state. From 0x20 to 0x02
    // the mask is 0x22 and the value 0x02: one mode goes off, the other on. A mask of 0 means
    // nothing to do.
    change.value = after.wol.record.enabled;
    change.mask = before.wol.record.enabled ^ after.wol.record.enabled;
    if (change.mask == 0) return 0;
    return kernel.SetWakeOnLan(before.link.ifindex, change);
}

int SendLinkModes(Kernel& kernel, const InterfaceSettings& before, const InterfaceSettings& after) {
    const LinkModes& a = before.linkModes.record;
    const LinkModes& b = after.linkModes.record;
    LinkModesChange change;
    if (b.autoneg != a.autoneg) change.autoneg = b.autoneg;
    if (b.speed != a.speed) change.speed = b.speed;
    if (b.duplex != a.duplex) change.duplex = b.duplex;
    if (b.advertised != a.advertised) {
        // The longer of the two lists sets the range, so that a mode held by only one side is
        // seen. A bit that differs goes in with its new state, and those that agree are left out.
        BitsChange advertise;
        const size_t words = std::max(a.advertised.words.size(), b.advertised.words.size());
        for (unsigned bit = 0; bit < words * 32; ++bit)
            if (a.advertised.Has(bit) != b.advertised.Has(bit)) advertise.Put(bit, b.advertised.Has(bit));
        change.advertise = std::move(advertise);
    }
    // An empty optional, not a value of false, means no change: autonegotiation switched off is
    // still sent.
    if (!change.autoneg && !change.speed && !change.duplex && !change.advertise) return 0;
    return kernel.SetLinkModes(before.link.ifindex, change);
}

// Reads one kind just before the change into before: 0, or the errno of a
// read that failed otherwise than by the interface's lacking the kind,
// which is the setting's to say.
template <class Record>
int ReadKind(int (Kernel::*get)(unsigned, Record&), Kernel& kernel, unsigned ifindex, Reading<Record>& reading) {
    // The errno is stored even where 0 is returned. A kind the interface lacks stays EOPNOTSUPP in
    // reading.error, from which Describe and then ChangeSettings refuse the one setting that was
    // asked for.
    reading.error = (kernel.*get)(ifindex, reading.record);
    return reading.error == EOPNOTSUPP ? 0 : reading.error;
}

// before.link must be filled in already, as its index says which interface to ask about.
int ReadBefore(Kernel& kernel, Source source, InterfaceSettings& before) {
    const unsigned ifindex = before.link.ifindex;
    switch (source) {
    case Source::Link: return 0;  // read first, with the interface's name
    case Source::Rings: return ReadKind(&Kernel::GetRings, kernel, ifindex, before.rings);
    case Source::Channels: return ReadKind(&Kernel::GetChannels, kernel, ifindex, before.channels);
    case Source::Coalescing: return ReadKind(&Kernel::GetCoalescing, kernel, ifindex, before.coalescing);
    case Source::Pause: return ReadKind(&Kernel::GetPause, kernel, ifindex, before.pause);
    case Source::WakeOnLan: return ReadKind(&Kernel::GetWakeOnLan, kernel, ifindex, before.wol);
    case Source::LinkModes: return ReadKind(&Kernel::GetLinkModes, kernel, ifindex, before.linkModes);
    case Source::Features: return ReadKind(&Kernel::GetFeatures, kernel, ifindex, before.features);
    }
    return 0;
}

using Sender = int (*)(Kernel&, const InterfaceSettings&, const InterfaceSettings&);
// Kinds are sent in this order. Features are not among them: their request reports an outcome of
// its own, and ChangeSettings sends it after these.
constexpr std::pair<Source, Sender> kSenders[] = {
    {Source::Link, SendLink},           {Source::Rings, SendRings},         {Source::Channels, SendChannels},
    {Source::Coalescing, SendCoalescing}, {Source::Pause, SendPause},     {Source::WakeOnLan, SendWakeOnLan},
    {Source::LinkModes, SendLinkModes},
};

// A permission error says what is needed instead of the errno's own text; the other errors keep
// that text.
std::string Reason(int error) {
    switch (error) {
    case EPERM:
    case EACCES: return "needs root or CAP_NET_ADMIN";
    case EOPNOTSUPP: return "the driver does not support changing it (" + ErrnoText(error) + ")";
    default: return "the kernel refused: " + ErrnoText(error);
    }
}

}  // namespace

const std::vector<SettingRow>& SettingRows() {
    // Built once, at the first call, even if several threads call together. The vector does not
    // change afterwards, so pointers to its rows, as Setting and Target hold them, stay valid.
    static const std::vector<SettingRow> rows = MakeRows();
    return rows;
}

// The match is exact, letter case included. From a null ChangeSettings goes on to look for a
// feature of that name.
const SettingRow* FindSettingRow(std::string_view name) {
    for (const SettingRow& row : SettingRows())
        if (row.name == name) return &row;
    return nullptr;
}

std::string_view FeatureLinkKey(std::string_view feature) {
    for (const FeatureKey& key : kFeatureKeys)
        if (MatchesPattern(key.features, feature)) return key.linkKey;
    return "";
}

// The pointer holds until the snapshot is read again: Read resizes the vector, and ReadOne may
// insert into it or erase from it.
const InterfaceSettings* SettingsSnapshot::Find(unsigned ifindex) const {
    return FindIn(interfaces, ifindex);
}

std::string Setting::Text() const {
    switch (kind) {
    case SettingKind::OnOff: return value.number ? "on" : "off";
    case SettingKind::Number: return std::to_string(value.number);
    case SettingKind::Choice:
        // A missing row or a number past the choices gives an empty text instead of a read beyond
        // the end of row->choices.
        return row && value.number < row->choiceCount ? std::string(row->choices[value.number]) : "";
    case SettingKind::Modes: return Join(value.modes, modeNames);
    }
    return "";
}

std::vector<Setting> DescribeSettings(const SettingsSnapshot& snapshot, const InterfaceSettings& on) {
    std::vector<Setting> settings;
    const size_t features = snapshot.featureNames ? snapshot.featureNames->size() : 0;
    settings.reserve(SettingRows().size() + features);
    for (const SettingRow& row : SettingRows()) settings.push_back(Describe(row, on, snapshot));
    // Rows are listed even where they carry an error, while features are left out altogether if
    // they could not be read.
    if (on.features.error) return settings;
    const Features& have = on.features.record;
    // The names and the record come from separate requests, so a bit has to lie within the count
    // of both.
    for (unsigned bit = 0; bit < features && bit < have.count; ++bit)
        settings.push_back(DescribeFeature(bit, (*snapshot.featureNames)[bit], have));
    return settings;
}

Setting DescribeRow(const SettingsSnapshot& snapshot, const InterfaceSettings& on, const SettingRow& row) {
    return Describe(row, on, snapshot);
}

// Makes the same test as Describe and drops the value, which spares building a whole Setting.
bool HasSetting(const SettingsSnapshot& snapshot, const InterfaceSettings& on, const SettingRow& row) {
    SettingValue value;
    SettingLimits limits;
    return RowError(row, on, snapshot, value, limits) == 0;
}

// Returns the first error and asks for nothing after it. The links go to links_, from which Read
// and ReadOne take what they need. Names that the snapshot holds already are not fetched again.
int SettingsReader::LinksAndNames(SettingsSnapshot& snapshot) {
    int error = kernel_.ListLinks(links_);
    for (const auto& [set, names] : {std::pair{ETH_SS_FEATURES, &snapshot.featureNames},
                                     {ETH_SS_LINK_MODES, &snapshot.linkModeNames},
                                     {ETH_SS_WOL_MODES, &snapshot.wolModeNames}})
        if (!error) error = Names(kernel_, set, *names);
    return error;
}

int SettingsReader::ReadOne(unsigned ifindex, SettingsSnapshot& snapshot) {
    std::vector<InterfaceSettings>& interfaces = snapshot.interfaces;
    if (const int error = LinksAndNames(snapshot)) return error;
    // This is also where a new interface belongs: inserting here keeps the index order that FindIn
    // needs. The iterator is used once at most to insert or erase, as either makes it invalid.
    const auto at = std::lower_bound(interfaces.begin(), interfaces.end(), ifindex,
                                     [](const InterfaceSettings& i, unsigned index) { return i.link.ifindex < index; });
    const bool held = at != interfaces.end() && at->link.ifindex == ifindex;
    const auto link = std::find_if(links_.begin(), links_.end(), [&](const LinkFacts& l) { return l.ifindex == ifindex; });
    if (link == links_.end()) {
        // An interface that is gone leaves the snapshot too, so Find does not go on returning its
        // old settings.
        if (held) interfaces.erase(at);
        return ENODEV;
    }
    InterfaceSettings& on = held ? *at : *interfaces.insert(at, InterfaceSettings{});
    on.link = *link;
    // A kind that fails does not end the read. Its errno stays with the kind, and the call returns
    // 0 because the link was found.
    on.rings.error = kernel_.GetRings(ifindex, on.rings.record);
    on.channels.error = kernel_.GetChannels(ifindex, on.channels.record);
    on.coalescing.error = kernel_.GetCoalescing(ifindex, on.coalescing.record);
    on.pause.error = kernel_.GetPause(ifindex, on.pause.record);
    on.wol.error = kernel_.GetWakeOnLan(ifindex, on.wol.record);
    on.linkModes.error = kernel_.GetLinkModes(ifindex, on.linkModes.record);
    on.features.error = kernel_.GetFeatures(ifindex, on.features.record);
    return 0;
}

int SettingsReader::Read(SettingsSnapshot& snapshot) {
    std::vector<InterfaceSettings>& interfaces = snapshot.interfaces;
    // A full read that fails here leaves no interfaces, unlike ReadOne, which then keeps those the
    // snapshot had.
    if (const int error = LinksAndNames(snapshot)) {
        interfaces.clear();
        return error;
    }
    // Sorted before the rest, because Gather finds the interface of a record through FindIn's
    // binary search.
    std::sort(links_.begin(), links_.end(), [](const LinkFacts& a, const LinkFacts& b) { return a.ifindex < b.ifindex; });
    // resize keeps the elements already there, so a slot may hold records of the interface that
    // stood in it before. Gather sets the error of each kind anew, and a record counts only where
    // that is 0.
    interfaces.resize(links_.size());
    for (size_t i = 0; i < links_.size(); ++i) interfaces[i].link = links_[i];
    Gather(kernel_, &Kernel::DumpRings, &Kernel::GetRings, rings_, &InterfaceSettings::rings, interfaces);
    Gather(kernel_, &Kernel::DumpChannels, &Kernel::GetChannels, channels_, &InterfaceSettings::channels, interfaces);
    Gather(kernel_, &Kernel::DumpCoalescing, &Kernel::GetCoalescing, coalescing_, &InterfaceSettings::coalescing,
           interfaces);
    Gather(kernel_, &Kernel::DumpPause, &Kernel::GetPause, pause_, &InterfaceSettings::pause, interfaces);
    Gather(kernel_, &Kernel::DumpWakeOnLan, &Kernel::GetWakeOnLan, wol_, &InterfaceSettings::wol, interfaces);
    Gather(kernel_, &Kernel::DumpLinkModes, &Kernel::GetLinkModes, linkModes_, &InterfaceSettings::linkModes,
           interfaces);
    Gather(kernel_, &Kernel::DumpFeatures, &Kernel::GetFeatures, features_, &InterfaceSettings::features, interfaces);
    return 0;
}

// Works in stages: find the interface, resolve the names, read the kinds they need, check the
// values into a copy, then send. A failure before the sending leaves the interface untouched. With
// apply false it stops there and only reports what would differ.
int ChangeSettings(Kernel& kernel, unsigned ifindex, const std::vector<Assignment>& assignments,
                   ChangeResult& result, bool apply) {
    using Step = ChangeResult::Step;
    result = ChangeResult{};
    // Returns the errno so that a failing step can be one return statement. It leaves
    // kernelMessage and the lists of names alone: refused sets the first beforehand, and the lists
    // tell what was done before a failure midway.
    const auto fail = [&](Step step, int error, const std::string& name, std::string reason) {
        result.step = step;
        result.error = error;
        result.failed = name;
        result.reason = std::move(reason);
        return error;
    };

    // The interface as it is now: its name for what is said, and its link.
    SettingsSnapshot names;
    InterfaceSettings before;
    std::vector<LinkFacts> links;
    if (const int error = kernel.ListLinks(links)) return fail(Step::Read, error, "", "cannot list the interfaces: " + Reason(error));
    const auto link = std::find_if(links.begin(), links.end(), [&](const LinkFacts& l) { return l.ifindex == ifindex; });
    if (link == links.end()) return fail(Step::Read, ENODEV, "", "interface " + std::to_string(ifindex) + " is gone");
    before.link = *link;
    const std::string& interface = before.link.name;

    // Which settings are asked for, and the kinds they need read.
    std::vector<Target> targets(assignments.size());
    // Indexed by Source, so Features has to keep the highest value in it. The flags also mean that
    // a kind is read once, however many assignments fall in it.
    bool need[static_cast<size_t>(Source::Features) + 1] = {};
    for (size_t i = 0; i < assignments.size(); ++i) {
        const std::string& name = assignments[i].name;
        // The table is asked first, so a row's name wins over a feature of the same name.
        if ((targets[i].row = FindSettingRow(name))) {
            need[static_cast<size_t>(targets[i].row->source)] = true;
            continue;
        }
        if (const int error = Names(kernel, ETH_SS_FEATURES, names.featureNames))
            return fail(Step::Read, error, name, "cannot read the kernel's feature names: " + Reason(error));
        const Strings none;
        const Strings& features = names.featureNames ? *names.featureNames : none;
        // A feature's full name goes before an alias. An alias collects the bit of every feature
        // its pattern matches; one that matches none in this kernel is reported like an unknown
        // name.
        const auto exact = std::find(features.begin(), features.end(), name);
        if (exact != features.end()) {
            targets[i].bits.push_back(static_cast<unsigned>(exact - features.begin()));
        } else if (const FeatureAlias* alias = FindFeatureAlias(name)) {
            for (size_t bit = 0; bit < features.size(); ++bit)
                if (MatchesPattern(alias->features, features[bit])) targets[i].bits.push_back(static_cast<unsigned>(bit));
        }
        if (targets[i].bits.empty()) return fail(Step::Name, ENOENT, name, "there is no setting " + name);
        need[static_cast<size_t>(Source::Features)] = true;
    }
    for (const auto& [set, strings] : {std::pair{ETH_SS_LINK_MODES, &names.linkModeNames},
                                       {ETH_SS_WOL_MODES, &names.wolModeNames}})
        if (const int error = Names(kernel, set, *strings))
            return fail(Step::Read, error, "", "cannot read the kernel's names of modes: " + Reason(error));
    // Only the kinds asked for are read, so a driver that fails on some other kind does not stand
    // in the way of this change.
    for (size_t source = 0; source < std::size(need); ++source) {
        if (!need[source]) continue;
        if (const int error = ReadBefore(kernel, static_cast<Source>(source), before))
            return fail(Step::Read, error, "", "cannot read " + interface + ": " + Reason(error));
    }

    // Every assignment checked, and put into after, before anything is sent.
    InterfaceSettings after = before;
    BitsChange features;
    for (size_t i = 0; i < assignments.size(); ++i) {
        const Assignment& asked = assignments[i];
        Target& target = targets[i];
        // A feature has no row to describe. It gets a bare Setting with the name for the messages
        // and the errno of the features read; the rest, its kind included, is as Setting starts
        // out.
        const Setting setting = target.row ? Describe(*target.row, before, names)
                                           : [&] {
                                                 Setting feature;
                                                 feature.name = asked.name;
                                                 feature.error = before.features.error;
                                                 return feature;
                                             }();
        if (setting.error == EOPNOTSUPP) return fail(Step::Setting, EOPNOTSUPP, asked.name, interface + " has no " + asked.name);
        if (setting.error) return fail(Step::Read, setting.error, asked.name, "cannot read " + asked.name + ": " + Reason(setting.error));
        std::string why;
        // The limits are those just read from this interface: 8192 for rx is refused with ERANGE
        // where the ring's maximum is 4096.
        if (const int error = ParseValue(setting, asked.value, target.value, why)) return fail(Step::Value, error, asked.name, why);
        if (target.row) {
            if (!setting.limits.changeable)
                return fail(Step::Setting, EOPNOTSUPP, asked.name, asked.name + " cannot be changed on " + interface);
            // Compared before the other modes are added below. RowError has narrowed setting.value
            // to the speeds, so both sides hold speeds only; afterwards they would differ by
            // Autoneg and its like.
            target.differs = !SameValue(setting, setting.value, target.value);
            if (target.row->names == ETH_SS_LINK_MODES) {
                // The modes that are no speed go on as they were.
                const Bits& advertised = before.linkModes.record.advertised;
                // PutAdvertise replaces the whole set. Without this loop, asking for one speed
                // would also withdraw Autoneg or Pause from what the link partner is told.
                const Bits speeds = SpeedModes(names.linkModeNames);
                for (unsigned bit = 0; bit < advertised.words.size() * 32; ++bit)
                    if (advertised.Has(bit) && !speeds.Has(bit)) target.value.modes.Put(bit, true);
            }
            target.row->put(after, target.value);
            continue;
        }
        // Of an alias's features the fixed ones stay as they are, as with
        // ethtool -K; a feature named alone must be changeable.
        const Features& have = before.features.record;
        // Set for a changeable feature even if it is already as asked. Such a request succeeds
        // with nothing to send, while one that meets only fixed features is refused.
        bool any = false;
        for (const unsigned bit : target.bits) {
            if (!FeatureChangeable(have, bit)) continue;
            any = true;
            if (have.active.Has(bit) == (target.value.number != 0)) continue;
            features.Put(bit, target.value.number != 0);
            target.differs = true;
        }
        if (!any) return fail(Step::Setting, EOPNOTSUPP, asked.name, asked.name + " is fixed on " + interface);
    }

    // Adds a name once, so that two assignments of one name do not show twice in a list.
    const auto note = [](std::vector<std::string>& list, const std::string& name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    };
    if (!apply) {
        // A trial run lists the assignments by the names they were given, an alias under its own;
        // which features the kernel would switch is not known without asking it.
        for (size_t i = 0; i < assignments.size(); ++i)
            note(targets[i].differs ? result.changed : result.unchanged, assignments[i].name);
        return 0;
    }
    // What the kernel said of a refusal of the settings asked of one kind.
    const auto refused = [&](int error, const std::vector<size_t>& asked) {
        std::string names;
        for (const size_t i : asked) names += (names.empty() ? "" : ", ") + assignments[i].name;
        // Taken before any further request is made, so that the message belongs to the one that
        // was refused.
        result.kernelMessage = kernel.KernelMessage();
        std::string reason = "cannot set " + names + " of " + interface + ": " + Reason(error);
        if (!result.kernelMessage.empty()) reason += " (" + result.kernelMessage + ")";
        return fail(Step::Kernel, error, names, reason);
    };

    // One message for each kind in which something differs, in the table's
    // order of kinds.
    for (const auto& [source, send] : kSenders) {
        // The positions of this kind's assignments that call for a change. If there are none, the
        // kind is passed over, its names having been noted as unchanged.
        std::vector<size_t> differ;
        for (size_t i = 0; i < assignments.size(); ++i) {
            if (!targets[i].row || targets[i].row->source != source) continue;
            if (targets[i].differs) {
                differ.push_back(i);
            } else {
                note(result.unchanged, assignments[i].name);
            }
        }
        if (differ.empty()) continue;
        // A refusal ends the call. Kinds sent before it stay as set and are already in
        // result.changed, and those after it are not sent.
        if (const int error = send(kernel, before, after)) return refused(error, differ);
        for (const size_t i : differ) note(result.changed, assignments[i].name);
    }
    if (need[static_cast<size_t>(Source::Features)]) {
        std::vector<size_t> differ;
        for (size_t i = 0; i < assignments.size(); ++i) {
            if (targets[i].row) continue;
            if (targets[i].differs) {
                differ.push_back(i);
            } else {
                note(result.unchanged, assignments[i].name);
            }
        }
        FeaturesOutcome outcome;
        if (!differ.empty())
            if (const int error = kernel.SetFeatures(ifindex, features, outcome)) return refused(error, differ);
        // What the kernel made of it, by the kernel's names: what it
        // switched, asked for or not, and what it left otherwise than asked.
        const Strings& all = *names.featureNames;
        for (unsigned bit = 0; bit < all.size(); ++bit) {
            if (outcome.changed.Has(bit)) note(result.changed, all[bit]);
            if (outcome.unmet.Has(bit)) note(result.unmet, all[bit]);
        }
    }
    return 0;
}

}  // namespace velkor::linux_backend
