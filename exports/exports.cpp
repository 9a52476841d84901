// The eight exports. Each returns a status from velkor.h; the backend's
// statuses pass through unchanged, and nothing thrown inside ever reaches the
// host: running out of memory anywhere becomes NIC_ERR_NO_MEMORY.
//
// The NIC list is kept here, whatever the machine: the records of the last
// EnumNIC, which GetNICInfo copies and every change is checked against.
#include <cstring>
#include <new>
#include <vector>

#include "call.h"
#include "common/nic_rules.h"
#include "nic_list.h"
#include "velkor.h"

namespace velkor {

std::vector<NICInfo>& NicList() noexcept {
    // Never destroyed, like the engine: a host may call in while it exits.
    // Made in place, so that asking for it can never fail.
    alignas(std::vector<NICInfo>) static unsigned char storage[sizeof(std::vector<NICInfo>)];
    static auto* list = ::new (storage) std::vector<NICInfo>();
    return *list;
}

namespace {

// Checks the request against the snapshot of the last EnumNIC and writes.
// chooseNumber turns the checked record into the number to store.
template <typename ChooseNumber>
int SetProperty(Property property, unsigned int index, ChooseNumber&& chooseNumber) noexcept {
    return WithBackend([&](Backend& backend) -> int {
        const std::vector<NICInfo>& list = NicList();
        if (index >= list.size()) return NIC_ERR_INDEX;
        const NICInfo& record = list[index];
        if (!rules::HasValue(record, property) || !backend.Writable(index, property)) return NIC_ERR_UNSUPPORTED;

        int32_t number = 0;
        const int status = chooseNumber(record, number);
        if (status != NIC_SUCCESS) return status;
        const int written = backend.Write(index, record, property, number);
        // A backend answers with the write status or success; anything else
        // it might say still means the value was not written.
        return written == NIC_SUCCESS || written == NIC_ERR_INDEX ? written : rules::WriteStatus(property);
    });
}

int SetBufferCount(Property property, unsigned int index, int value) noexcept {
    return SetProperty(property, index, [&](const NICInfo& record, int32_t& number) -> int {
        if (!rules::InRange(rules::BufferRange(record, property), value)) return NIC_ERR_PARAM;
        number = value;
        return NIC_SUCCESS;
    });
}

}  // namespace
}  // namespace velkor

using velkor::Backend;
using velkor::NicList;
using velkor::Property;

extern "C" {

VELKOR_API int EnumNIC(int* count) {
    if (count == nullptr) return NIC_ERR_PARAM;
    const int status = velkor::WithBackend([&](Backend& backend) -> int {
        std::vector<NICInfo>& list = NicList();
        const int scanned = backend.Scan(list);
        if (scanned != NIC_SUCCESS) {
            list.clear();
            return scanned;
        }
        *count = static_cast<int>(list.size());
        return NIC_SUCCESS;
    });
    // Out of memory half-way leaves no list behind either.
    if (status == NIC_ERR_NO_MEMORY) velkor::ClearNicList();
    return status;
}

VELKOR_API int GetNICInfo(unsigned int index, NICInfo* info) {
    if (info == nullptr) return NIC_ERR_PARAM;
    return velkor::WithBackend([&](Backend&) -> int {
        const std::vector<NICInfo>& list = NicList();
        if (index >= list.size()) return NIC_ERR_INDEX;
        std::memcpy(info, &list[index], sizeof(NICInfo));
        return NIC_SUCCESS;
    });
}

VELKOR_API int EnableJumboPacket(unsigned int index, unsigned char enable) {
    return velkor::SetProperty(Property::Jumbo, index, [&](const NICInfo& record, int32_t& number) -> int {
        number = velkor::rules::JumboNumber(record, enable != 0);
        return NIC_SUCCESS;
    });
}

VELKOR_API int SetReceiveBuf(unsigned int index, int value) {
    return velkor::SetBufferCount(Property::ReceiveBuffers, index, value);
}

VELKOR_API int SetTransmitBuf(unsigned int index, int value) {
    return velkor::SetBufferCount(Property::TransmitBuffers, index, value);
}

VELKOR_API int ShowNICPropDialog(void* parent, unsigned int index) {
    return velkor::WithBackend([&](Backend& backend) -> int {
        const std::vector<NICInfo>& list = NicList();
        if (index >= list.size()) return NIC_ERR_INDEX;
        return backend.ShowPropertySheet(parent, index, list[index]);
    });
}

VELKOR_API int ShowIPv4PropDialog(void) { return NIC_SUCCESS; }

VELKOR_API int ResetNIC(unsigned int index) {
    return velkor::WithBackend([&](Backend& backend) -> int {
        // The engine counts its device list, where wireless adapters also
        // stand; a machine with what the native library adds has no wider
        // list than the NIC list, and its index is checked as everywhere.
        if (backend.Linux() != nullptr && index >= NicList().size()) return NIC_ERR_INDEX;
        return backend.Restart(index);
    });
}

}  // extern "C"
