// What the exports should answer on the stand-in machine as it stands, worked
// out from the machine's own scripting view (machine.h), never from the
// library's code: the list EnumNIC builds, each record byte for byte, and the
// keyword each property was found under.
//
// Faults that pick the N-th call or fail allocations make the outcome depend
// on the order of the library's calls; for those the oracle only says which
// records are possible (see Matches).
#pragma once

#include <string>
#include <vector>

#include "standin/machine.h"
#include "velkor.h"

namespace velkor::fuzz {

struct ExpectedNic {
    NICInfo info;
    std::string jumboKeyword;
    std::string receiveKeyword;
    std::string transmitKeyword;
    DEVINST devInst = 0;
};

struct ExpectedList {
    // NIC_SUCCESS, or the failure EnumNIC must report.
    int status = NIC_SUCCESS;
    std::vector<ExpectedNic> nics;
};

// EnumNIC on the machine as it is now.
ExpectedList PredictEnumeration();

// A record with every byte zero and every number -1: what "nothing read"
// looks like.
NICInfo UnreadRecord();

// True when got equals expected, or differs only as a failed allocation, a
// failed device lookup or a failed state read may make it differ: the
// adapter-table fields unread, or Enabled 1.
bool Matches(const NICInfo& got, const NICInfo& expected);

// The keyword candidates of string resource id as the library sees them;
// false when the resource cannot be loaded.
bool KeywordCandidates(UINT id, std::vector<std::string>& candidates);

// Registry text the library can read: the datum up to its first zero byte,
// refused when it does not fit 256 bytes with a zero byte. False: unreadable.
bool ReadRegistryText(const std::string& path, const std::string& name, std::string& text);

// atoi as the Windows C runtime defines it, saturating at the int range.
int32_t DecimalValue(const std::string& text);

std::string CutAtNul(const std::string& text);

}  // namespace velkor::fuzz
