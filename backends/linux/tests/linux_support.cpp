#include "linux_support.h"

#include "backends/linux/restart_journal.h"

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
    std::string pattern = (fs::temp_directory_path() / "velkor-sysfs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(pattern).string();
}

}  // namespace

SysfsTree::SysfsTree() : root_(TemporaryFolder()) { fs::create_directories(root_ + "/sys/class/net"); }

SysfsTree::~SysfsTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void SysfsTree::Folder(const std::string& path) { fs::create_directories(root_ + "/" + path); }

void SysfsTree::File(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    std::ofstream(root_ + "/" + path) << text << "\n";
}

void SysfsTree::Link(const std::string& path, const std::string& target) {
    fs::create_directories(fs::path(root_ + "/" + path).parent_path());
    fs::create_symlink(target, root_ + "/" + path);
}

void SysfsTree::Remove(const std::string& path) { fs::remove_all(root_ + "/" + path); }

void SysfsTree::Device(const std::string& path, const std::string& bus, const std::map<std::string, std::string>& files) {
    const std::string folder = "sys/devices/" + path;
    Folder(folder);
    Folder("sys/bus/" + bus);
    // Relative, as sysfs makes them.
    std::string up;
    for (const char c : folder)
        if (c == '/') up += "../";
    fs::create_directory_symlink(up + "bus/" + bus, root_ + "/" + folder + "/subsystem");
    for (const auto& [name, text] : files) File(folder + "/" + name, text);
}

void SysfsTree::Interface(const std::string& name, const std::string& devicePath,
                          const std::map<std::string, std::string>& files, const std::string& driver) {
    const std::string device = "sys/devices/" + (devicePath.empty() ? std::string("virtual/net") : devicePath);
    const std::string folder = device + (devicePath.empty() ? "/" : "/net/") + name;
    Folder(folder);
    if (!devicePath.empty()) {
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
    fs::create_directory_symlink("../../" + folder.substr(4), root_ + "/sys/class/net/" + name);
}

std::map<std::string, std::string> InterfaceFiles(unsigned ifindex, const std::string& address,
                                                  const std::string& speed) {
    std::map<std::string, std::string> files{{"ifindex", std::to_string(ifindex)}, {"address", address}};
    if (speed != "absent") files["speed"] = speed;
    return files;
}

linux_backend::LinkFacts Link(unsigned ifindex, const std::string& name, std::vector<uint8_t> address) {
    linux_backend::LinkFacts link;
    link.ifindex = ifindex;
    link.name = name;
    link.mtu = 1500;
    link.minMtu = 68;
    link.maxMtu = 9216;
    link.up = true;
    link.operstate = 6;  // IF_OPER_UP
    link.address = std::move(address);
    link.permanentAddress = link.address;
    return link;
}

FakeKernel::Interface& FakeKernel::Shared::At(unsigned ifindex, const std::string& name) {
    auto [at, added] = interfaces.try_emplace(ifindex);
    if (added) at->second.link = Link(ifindex, name);
    return at->second;
}

int FakeKernel::ListLinks(std::vector<linux_backend::LinkFacts>& links) {
    links.clear();
    if (shared_->listError) return shared_->listError;
    for (const auto& [ifindex, interface] : shared_->interfaces) links.push_back(interface.link);
    return 0;
}

int FakeKernel::SetMtu(unsigned ifindex, uint32_t mtu) {
    shared_->calls.push_back("mtu " + std::to_string(ifindex) + " " + std::to_string(mtu));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setMtuError) return it->second.setMtuError;
    it->second.link.mtu = mtu;
    return 0;
}

int FakeKernel::SetUp(unsigned ifindex, bool up) {
    shared_->calls.push_back("up " + std::to_string(ifindex) + " " + (up ? "1" : "0"));
    if (shared_->onSetUp) shared_->onSetUp(ifindex, up);
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (const int error = up ? it->second.setUpError : it->second.setDownError) return error;
    it->second.link.up = up;
    return 0;
}

int FakeKernel::GetRings(unsigned ifindex, linux_backend::Rings& rings) {
    shared_->calls.push_back("rings? " + std::to_string(ifindex));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.ringsError) return it->second.ringsError;
    rings = it->second.rings;
    return 0;
}

