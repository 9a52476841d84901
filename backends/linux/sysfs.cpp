#include "sysfs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::linux_backend {
namespace {

// Attributes are one short line; a page is what sysfs hands out at most.
constexpr std::size_t kAttributeSize = 4096;

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view Parent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// folder + "/" + leaf in a buffer of the caller's, so that reading an
// attribute allocates nothing; false when it does not fit.
bool Join(char (&out)[PATH_MAX], std::string_view folder, std::string_view leaf) {
    if (folder.size() + 1 + leaf.size() >= sizeof out) return false;
    std::memcpy(out, folder.data(), folder.size());
    out[folder.size()] = '/';
    std::memcpy(out + folder.size() + 1, leaf.data(), leaf.size());
    out[folder.size() + 1 + leaf.size()] = '\0';
    return true;
}

// The attribute's text without trailing newlines or NULs; -1 when it is
// absent or refuses to be read.
long Read(std::string_view folder, std::string_view leaf, char (&buffer)[kAttributeSize]) {
    char path[PATH_MAX];
    if (!Join(path, folder, leaf)) return -1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t used = 0;
    for (;;) {
        const std::size_t room = sizeof buffer - used;
        const ssize_t got = read(fd, buffer + used, room);
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return -1;
        }
        used += static_cast<std::size_t>(got);
        // sysfs hands out the whole attribute at the first read, so a short
        // read is the end: no second read to learn it.
        if (static_cast<std::size_t>(got) < room || used == sizeof buffer) break;
    }
    close(fd);
    while (used > 0 && (buffer[used - 1] == '\n' || buffer[used - 1] == '\0')) --used;
    return static_cast<long>(used);
}

std::optional<std::string_view> Text(std::string_view folder, std::string_view leaf, char (&buffer)[kAttributeSize]) {
    const long length = Read(folder, leaf, buffer);
    if (length < 0) return std::nullopt;
    return std::string_view(buffer, static_cast<std::size_t>(length));
}

// What folder/leaf names: the target of a link, resolved against the folder
// that holds it, or folder/leaf itself where it is no link (a view of sysfs
// made of folders that link to the attributes, as a tmpfs over
// /sys/class/net gives). sysfs links are relative and lead to real folders,
// so "." and ".." are resolved by text; nothing is asked of the kernel but
// the one readlink.
std::optional<std::string> Follow(std::string_view folder, std::string_view leaf) {
    char path[PATH_MAX];
    if (!Join(path, folder, leaf)) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = readlink(path, target, sizeof target);
    if (length < 0 && errno == EINVAL) return std::string(path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    std::string resolved;
    resolved.reserve(folder.size() + static_cast<std::size_t>(length));
    if (target[0] != '/') resolved = folder;
    std::string_view rest(target, static_cast<std::size_t>(length));
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved.resize(Parent(resolved).size());
            continue;
        }
        resolved += '/';
        resolved += part;
    }
    return resolved;
}

// The last part of a link's target: the subsystem a device's "subsystem"
// link names, the driver its "driver" link names.
bool LinkName(std::string_view folder, std::string_view link, char (&out)[PATH_MAX], std::string_view& name) {
    char path[PATH_MAX];
    if (!Join(path, folder, link)) return false;
    const ssize_t length = readlink(path, out, sizeof out);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof out) return false;
    name = BaseName(std::string_view(out, static_cast<std::size_t>(length)));
    return true;
}

std::string_view Subsystem(std::string_view folder, char (&buffer)[PATH_MAX]) {
    std::string_view name;
    return LinkName(folder, "subsystem", buffer, name) ? name : std::string_view();
}

bool Exists(std::string_view folder, std::string_view leaf) {
    char path[PATH_MAX];
    struct stat info;
    return Join(path, folder, leaf) && stat(path, &info) == 0;
}

