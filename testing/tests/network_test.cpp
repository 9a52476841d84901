// The two mains as a test program meets them: built with velkor_test_main,
// its tests run in a network namespace other than the one that started the
// program, with only a loopback, up; built with
// velkor_test_main_reading_this_machine, in the starter's own, with
// CAP_NET_ADMIN in no set, nor in any program they run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkor::test {
namespace {

std::string NamespaceOf(const std::string& process) {
    char target[64] = {};
    const ssize_t got = readlink(("/proc/" + process + "/ns/net").c_str(), target, sizeof target - 1);
    return got > 0 ? std::string(target, static_cast<std::size_t>(got)) : std::string();
}

#ifndef VELKOR_TEST_READS_THIS_MACHINE

TEST(PrivateNetwork, TheTestsRunInANamespaceOfTheirOwnWithOnlyItsLoopbackUp) {
    const std::string own = NamespaceOf("self");
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own, NamespaceOf(std::to_string(getppid()))) << "the namespace of the program that started the tests";

    std::set<std::string> names;
    if (struct if_nameindex* all = if_nameindex()) {
        for (const struct if_nameindex* i = all; i->if_index != 0; ++i) names.insert(i->if_name);
        if_freenameindex(all);
    }
    EXPECT_EQ(names, std::set<std::string>{"lo"});
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &request), 0);
    close(fd);
    EXPECT_TRUE(request.ifr_flags & IFF_UP);
}

#else

// The fields of /proc/<process>/status, by name.
std::map<std::string, std::string> Status(std::istream& in) {
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(in, line);)
        if (const std::size_t colon = line.find(':'); colon != std::string::npos)
            fields[line.substr(0, colon)] =
                line.substr(std::min(line.size(), line.find_first_not_of(" \t", colon + 1)));
    return fields;
}

constexpr int kNetAdmin = 12;  // CAP_NET_ADMIN's bit in the status masks

bool HoldsNetAdmin(const std::string& mask) { return (std::stoull(mask, nullptr, 16) >> kNetAdmin) & 1; }

void ExpectNoNetAdmin(const std::map<std::string, std::string>& status, const std::string& who) {
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
        ASSERT_TRUE(status.count(set)) << who << " " << set;
        EXPECT_FALSE(HoldsNetAdmin(status.at(set))) << who << " " << set << " " << status.at(set);
    }
    EXPECT_EQ(status.at("NoNewPrivs"), "1") << who;
}

TEST(ReadingThisMachine, TheTestsSeeTheMachinesNetworkWithoutCapNetAdminNorCanTheirProgramsGainIt) {
    EXPECT_EQ(NamespaceOf("self"), NamespaceOf(std::to_string(getppid())));
    std::ifstream own("/proc/self/status");
    ExpectNoNetAdmin(Status(own), "the test");
    // A program the test runs: root's exec would otherwise raise the
    // bounding set again.
    FILE* pipe = popen("cat /proc/self/status", "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream child(text);
    ExpectNoNetAdmin(Status(child), "a program it runs");
}

#endif

}  // namespace
}  // namespace velkor::test
