// Compiled as C++98 and C++11, strictly: the public headers and their layout
// checks must build in both.
#include "velkor.h"
#include "velkor_properties.h"
#include "velkor_status.h"

int velkor_header_compiles_as_cxx() {
    NICInfo info;
    VelkorChoice choice;
    info.Enabled = 1;
    choice.size = static_cast<uint32_t>(sizeof choice);
    return static_cast<int>(sizeof info) + info.Enabled + (velkor_status_name(NIC_ERR_INDEX) != NULL) +
           static_cast<int>(choice.size);
}
