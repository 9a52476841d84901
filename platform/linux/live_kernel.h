// What the live machine asks of the kernel about one network interface,
// behind one small interface so that tests can answer in its place. Each
// call answers 0 or the errno the kernel gave.
//
// Reading needs no privilege; the setters need CAP_NET_ADMIN.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace standin::live {

// ETHTOOL_GRINGPARAM's receive and transmit rings: current size and the
// driver's pre-set maximum.
struct Rings {
    uint32_t rx = 0;
    uint32_t rxMax = 0;
    uint32_t tx = 0;
    uint32_t txMax = 0;
};

// What rtnetlink says of an interface.
struct Link {
    uint32_t mtu = 0;
    uint32_t maxMtu = 0;  // 0: the kernel did not say (IFLA_MAX_MTU absent)
    bool up = false;      // IFF_UP, the administrative state
};

class Kernel {
public:
    virtual ~Kernel() = default;
    virtual int GetLink(const std::string& interface, Link& link) = 0;
    virtual int SetMtu(const std::string& interface, uint32_t mtu) = 0;
    // Sets or clears IFF_UP, leaving the other flags as they are.
    virtual int SetUp(const std::string& interface, bool up) = 0;
    // EOPNOTSUPP for drivers without ring parameters (veth, tap, bridges).
    virtual int GetRings(const std::string& interface, Rings& rings) = 0;
    // Sets both rings; the maxima are ignored.
    virtual int SetRings(const std::string& interface, const Rings& rings) = 0;
};

// The kernel of the calling thread's network namespace: ioctls on an AF_INET
// socket and rtnetlink through libmnl, each socket opened on first use and
// kept for the object's life.
std::unique_ptr<Kernel> SystemKernel();

}  // namespace standin::live