int Digit(char c, int base) {
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// A whole number in the given base, with an optional 0x for base 16; no
// sign, blank or anything after it.
std::optional<uint64_t> Number(std::optional<std::string_view> text, int base) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = Digit(c, base);
        if (digit < 0) return std::nullopt;
        const uint64_t next = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (next / static_cast<uint64_t>(base) != value) return std::nullopt;
        value = next;
    }
    return value;
}

std::optional<uint32_t> Id(std::optional<std::string_view> text) {
    const std::optional<uint64_t> value = Number(text, 16);
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// "02:fc:00:00:00:01", of any length; nothing for anything else.
std::optional<std::vector<uint8_t>> Address(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    const std::string_view s = *text;
    std::vector<uint8_t> bytes;
    bytes.reserve((s.size() + 1) / 3);
    for (std::size_t i = 0; i < s.size(); i += 3) {
        const int high = Digit(s[i], 16);
        const int low = i + 1 < s.size() ? Digit(s[i + 1], 16) : -1;
        if (high < 0 || low < 0 || (i + 2 < s.size() && s[i + 2] != ':')) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

// The speed in Mbit/s; drivers that do not know it say -1 (or, for some,
// 0 or 4294967295), an interface that is down refuses to say.
std::optional<int32_t> Speed(std::optional<std::string_view> text) {
    const std::optional<uint64_t> mbps = Number(text, 10);
    if (!mbps || *mbps == 0 || *mbps > 0x7FFFFFFF) return std::nullopt;
    return static_cast<int32_t>(*mbps);
}

}  // namespace

Sysfs::Sysfs(const std::string& root) {
    if (!root.empty()) {
        char resolved[PATH_MAX];
        root_ = realpath(root.c_str(), resolved) ? std::string(resolved) : root;
        while (!root_.empty() && root_.back() == '/') root_.pop_back();
    }
    net_ = root_ + "/sys/class/net";
    devices_ = root_ + "/sys/devices";
}

std::optional<std::string> Sysfs::Attribute(const std::string& path) {
    char buffer[kAttributeSize];
    const std::optional<std::string_view> text = Text(Parent(path), BaseName(path), buffer);
    if (!text) return std::nullopt;
    return std::string(*text);
}

int Sysfs::Interfaces(std::vector<std::string>& names) const {
    names.clear();
    DIR* folder = opendir(net_.c_str());
    if (!folder) return errno;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        try {
            names.emplace_back(name);
        } catch (...) {
            closedir(folder);
            throw;
        }
    }
    const int error = errno;
    closedir(folder);
    return error;
}

std::optional<InterfaceFacts> Sysfs::Read(const std::string& name, NotAnAdapter* why) const {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;

    const std::optional<std::string> interface = Follow(net_, name);
    if (!interface) return std::nullopt;
    // Saying why costs nothing more than finding out: what the interface
    // is the link dump tells.
    auto leftOut = [&](NotAnAdapter::Why reason, std::string_view bus) -> std::optional<InterfaceFacts> {
        if (why != nullptr) {
            why->why = reason;
            why->bus = bus;
        }
        return std::nullopt;
    };
    // Virtual interfaces have no device link at all.
    std::optional<std::string> device = Follow(*interface, "device");
    if (!device) return leftOut(NotAnAdapter::Why::Virtual, {});

    // The device link may name a function of a bus device (virtio2 under a
    // PCI slot, a USB interface under its device): the first ancestor on the
    // PCI bus, or the first USB device (one with idVendor), is the one.
    InterfaceFacts facts;
    std::string_view busDevice;
    char link[PATH_MAX];
    for (std::string_view at = *device; at.size() > devices_.size() && at.compare(0, devices_.size(), devices_) == 0;
         at = Parent(at)) {
        const std::string_view bus = Subsystem(at, link);
        if (bus == "pci") {
            facts.bus = Bus::Pci;
            busDevice = at;
            break;
        }
        if (bus == "usb" && Exists(at, "idVendor")) {
            facts.bus = Bus::Usb;
            busDevice = at;
            break;
        }
    }
    if (busDevice.empty()) return leftOut(NotAnAdapter::Why::OtherBus, Subsystem(*device, link));

    char buffer[kAttributeSize];
    const std::optional<uint64_t> ifindex = Number(Text(*interface, "ifindex", buffer), 10);
    if (!ifindex || *ifindex == 0 || *ifindex > 0x7FFFFFFF) return std::nullopt;
    facts.ifindex = static_cast<unsigned>(*ifindex);

    std::optional<uint32_t> vendor;
    std::optional<uint32_t> product;
    if (facts.bus == Bus::Pci) {
        vendor = Id(Text(busDevice, "vendor", buffer));
        product = Id(Text(busDevice, "device", buffer));
        facts.subsystemVendor = Id(Text(busDevice, "subsystem_vendor", buffer));
        facts.subsystemDevice = Id(Text(busDevice, "subsystem_device", buffer));
        const std::optional<uint64_t> revision = Number(Text(busDevice, "revision", buffer), 16);
        if (revision && *revision <= 0xFF) facts.revision = static_cast<uint32_t>(*revision);
    } else {
        vendor = Id(Text(busDevice, "idVendor", buffer));
        product = Id(Text(busDevice, "idProduct", buffer));
        if (const std::optional<std::string_view> serial = Text(busDevice, "serial", buffer)) facts.serial = *serial;
    }
    // A device that cannot say who made it is on its way out.
    if (!vendor || !product) return std::nullopt;
    facts.vendor = *vendor;
    facts.product = *product;
    facts.name = name;
    facts.busAddress = BaseName(busDevice);

    std::string_view driver;
    if (LinkName(*device, "driver", link, driver)) facts.driver = driver;
    facts.address = Address(Text(*interface, "address", buffer));
    facts.speedMbps = Speed(Text(*interface, "speed", buffer));
    facts.wireless = Exists(*interface, "wireless") || Exists(*interface, "phy80211");
    facts.device = std::move(*device);
    return facts;
}

// As udev's path_id composes it for the subsystems a network adapter sits
// on: each PCI, USB, platform or ACPI device names its part, outermost first,
// and the devices of the same subsystem right above it are skipped (bridges,
// hubs); virtio adds nothing. A USB part is the port path after the bus
// number, as "usb-0:1.4:1.0"; a USB device whose name has no port path (a
// root hub) adds nothing. Other subsystems add nothing either, where path_id
// knows a few more (SCSI, CCW, Xen, ...) that no PCI or USB adapter sits below.
std::string Sysfs::IdPath(const std::string& device) const {
    std::string path;
    bool rooted = false;
    char link[PATH_MAX];
    auto prepend = [&path](std::string_view part) { path.insert(0, std::string(part) + (path.empty() ? "" : "-")); };
    auto within = [this](std::string_view at) {
        return at.size() > devices_.size() && at.compare(0, devices_.size(), devices_) == 0;
    };
    for (std::string_view at = device; within(at); at = Parent(at)) {
        const std::string subsystem(Subsystem(at, link));
        const std::string_view name = BaseName(at);
        bool skip = true;
        if (subsystem == "pci" || subsystem == "platform" || subsystem == "acpi") {
            prepend(subsystem + "-" + std::string(name));
            rooted = true;
        } else if (subsystem == "usb") {
            const std::size_t dash = name.find('-');
            if (dash == std::string_view::npos) {
                skip = false;
            } else {
                prepend("usb-0:" + std::string(name.substr(dash + 1)));
            }
        } else if (subsystem != "virtio") {
            skip = false;
        }
        if (!skip) continue;
        while (within(Parent(at)) && Subsystem(Parent(at), link) == subsystem) at = Parent(at);
    }
    return rooted ? path : std::string();
}

}  // namespace velkor::linux_backend
