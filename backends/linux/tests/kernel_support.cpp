/*
 * Splits netlink messages into headers and attributes for the tests to check, runs shell commands,
 * and moves the process into a network namespace of its own. A malformed message or failing
 * command is recorded as a test failure, yet the caller still gets a value back, perhaps empty or
 * partial. Commands run as child processes and inherit the namespace, so it has to be entered
 * before they touch any link.
 */
#include "kernel_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkor::test {

std::multimap<uint16_t, Bytes> Attributes(const uint8_t* p, size_t size) {
    std::multimap<uint16_t, Bytes> attributes;
    size_t offset = 0;
    while (offset + NLA_HDRLEN <= size) {
        nlattr header;
        std::memcpy(&header, p + offset, sizeof header);
        // A length below the header's own size, zero above all, would keep the loop from moving
        // forward.
        if (header.nla_len < NLA_HDRLEN || offset + header.nla_len > size) {
            ADD_FAILURE() << "attribute at " << offset << " runs past the end";
            break;
        }
        // The type keeps its flag bits, so a nested attribute is found under NLA_F_NESTED | type;
        // repeated types are all kept.
        attributes.emplace(header.nla_type, Bytes(p + offset + NLA_HDRLEN, p + offset + header.nla_len));
        // Attributes start on 4-byte boundaries: a length of 6 advances by 8. After an unpadded
        // last attribute the offset may pass the size.
        offset += NLA_ALIGN(header.nla_len);
    }
    EXPECT_GE(offset, size) << "bytes left over after the attributes";
    return attributes;
}

Read ReadMessage(const Bytes& message, size_t fixedSize) {
    Read read;
    if (message.size() < NLMSG_HDRLEN + fixedSize) {
        ADD_FAILURE() << "a message of " << message.size() << " bytes";
        return read;
    }
    std::memcpy(&read.header, message.data(), sizeof read.header);
    EXPECT_EQ(read.header.nlmsg_len, message.size());
    read.fixed.assign(message.begin() + NLMSG_HDRLEN, message.begin() + NLMSG_HDRLEN + fixedSize);
    // The fixed part is padded too: with a fixedSize of 1, attributes start at 16 + 4 = 20.
    const size_t start = NLMSG_HDRLEN + NLMSG_ALIGN(fixedSize);
    if (start < message.size()) read.attributes = Attributes(message.data() + start, message.size() - start);
    return read;
}

uint32_t U32Of(const std::multimap<uint16_t, Bytes>& attributes, uint16_t type) {
    const auto found = attributes.find(type);
    if (found == attributes.end() || found->second.size() != 4) {
        ADD_FAILURE() << "no 4-byte attribute " << type;
        return 0;
    }
    uint32_t value;
    std::memcpy(&value, found->second.data(), sizeof value);
    return value;
}

std::multimap<uint16_t, Bytes> Read::Inside(uint16_t type) const {
    const Bytes& nest = Get(NLA_F_NESTED | type);
    return Attributes(nest.data(), nest.size());
}

namespace {

// What the command printed on its standard output; the test fails on a
// non-zero exit.
std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ":\n" << out;
    return out;
}

}  // namespace

std::string Shell(const std::string& command) { return Run(command + " 2>&1"); }

bool DropEffective(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Only the effective bit goes; the permitted set is written back as read.
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    return syscall(SYS_capset, &header, data) == 0;
}

void EnterNamespaceOfItsOwn() {
    if (unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "cannot make a private network namespace (unshare -n needs root or CAP_SYS_ADMIN): "
                     << std::strerror(errno);
}

void EnterNamespaceWithVethPair() {
    EnterNamespaceOfItsOwn();
    // GTEST_SKIP returns only from the function it stands in, so without this check the links
    // would be created in the machine's own namespace.
    if (::testing::Test::IsSkipped()) return;
    Shell("ip link add name vk0 type veth peer name vk1");
}

// Standard error stays out of the parsed text, where a warning would break the JSON.
nlohmann::json Json(const std::string& command) { return nlohmann::json::parse(Run(command)); }

}  // namespace velkor::test
