// The devices whose MTU the kernel changes when an interface's MTU changes,
// worked out from one link dump the way the kernel's notifier chain goes:
//
//   vlan, macvlan, macvtap  on NETDEV_CHANGEMTU of their lower device, each
//                           one whose MTU is larger is set to the lower's;
//                           a smaller one is left alone, and none is raised
//   bridge                  on the same event of a port, set to its
//                           smallest port's MTU, up or down, unless its own
//                           MTU was set by hand, which the kernel then
//                           leaves as it is
//
// and on up from every device so changed (a VLAN on a bridge). The kernel
// does not tell whether a bridge's MTU was set by hand; one whose MTU is not
// its smallest port's cannot be following them, and one whose MTU is is
// taken to follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_interface.h"

namespace velkor::linux_backend {

enum class Follows { Capped, Bridge, Not };

struct MtuFollower {
    unsigned ifindex = 0;
    unsigned lower = 0;  // what it follows: the interface changed, or a follower before it
    Follows how = Follows::Capped;
    std::string name;
    std::string kind;
    uint32_t mtu = 0;    // now
    uint32_t after = 0;  // once the change is through; mtu for Follows::Not
};

// The followers of the link at ifindex when its MTU becomes mtu, in the
// order the kernel changes them; links are a whole dump of the namespace.
// A device whose lower is in another namespace follows nothing here.
std::vector<MtuFollower> MtuFollowers(const std::vector<LinkFacts>& links, unsigned ifindex, uint32_t mtu);

}  // namespace velkor::linux_backend
