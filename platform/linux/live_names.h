// Product names from the system's hardware ID databases: pci.ids through
// libpci (which asks udev's hardware database first where udev keeps one),
// usb.ids read directly. Each name is looked up once per process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

struct pci_access;

namespace standin::live {

struct NameFiles {
    std::string pciIds;                    // "" for libpci's default (pci.ids)
    std::string usbIds;                    // "" for the system's usb.ids
    bool hardwareDatabase = true;          // let libpci ask udev's hardware database
};

class NameDatabase {
public:
    explicit NameDatabase(NameFiles files);
    ~NameDatabase();
    NameDatabase(const NameDatabase&) = delete;
    NameDatabase& operator=(const NameDatabase&) = delete;

    // "Vendor Device" as the database has them; "" when it knows neither.
    std::string Pci(uint32_t vendor, uint32_t device);
    std::string Usb(uint32_t vendor, uint32_t product);

private:
    std::string LookUpUsb(uint32_t vendor, uint32_t product) const;

    NameFiles files_;
    ::pci_access* pci_ = nullptr;
    std::map<std::pair<uint32_t, uint32_t>, std::string> pciNames_;
    std::map<std::pair<uint32_t, uint32_t>, std::string> usbNames_;
};

}  // namespace standin::live
