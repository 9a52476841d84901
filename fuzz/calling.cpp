// Calling the exports, each answer checked against the oracle (oracle.h) and
// against what must hold whatever the machine holds: text fields terminated
// and zero after the NUL, padding and reserved bytes zero, nothing read shown
// as -1, no registry key left open, at most one device information set
// alive, no module left loaded.
#include <algorithm>
#include <climits>
#include <cstring>

#include "backends/windows/engine_instance.h"
#include "harness.h"
#include "oracle.h"
#include "backends/windows/RegOperotor.h"
#include "velkor_properties.h"

namespace velkor::fuzz {

// Covers just the faults that make an enumeration or the creation of the engine uncertain. Refused
// registry writes or a missing system directory are left out, since SetProperty and PropertySheet
// predict their outcome exactly.
bool Harness::PlatformFaults() const {
    const standin::Faults& f = standin::machine().faults;
    return static_cast<bool>(f.failAllocation) || f.failEnumDeviceInfoCall != 0 || f.failDevNodeStatusCall != 0;
}

// g_armed is raised only around the call itself, so what the harness allocates for its own strings
// and vectors stays outside. g_seen and g_thrown start afresh for each call, and the result is
// copied to thrown_, which holds until the next Invoke. A caller must therefore look at thrown_
// before it invokes anything else.
template <typename Call>
int Harness::Invoke(Call&& call) {
    g_seen = 0;
    g_thrown = false;
    g_armed = true;
    const int status = call();
    g_armed = false;
    thrown_ = g_thrown;
    return status;
}

void Harness::CheckHandles(const char* after) {
    const standin::Counters& c = standin::machine().counters;
    REQUIRE(c.openKeys == 0, "%d registry keys left open after %s", c.openKeys, after);
    REQUIRE(c.liveDeviceSets == 0 || c.liveDeviceSets == 1, "%d device information sets alive after %s",
            c.liveDeviceSets, after);
    REQUIRE(c.loadedModules == 0, "%d modules left loaded after %s", c.loadedModules, after);
}

namespace {

// The array is taken by reference so that N is the real size of the field. strnlen stops at N, so
// a field without a NUL gives length N and fails the first check instead of being read past its
// end. With N = 8 and the text "ab", length is 2 and bytes 2 to 7 must be zero.
template <std::size_t N>
void CheckText(const char (&field)[N], const char* name) {
    const std::size_t length = strnlen(field, N);
    REQUIRE(length < N, "%s has no NUL", name);
    for (std::size_t i = length; i < N; ++i) REQUIRE(field[i] == 0, "%s: byte %zu after the NUL is not zero", name, i);
}

// Six pairs of digits and five dashes make 17 characters, with the dashes at 2, 5, 8, 11 and 14,
// where i % 3 is 2. Lower-case hex digits are refused. strlen needs a terminated text, which
// CheckRecord makes sure of with CheckText beforehand.
bool IsMac(const char* text) {
    if (std::strlen(text) != 17) return false;
    for (int i = 0; i < 17; ++i) {
        const char c = text[i];
        if (i % 3 == 2 ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

// Holds a record to rules that need no prediction, so it applies under faults too, when the oracle
// can only say which records are possible. The caller fills the record with 0xA5 before the read;
// without that fill, bytes the library never wrote could pass for zeros.
void Harness::CheckRecord(const NICInfo& info, const NICParamKeywords& keywords) {
    // Counted by hand in units of Description's element type, not in bytes. The number is used
    // again below, where a record without a MAC address must have an empty description.
    std::size_t units = 0;
    while (units < 256 && info.Description[units] != 0) ++units;
    REQUIRE(units < 256, "Description has no terminating unit");
    for (std::size_t i = units; i < 256; ++i) REQUIRE(info.Description[i] == 0, "Description: unit %zu after the end", i);
    CheckText(info.DriverKey, "DriverKey");
    CheckText(info.DeviceInstanceID, "DeviceInstanceID");
    CheckText(info.NetCfgInstanceId, "NetCfgInstanceId");
    CheckText(info.MacAddress, "MacAddress");
    // The driver key is the one text that may not be empty: SetProperty derives the registry key
    // of the adapter from it.
    REQUIRE(info.DriverKey[0] != 0, "a record without a driver key");
    for (uint8_t b : info.Padding) REQUIRE(b == 0, "Padding is not zero");
    for (uint8_t b : info.Reserved) REQUIRE(b == 0, "Reserved is not zero");
    // Both flags must be exactly 0 or 1; 0xA5 left over from the fill would fail here as 165.
    REQUIRE(info.Enabled <= 1 && info.Connected <= 1, "Enabled %u, Connected %u", info.Enabled, info.Connected);
    // The adapter-table fields are read together or not at all.
    if (info.MacAddress[0] == 0) {
        REQUIRE(info.LinkSpeed == -1 && info.Connected == 0 && units == 0,
                "link fields without a MAC address: LinkSpeed %d, Connected %u, %zu description units", info.LinkSpeed,
                info.Connected, units);
    } else {
        // The reverse is not demanded: with a MAC address present, an empty description or a
        // LinkSpeed of -1 is still allowed.
        REQUIRE(IsMac(info.MacAddress), "MacAddress \"%s\"", info.MacAddress);
    }
    // The jumbo numbers come only from the candidate that won.
    if (keywords.JumboKeyword.empty())
        REQUIRE(info.JumboEnableValue == -1 && info.JumboDisableValue == -1,
                "jumbo numbers %d/%d without a jumbo keyword", info.JumboEnableValue, info.JumboDisableValue);
}

namespace {

// Builds the failure text for two records whose bytes differ, naming each field that differs with
// both values. It decides nothing itself; the memcmp in Enumerate does.
std::string Describe(const NICInfo& got, const NICInfo& expected) {
    std::string text;
    auto number = [&](const char* name, int32_t a, int32_t b) {
        if (a != b) text += std::string(" ") + name + " " + std::to_string(a) + " (expected " + std::to_string(b) + ")";
    };
    auto field = [&](const char* name, const char* a, const char* b) {
        // The comparison ends at the first NUL, so a difference behind it is not listed here. The
        // bound of 256 is only a cap, as both texts are expected to be terminated.
        if (std::strncmp(a, b, 256) != 0) text += std::string(" ") + name + " \"" + a + "\" (expected \"" + b + "\")";
    };
    field("DriverKey", got.DriverKey, expected.DriverKey);
    field("DeviceInstanceID", got.DeviceInstanceID, expected.DeviceInstanceID);
    field("NetCfgInstanceId", got.NetCfgInstanceId, expected.NetCfgInstanceId);
    field("MacAddress", got.MacAddress, expected.MacAddress);
    // Only the name of the field is given, because its units are not plain char text that could be
    // appended to the message.
    if (std::memcmp(got.Description, expected.Description, sizeof got.Description) != 0) text += " Description";
    number("JumboPacket", got.JumboPacket, expected.JumboPacket);
    number("JumboEnableValue", got.JumboEnableValue, expected.JumboEnableValue);
    number("JumboDisableValue", got.JumboDisableValue, expected.JumboDisableValue);
    number("ReceiveBuffers", got.ReceiveBuffers, expected.ReceiveBuffers);
    number("ReceiveBuffersMax", got.ReceiveBuffersMax, expected.ReceiveBuffersMax);
    number("ReceiveBuffersMin", got.ReceiveBuffersMin, expected.ReceiveBuffersMin);
    number("ReceiveBuffersStep", got.ReceiveBuffersStep, expected.ReceiveBuffersStep);
    number("TransmitBuffers", got.TransmitBuffers, expected.TransmitBuffers);
    number("TransmitBuffersMax", got.TransmitBuffersMax, expected.TransmitBuffersMax);
    number("TransmitBuffersMin", got.TransmitBuffersMin, expected.TransmitBuffersMin);
    number("TransmitBuffersStep", got.TransmitBuffersStep, expected.TransmitBuffersStep);
    number("LinkSpeed", got.LinkSpeed, expected.LinkSpeed);
    number("Enabled", got.Enabled, expected.Enabled);
    number("Connected", got.Connected, expected.Connected);
    // The caller found a difference in the bytes, so if no field accounts for it, it must lie in
    // bytes that are not compared above.
    return text.empty() ? " (padding or reserved bytes)" : text;
}

}  // namespace

// Runs EnumNIC, checks the answer against the prediction and rebuilds snapshot_, which the other
// operations take as the truth about the list. Past kMaxEnumerations it returns without calling
// EnumNIC, so the old snapshot still fits the old list.
void Harness::Enumerate() {
    if (enumerations_++ >= kMaxEnumerations) return;
    const bool platformFaults = PlatformFaults();
    // The prediction must be made before the call, from the state of the machine that EnumNIC is
    // about to see.
    const ExpectedList expected = PredictEnumeration();
    // A sentinel, so that a failed call which writes the count anyway is noticed below.
    int count = kSentinel;
    const int status = Invoke([&] { return EnumNIC(&count); });
    Trace("EnumNIC: %d, count %d; expected %d, %zu NICs%s%s", status, count, expected.status, expected.nics.size(),
          platformFaults ? " (faults may drop some)" : "", thrown_ ? " (an allocation threw)" : "");
    CheckHandles("EnumNIC");

    // Emptied before any check, so that a failed enumeration does not leave the records of the
    // previous list behind for later operations to rely on.
    snapshot_ = Snapshot{};
    if (thrown_) {
        // An allocation that threw inside the call must come back as the error code for memory,
        // whatever the oracle predicted for the machine.
        REQUIRE(status == NIC_ERR_NO_MEMORY, "EnumNIC answered %d to an allocation that threw", status);
    } else if (platformFaults) {
        // With platform faults the call may also run out of memory, so that one answer is accepted
        // beside the predicted one.
        REQUIRE(status == expected.status || status == NIC_ERR_NO_MEMORY, "EnumNIC answered %d, expected %d", status,
                expected.status);
    } else {
        REQUIRE(status == expected.status, "EnumNIC answered %d, expected %d", status, expected.status);
    }

    if (status != NIC_SUCCESS) {
        REQUIRE(count == kSentinel, "a failed EnumNIC wrote the count (%d)", count);
        NICInfo untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        // Called directly and not through Invoke, so g_armed is down and this probe is not itself
        // a target. NIC_ERR_NO_MEMORY is accepted only while there is no engine to ask.
        const int read = GetNICInfo(0, &untouched);
        REQUIRE(read == NIC_ERR_INDEX || (read == NIC_ERR_NO_MEMORY && EngineMissing()),
                "a failed EnumNIC left a list: GetNICInfo(0) answered %d", read);
        if (status == NIC_ERR_DEVICE_SCAN)
            REQUIRE(standin::machine().counters.liveDeviceSets == 0, "a failed scan kept a device information set");
        return;
    }

    REQUIRE(count >= 0, "EnumNIC counted %d", count);
    snapshot_.listed = true;
    snapshot_.count = count;
    // Records may be missing or incomplete under platform faults. Properties compares its adapters
    // with this list only when exact is set.
    snapshot_.exact = !platformFaults;
    for (int i = 0; i < count; ++i) {
        NICInfo info;
        // The fill makes each byte that GetNICInfo leaves unwritten visible, either in CheckRecord
        // or in the byte comparison with the oracle.
        std::memset(&info, 0xA5, sizeof info);
        REQUIRE(GetNICInfo(static_cast<unsigned>(i), &info) == NIC_SUCCESS, "GetNICInfo(%d) of %d failed", i, count);
        NICParamKeywords keywords;
        // The keywords are not part of the record, so they are asked of the engine object itself.
        // SetProperty later needs them to know under which value name a number must be stored.
        REQUIRE(g_pNICConfiguration->GetParamKeywords(static_cast<unsigned>(i), keywords) == NIC_SUCCESS,
                "no keywords for NIC %d", i);
        CheckRecord(info, keywords);
        snapshot_.records.push_back(info);
        snapshot_.keywords.push_back(keywords);
    }
    // The index one past the end must be refused; for an empty list that is index 0.
    NICParamKeywords past;
    REQUIRE(g_pNICConfiguration->GetParamKeywords(static_cast<unsigned>(count), past) == NIC_ERR_INDEX,
            "keywords for NIC %d of %d", count, count);

    auto sameKeywords = [](const NICParamKeywords& k, const ExpectedNic& e) {
        return k.JumboKeyword == e.jumboKeyword && k.ReceiveBuffersKeyword == e.receiveKeyword &&
               k.TransmitBuffersKeyword == e.transmitKeyword;
    };
    if (snapshot_.exact) {
        REQUIRE(static_cast<std::size_t>(count) == expected.nics.size(), "EnumNIC counted %d, expected %zu", count,
                expected.nics.size());
        for (int i = 0; i < count; ++i) {
            const ExpectedNic& e = expected.nics[i];
            // All bytes are compared, padding included, so the oracle's record has to be zeroed in
            // the same places as the library's.
            REQUIRE(std::memcmp(&snapshot_.records[i], &e.info, sizeof(NICInfo)) == 0, "record %d:%s", i,
                    Describe(snapshot_.records[i], e.info).c_str());
            const NICParamKeywords& k = snapshot_.keywords[i];
            REQUIRE(sameKeywords(k, e), "record %d keywords \"%s\" \"%s\" \"%s\", expected \"%s\" \"%s\" \"%s\"", i,
                    k.JumboKeyword.c_str(), k.ReceiveBuffersKeyword.c_str(), k.TransmitBuffersKeyword.c_str(),
                    e.jumboKeyword.c_str(), e.receiveKeyword.c_str(), e.transmitKeyword.c_str());
            // Only here is it certain which device a record belongs to, so only here is a real
            // device instance kept for Restart.
            snapshot_.devInsts.push_back(e.devInst);
        }
        return;
    }
    // Faults may drop devices and leave fields unread, never invent either.
    std::size_t next = 0;
    // The records must be a subsequence of the expected ones, in the same order. For expected A,
    // B, C, D and records A, C: A matches at 0 and next becomes 1, then B is skipped, C matches at
    // 2 and next becomes 3. An expected NIC is never used twice, so a duplicated record fails.
    for (int i = 0; i < count; ++i) {
        while (next < expected.nics.size() &&
               !(Matches(snapshot_.records[i], expected.nics[next].info) &&
                 sameKeywords(snapshot_.keywords[i], expected.nics[next])))
            ++next;
        REQUIRE(next < expected.nics.size(), "record %d (%s) is none the machine allows", i,
                snapshot_.records[i].DriverKey);
        // 0 stands for "device not known": a record with missing fields could fit more than one
        // expected NIC. Restart then settles for a weaker check.
        snapshot_.devInsts.push_back(0);
        ++next;
    }
}

// No allowance is made for faults or a throwing allocation: a null pointer must be answered with
// NIC_ERR_PARAM in whatever state the machine is.
void Harness::EnumerateWithoutCount() {
    const int status = Invoke([] { return EnumNIC(nullptr); });
    CheckHandles("EnumNIC(null)");
    REQUIRE(status == NIC_ERR_PARAM, "EnumNIC(null) answered %d", status);
    // The pointer check comes first: the list stays as it was.
    for (int i = 0; i < snapshot_.count; ++i) {
        NICInfo info;
        REQUIRE(GetNICInfo(static_cast<unsigned>(i), &info) == NIC_SUCCESS &&
                    std::memcmp(&info, &snapshot_.records[i], sizeof info) == 0,
                "EnumNIC(null) changed record %d", i);
    }
}

// Spreads the choice over the valid indexes and three bad ones. With 2 records, choices 0 and 1
// are the records, 2 is the index just past the end, 3 is UINT_MAX and 4 is 0x80000000, the most
// negative number if taken as signed. With an empty list every outcome is out of range.
unsigned Harness::IndexChoice() {
    const std::size_t count = static_cast<std::size_t>(snapshot_.count);
    const std::size_t choice = in_.Choice(count + 3);
    if (choice < count) return static_cast<unsigned>(choice);
    if (choice == count) return static_cast<unsigned>(count);
    if (choice == count + 1) return UINT_MAX;  // -1 from a host
    return 0x80000000u;
}

void Harness::ReadRecord(unsigned index, bool nullDestination) {
    // Asked before the call, since the call may change the answer, and the allowance further down
    // depends on how things stood beforehand.
    const bool engineMissing = EngineMissing();
    if (nullDestination) {
        const int status = Invoke([&] { return GetNICInfo(index, nullptr); });
        // A null destination must win over a bad index: NIC_ERR_PARAM is demanded even where the
        // index alone would give NIC_ERR_INDEX.
        REQUIRE(status == NIC_ERR_PARAM, "GetNICInfo(%u, null) answered %d", index, status);
        return;
    }
    NICInfo info;
    std::memset(&info, 0xA5, sizeof info);
    const int status = Invoke([&] { return GetNICInfo(index, &info); });
    Trace("GetNICInfo(%u): %d", index, status);
    CheckHandles("GetNICInfo");
    if (engineMissing && PlatformFaults() && status == NIC_ERR_NO_MEMORY) return;
    if (index < static_cast<unsigned>(snapshot_.count)) {
        REQUIRE(status == NIC_SUCCESS, "GetNICInfo(%u) answered %d", index, status);
        // The list is a snapshot, so writes and restarts made since the last enumeration must not
        // show in it. A record changes only through a new EnumNIC.
        REQUIRE(std::memcmp(&info, &snapshot_.records[index], sizeof info) == 0, "record %u is no longer the snapshot",
                index);
        return;
    }
    REQUIRE(status == NIC_ERR_INDEX, "GetNICInfo(%u) past %d answered %d", index, snapshot_.count, status);
    // The 0xA5 fill from above must have survived in full: a refused read may not write even part
    // of the record.
    for (std::size_t i = 0; i < sizeof info; ++i)
        REQUIRE(reinterpret_cast<const uint8_t*>(&info)[i] == 0xA5, "a refused GetNICInfo wrote byte %zu", i);
}

// Picks values on and around the limits of the record, where range checks go wrong most easily.
// For limits 256 and 2048 the first five cases give 256, 2048, 255, 2049 and 1152. Without a
// record both limits count as 0.
int Harness::ValueChoice(const NICInfo* record, int which) {
    int32_t minimum = 0;
    int32_t maximum = 0;
    if (record != nullptr) {
        minimum = which == 1 ? record->ReceiveBuffersMin : record->TransmitBuffersMin;
        maximum = which == 1 ? record->ReceiveBuffersMax : record->TransmitBuffersMax;
    }
    // The sums are made in 64 bits and then cut to the range of int, because a limit of INT_MAX
    // plus 1 would overflow in 32 bits. It stays INT_MAX, so it is then inside the range, and
    // SetProperty expects it to be accepted.
    auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    switch (in_.Choice(8)) {
        case 0: return minimum;
        case 1: return maximum;
        case 2: return clamp(int64_t{minimum} - 1);
        case 3: return clamp(int64_t{maximum} + 1);
        case 4: return clamp((int64_t{minimum} + maximum) / 2);
        case 5: return INT_MIN;
        case 6: return INT_MAX;
        default: return static_cast<int32_t>(in_.Word());
    }
}

// which: 0 jumbo, 1 receive buffers, 2 transmit buffers.
void Harness::SetProperty(int which, unsigned index, int value, bool enable) {
    static const char* const kNames[] = {"EnableJumboPacket", "SetReceiveBuf", "SetTransmitBuf"};
    static const int kWriteFailures[] = {NIC_ERR_SET_JUMBO, NIC_ERR_SET_RXBUF, NIC_ERR_SET_TXBUF};
    const standin::Machine& m = standin::machine();
    const bool engineMissing = EngineMissing();
    // Like engineMissing, taken before the call, which may change it.
    const bool operatorMissing = g_pRegOperotor == nullptr;

    // What the snapshot and the machine allow.
    int expected = NIC_SUCCESS;
    int number = 0;
    std::string classKey;
    std::string keyword;
    if (index >= static_cast<unsigned>(snapshot_.count)) {
        expected = NIC_ERR_INDEX;
    } else {
        const NICInfo& r = snapshot_.records[index];
        const NICParamKeywords& k = snapshot_.keywords[index];
        const int32_t current = which == 0 ? r.JumboPacket : which == 1 ? r.ReceiveBuffers : r.TransmitBuffers;
        keyword = which == 0 ? k.JumboKeyword : which == 1 ? k.ReceiveBuffersKeyword : k.TransmitBuffersKeyword;
        // For the jumbo packet these two hold the transmit limits, which mean nothing there; the
        // range check below is skipped when which is 0.
        const int32_t minimum = which == 1 ? r.ReceiveBuffersMin : r.TransmitBuffersMin;
        const int32_t maximum = which == 1 ? r.ReceiveBuffersMax : r.TransmitBuffersMax;
        // The number that must end up in the registry. For the jumbo packet the caller gives only
        // on or off, and the number comes from the record.
        number = which == 0 ? (enable ? r.JumboEnableValue : r.JumboDisableValue) : value;
        classKey = ClassKeyOf(r.DriverKey);
        // The order of the tests is the order of precedence: index, support, range, then the
        // write. A value out of range on a machine that denies writes must give NIC_ERR_PARAM, not
        // the write failure. The step is not looked at, so with limits 256 and 2048 the value 257
        // is expected to succeed.
        if (current == -1 || keyword.empty())
            expected = NIC_ERR_UNSUPPORTED;
        else if (which != 0 && (value < minimum || value > maximum))
            expected = NIC_ERR_PARAM;
        else if (!standin::KeyExists(classKey) || m.faults.denyRegistryWrites || m.faults.failSetValue)
            expected = kWriteFailures[which];
    }

    // Any non-zero byte asks for "on".
    const unsigned char enableByte = enable ? static_cast<unsigned char>(1 + in_.Choice(255)) : 0;
    const int status = Invoke([&] {
        switch (which) {
            case 0: return EnableJumboPacket(index, enableByte);
            case 1: return SetReceiveBuf(index, value);
            default: return SetTransmitBuf(index, value);
        }
    });
    Trace("%s(%u, %d): %d, expected %d", kNames[which], index, which == 0 ? enable : value, status, expected);
    CheckHandles(kNames[which]);
    if (thrown_) {
        REQUIRE(status == NIC_ERR_NO_MEMORY, "%s answered %d to an allocation that threw", kNames[which], status);
        return;
    }
    // Two more answers are allowed under platform faults, each tied to an object that did not
    // exist before the call: no memory for the engine, or a failed write for want of the registry
    // operator. Once the objects exist, the prediction must hold.
    if (PlatformFaults() && ((status == NIC_ERR_NO_MEMORY && engineMissing) ||
                             (status == kWriteFailures[which] && operatorMissing && expected == NIC_SUCCESS)))
        return;
    REQUIRE(status == expected, "%s(%u) answered %d, expected %d", kNames[which], index, status, expected);
    if (status == NIC_SUCCESS) {
        // Success alone is not enough; the value is read back from the machine. It must be a
        // REG_SZ with exactly one NUL counted in its size, so the number 9014 is stored as five
        // bytes.
        const std::string text = std::to_string(number);
        const auto stored = standin::GetValue(classKey, keyword);
        REQUIRE(stored && stored->type == REG_SZ &&
                    std::string(stored->data.begin(), stored->data.end()) == text + std::string(1, '\0'),
                "%s(%u) did not store \"%s\" under %s", kNames[which], index, text.c_str(), keyword.c_str());
    }
}

// Follows the disable and enable in a small model of the device, then compares both the answer and
// the state the device is left in.
void Harness::Restart(unsigned index) {
    const standin::Machine& m = standin::machine();
    const bool engineMissing = EngineMissing();
    // The faults name a call by its running number, so the numbers of the coming calls are worked
    // out from the counters as they stand before the call.
    const std::size_t params = m.counters.setClassInstallParamsCalls;
    const std::size_t installs = m.counters.callClassInstallerCalls;
    const bool inList = index < static_cast<unsigned>(snapshot_.count);
    const DEVINST devInst = inList ? snapshot_.devInsts[index] : 0;

    // The disable, then the enable, each a parameter call and an installer
    // call; the first that fails ends the restart.
    int expected = inList ? NIC_SUCCESS : NIC_ERR_INDEX;
    ULONG status = 0;
    ULONG problem = 0;
    if (devInst != 0) {
        const standin::Device& device = standin::GetDevice(devInst);
        // Copied before the call and then changed as the restart should change them, because the
        // device itself is altered by the call.
        status = device.status;
        problem = device.problem;
        const standin::Faults& f = m.faults;
        // The fault hits the first device enumeration of this restart, before anything is
        // disabled, so the device must keep its state.
        if (f.failEnumDeviceInfoCall == m.counters.enumDeviceInfoCalls + 1) expected = NIC_ERR_RESTART;
        for (std::size_t step = 0; step < 2 && expected == NIC_SUCCESS; ++step) {
            // With 4 parameter calls made so far, the disable is call 5 and the enable call 6. A
            // fault on call 6 lets the disable through and stops the enable, so the model ends
            // with DN_HAS_PROBLEM set and CM_PROB_DISABLED.
            if (f.failSetClassInstallParamsCall == params + 1 + step ||
                f.failCallClassInstallerCall == installs + 1 + step || !device.known) {
                expected = NIC_ERR_RESTART;
            } else if (step == 0) {
                status |= DN_HAS_PROBLEM;
                problem = CM_PROB_DISABLED;
            } else {
                status &= ~static_cast<ULONG>(DN_HAS_PROBLEM);
                problem = 0;
            }
        }
    }

    const int answer = Invoke([&] { return ResetNIC(index); });
    Trace("ResetNIC(%u): %d, expected %d", index, answer, expected);
    CheckHandles("ResetNIC");
    if (thrown_) {
        REQUIRE(answer == NIC_ERR_NO_MEMORY, "ResetNIC answered %d to an allocation that threw", answer);
        return;
    }
    if (engineMissing && PlatformFaults() && answer == NIC_ERR_NO_MEMORY) return;
    if (inList && devInst == 0) {
        // Which device the record came from is not known for sure.
        REQUIRE(answer == NIC_SUCCESS || answer == NIC_ERR_RESTART, "ResetNIC(%u) answered %d", index, answer);
        return;
    }
    REQUIRE(answer == expected, "ResetNIC(%u) answered %d, expected %d", index, answer, expected);
    if (devInst != 0) {
        const standin::Device& device = standin::GetDevice(devInst);
        // Checked after a failed restart as well: a device may be left disabled only when the
        // disable went through and the enable did not.
        REQUIRE(device.status == status && device.problem == problem,
                "ResetNIC(%u) left status %08X problem %u, expected %08X %u", index, device.status, device.problem,
                status, problem);
    }
}

// Predicts whether the device manager's sheet can be shown, then examines the recorded call: its
// window, module, command line and show command.
void Harness::PropertySheet(void* parent, unsigned index) {
    const standin::Machine& m = standin::machine();
    const bool engineMissing = EngineMissing();
    // The log of sheets grows over the whole run, so only the difference to this size belongs to
    // the present call.
    const std::size_t sheets = m.calls.propertySheets.size();
    int expected = NIC_SUCCESS;
    std::string id;
    if (index >= static_cast<unsigned>(snapshot_.count)) {
        expected = NIC_ERR_INDEX;
    } else {
        id = snapshot_.records[index].DeviceInstanceID;
        // White space or a quote would smuggle switches onto the command line.
        if (id.find_first_of(" \t\r\n\v\f\"") != std::string::npos || m.devmgr != standin::DevmgrMode::Present ||
            m.faults.systemDirectory != standin::SystemDirectoryFault::None)
            expected = NIC_ERR_PROP_DIALOG;
    }
    const int status = Invoke([&] { return ShowNICPropDialog(parent, index); });
    Trace("ShowNICPropDialog(%p, %u): %d, expected %d", parent, index, status, expected);
    CheckHandles("ShowNICPropDialog");
    if (thrown_) {
        REQUIRE(status == NIC_ERR_NO_MEMORY, "ShowNICPropDialog answered %d to an allocation that threw", status);
        return;
    }
    if (engineMissing && PlatformFaults() && status == NIC_ERR_NO_MEMORY) return;
    REQUIRE(status == expected, "ShowNICPropDialog(%u) answered %d, expected %d", index, status, expected);
    const std::size_t shown = m.calls.propertySheets.size() - sheets;
    // Exactly one sheet on success and none on failure; a refused request must not reach the
    // device manager at all.
    REQUIRE(shown == (status == NIC_SUCCESS ? 1u : 0u), "%zu property sheets for one request", shown);
    if (shown == 1) {
        const standin::PropertySheetCall& call = m.calls.propertySheets.back();
        // A null parent must be replaced by the desktop window, while any other handle has to be
        // passed on unchanged. The module must be loaded during the call, though CheckHandles
        // wants it released afterwards.
        const HWND window = parent != nullptr ? static_cast<HWND>(parent) : standin::DesktopWindow();
        REQUIRE(call.window == window && call.instance == standin::LibraryModule() &&
                    call.commandLine == "/DeviceID " + id && call.showCommand == SW_SHOW && call.moduleLoaded,
                "property sheet asked with \"%s\"", call.commandLine.c_str());
    }
}

// Draws one call from the input and runs it with its checks. Two of the ten choices lead to the
// buffer setters, which have the most values to try.
void Harness::Operation() {
    switch (in_.Choice(10)) {
        case 0: Enumerate(); break;
        case 1: EnumerateWithoutCount(); break;
        case 2: ReadRecord(IndexChoice(), false); break;
        case 3: ReadRecord(IndexChoice(), true); break;
        case 4: {
            // Drawn in a statement of its own: C++ leaves the order in which arguments are
            // evaluated open, and the same input must give the same index and flag with every
            // compiler.
            const unsigned index = IndexChoice();
            SetProperty(0, index, 0, in_.Flag());
            break;
        }
        case 5:
        case 6: {
            const int which = 1 + static_cast<int>(in_.Choice(2));
            const unsigned index = IndexChoice();
            const NICInfo* record =
                index < static_cast<unsigned>(snapshot_.count) ? &snapshot_.records[index] : nullptr;
            // The limits come from the snapshot record that the index names, so the index has to
            // be drawn before the value.
            SetProperty(which, index, ValueChoice(record, which), false);
            break;
        }
        case 7: Restart(IndexChoice()); break;
        case 8: {
            // An arbitrary handle that is not null, only to see that it is passed through; it does
            // not stand for a real window.
            void* parent = in_.Flag() ? nullptr : reinterpret_cast<void*>(uintptr_t{0x10010});
            PropertySheet(parent, IndexChoice());
            break;
        }
        default: {
            const int status = Invoke([] { return ShowIPv4PropDialog(); });
            REQUIRE(status == NIC_SUCCESS, "ShowIPv4PropDialog answered %d", status);
            break;
        }
    }
}

// Walks the whole property interface from adapters to properties to choices, and checks what each
// call fills in. With exact set, a failed device scan is no longer excused and the adapters must
// agree with the NIC list.
void Harness::Properties(bool exact) {
    // What the calls answer for a fault of the machine's or of memory.
    const auto failed = [&](int status) {
        return status == NIC_ERR_NO_MEMORY || (!exact && status == NIC_ERR_DEVICE_SCAN);
    };
    unsigned count = 0;
    int status = Invoke([&] { return velkor_adapter_count(&count); });
    CheckHandles("velkor_adapter_count");
    // A fault ends the walk without a complaint, here and at each later call, as the later calls
    // build on the earlier answers.
    if (failed(status)) return;
    REQUIRE(status == NIC_SUCCESS, "velkor_adapter_count answered %d (%s)", status, velkor_property_reason());
    status = Invoke([] { return velkor_property_read_all(); });
    CheckHandles("velkor_property_read_all");
    if (failed(status)) return;
    REQUIRE(status == NIC_SUCCESS, "velkor_property_read_all answered %d (%s)", status, velkor_property_reason());
    std::vector<std::string> ids;
    for (unsigned i = 0; i < count; ++i) {
        VelkorAdapter adapter;
        std::memset(&adapter, 0xA5, sizeof adapter);
        // Set after the fill, because size is the caller's to give; with 0xA5 left in it the
        // struct would state a wrong size.
        adapter.size = sizeof adapter;
        status = Invoke([&] { return velkor_adapter_get(i, &adapter); });
        if (failed(status)) return;
        REQUIRE(status == NIC_SUCCESS, "velkor_adapter_get(%u) answered %d", i, status);
        CheckText(adapter.id, "VelkorAdapter.id");
        CheckText(adapter.name, "VelkorAdapter.name");
        CheckText(adapter.description, "VelkorAdapter.description");
        REQUIRE(adapter.id[0] != 0, "an adapter without an id");
        ids.push_back(adapter.id);
        for (unsigned j = 0; j < adapter.properties; ++j) {
            VelkorProperty property;
            std::memset(&property, 0xA5, sizeof property);
            property.size = sizeof property;
            status = Invoke([&] { return velkor_property_get(adapter.id, j, &property); });
            if (failed(status)) return;
            REQUIRE(status == NIC_SUCCESS, "velkor_property_get(%s, %u) answered %d", adapter.id, j, status);
            CheckText(property.name, "VelkorProperty.name");
            CheckText(property.displayName, "VelkorProperty.displayName");
            CheckText(property.current, "VelkorProperty.current");
            CheckText(property.defaultValue, "VelkorProperty.defaultValue");
            CheckText(property.group, "VelkorProperty.group");
            CheckText(property.lastingKey, "VelkorProperty.lastingKey");
            // The comparison relies on the kinds being numbered in a row from
            // VELKOR_PROPERTY_SWITCH to VELKOR_PROPERTY_FIXED. A new kind outside that range would
            // fail here.
            REQUIRE(property.kind >= VELKOR_PROPERTY_SWITCH && property.kind <= VELKOR_PROPERTY_FIXED,
                    "a property of kind %d", property.kind);
            REQUIRE(property.kind != VELKOR_PROPERTY_FIXED || property.changeable == 0, "a fixed value to change");
            REQUIRE(property.kind != VELKOR_PROPERTY_NUMBER || property.step > 0, "a number's step %lld",
                    static_cast<long long>(property.step));
            unsigned selected = 0;
            for (unsigned c = 0; c < property.choices; ++c) {
                VelkorChoice choice;
                std::memset(&choice, 0xA5, sizeof choice);
                choice.size = sizeof choice;
                status = Invoke([&] { return velkor_property_choice(adapter.id, j, c, &choice); });
                if (failed(status)) return;
                REQUIRE(status == NIC_SUCCESS, "velkor_property_choice answered %d", status);
                CheckText(choice.value, "VelkorChoice.value");
                CheckText(choice.text, "VelkorChoice.text");
                selected += choice.selected ? 1 : 0;
            }
            // None selected is allowed, so a current value that matches no choice passes. More
            // than one needs the several flag.
            REQUIRE(property.several || selected <= 1, "%u choices of %s selected", selected, property.name);
            // The current value, asked for again, is a value or a refusal
            // with a reason, never anything else; nothing is written.
            int changes = -1;
            status = Invoke([&] { return velkor_property_check(adapter.id, property.name, property.current, &changes); });
            CheckHandles("velkor_property_check");
            if (failed(status)) return;
            REQUIRE(status == NIC_SUCCESS || status == NIC_ERR_PARAM || status == NIC_ERR_UNSUPPORTED ||
                        status == NIC_ERR_INDEX,
                    "velkor_property_check(%s) answered %d", property.name, status);
            // On success changes must have been set to 0 or 1, so the -1 from above shows a call
            // that forgot it. On any refusal the reason must not be empty.
            REQUIRE(status == NIC_SUCCESS ? changes == 0 || changes == 1 : velkor_property_reason()[0] != 0,
                    "velkor_property_check(%s): changes %d, reason \"%s\"", property.name, changes,
                    velkor_property_reason());
        }
    }
    if (!exact || !snapshot_.exact || !snapshot_.listed) return;
    // The same adapters as the engine's list, that a call can name: those
    // with an id, the first of those that share one.
    std::vector<std::string> named;
    for (int i = 0; i < snapshot_.count; ++i) {
        const char* id = snapshot_.records[static_cast<std::size_t>(i)].NetCfgInstanceId;
        // Ids A, B, A and an empty one leave A, B. The order counts as well, since the two vectors
        // are compared element by element.
        if (id[0] != 0 && std::find(named.begin(), named.end(), id) == named.end()) named.push_back(id);
    }
    REQUIRE(ids == named, "the property list has %zu adapters, the NIC list %zu with an id", ids.size(), named.size());
}

// Ends a run by trying every record with each kind of call, whatever the input chose before, first
// with the faults still in place and then without them.
void Harness::FinalSweep() {
    // Without the reset, a run that has used up its enumerations would skip the call and sweep an
    // old snapshot.
    enumerations_ = 0;
    Enumerate();
    const unsigned count = static_cast<unsigned>(snapshot_.count);
    const unsigned outside[] = {count, count + 1, 0x7FFFFFFFu, 0x80000000u, UINT_MAX};
    for (unsigned i = 0; i < count; ++i) ReadRecord(i, false);
    for (unsigned i : outside) ReadRecord(i, false);
    // Runs one past the end on purpose: at i == count there is no record, and each call must
    // answer NIC_ERR_INDEX.
    for (unsigned i = 0; i <= count; ++i) {
        const NICInfo* record = i < count ? &snapshot_.records[i] : nullptr;
        SetProperty(0, i, 0, true);
        SetProperty(0, i, 0, false);
        // One value on the limit and one just beyond it for each buffer: the lower limit and above
        // the upper for receive, the upper limit and below the lower for transmit. The 64-bit step
        // keeps a limit at the end of the int range from overflowing.
        SetProperty(1, i, record ? record->ReceiveBuffersMin : 0, false);
        SetProperty(1, i, record ? static_cast<int>(std::min<int64_t>(int64_t{record->ReceiveBuffersMax} + 1, INT_MAX))
                                 : 0,
                    false);
        SetProperty(2, i, record ? record->TransmitBuffersMax : 0, false);
        SetProperty(2, i, record ? static_cast<int>(std::max<int64_t>(int64_t{record->TransmitBuffersMin} - 1, INT_MIN))
                                 : 0,
                    false);
        Restart(i);
        PropertySheet(nullptr, i);
    }
    Restart(UINT_MAX);
    PropertySheet(nullptr, UINT_MAX);
    Properties(false);

    // Without faults the machine as the calls left it must enumerate exactly.
    standin::machine().faults = standin::Faults{};
    standin::machine().devmgr = standin::DevmgrMode::Present;
    // Turns off the failing of allocations too, so that the last enumeration has no excuse left
    // for a missing record.
    g_failAt = 0;
    enumerations_ = 0;
    // Must come before Properties(true), which compares its adapters with the snapshot made here.
    // The prediction is made from the registry as the calls above changed it, so their writes are
    // checked once more through the new records.
    Enumerate();
    Properties(true);
}

}  // namespace velkor::fuzz
