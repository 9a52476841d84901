// How every export but ShowIPv4PropDialog reaches the machine. Private to
// the exports.
#pragma once

#include "choose_backend.h"
#include "velkor.h"

namespace velkor {

// Every export but ShowIPv4PropDialog: the machine, made ready for the call.
template <typename Operation>
inline int WithBackend(Operation&& operation) noexcept {
    try {
        Backend& backend = ChosenBackend();
        backend.ForgetFailure();
        const int opened = backend.Open();
        if (opened != NIC_SUCCESS) return opened;
        return operation(backend);
    } catch (...) {
        return NIC_ERR_NO_MEMORY;
    }
}

inline int WriteFailure(Property property) {
    switch (property) {
    case Property::Jumbo:
        return NIC_ERR_SET_JUMBO;
    case Property::ReceiveBuffers:
        return NIC_ERR_SET_RXBUF;
    case Property::TransmitBuffers:
        break;
    }
    return NIC_ERR_SET_TXBUF;
}

}  // namespace velkor
