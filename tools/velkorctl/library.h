// The library's list as velkorctl reads it: the records of one enumeration,
// with what the live Linux machine adds to each.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velkor.h"
#include "velkor_linux.h"

namespace velkorctl {

// The records of one EnumNIC, read with GetNICInfo one by one, and the
// interface facts of each where the library has them (the live Linux
// machine).
struct Snapshot {
    int count = 0;
    std::vector<NICInfo> records;
    std::vector<std::optional<VelkorLinuxInfo>> facts;
    // Each adapter's name as the system gives it to people: on Linux the
    // interface name; "" where the machine in use tells none.
    std::vector<std::string> names;
};

// Fails with the library's status, action saying what was being done. Where
// the library left interfaces of another network namespace out, says so once
// on standard error.
Snapshot Enumerate(const std::string& action);
// A second enumeration, to read back what a change left; empty where the
// list cannot be read. Its adapters are compared with the first's by
// SameAdapter, as one may come or go in between.
std::optional<Snapshot> EnumerateAgain();
bool SameAdapter(const NICInfo& a, const NICInfo& b);
// Null past the list.
const NICInfo* Find(const Snapshot& snapshot, unsigned index);
// Null where the adapter has no facts, or is past the list.
const VelkorLinuxInfo* Facts(const Snapshot& snapshot, unsigned index);
// The adapter's name, as Snapshot::names; "" past the list.
const std::string& SystemName(const Snapshot& snapshot, unsigned index);

// The property calls' own adapter list (velkor_properties.h), made afresh:
// each adapter's id as those calls take it and its name, by the id in
// capitals, as a record's NetCfgInstanceId finds it (PropertyKey) whatever
// the case Windows writes its GUID in.
struct PropertyAdapter {
    std::string id;
    std::string name;
};
std::map<std::string, PropertyAdapter> PropertyAdapters();
std::string PropertyKey(const NICInfo& info);

}  // namespace velkorctl
