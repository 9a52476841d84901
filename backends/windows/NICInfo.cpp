/*
 * Puts a NIC record into its blank state before the scan fills it, so a failed read leaves -1.
 */
#include "NICInfo.h"

#include <cstring>

namespace velkor::windows_backend {

namespace {

// A number missing here would start at 0, like a stored 0.
constexpr int32_t NICInfo::*kNumberFields[] = {
    &NICInfo::JumboPacket,        &NICInfo::JumboEnableValue,   &NICInfo::JumboDisableValue,
    &NICInfo::ReceiveBuffers,     &NICInfo::ReceiveBuffersMax,  &NICInfo::ReceiveBuffersMin,
    &NICInfo::ReceiveBuffersStep, &NICInfo::TransmitBuffers,    &NICInfo::TransmitBuffersMax,
    &NICInfo::TransmitBuffersMin, &NICInfo::TransmitBuffersStep, &NICInfo::LinkSpeed,
};

}  // namespace

NICInfo& InitNICInfo(NICInfo& info) {
    // LookupAdapterAddresses writes no NUL after Description; these zeros end it.
    std::memset(&info, 0, sizeof info);
    for (int32_t NICInfo::*field : kNumberFields) info.*field = -1;
    return info;
}

}  // namespace velkor::windows_backend
