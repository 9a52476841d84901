/*
 * Puts the process where tests cannot change the machine's interfaces, in one of two ways: a new
 * network namespace with only loopback up, or the machine's own namespace without CAP_NET_ADMIN.
 * Both return an empty string on success and a reason otherwise, and check the outcome instead of
 * relying on the system call's status alone. Namespaces and capabilities belong to the calling
 * thread, so either has to run before other threads start; programs started by exec inherit the
 * result.
 */
#include "testing/test_network.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velkor::test {
namespace {

std::string Failed(const std::string& doing, int error) { return doing + ": " + std::strerror(error); }

struct Capabilities {
    // Version 3 splits each set into two 32-bit words. CAP_NET_ADMIN is 12, so it is bit 0x1000 of
    // word 0.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};

    bool Read() {
        // A pid of 0 means the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, data) == 0;
    }
    bool Write() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, data) == 0;
    }
    // True if the capability is in at least one of the three sets, since a permitted one could be
    // made effective again.
    bool Holds(int capability) const {
        const __user_cap_data_struct& word = data[CAP_TO_INDEX(capability)];
        return ((word.effective | word.permitted | word.inheritable) & CAP_TO_MASK(capability)) != 0;
    }
    void Drop(int capability) {
        __user_cap_data_struct& word = data[CAP_TO_INDEX(capability)];
        word.effective &= ~CAP_TO_MASK(capability);
        word.permitted &= ~CAP_TO_MASK(capability);
        word.inheritable &= ~CAP_TO_MASK(capability);
    }
};

// The calling thread's network namespace, as the kernel names it.
bool Namespace(struct stat& status) { return ::stat("/proc/thread-self/ns/net", &status) == 0; }

// Opens without O_CREAT, since the /proc files exist already, and writes the text in a single call
// because the kernel takes an id map in one write.
bool WriteFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept across close, which may change errno before the caller reports it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return wrote;
}

std::string BringUpLoopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failed("cannot open a socket to bring up lo", errno);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    int error = 0;
    // The flags are read first so that setting IFF_UP keeps the others.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = errno;
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = errno;
    }
    ::close(fd);
    return error ? Failed("cannot bring up lo in the new network namespace", error) : std::string();
}

}  // namespace

std::string EnterPrivateNetwork() {
    struct stat before {};
    if (!Namespace(before)) return Failed("cannot tell the network namespace (/proc/thread-self/ns/net)", errno);
    // Read before unshare, because a new user namespace replaces the thread's capabilities with a
    // full set.
    Capabilities held;
    if (!held.Read()) return Failed("capget", errno);
    bool ownUsers = false;
    if (::unshare(CLONE_NEWNET) != 0) {
        // Only a lack of permission leads on to the user namespace; other errors end here.
        if (errno != EPERM) return Failed("cannot make a network namespace (unshare)", errno);
        // Taken before unshare: until a map is written, the ids in the new user namespace read as
        // the overflow id.
        const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return Failed("cannot make a network namespace (unshare needs root, CAP_SYS_ADMIN or user namespaces)",
                          errno);
        // The order matters: an unprivileged process may write gid_map only after setgroups is
        // denied. Each map has one entry, so uid 1000 gives "1000 1000 1" and keeps its number.
        if (!WriteFile("/proc/self/setgroups", "deny") || !WriteFile("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !WriteFile("/proc/self/gid_map", gid + " " + gid + " 1"))
            return Failed("cannot map the ids into the new user namespace", errno);
        ownUsers = true;
    }
    struct stat after {};
    if (!Namespace(after)) return Failed("cannot tell the new network namespace", errno);
    // Device and inode together identify a namespace.
    if (after.st_dev == before.st_dev && after.st_ino == before.st_ino)
        return "unshare succeeded, yet the process is in the network namespace it started in";
    // Has to come before the capabilities are given back, since setting the flags needs
    // CAP_NET_ADMIN in the new namespace.
    if (std::string failed = BringUpLoopback(); !failed.empty()) return failed;
    // A new user namespace gave every capability; the tests see only those
    // the process came with, now over its own namespaces.
    if (ownUsers && !held.Write()) return Failed("cannot give up the new user namespace's capabilities", errno);
    return {};
}

std::string GiveUpNetworkAdmin() {
    // Set first, so that a later exec of a set-user-ID program or one with file capabilities gains
    // nothing.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Failed("prctl(PR_SET_NO_NEW_PRIVS)", errno);
    // Root's programs start with the whole bounding set; without
    // CAP_SETPCAP it cannot be narrowed, and no_new_privs alone then keeps
    // an exec from raising what the process holds.
    if (::prctl(PR_CAPBSET_READ, CAP_NET_ADMIN, 0, 0, 0) == 1 &&
        ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0 && errno != EPERM)
        return Failed("prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN)", errno);
    // capset replaces whole sets, so the present ones are read and a single bit cleared.
    Capabilities held;
    if (!held.Read()) return Failed("capget", errno);
    held.Drop(CAP_NET_ADMIN);
    if (!held.Write()) return Failed("cannot give up CAP_NET_ADMIN (capset)", errno);
    // Gone from the inheritable set, it is gone from the ambient one too.
    Capabilities now;
    if (!now.Read()) return Failed("capget", errno);
    if (now.Holds(CAP_NET_ADMIN)) return "CAP_NET_ADMIN is still held after capset gave it up";
    return {};
}

}  // namespace velkor::test
