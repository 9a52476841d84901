#include "names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>

#include <libudev.h>

namespace velkor::linux_backend {
namespace {

class Hwdb final : public NameLookup {
public:
    Hwdb() = default;
    Hwdb(const Hwdb&) = delete;
    Hwdb& operator=(const Hwdb&) = delete;
    ~Hwdb() override {
        if (hwdb_) udev_hwdb_unref(hwdb_);
        if (udev_) udev_unref(udev_);
        if (ascii_) freelocale(ascii_);
    }

    ProductName Find(const std::string& key) override {
        ProductName found;
        if (!Open()) return found;
        // The keys and the database's patterns are ASCII: in the C locale
        // fnmatch compares them as they are, where a UTF-8 locale (a
        // terminal program's) has it convert both to wide characters first,
        // most of what a lookup costs.
        const LocaleFor thread(ascii_);
        errno = 0;
        udev_list_entry* first = udev_hwdb_get_properties_list_entry(hwdb_, key.c_str(), 0);
        // ENODATA: nothing matches the key.
        if (!first) {
            if (errno == ENOMEM) throw std::bad_alloc();
            return found;
        }
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, first) {
            const char* name = udev_list_entry_get_name(entry);
            const char* value = udev_list_entry_get_value(entry);
            if (!name || !value) continue;
            if (std::strcmp(name, "ID_VENDOR_FROM_DATABASE") == 0) found.vendor = value;
            if (std::strcmp(name, "ID_MODEL_FROM_DATABASE") == 0) found.model = value;
        }
        return found;
    }

private:
    // The thread's locale for as long as the object lives.
    class LocaleFor {
    public:
        explicit LocaleFor(locale_t locale) : before_(uselocale(locale)) {}
        ~LocaleFor() { uselocale(before_); }
        LocaleFor(const LocaleFor&) = delete;
        LocaleFor& operator=(const LocaleFor&) = delete;

    private:
        locale_t before_;
    };

    // Once per object: a machine without hwdb.bin is asked only once. The
    // context goes with a database that could not be opened, so that
    // nothing is left behind for the process's life.
    bool Open() {
        if (opened_) return hwdb_ != nullptr;
        if (!ascii_ && !(ascii_ = newlocale(LC_ALL_MASK, "C", nullptr))) throw std::bad_alloc();
        errno = 0;
        udev_ = udev_new();
        if (!udev_) {
            if (errno == ENOMEM) throw std::bad_alloc();
            opened_ = true;
            return false;
        }
        errno = 0;
        hwdb_ = udev_hwdb_new(udev_);
        const int error = errno;
        if (!hwdb_) {
            udev_unref(udev_);
            udev_ = nullptr;
            if (error == ENOMEM) throw std::bad_alloc();
        }
        opened_ = true;
        return hwdb_ != nullptr;
    }

    bool opened_ = false;
    locale_t ascii_ = nullptr;
    udev* udev_ = nullptr;
    udev_hwdb* hwdb_ = nullptr;
};

}  // namespace

std::string PciKey(uint32_t vendor, uint32_t device, std::optional<uint32_t> subsystemVendor,
                   std::optional<uint32_t> subsystemDevice) {
    char key[64];
    int length = std::snprintf(key, sizeof key, "pci:v%08Xd%08X", vendor, device);
    if (subsystemVendor && subsystemDevice)
        length += std::snprintf(key + length, sizeof key - static_cast<std::size_t>(length), "sv%08Xsd%08X",
                                *subsystemVendor, *subsystemDevice);
    return std::string(key, static_cast<std::size_t>(length));
}

std::string UsbKey(uint32_t vendor, uint32_t product) {
    char key[32];
    const int length = std::snprintf(key, sizeof key, "usb:v%04Xp%04X", vendor, product);
    return std::string(key, static_cast<std::size_t>(length));
}

std::unique_ptr<NameLookup> HardwareDatabase() { return std::make_unique<Hwdb>(); }

}  // namespace velkor::linux_backend
