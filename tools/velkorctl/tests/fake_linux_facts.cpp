// The library's Linux additions (velkor_linux.h) answered in its place, so
// that velkorctl's use of them is tested where the library does not have
// them yet: velkorctl_fake_facts is velkorctl with these definitions, which
// come before libVelkor's. Meant for the tests' own network namespace only
// (tests/private_network.py): facts are read from sysfs there, and the MTU
// is set with ip link, as a person would set it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velkor.h"
#include "velkor_linux.h"

namespace {

// A failure of ours for velkor_last_errno and velkor_last_reason; forgotten
// at the next call, as the library forgets its own.
int ownErrno = 0;
std::string ownReason;
bool own = false;

void Forget() {
    own = false;
    ownErrno = 0;
    ownReason.clear();
}

std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string Base(const std::string& path) {
    char resolved[4096];
    if (realpath(path.c_str(), resolved) == nullptr) return {};
    const char* slash = std::strrchr(resolved, '/');
    return slash != nullptr ? slash + 1 : resolved;
}

template <std::size_t N>
void Copy(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// The interface behind the adapter: its name, or "" past the list.
std::string Interface(unsigned index) {
    NICInfo info;
    if (GetNICInfo(index, &info) != NIC_SUCCESS) return {};
    return std::string(info.NetCfgInstanceId, strnlen(info.NetCfgInstanceId, sizeof info.NetCfgInstanceId));
}

bool NetAdmin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

// Lines of a command's output that hold word, or lack it.
unsigned Count(const std::string& command, const char* word, bool with) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    unsigned count = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        if ((std::strstr(line, word) != nullptr) == with) ++count;
    pclose(pipe);
    return count;
}

template <typename T>
T Next(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

VELKOR_API int velkor_linux_info(unsigned int index, VelkorLinuxInfo* info) {
    Forget();
    if (info == nullptr || info->size < sizeof(VelkorLinuxInfo)) return NIC_ERR_PARAM;
    const std::string name = Interface(index);
    if (name.empty()) return NIC_ERR_INDEX;
    const std::string at = "/sys/class/net/" + name;
    // A stand-in machine's adapter (a GUID for a name) has no interface.
    if (access(at.c_str(), F_OK) != 0) return NIC_ERR_UNSUPPORTED;
    VelkorLinuxInfo facts{};
    facts.size = sizeof facts;
    facts.ifindex = static_cast<uint32_t>(std::strtoul(Read(at + "/ifindex").c_str(), nullptr, 10));
    Copy(facts.name, name);
    Copy(facts.driver, Base(at + "/device/driver"));
    Copy(facts.bus, "pci");
    Copy(facts.busAddress, Base(at + "/device"));
    Copy(facts.path, "pci-" + Base(at + "/device"));
    facts.vendorId = static_cast<uint16_t>(std::strtoul(Read(at + "/device/vendor").c_str(), nullptr, 16));
    facts.deviceId = static_cast<uint16_t>(std::strtoul(Read(at + "/device/device").c_str(), nullptr, 16));
    facts.mtu = static_cast<int32_t>(std::strtol(Read(at + "/mtu").c_str(), nullptr, 10));
    facts.minMtu = 68;  // a veth's bounds
    facts.maxMtu = 65535;
    *info = facts;
    return NIC_SUCCESS;
}

VELKOR_API int velkor_set_mtu(unsigned int index, int mtu) {
    VelkorLinuxInfo info{};
    info.size = sizeof info;
    const int status = velkor_linux_info(index, &info);
    if (status != NIC_SUCCESS) return status;
    if (mtu < info.minMtu || mtu > info.maxMtu) return NIC_ERR_PARAM;
    const std::string command = "ip link set dev " + std::string(info.name) + " mtu " + std::to_string(mtu) + " 2>/dev/null";
    const int result = std::system(command.c_str());
    if (result == 0) return NIC_SUCCESS;
    own = true;
    ownErrno = NetAdmin() ? EINVAL : EPERM;
    ownReason = ownErrno == EPERM ? "needs root or CAP_NET_ADMIN" : "the kernel refused MTU " + std::to_string(mtu);
    return NIC_ERR_SET_JUMBO;
}

VELKOR_API int velkor_may_change(unsigned int index) {
    Forget();
    if (Interface(index).empty()) return -1;
    return NetAdmin() ? 0 : EPERM;
}

VELKOR_API int velkor_restart_plan(unsigned int index, VelkorRestartPlan* plan) {
    Forget();
    if (plan == nullptr || plan->size < sizeof(VelkorRestartPlan)) return NIC_ERR_PARAM;
    const std::string name = Interface(index);
    if (name.empty()) return NIC_ERR_INDEX;
    const std::string addresses = "ip -o addr show dev " + name + " 2>/dev/null";
    const std::string routes = "ip -o route show table all dev " + name + " 2>/dev/null | grep -v 'proto kernel'";
    plan->addresses = Count(addresses, "dynamic", false);
    plan->otherAddresses = Count(addresses, "dynamic", true);
    plan->routes = Count(routes, "proto static", true) + Count(routes, "proto boot", true);
    plan->otherRoutes = Count(routes, "proto static", false) - Count(routes, "proto boot", true);
    return NIC_SUCCESS;
}

VELKOR_API unsigned int velkor_foreign_interfaces(void) {
    return Next<unsigned (*)()>("velkor_foreign_interfaces")();
}

VELKOR_API int velkor_last_errno(void) { return own ? ownErrno : Next<int (*)()>("velkor_last_errno")(); }

VELKOR_API const char* velkor_last_reason(void) {
    return own ? ownReason.c_str() : Next<const char* (*)()>("velkor_last_reason")();
}

}  // extern "C"
