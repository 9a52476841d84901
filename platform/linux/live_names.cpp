#include "live_names.h"

#include <cstdio>
#include <cstring>
#include <fstream>

extern "C" {
#include <pci/pci.h>
}

namespace standin::live {
namespace {

// libpci reports a missing or damaged pci.ids as a warning and goes on
// without names; this library prints nothing of its own.
void Quiet(char*, ...) {}

std::string Join(const char* vendor, const char* device) {
    std::string name;
    if (vendor) name = vendor;
    if (device) {
        if (!name.empty()) name += ' ';
        name += device;
    }
    return name;
}

bool HexId(const std::string& line, std::size_t at, uint32_t& id) {
    if (line.size() < at + 6 || line[at + 4] != ' ' || line[at + 5] != ' ') return false;
    id = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = line[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        id = id * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

NameDatabase::NameDatabase(NameFiles files) : files_(std::move(files)) {}

NameDatabase::~NameDatabase() {
    if (pci_) pci_cleanup(pci_);
}

std::string NameDatabase::Pci(uint32_t vendor, uint32_t device) {
    const auto key = std::make_pair(vendor, device);
    if (auto it = pciNames_.find(key); it != pciNames_.end()) return it->second;
    if (!pci_) {
        // Only the name list is used: no bus access, so no pci_init().
        pci_ = pci_alloc();
        if (!pci_) return std::string();
        pci_->warning = Quiet;
        pci_->debug = Quiet;
        if (!files_.pciIds.empty()) pci_set_name_list_path(pci_, strdup(files_.pciIds.c_str()), 1);
    }
    int flags = PCI_LOOKUP_NO_NUMBERS;
    if (!files_.hardwareDatabase) flags |= PCI_LOOKUP_NO_HWDB;
    char vendorName[256];
    char deviceName[256];
    const char* v = pci_lookup_name(pci_, vendorName, sizeof vendorName, flags | PCI_LOOKUP_VENDOR, vendor);
    const char* d = pci_lookup_name(pci_, deviceName, sizeof deviceName, flags | PCI_LOOKUP_DEVICE, vendor, device);
    // A vendor's name alone does not name the product.
    std::string name = d ? Join(v, d) : std::string();
    pciNames_.emplace(key, name);
    return name;
}

std::string NameDatabase::Usb(uint32_t vendor, uint32_t product) {
    const auto key = std::make_pair(vendor, product);
    if (auto it = usbNames_.find(key); it != usbNames_.end()) return it->second;
    std::string name = LookUpUsb(vendor, product);
    usbNames_.emplace(key, name);
    return name;
}

// usb.ids: "vvvv  Vendor" at the start of a line, then "\tpppp  Product"
// lines; comments start with '#'; the class lists after the vendors start
// with a letter and a space.
std::string NameDatabase::LookUpUsb(uint32_t vendor, uint32_t product) const {
    std::ifstream file(files_.usbIds.empty() ? "/usr/share/misc/usb.ids" : files_.usbIds);
    if (!file) {
        if (files_.usbIds.empty()) file.open("/usr/share/hwdata/usb.ids");
        if (!file) return std::string();
    }
    std::string line;
    std::string vendorName;
    bool inVendor = false;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        uint32_t id = 0;
        if (line[0] != '\t') {
            if (inVendor) break;
            if (HexId(line, 0, id) && id == vendor) {
                inVendor = true;
                vendorName = line.substr(6);
            }
            continue;
        }
        if (inVendor && line.size() > 1 && line[1] != '\t' && HexId(line, 1, id) && id == product)
            return Join(vendorName.c_str(), line.substr(7).c_str());
    }
    return std::string();
}

}  // namespace standin::live
