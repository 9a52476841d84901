// ethtool's names for the kernel's features, beside the kernel's own names
// (ETH_SS_FEATURES: "rx-gro", "tx-tcp-segmentation", ...), which are the
// ones Velkor shows: the short word `ethtool -K` takes and the long one
// `ethtool -k` prints, as its manual page and output have them. An alias
// may name a group of features, given as a pattern over the kernel's names
// ('*' for any run of characters), so that a feature a newer kernel adds to
// a group (tx-tcp-accecn-segmentation) is named by the alias too.
//
// One table for the Linux backend and velkorctl alike; header only, with
// nothing of either.
#pragma once

#include <cstddef>
#include <string_view>

namespace velkor {

struct FeatureAlias {
    std::string_view shortName;  // ethtool -K's word
    std::string_view longName;   // ethtool -k's
    std::string_view features;   // the kernel's features it names, as a pattern
};

// "rx" and "tx" are velkorctl's ring sizes before they are these aliases:
// their long names reach the checksums.
inline constexpr FeatureAlias kFeatureAliases[] = {
    {"rx", "rx-checksumming", "rx-checksum"},
    {"tx", "tx-checksumming", "tx-checksum-*"},
    {"sg", "scatter-gather", "tx-scatter-gather*"},
    {"tso", "tcp-segmentation-offload", "tx-tcp*-segmentation"},
    {"ufo", "udp-fragmentation-offload", "tx-udp-fragmentation"},
    {"gso", "generic-segmentation-offload", "tx-generic-segmentation"},
    {"gro", "generic-receive-offload", "rx-gro"},
    {"lro", "large-receive-offload", "rx-lro"},
    {"rxvlan", "rx-vlan-offload", "rx-vlan-hw-parse"},
    {"txvlan", "tx-vlan-offload", "tx-vlan-hw-insert"},
    {"ntuple", "ntuple-filters", "rx-ntuple-filter"},
    {"rxhash", "receive-hashing", "rx-hashing"},
};

// Whether name matches pattern, '*' standing for any run of characters
// (none included) and every other character for itself.
constexpr bool MatchesPattern(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p, ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The alias a word is, by either name; null when it is none.
constexpr const FeatureAlias* FindFeatureAlias(std::string_view word) {
    for (const FeatureAlias& alias : kFeatureAliases)
        if (alias.shortName == word || alias.longName == word) return &alias;
    return nullptr;
}

}  // namespace velkor
