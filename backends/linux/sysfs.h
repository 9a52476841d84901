// The network interfaces as sysfs shows them, read below a root folder that
// tests point at a tree of their own ("" for the system's /sys).
//
// sysfs shows the network namespace it was mounted in, which need not be
// the process's (unshare -n without remounting /sys): what is read here is
// the device's identity, to be matched against what rtnetlink says of the
// process's own namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkor::linux_backend {

enum class Bus { Pci, Usb };

// What sysfs says of an interface whose device sits on the PCI or USB bus.
struct InterfaceFacts {
    std::string name;
    unsigned ifindex = 0;
    Bus bus = Bus::Pci;
    std::string device;      // the resolved folder the interface's device link names, for IdPath
    std::string busAddress;  // the PCI slot ("0000:00:03.0") or the USB port path ("2-1.3")
    uint32_t vendor = 0;
    uint32_t product = 0;                     // the PCI device or the USB idProduct
    std::optional<uint32_t> subsystemVendor;  // PCI
    std::optional<uint32_t> subsystemDevice;  // PCI
    std::optional<uint32_t> revision;         // PCI
    std::string serial;                       // USB; empty when the device has none
    std::string driver;                       // the interface's device's driver, "" when unbound
    std::optional<std::vector<uint8_t>> address;  // "address", of any length; absent when unreadable
    std::optional<int32_t> speedMbps;         // absent when unknown or refused
    bool wireless = false;
};

// Why Read found no adapter in an interface that is there.
struct NotAnAdapter {
    enum class Why { Gone, Virtual, OtherBus };
    Why why = Why::Gone;  // Gone: it went away, or sysfs cannot say what it is
    std::string bus;      // OtherBus: the subsystem its device is on ("platform", "vmbus")
};

class Sysfs {
public:
    explicit Sysfs(const std::string& root);

    // The folder Interfaces lists, for messages.
    const std::string& NetFolder() const { return net_; }

    // The names in class/net, in the order the folder lists them: 0, or the
    // errno of opening the folder.
    int Interfaces(std::vector<std::string>& names) const;

    // Nothing for an interface without a device on the PCI or USB bus
    // (virtual ones, a platform-bus device), and for one that went away or
    // whose index cannot be read; why, where given, then says which.
    std::optional<InterfaceFacts> Read(const std::string& name, NotAnAdapter* why = nullptr) const;

    // The device's path as udev's path_id builds ID_PATH, from the device
    // folder up: "pci-0000:03:00.0", "pci-0000:00:14.0-usb-0:1.4:1.0"; "" where
    // no PCI, platform or ACPI device lies above it.
    std::string IdPath(const std::string& device) const;

    // The contents of a file without the trailing newline; nothing when it is
    // absent or refuses to be read (an interface that is down answers EINVAL
    // for its speed).
    static std::optional<std::string> Attribute(const std::string& path);

private:
    std::string root_;     // resolved, without a trailing slash; "" for /
    std::string net_;      // root_ + "/sys/class/net"
    std::string devices_;  // root_ + "/sys/devices"
};

}  // namespace velkor::linux_backend
