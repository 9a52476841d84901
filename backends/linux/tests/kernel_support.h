// Netlink messages built and read byte by byte, apart from the code under
// test, and the shell for the kernel tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <linux/netlink.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkor::test {

using Bytes = std::vector<uint8_t>;

// The attributes inside a nested one, each padded to four bytes.
class Nest {
public:
    Nest& Attribute(uint16_t type, const void* data, size_t size) {
        nlattr header{};
        header.nla_type = type;
        header.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
        const auto* h = reinterpret_cast<const uint8_t*>(&header);
        bytes_.insert(bytes_.end(), h, h + sizeof header);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        bytes_.resize(NLA_ALIGN(bytes_.size()), 0);
        return *this;
    }
    Nest& Attribute(uint16_t type, const Bytes& data) { return Attribute(type, data.data(), data.size()); }
    Nest& U8(uint16_t type, uint8_t value) { return Attribute(type, &value, sizeof value); }
    Nest& U32(uint16_t type, uint32_t value) { return Attribute(type, &value, sizeof value); }
    Nest& Flag(uint16_t type) { return Attribute(type, nullptr, 0); }
    Nest& Text(uint16_t type, const std::string& text) { return Attribute(type, text.c_str(), text.size() + 1); }
    Nest& Words(uint16_t type, std::initializer_list<uint32_t> words) {
        const std::vector<uint32_t> all(words);
        return Attribute(type, all.data(), all.size() * sizeof(uint32_t));
    }
    Nest& Nested(uint16_t type, const Nest& inner) { return Attribute(NLA_F_NESTED | type, inner.bytes()); }

    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// One netlink message: the header, a fixed part, then attributes, each
// padded to four bytes unless told not to be.
class Message {
public:
    template <class Fixed>
    Message(uint16_t type, const Fixed& fixed, uint16_t flags = 0) {
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
        Append(&header, sizeof header);
        Append(&fixed, sizeof fixed);
        Pad();
    }

    Message& Attribute(uint16_t type, const void* data, size_t size, bool pad = true) {
        nlattr header{};
        header.nla_type = type;
        header.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
        Append(&header, sizeof header);
        Append(data, size);
        if (pad) Pad();
        return *this;
    }
    Message& Attribute(uint16_t type, const Bytes& data) { return Attribute(type, data.data(), data.size()); }
    Message& U8(uint16_t type, uint8_t value) { return Attribute(type, &value, sizeof value); }
    Message& U32(uint16_t type, uint32_t value) { return Attribute(type, &value, sizeof value); }
    Message& Text(uint16_t type, const std::string& text) { return Attribute(type, text.c_str(), text.size() + 1); }
    Message& Nested(uint16_t type, const Nest& inner) { return Attribute(NLA_F_NESTED | type, inner.bytes()); }

    // The bytes, with nlmsg_len the length of all of them.
    Bytes bytes() const {
        Bytes out = bytes_;
        const uint32_t length = static_cast<uint32_t>(out.size());
        std::memcpy(out.data(), &length, sizeof length);
        return out;
    }

private:
    void Append(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void Pad() { bytes_.resize(NLMSG_ALIGN(bytes_.size()), 0); }

    Bytes bytes_;
};

// The 4-byte attribute of that type among attributes; the test fails where
// there is none.
uint32_t U32Of(const std::multimap<uint16_t, Bytes>& attributes, uint16_t type);

// What a message holds, read without the code under test.
struct Read {
    nlmsghdr header{};
    Bytes fixed;
    std::multimap<uint16_t, Bytes> attributes;  // by type, NLA_F_NESTED kept in the type

    template <class T>
    T Fixed() const {
        T value{};
        EXPECT_GE(fixed.size(), sizeof value);
        std::memcpy(&value, fixed.data(), std::min(sizeof value, fixed.size()));
        return value;
    }
    uint32_t U32(uint16_t type) const { return U32Of(attributes, type); }
    const Bytes& Get(uint16_t type) const {
        static const Bytes none;
        const auto found = attributes.find(type);
        if (found == attributes.end()) ADD_FAILURE() << "no attribute " << type;
        return found == attributes.end() ? none : found->second;
    }
    bool Has(uint16_t type) const { return attributes.count(type) != 0; }
    // The attributes of a nested one (NLA_F_NESTED | type).
    std::multimap<uint16_t, Bytes> Inside(uint16_t type) const;
};

std::multimap<uint16_t, Bytes> Attributes(const uint8_t* p, size_t size);
Read ReadMessage(const Bytes& message, size_t fixedSize);

// Runs a command through the shell and returns what it printed; the test
// fails on a non-zero exit.
std::string Shell(const std::string& command);

// Moves the calling test into a network namespace made for it alone, apart
// from the one the program's main put the process in, so that whatever the
// test creates goes when its process ends and no two tests see each other's
// interfaces. Where one cannot be made the test is skipped: the caller
// returns when ::testing::Test::IsSkipped().
void EnterNamespaceOfItsOwn();
// The same, with a veth pair (vk0, vk1) made in the new namespace.
void EnterNamespaceWithVethPair();

// Runs body in a child process, so that what it gives up (a capability, a
// namespace) goes with the child, and answers the child's exit status, or
// kNotExited where it did not exit; a body that cannot set itself up returns
// kCannot.
constexpr int kCannot = 77;
constexpr int kNotExited = 128;
template <class F>
int InChild(F&& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNotExited;
}

// Takes the capability (CAP_NET_ADMIN, ...) out of the process's effective
// set, which needs no privilege; false where the kernel refused.
bool DropEffective(int capability);

// What a command that prints JSON (ip -j, ethtool --json) printed, parsed;
// its error output is kept off what is parsed, and the test fails on a
// non-zero exit.
nlohmann::json Json(const std::string& command);

}  // namespace velkor::test
