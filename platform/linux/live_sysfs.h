// The network interfaces as sysfs shows them, read below a root folder that
// tests point at a tree of their own ("" for the system's /sys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::live {

enum class Bus { Pci, Usb };

// What sysfs says of an interface whose device sits on the PCI or USB bus.
struct InterfaceFacts {
    std::string name;
    unsigned ifindex = 0;
    Bus bus = Bus::Pci;
    std::string busAddress;  // the PCI slot ("0000:00:03.0") or the USB port path ("2-1.3")
    uint32_t vendor = 0;
    uint32_t device = 0;
    std::optional<uint32_t> subsystemVendor;  // PCI
    std::optional<uint32_t> subsystemDevice;  // PCI
    std::optional<uint32_t> revision;         // PCI
    std::string serial;                       // USB; empty when the device has none
    std::string driver;                       // the interface's device's driver, "" when unbound
    std::vector<uint8_t> address;             // empty when unreadable
    std::string operstate;                    // "up", "down", ...; "" when unreadable
    std::optional<int64_t> speedMbps;         // absent when unknown or refused
    bool wireless = false;
};

class Sysfs {
public:
    explicit Sysfs(const std::string& root);

    // The names in class/net, in the order the folder lists them.
    std::vector<std::string> Interfaces() const;
    // Nothing for an interface without a device on the PCI or USB bus
    // (virtual ones, a platform-bus device), and for one that went away or
    // whose index cannot be read.
    std::optional<InterfaceFacts> Read(const std::string& name) const;

    // The contents of a file without the trailing newline; nothing when it is
    // absent or refuses to be read (an interface that is down answers EINVAL
    // for its speed).
    static std::optional<std::string> Attribute(const std::string& path);

private:
    std::string root_;  // resolved, without a trailing slash; "" for /
};

}  // namespace standin::live
