/*
 * Replays an MTU change over a link dump without touching the system. A queue starts with the
 * changed interface; each device taken from it passes its new MTU to the capped devices above it
 * and then to its bridge, and those that change join the queue. The map of given MTUs overlays the
 * dump, so later steps see earlier results while link.mtu stays the old value.
 */
#include "mtu_followers.h"

#include <algorithm>
#include <deque>
#include <map>

namespace velkor::linux_backend {
namespace {

// The kinds whose drivers cap their MTU at their lower device's.
bool Capped(const std::string& kind) { return kind == "vlan" || kind == "macvlan" || kind == "macvtap"; }

}  // namespace

std::vector<MtuFollower> MtuFollowers(const std::vector<LinkFacts>& links, unsigned ifindex, uint32_t mtu) {
    std::map<unsigned, const LinkFacts*> byIndex;
    for (const LinkFacts& link : links) byIndex.emplace(link.ifindex, &link);
    // Every MTU the change has given so far, by index.
    std::map<unsigned, uint32_t> given{{ifindex, mtu}};
    auto current = [&](const LinkFacts& link) {
        const auto found = given.find(link.ifindex);
        return found != given.end() ? found->second : link.mtu;
    };

    std::vector<MtuFollower> followers;
    std::map<unsigned, std::size_t> listed;  // by index, where followers has it
    // A device reached twice keeps its first place, lower and kind of following; only its final
    // MTU is updated.
    auto follow = [&](const LinkFacts& link, unsigned lower, Follows how, uint32_t after) {
        const auto [at, added] = listed.emplace(link.ifindex, followers.size());
        if (added) followers.push_back({link.ifindex, lower, how, link.name, link.kind, link.mtu, after});
        else followers[at->second].after = after;
        if (how != Follows::Not) given[link.ifindex] = after;
    };

    std::deque<unsigned> changed{ifindex};
    while (!changed.empty()) {
        const unsigned at = changed.front();
        changed.pop_front();
        const uint32_t atMtu = given[at];
        for (const LinkFacts& link : links) {
            if (link.ifindex == ifindex || link.lower != at || link.lowerElsewhere || !Capped(link.kind)) continue;
            // Equal counts as done, so a capped device is queued again only for a smaller MTU.
            if (current(link) <= atMtu) continue;
            follow(link, at, Follows::Capped, atMtu);
            changed.push_back(link.ifindex);
        }
        const auto self = byIndex.find(at);
        if (self == byIndex.end() || self->second->master == 0) continue;
        const auto master = byIndex.find(self->second->master);
        if (master == byIndex.end() || master->second->kind != "bridge" || master->first == ifindex) continue;
        const LinkFacts& bridge = *master->second;
        uint32_t smallestBefore = UINT32_MAX, smallestAfter = UINT32_MAX;
        for (const LinkFacts& port : links) {
            if (port.master != bridge.ifindex) continue;
            smallestBefore = std::min(smallestBefore, port.mtu);
            smallestAfter = std::min(smallestAfter, current(port));
        }
        // Compared with the ports' MTUs before the change: ports at 1500 and 9000 with the bridge
        // at 1500 follow, while a bridge at 1400 is reported as Not.
        if (bridge.mtu != smallestBefore) {
            if (smallestAfter != bridge.mtu) follow(bridge, at, Follows::Not, bridge.mtu);
            continue;
        }
        if (current(bridge) == smallestAfter) continue;
        follow(bridge, at, Follows::Bridge, smallestAfter);
        changed.push_back(bridge.ifindex);
    }
    return followers;
}

}  // namespace velkor::linux_backend
