// What ethtool's netlink family says of an interface beside its rings, one
// record per reply of each kind, as the kernel layer (kernel_interface.h)
// reads and changes them.
//
// A reply leaves out what the driver does not have, and that is kept apart
// from what it says is zero: which fields a driver reports is itself what
// it supports. Bit numbers are the kernel's, named by its string sets
// (StringSet), which are the same in every namespace.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkor::linux_backend {

// One of the kernel's bitmaps as its compact bitsets carry it: bit i is
// bit i % 32 of word i / 32. A bit past the words is clear.
struct Bits {
    std::vector<uint32_t> words;

    bool Has(unsigned bit) const { return bit / 32 < words.size() && ((words[bit / 32] >> (bit % 32)) & 1u); }
    void Put(unsigned bit, bool on) {
        if (bit / 32 >= words.size()) {
            if (!on) return;
            words.resize(bit / 32 + 1, 0);
        }
        const uint32_t mask = 1u << (bit % 32);
        words[bit / 32] = on ? words[bit / 32] | mask : words[bit / 32] & ~mask;
    }
    bool Any() const {
        return std::any_of(words.begin(), words.end(), [](uint32_t word) { return word != 0; });
    }
    // As sets of bits: words of zeros at the end change nothing.
    friend bool operator==(const Bits& a, const Bits& b) {
        const size_t n = std::max(a.words.size(), b.words.size());
        for (size_t i = 0; i < n; ++i)
            if ((i < a.words.size() ? a.words[i] : 0) != (i < b.words.size() ? b.words[i] : 0)) return false;
        return true;
    }
    friend bool operator!=(const Bits& a, const Bits& b) { return !(a == b); }
};

// A change of some bits: those in mask become as they are in value, the
// rest stay as the kernel has them.
struct BitsChange {
    Bits value, mask;

    void Put(unsigned bit, bool on) {
        mask.Put(bit, true);
        value.Put(bit, on);
    }
};

// A string set's strings by index; shared, since a set is asked for once.
using Strings = std::vector<std::string>;
using StringsPtr = std::shared_ptr<const Strings>;

// ETHTOOL_MSG_FEATURES_GET_REPLY. Bit i is ETH_SS_FEATURES' string i
// ("rx-gro", "tx-tcp-segmentation", ...). Every interface has features.
struct Features {
    unsigned ifindex = 0;
    uint32_t count = 0;  // the features the kernel knows: the size of its bitsets
    Bits hw;             // dev->hw_features: those a request may switch
    Bits wanted;         // dev->wanted_features: as last asked for
    Bits active;         // dev->features: in effect now
    Bits nochange;       // NETIF_F_NEVER_CHANGE: the kernel's own, never switched
};

// What the kernel made of a FEATURES_SET (its ETHTOOL_MSG_FEATURES_SET_REPLY),
// which can differ from the request: a fixed feature stays as it is, and
// switching one may switch others that depend on it.
struct FeaturesOutcome {
    Bits unmet;      // asked-for bits that are not in effect as asked
    Bits changed;    // every bit whose activity changed, asked for or not
    Bits nowActive;  // those of changed that are active now
};

// ETHTOOL_MSG_CHANNELS_GET_REPLY. The kernel leaves out a kind of channel
// whose maximum is 0 (the driver has none such): it reads 0 and 0.
struct Channels {
    unsigned ifindex = 0;
    uint32_t rx = 0, tx = 0, other = 0, combined = 0;
    uint32_t rxMax = 0, txMax = 0, otherMax = 0, combinedMax = 0;
};

// ETHTOOL_MSG_CHANNELS_SET: only the counts given are sent.
struct ChannelsChange {
    std::optional<uint32_t> rx, tx, other, combined;
};

// ETHTOOL_MSG_COALESCE_GET_REPLY, field by field under its attribute type
// (ETHTOOL_A_COALESCE_RX_USECS, ...; the adaptive and CQE modes read 0 or
// 1). The kernel reports a field the driver supports, or one it does not
// support but holds non-zero; a field it left out is absent here. In a
// change (ETHTOOL_MSG_COALESCE_SET) the fields present are the ones sent.
struct Coalescing {
    static constexpr unsigned kFields = 32;  // attribute types below this are kept

    unsigned ifindex = 0;
    uint32_t present = 0;  // bit a: attribute a is there
    std::array<uint32_t, kFields> value{};

    bool Has(unsigned attribute) const { return attribute < kFields && ((present >> attribute) & 1u); }
    void Put(unsigned attribute, uint32_t number) {
        if (attribute >= kFields) return;
        present |= 1u << attribute;
        value[attribute] = number;
    }
};

// ETHTOOL_MSG_PAUSE_GET_REPLY (flow control); a field the reply left out is
// nullopt. In a change (ETHTOOL_MSG_PAUSE_SET) the fields given are sent.
struct Pause {
    unsigned ifindex = 0;
    std::optional<bool> autoneg, rx, tx;
};

// ETHTOOL_MSG_WOL_GET_REPLY. Bit i is ETH_SS_WOL_MODES' string i (WAKE_PHY
// is bit 0, "phy"; WAKE_MAGIC bit 5, "magic"). Reading it needs
// CAP_NET_ADMIN, since the reply carries the SecureOn password, which is
// not kept.
struct WakeOnLan {
    unsigned ifindex = 0;
    uint32_t supported = 0;
    uint32_t enabled = 0;
    bool sopass = false;  // the device takes a SecureOn password (WAKE_MAGICSECURE)
};

// ETHTOOL_MSG_WOL_SET: the modes of mask become as in value; the password
// is sent only when given (and only a device with sopass takes it).
struct WakeOnLanChange {
    uint32_t value = 0, mask = 0;
    std::optional<std::array<uint8_t, 6>> sopass;
};

// ETHTOOL_MSG_LINKMODES_GET_REPLY. Bit i of the modes is ETH_SS_LINK_MODES'
// string i ("1000baseT/Full"). Speed and duplex are nullopt where the reply
// left them out or said it does not know (no link).
struct LinkModes {
    unsigned ifindex = 0;
    std::optional<bool> autoneg;
    std::optional<uint32_t> speed;  // Mb/s
    std::optional<uint8_t> duplex;  // DUPLEX_HALF or DUPLEX_FULL
    uint32_t lanes = 0;             // 0 where the driver does not say
    Bits supported, advertised;     // the mask and the value of ETHTOOL_A_LINKMODES_OURS
    Bits peer;                      // what the link partner advertises
};

// ETHTOOL_MSG_LINKMODES_SET: only what is given is sent. With
// autonegotiation on and no advertise, the kernel advertises every
// supported mode of the speed and duplex given.
struct LinkModesChange {
    std::optional<bool> autoneg;
    std::optional<uint32_t> speed;
    std::optional<uint8_t> duplex;
    std::optional<BitsChange> advertise;
};

}  // namespace velkor::linux_backend
