/*
 * Reads what sysfs tells of network interfaces, from the plain files and symbolic links below an
 * optional root folder. Interfaces lists names, and Read takes one of them, resolves its device
 * link, walks up the device tree to the PCI or USB device behind it, and collects the attributes
 * of both through Attribute. Number, Id and Address turn those texts into values and yield
 * nothing, or an empty list, for text they refuse. The root is the sole state and nothing is
 * cached, so the facts are read file by file at the time of the call, not as one snapshot.
 */
#include "live_sysfs.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin::live {
namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty for a path directly below / or without a slash, which also ends the upward walk in Read,
// since an empty path fails its length test.
std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::optional<std::string> LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating NUL and cuts a long target without an error, so a result that
    // fills the whole buffer counts as a failure.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A whole number in the given base, with an optional 0x for base 16.
std::optional<uint64_t> Number(const std::optional<std::string>& text, int base) {
    if (!text || text->empty()) return std::nullopt;
    const char* begin = text->c_str();
    if (base == 16 && text->size() > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) begin += 2;
    // strtoull would skip a leading blank and accept a sign, turning "-1" into a huge number, so
    // these are refused before it runs.
    if (*begin == '\0' || *begin == '-' || *begin == '+' || *begin == ' ') return std::nullopt;
    char* end = nullptr;
    // strtoull leaves errno alone on success, so a stale value would look like an overflow.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, base);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return value;
}

// Bus ids are 16 bits wide, with or without the prefix: "0x10ab" and "10ab" both give 4267, while
// "0x10000" gives nothing.
std::optional<uint32_t> Id(const std::optional<std::string>& text) {
    const std::optional<uint64_t> value = Number(text, 16);
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// "02:fc:00:00:00:01"; empty for anything else.
std::vector<uint8_t> Address(const std::optional<std::string>& text) {
    std::vector<uint8_t> bytes;
    if (!text) return bytes;
    const std::string& s = *text;
    // Each step takes two digits and the colon after them, so "02:fc" reads 02 at 0 and fc at 3.
    // One bad group discards the bytes gathered so far instead of returning a part of an address.
    for (std::size_t i = 0; i < s.size(); i += 3) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = i < s.size() ? digit(s[i]) : -1;
        const int low = i + 1 < s.size() ? digit(s[i + 1]) : -1;
        if (high < 0 || low < 0 || (i + 2 < s.size() && s[i + 2] != ':')) return {};
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

Sysfs::Sysfs(const std::string& root) {
    if (root.empty()) return;
    char resolved[PATH_MAX];
    // Read compares resolved device paths with root_ as a prefix, so the root has to be resolved
    // too, or a link in it would make them differ.
    root_ = realpath(root.c_str(), resolved) ? std::string(resolved) : root;
    // Paths are built as root_ + "/sys/...", and an empty root keeps them from starting with two
    // slashes.
    if (root_ == "/") root_.clear();
}

std::optional<std::string> Sysfs::Attribute(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Attributes are one short line; a page is what sysfs hands out at most.
    char buffer[4096];
    std::size_t used = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer + used, sizeof buffer - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        // Ends at the end of the file or when the buffer is full; the second test also adds what
        // was read to used.
        if (got == 0 || (used += static_cast<std::size_t>(got)) == sizeof buffer) break;
    }
    close(fd);
    while (used > 0 && (buffer[used - 1] == '\n' || buffer[used - 1] == '\0')) --used;
    return std::string(buffer, used);
}

std::vector<std::string> Sysfs::Interfaces() const {
    std::vector<std::string> names;
    DIR* folder = opendir((root_ + "/sys/class/net").c_str());
    if (!folder) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
}

std::optional<InterfaceFacts> Sysfs::Read(const std::string& name) const {
    // The name becomes one component of a path, and a slash or ".." would lead out of class/net.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    const std::string interface = root_ + "/sys/class/net/" + name;

    // Virtual interfaces have no device link at all.
    char resolved[PATH_MAX];
    if (!realpath((interface + "/device").c_str(), resolved)) return std::nullopt;

    // The device link may name a function of a bus device (virtio2 under a
    // PCI slot, a USB interface under its device): the first ancestor on the
    // PCI bus, or the first USB device (one with idVendor), is the one.
    const std::string devices = root_ + "/sys/devices";
    InterfaceFacts facts;
    std::string busDevice;
    // For .../0000:00:03.0/virtio2 the first turn finds the virtio subsystem and goes on, and the
    // second finds pci and stops. The nearest match wins, so a USB adapter is not taken for the
    // PCI controller further up.
    for (std::string at = resolved; at.size() > devices.size() && at.compare(0, devices.size(), devices) == 0;
         at = Parent(at)) {
        const std::optional<std::string> subsystem = LinkTarget(at + "/subsystem");
        if (!subsystem) continue;
        const std::string bus = BaseName(*subsystem);
        if (bus == "pci") {
            facts.bus = Bus::Pci;
            busDevice = at;
            break;
        }
        if (bus == "usb" && Exists(at + "/idVendor")) {
            facts.bus = Bus::Usb;
            busDevice = at;
            break;
        }
    }
    if (busDevice.empty()) return std::nullopt;

    const std::optional<uint64_t> ifindex = Number(Attribute(interface + "/ifindex"), 10);
    // Kernel interface indexes start at 1, so 0 counts as unreadable.
    if (!ifindex || *ifindex == 0 || *ifindex > 0xFFFFFFFFu) return std::nullopt;
    facts.name = name;
    facts.ifindex = static_cast<unsigned>(*ifindex);
    facts.busAddress = BaseName(busDevice);

    std::optional<uint32_t> vendor;
    std::optional<uint32_t> device;
    if (facts.bus == Bus::Pci) {
        vendor = Id(Attribute(busDevice + "/vendor"));
        device = Id(Attribute(busDevice + "/device"));
        facts.subsystemVendor = Id(Attribute(busDevice + "/subsystem_vendor"));
        facts.subsystemDevice = Id(Attribute(busDevice + "/subsystem_device"));
        const std::optional<uint64_t> revision = Number(Attribute(busDevice + "/revision"), 16);
        if (revision && *revision <= 0xFF) facts.revision = static_cast<uint32_t>(*revision);
    } else {
        vendor = Id(Attribute(busDevice + "/idVendor"));
        device = Id(Attribute(busDevice + "/idProduct"));
        facts.serial = Attribute(busDevice + "/serial").value_or("");
    }
    // A device that cannot say who made it is on its way out.
    if (!vendor || !device) return std::nullopt;
    facts.vendor = *vendor;
    facts.device = *device;

    if (const std::optional<std::string> driver = LinkTarget(interface + "/device/driver")) facts.driver = BaseName(*driver);
    facts.address = Address(Attribute(interface + "/address"));
    facts.operstate = Attribute(interface + "/operstate").value_or("");
    const std::optional<std::string> speed = Attribute(interface + "/speed");
    // An unknown speed shows as "-1", which Number refuses, or as 4294967295, which is above the
    // limit; both leave the field absent.
    if (const std::optional<uint64_t> mbps = Number(speed, 10); mbps && *mbps > 0 && *mbps <= 0x7FFFFFFF)
        facts.speedMbps = static_cast<int64_t>(*mbps);
    facts.wireless = Exists(interface + "/wireless") || Exists(interface + "/phy80211");
    return facts;
}

}  // namespace standin::live
