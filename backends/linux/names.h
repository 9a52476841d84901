// Product names from udev's hardware database (hwdb.bin), through libudev:
// the ID_VENDOR_FROM_DATABASE and ID_MODEL_FROM_DATABASE that udev itself
// gives a device, one lookup per device and no file parsed whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkor::linux_backend {

struct ProductName {
    std::string vendor;  // "" when the database does not know it
    std::string model;
};

class NameLookup {
public:
    virtual ~NameLookup() = default;
    // The names for a hardware database key (PciKey, UsbKey). Throws nothing
    // but std::bad_alloc: a database that cannot be had knows no names.
    virtual ProductName Find(const std::string& key) = 0;
};

// hwdb keys as udev's database writes its patterns (hwdb.d/20-pci-vendor-model.hwdb,
// 20-usb-vendor-model.hwdb): uppercase hex, eight digits for PCI, four for
// USB. "pci:v00008086d000015BBsv00001028sd00000871", the subsystem part only
// when both IDs are known; "usb:v0BDAp8153".
std::string PciKey(uint32_t vendor, uint32_t device, std::optional<uint32_t> subsystemVendor,
                   std::optional<uint32_t> subsystemDevice);
std::string UsbKey(uint32_t vendor, uint32_t product);

// The system's hwdb.bin, opened at the first Find and closed with the
// object; without one (udev not installed) every Find answers no names.
std::unique_ptr<NameLookup> HardwareDatabase();

}  // namespace velkor::linux_backend
