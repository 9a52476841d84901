// What the library adds on Linux (velkor_linux.h). Compiled into the native
// library only; Velkor.dll exports the eight functions and nothing else.
#include <cstddef>
#include <cstring>

#include "backends/linux_extras.h"
#include "call.h"
#include "nic_list.h"
#include "sized.h"
#include "velkor_linux.h"

using velkor::Backend;
using velkor::LinuxExtras;
using velkor::NicList;

namespace {

using velkor::CopySized;
using velkor::Sized;

// What the backend chosen so far adds; null before the first call, and where
// it adds nothing.
LinuxExtras* Chosen() noexcept {
    // CurrentBackend only reports a choice already made. ChosenBackend here would let a mere query
    // load a machine, or throw out of a noexcept function.
    Backend* backend = velkor::CurrentBackend();
    return backend != nullptr ? backend->Linux() : nullptr;
}

// The result points into the backend, which goes on owning it and may rewrite it at a later call.
const velkor::Failure* Last() noexcept {
    const LinuxExtras* extras = Chosen();
    return extras != nullptr ? extras->LastFailure() : nullptr;
}

// An export call over what the backend adds: NIC_ERR_INDEX past the NIC
// list, else operation's status, or none's where the backend adds nothing.
template <typename Operation>
int WithExtras(unsigned int index, int none, Operation&& operation) noexcept {
    return velkor::WithBackend([&](Backend& backend) -> int {
        // The index is checked first, so a wrong one gives NIC_ERR_INDEX even where the backend
        // adds nothing. Before the first successful EnumNIC the list is empty and every index is
        // refused.
        if (index >= NicList().size()) return NIC_ERR_INDEX;
        LinuxExtras* extras = backend.Linux();
        return extras != nullptr ? operation(*extras) : none;
    });
}

}  // namespace

