// How every export but ShowIPv4PropDialog reaches the machine. Private to
// the exports.
#pragma once

#include "choose_backend.h"
#include "common/nic_rules.h"
#include "velkor.h"

namespace velkor {

// Every export but ShowIPv4PropDialog: the machine, made ready for the call.
template <typename Operation>
inline int WithBackend(Operation&& operation) noexcept {
    try {
        Backend& backend = ChosenBackend();
        const int opened = backend.Open();
        if (opened != NIC_SUCCESS) return opened;
        return operation(backend);
    } catch (...) {
        return NIC_ERR_NO_MEMORY;
    }
}

}  // namespace velkor
