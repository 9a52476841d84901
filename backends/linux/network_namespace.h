// Which network namespace the calling thread is in. setns() is per thread,
// so a host may move one thread while another stays; sockets stay in the
// namespace they were opened in.
#pragma once

#include <cstdint>
#include <string>

namespace velkor::linux_backend {

// The device and inode of /proc/thread-self/ns/net: the same for every
// thread of one namespace while it lives. A namespace's inode may be given to
// a new one after it is gone.
struct NamespaceId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const NamespaceId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const NamespaceId& other) const { return !(*this == other); }
};

// 0, or the errno of the stat (no /proc mounted); id is left as it was then.
int ThreadNamespace(NamespaceId& id);

// The namespace's cookie (SO_NETNS_COOKIE, Linux 5.14), which no other
// namespace gets until the machine starts again; 0 where the kernel has none.
uint64_t ThreadNamespaceCookie();

// /proc/sys/kernel/random/boot_id: one text per start of the machine; ""
// where it cannot be read.
std::string BootId();

}  // namespace velkor::linux_backend