extern "C" {

VELKOR_API int velkor_last_errno(void) {
    // Must not go through WithBackend: that calls Open, and a backend may forget its failure
    // there, as UnusableMachine does, so the answer would be lost by asking for it.
    const velkor::Failure* failure = Last();
    return failure != nullptr ? failure->error : 0;
}

VELKOR_API const char* velkor_last_reason(void) {
    const velkor::Failure* failure = Last();
    // The text is the backend's own string, not a copy, so a host that wants to keep it copies it
    // before its next call.
    return failure != nullptr ? failure->reason.c_str() : "";
}

VELKOR_API int velkor_linux_info(unsigned int index, VelkorLinuxInfo* info) {
    // The smallest struct accepted reaches to the end of ifindex: where the field starts plus its
    // length. sizeof does not evaluate its operand, so naming the field through a null info is
    // harmless.
    if (!Sized(info, offsetof(VelkorLinuxInfo, ifindex) + sizeof info->ifindex)) return NIC_ERR_PARAM;
    return WithExtras(index, NIC_ERR_UNSUPPORTED, [&](LinuxExtras& extras) -> int {
        // The backend fills a whole struct of this version, and CopySized then fits it to the
        // caller's. On failure nothing is copied and the caller's struct stays as it was.
        VelkorLinuxInfo full{};
        full.size = sizeof full;
        const int status = extras.LinuxInfo(index, full);
        if (status == NIC_SUCCESS) CopySized(full, info);
        return status;
    });
}

VELKOR_API int velkor_set_mtu(unsigned int index, int mtu) {
    return WithExtras(index, NIC_ERR_UNSUPPORTED, [&](LinuxExtras& extras) -> int {
        VelkorLinuxInfo info{};
        info.size = sizeof info;
        const int status = extras.LinuxInfo(index, info);
        if (status != NIC_SUCCESS) return status;
        // A negative limit refuses every value. The sign has to be tested by itself: with minMtu
        // -1 and maxMtu 9000, an mtu of 1500 would pass both comparisons.
        if (info.minMtu < 0 || info.maxMtu < 0 || mtu < info.minMtu || mtu > info.maxMtu) return NIC_ERR_PARAM;
        const int written = extras.WriteMtu(index, mtu);
        // As in SetProperty, success and NIC_ERR_INDEX pass through, and whatever else the backend
        // answers becomes the one status for a failed write.
        return written == NIC_SUCCESS || written == NIC_ERR_INDEX ? written : NIC_ERR_SET_JUMBO;
    });
}

VELKOR_API int velkor_may_change(unsigned int index) {
    // Stays 0 where the backend adds nothing: WithExtras then returns NIC_SUCCESS without running
    // the operation. Any other status, such as a wrong index, becomes -1, so 0 is an answer and
    // not an error.
    int answer = 0;
    const int status = WithExtras(index, NIC_SUCCESS, [&](LinuxExtras& extras) -> int {
        answer = extras.MayChange(index);
        return NIC_SUCCESS;
    });
    return status == NIC_SUCCESS ? answer : -1;
}

VELKOR_API int velkor_restart_plan(unsigned int index, VelkorRestartPlan* plan) {
    if (!Sized(plan, offsetof(VelkorRestartPlan, addresses) + sizeof plan->addresses)) return NIC_ERR_PARAM;
    return WithExtras(index, NIC_ERR_UNSUPPORTED, [&](LinuxExtras& extras) -> int {
        VelkorRestartPlan full{};
        full.size = sizeof full;
        const int status = extras.RestartPlan(index, full);
        if (status == NIC_SUCCESS) CopySized(full, plan);
        return status;
    });
}

VELKOR_API int velkor_restart_item(unsigned int index, unsigned int item, VelkorRestartItem* out) {
    if (!Sized(out, offsetof(VelkorRestartItem, kind) + sizeof out->kind)) return NIC_ERR_PARAM;
    return WithExtras(index, NIC_ERR_UNSUPPORTED, [&](LinuxExtras& extras) -> int {
        VelkorRestartItem full{};
        full.size = sizeof full;
        // item is not checked here. The backend judges it, and its status reaches the caller
        // unchanged.
        const int status = extras.RestartItem(index, item, full);
        if (status == NIC_SUCCESS) CopySized(full, out);
        return status;
    });
}

VELKOR_API unsigned int velkor_foreign_interfaces(void) {
    // Opens nothing and chooses nothing, so before the first call that needs a machine the answer
    // is 0.
    const LinuxExtras* extras = Chosen();
    return extras != nullptr ? extras->ForeignInterfaces() : 0;
}

VELKOR_API unsigned int velkor_left_out_count(void) {
    const LinuxExtras* extras = Chosen();
    return extras != nullptr ? extras->LeftOutCount() : 0;
}

VELKOR_API int velkor_left_out(unsigned int item, VelkorLeftOut* out) {
    if (!Sized(out, offsetof(VelkorLeftOut, reason) + sizeof out->reason)) return NIC_ERR_PARAM;
    LinuxExtras* extras = Chosen();
    // With no backend, or one that adds nothing, velkor_left_out_count is 0, so every item is past
    // the end.
    if (extras == nullptr) return NIC_ERR_INDEX;
    // This call does not pass through WithBackend, so it needs its own guard to keep exceptions
    // from the host.
    try {
        VelkorLeftOut full{};
        full.size = sizeof full;
        const int status = extras->LeftOut(item, full);
        if (status == NIC_SUCCESS) CopySized(full, out);
        return status;
    } catch (...) {
        return NIC_ERR_NO_MEMORY;
    }
}

VELKOR_API int velkor_mtu_followers(unsigned int index, int mtu, unsigned int* count) {
    if (count == nullptr) return NIC_ERR_PARAM;
    return WithExtras(index, NIC_ERR_UNSUPPORTED, [&](LinuxExtras& extras) -> int {
        // Counted into a local, so *count changes only on success.
        unsigned int found = 0;
        const int status = extras.MtuFollowers(index, mtu, found);
        if (status == NIC_SUCCESS) *count = found;
        return status;
    });
}

VELKOR_API int velkor_mtu_follower(unsigned int index, unsigned int item, VelkorMtuFollower* out) {
    if (!Sized(out, offsetof(VelkorMtuFollower, ifindex) + sizeof out->ifindex)) return NIC_ERR_PARAM;
    return WithExtras(index, NIC_ERR_UNSUPPORTED, [&](LinuxExtras& extras) -> int {
        VelkorMtuFollower full{};
        full.size = sizeof full;
        // The call takes no mtu, so which followers item counts among is the backend's matter.
        const int status = extras.MtuFollower(index, item, full);
        if (status == NIC_SUCCESS) CopySized(full, out);
        return status;
    });
}

}  // extern "C"
