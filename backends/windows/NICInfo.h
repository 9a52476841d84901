#pragma once

#include <string>

#include "velkor.h"

namespace velkor::windows_backend {

// The three registry value names under which an adapter's jumbo-packet,
// receive-buffers and transmit-buffers properties were found, verbatim; each
// empty when the adapter does not offer that property in full.
struct NICParamKeywords {
    std::string JumboKeyword;
    std::string ReceiveBuffersKeyword;
    std::string TransmitBuffersKeyword;
};

// Every byte zero, every 32-bit field from JumboPacket to LinkSpeed -1
// ("nothing read").
NICInfo& InitNICInfo(NICInfo& info);

}  // namespace velkor::windows_backend
