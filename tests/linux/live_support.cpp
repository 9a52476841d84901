/*
 * Supplies the live-source tests with throwaway files and scripted kernels. A tree lives in a
 * fresh temporary folder and is filled with attribute files and the symbolic links that lead from
 * an interface to its device, bus and driver; its destructor removes it. The fake kernel answers
 * from a table the test also holds, so a test can change an answer, or read the recorded calls,
 * after giving the kernel away. Kernel calls report failure as errno values, with 0 for success.
 */
#include "live_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velkor::test {

namespace {

std::string TemporaryFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string;
    // afterwards it holds the real name.
    std::string pattern = (fs::temp_directory_path() / "velkor-sysfs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Resolved, so that a canonical path inside the tree begins with the root even where the
    // temporary folder is itself reached through a link.
    return fs::canonical(pattern).string();
}

}  // namespace

SysfsTree::SysfsTree() : root_(TemporaryFolder()) { fs::create_directories(root_ + "/sys/class/net"); }

SysfsTree::~SysfsTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void SysfsTree::Folder(const std::string& path) { fs::create_directories(root_ + "/" + path); }

void SysfsTree::File(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << text << "\n";
}

void SysfsTree::Device(const std::string& path, const std::string& bus, const std::map<std::string, std::string>& files) {
    const std::string folder = "sys/devices/" + path;
    Folder(folder);
    Folder("sys/bus/" + bus);
    // The last component of the link's target names the bus. A second call for the same path
    // throws, because the link already exists.
    fs::create_directory_symlink(root_ + "/sys/bus/" + bus, root_ + "/" + folder + "/subsystem");
    for (const auto& [name, text] : files) File(folder + "/" + name, text);
}

void SysfsTree::Interface(const std::string& name, const std::string& devicePath,
                          const std::map<std::string, std::string>& files, const std::string& driver) {
    const std::string device = "sys/devices/" + (devicePath.empty() ? std::string("virtual") : devicePath);
    const std::string folder = device + "/net/" + name;
    Folder(folder);
    // The device link starts in <device>/net/<name>, so three steps up reach the device's parent
    // and the device's own folder name leads back down: ../../../0000:00:1f.6.
    if (!devicePath.empty()) {
        // Relative, as sysfs makes them.
        fs::create_directory_symlink("../../../" + fs::path(devicePath).filename().string(),
                                     root_ + "/" + folder + "/device");
        if (!driver.empty()) {
            Folder("sys/bus/drivers/" + driver);
            fs::create_directory_symlink(root_ + "/sys/bus/drivers/" + driver, root_ + "/" + device + "/driver");
        }
    }
    for (const auto& [attribute, text] : files) {
        if (text.empty()) {
            Folder(folder + "/" + attribute);
        } else {
            File(folder + "/" + attribute, text);
        }
    }
    // Two steps up from sys/class/net is sys. Made last, so the name is listed only once its
    // folder is filled.
    fs::create_directory_symlink("../../devices/" + (devicePath.empty() ? std::string("virtual") : devicePath) +
                                     "/net/" + name,
                                 root_ + "/sys/class/net/" + name);
}

std::map<std::string, std::string> InterfaceFiles(unsigned ifindex, const std::string& address,
                                                  const std::string& operstate, const std::string& speed) {
    std::map<std::string, std::string> files{{"ifindex", std::to_string(ifindex)}, {"address", address},
                                             {"operstate", operstate}};
    if (speed != "absent") files["speed"] = speed;
    return files;
}

int FakeKernel::GetLink(const std::string& name, standin::live::Link& link) {
    auto it = shared_->interfaces.find(name);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.linkError) return it->second.linkError;
    link = it->second.link;
    return 0;
}

int FakeKernel::SetMtu(const std::string& name, uint32_t mtu) {
    // Recorded before any check, so refused changes and unknown names appear in the list too.
    shared_->calls.push_back("mtu " + name + " " + std::to_string(mtu));
    auto it = shared_->interfaces.find(name);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setMtuError) return it->second.setMtuError;
    it->second.link.mtu = mtu;
    return 0;
}

int FakeKernel::SetUp(const std::string& name, bool up) {
    shared_->calls.push_back("up " + name + " " + (up ? "1" : "0"));
    auto it = shared_->interfaces.find(name);
    if (it == shared_->interfaces.end()) return ENODEV;
    // Down and up fail separately, so a test can let a link go down and then refuse to bring it
    // back.
    if (const int error = up ? it->second.setUpError : it->second.setDownError) return error;
    it->second.link.up = up;
    return 0;
}

int FakeKernel::GetRings(const std::string& name, standin::live::Rings& rings) {
    auto it = shared_->interfaces.find(name);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.ringsError) return it->second.ringsError;
    rings = it->second.rings;
    return 0;
}

int FakeKernel::SetRings(const std::string& name, const standin::live::Rings& rings) {
    shared_->calls.push_back("rings " + name + " " + std::to_string(rings.rx) + " " + std::to_string(rings.tx));
    auto it = shared_->interfaces.find(name);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setRingsError) return it->second.setRingsError;
    // The maxima in the argument are ignored; the table keeps its own.
    it->second.rings.rx = rings.rx;
    it->second.rings.tx = rings.tx;
    return 0;
}

NameFilesOnDisk::NameFilesOnDisk() : folder(TemporaryFolder()), pciIds(folder + "/pci.ids"), usbIds(folder + "/usb.ids") {
    // Vendors start at the margin, products after one tab, subsystems after two. 1af4 has no
    // products, 9998 is valid UTF-8 and 9999 holds two bytes that are not.
    std::ofstream(pciIds) << "# test list\n8086  Intel Corporation\n\t1533  I210 Gigabit Network Connection\n"
                             "\t15bb  Ethernet Connection (7) I219-LM\n\t\t1028 0871  Latitude\n"
                             "1af4  Red Hat, Inc.\n"
                             "1b4b  Marvell\n\t9998  R\xc3\xa9seau \xe2\x9c\x93 \xf0\x9f\x9a\x80\n\t9999  Bad \xff\xc3 name\n";
    // The second 8153 stands below a class line, so a reader that ignores where the vendors end
    // would take it for a product.
    std::ofstream(usbIds) << "# test list\n0b95  ASIX Electronics Corp.\n"
                             "0bda  Realtek Semiconductor Corp.\n\t8152  RTL8152 Fast Ethernet Adapter\n"
                             "\t8153  RTL8153 Gigabit Ethernet Adapter\n\t\t0000  an interface\n"
                             "C 02  Communications\n\t8153  not a product\n";
}

NameFilesOnDisk::~NameFilesOnDisk() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    // The pipe is drained before pclose waits, so a command with much output cannot block on a
    // full pipe.
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << " failed: " << out;
    return out;
}

int ReadOnlyKernel::Refuse(const char* what, const std::string& interface) {
    ADD_FAILURE() << "a read-only test tried to change the " << what << " of " << interface;
    return EPERM;
}

}  // namespace velkor::test
