#include "linux_extras.h"

namespace velkorctl::linux_extras {

bool Available() { return true; }

std::optional<VelkorLinuxInfo> Info(unsigned index) {
    VelkorLinuxInfo info{};
    info.size = sizeof info;
    if (velkor_linux_info(index, &info) != NIC_SUCCESS) return std::nullopt;
    // Texts are the library's to terminate, but a record of ours is never
    // read past its end whatever it holds.
    info.name[sizeof info.name - 1] = '\0';
    info.driver[sizeof info.driver - 1] = '\0';
    info.bus[sizeof info.bus - 1] = '\0';
    info.busAddress[sizeof info.busAddress - 1] = '\0';
    info.path[sizeof info.path - 1] = '\0';
    info.vendor[sizeof info.vendor - 1] = '\0';
    info.model[sizeof info.model - 1] = '\0';
    info.permanentAddress[sizeof info.permanentAddress - 1] = '\0';
    return info;
}

int SetMtu(unsigned index, int mtu) { return velkor_set_mtu(index, mtu); }

int MayChange(unsigned index) { return velkor_may_change(index); }

std::optional<VelkorRestartPlan> RestartPlan(unsigned index) {
    VelkorRestartPlan plan{};
    plan.size = sizeof plan;
    if (velkor_restart_plan(index, &plan) != NIC_SUCCESS) return std::nullopt;
    plan.journal[sizeof plan.journal - 1] = '\0';
    return plan;
}

std::vector<VelkorRestartItem> RestartItems(unsigned index, unsigned count) {
    std::vector<VelkorRestartItem> items;
    for (unsigned i = 0; i < count; ++i) {
        VelkorRestartItem item{};
        item.size = sizeof item;
        if (velkor_restart_item(index, i, &item) != NIC_SUCCESS) break;
        item.text[sizeof item.text - 1] = '\0';
        items.push_back(item);
    }
    return items;
}

unsigned ForeignInterfaces() { return velkor_foreign_interfaces(); }

std::vector<VelkorLeftOut> LeftOut() {
    std::vector<VelkorLeftOut> all;
    const unsigned count = velkor_left_out_count();
    for (unsigned i = 0; i < count; ++i) {
        VelkorLeftOut out{};
        out.size = sizeof out;
        if (velkor_left_out(i, &out) != NIC_SUCCESS) break;
        out.name[sizeof out.name - 1] = '\0';
        out.kind[sizeof out.kind - 1] = '\0';
        out.bus[sizeof out.bus - 1] = '\0';
        all.push_back(out);
    }
    return all;
}

std::vector<VelkorMtuFollower> MtuFollowers(unsigned index, int mtu) {
    std::vector<VelkorMtuFollower> all;
    unsigned count = 0;
    if (velkor_mtu_followers(index, mtu, &count) != NIC_SUCCESS) return all;
    for (unsigned i = 0; i < count; ++i) {
        VelkorMtuFollower out{};
        out.size = sizeof out;
        if (velkor_mtu_follower(index, i, &out) != NIC_SUCCESS) break;
        out.name[sizeof out.name - 1] = '\0';
        out.kind[sizeof out.kind - 1] = '\0';
        all.push_back(out);
    }
    return all;
}

int LastErrno() { return velkor_last_errno(); }

std::string LastReason() {
    const char* reason = velkor_last_reason();
    return reason != nullptr ? reason : "";
}

}  // namespace velkorctl::linux_extras
