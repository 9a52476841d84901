#include "network_namespace.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/netlink.h>

namespace velkor::linux_backend {
namespace {

// Older C libraries do not name it; the value is the kernel's.
#ifndef SO_NETNS_COOKIE
constexpr int kNetnsCookie = 71;
#else
constexpr int kNetnsCookie = SO_NETNS_COOKIE;
#endif

}  // namespace

int ThreadNamespace(NamespaceId& id) {
    struct stat st{};
    if (stat("/proc/thread-self/ns/net", &st) != 0) return errno;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
}

uint64_t ThreadNamespaceCookie() {
    // Any socket is opened in the calling thread's namespace; a netlink one
    // needs no privilege and no protocol module.
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return 0;
    uint64_t cookie = 0;
    socklen_t size = sizeof cookie;
    if (getsockopt(fd, SOL_SOCKET, kNetnsCookie, &cookie, &size) != 0 || size != sizeof cookie) cookie = 0;
    close(fd);
    return cookie;
}

std::string BootId() {
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[64];
    ssize_t got;
    do {
        got = read(fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0) return {};
    std::string id(text, static_cast<std::size_t>(got));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

}  // namespace velkor::linux_backend
