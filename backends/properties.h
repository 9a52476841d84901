// The property operations below the calls of velkor_properties.h, the same
// for every system: a list of adapters of their own, every property of an
// adapter described in the model's words (common/properties.h), and a
// change of one property by name, checked as the system's own tools check
// it. A system's table and its words stay below this line.
//
//   Windows, and the stand-in machine natively:  backends/windows/properties/,
//       the keyword layer over each adapter's driver key
//   the live Linux system:                       the Linux backend, over the
//       settings table (backends/linux/settings.h)
//
// The list is the backend's own, apart from the NIC list the eight exports
// keep, so that neither can move the other's indexes. An adapter is its
// place in the last list; its properties are kept from its last read until
// the next, or until the list is made again.
//
// Every operation answers a status of velkor.h or velkor_properties.h and,
// on a failure, says why in failure. Running out of memory may throw
// std::bad_alloc; no other exception leaves a backend.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/properties.h"

namespace velkor {

// Why an operation failed, in the system's terms.
struct Failure {
    int error = 0;       // the system's code (errno, a Win32 error); 0 when it gave none
    std::string reason;  // one phrase for a person: "the driver refused 4096 (Invalid argument)"
};

struct AdapterIdentity {
    std::string id;           // NetCfgInstanceId: what the calls name it by
    std::string name;         // what the system calls it (a connection's name, an interface's)
    std::string description;  // UTF-8
};

class PropertyBackend {
public:
    virtual ~PropertyBackend() = default;

    // Rescans the adapters, in list order, and forgets every adapter's
    // properties: NIC_SUCCESS, or NIC_ERR_DEVICE_SCAN with adapters empty.
    virtual int ListAdapters(std::vector<AdapterIdentity>& adapters, Failure& failure) = 0;

    // Reads afresh every property of the adapter at place adapter of the
    // last list: NIC_SUCCESS, or NIC_ERR_INDEX where it is gone.
    virtual int ReadProperties(std::size_t adapter, Failure& failure) = 0;
    // The same for every adapter of the list, with as few reads of the
    // system as it allows for all of them together.
    virtual int ReadAllProperties(Failure& failure) = 0;

    // What the adapter's last read found (none before it): how many, and
    // property index of them; index is below PropertyCount.
    virtual std::size_t PropertyCount(std::size_t adapter) const = 0;
    virtual void Describe(std::size_t adapter, std::size_t index, PropertyDescription& out) const = 0;

    // The index among the adapter's last read properties of the one name
    // names, as a change takes it: NIC_SUCCESS, NIC_ERR_INDEX for none, or
    // NIC_ERR_PARAM for a name that names several.
    virtual int Find(std::size_t adapter, std::string_view name, std::size_t& index, Failure& failure) const = 0;

    // Checks value for the property name names, as the adapter has it now;
    // with apply also writes it where it differs, then reads the adapter's
    // properties afresh whatever the outcome. differs: whether the value is
    // other than the adapter's, so that a write changes it.
    virtual int Change(std::size_t adapter, std::string_view name, const PropertyValue& value, bool apply,
                       bool& differs, Failure& failure) = 0;
};

}  // namespace velkor