int FakeKernel::SetRings(unsigned ifindex, const linux_backend::Rings& rings) {
    shared_->calls.push_back("rings " + std::to_string(ifindex) + " " + std::to_string(rings.rx) + " " +
                             std::to_string(rings.tx) + " " + std::to_string(rings.rxMini) + " " +
                             std::to_string(rings.rxJumbo));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.setRingsError) return it->second.setRingsError;
    linux_backend::Rings& now = it->second.rings;
    now.rx = rings.rx;
    now.tx = rings.tx;
    now.rxMini = rings.rxMini;
    now.rxJumbo = rings.rxJumbo;
    return 0;
}

int FakeKernel::SaveConfiguration(unsigned ifindex, linux_backend::Configuration& saved) {
    shared_->calls.push_back("save " + std::to_string(ifindex));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    if (it->second.saveError) return it->second.saveError;
    saved = it->second.saved;
    return 0;
}

int FakeKernel::RestoreConfiguration(unsigned ifindex, const linux_backend::Configuration& saved) {
    shared_->calls.push_back("restore " + std::to_string(ifindex) + " " + std::to_string(saved.addresses.size()) +
                             " " + std::to_string(saved.routes.size()));
    auto it = shared_->interfaces.find(ifindex);
    if (it == shared_->interfaces.end()) return ENODEV;
    return it->second.restoreError;
}

int FakeKernel::MayChange() {
    shared_->calls.push_back("may");
    return shared_->mayChange;
}

linux_backend::ProductName FakeNames::Find(const std::string& key) {
    shared_->asked.push_back(key);
    auto it = shared_->names.find(key);
    return it == shared_->names.end() ? linux_backend::ProductName{} : it->second;
}

int ReadOnlyKernel::Refuse(const char* what, unsigned ifindex) {
    ADD_FAILURE() << "a read-only test tried to change the " << what << " of interface " << ifindex;
    return EPERM;
}

void LinuxTest::SetUp() {
    VelkorTest::SetUp();
    kernel = std::make_shared<FakeKernel::Shared>();
    names = std::make_shared<FakeNames::Shared>();
}

void LinuxTest::Use(const SysfsTree& on) {
    DestroySingletons();
    linux_backend::LinuxConfig config;
    config.sysfsRoot = on.root();
    config.kernel = std::make_unique<FakeKernel>(kernel);
    config.names = std::make_unique<FakeNames>(names);
    config.journalFolder = JournalFolder(on);
    velkor::UseBackend(linux_backend::MakeLinuxBackend(std::move(config)));
}

std::string JournalFolder(const SysfsTree& tree) { return tree.root() + "/journal"; }

std::string JournalFile(const SysfsTree& tree, unsigned ifindex) {
    linux_backend::JournalKey key;
    EXPECT_EQ(linux_backend::ThreadNamespace(key.space), 0);
    key.ifindex = ifindex;
    return linux_backend::JournalFolder(JournalFolder(tree)).FileOf(key);
}

std::vector<linux_backend::Configuration::Object> Objects(std::size_t n) {
    std::vector<linux_backend::Configuration::Object> objects;
    for (std::size_t i = 0; i < n; ++i) objects.push_back({{static_cast<uint8_t>(i + 1), 0x5a}});
    return objects;
}

FakeKernel::Interface& LinuxTest::AddIntel(const std::string& name, unsigned ifindex, const std::string& slot) {
    const std::string device = "pci0000:00/" + slot;
    tree.Device(device, "pci",
                {{"vendor", "0x8086"}, {"device", "0x15bb"}, {"subsystem_vendor", "0x1028"},
                 {"subsystem_device", "0x0871"}, {"revision", "0x10"}});
    tree.Interface(name, device, InterfaceFiles(ifindex), "e1000e");
    names->names["pci:v00008086d000015BBsv00001028sd00000871"] = {"Intel Corporation", "Ethernet Connection (7) I219-LM"};
    return kernel->At(ifindex, name);
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << " failed: " << out;
    return out;
}

}  // namespace velkor::test
