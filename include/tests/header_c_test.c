/* Compiled as C89, C99 and C11, strictly: the public headers and their layout
 * checks must build in each. */
#include "velkor.h"
#include "velkor_properties.h"
#include "velkor_status.h"

int velkor_header_compiles_as_c(void) {
    NICInfo info;
    VelkorProperty property;
    info.Enabled = 1;
    property.size = (uint32_t)sizeof property;
    return (int)sizeof info + info.Enabled + NIC_ERR_TXBUF_KEYWORDS + (velkor_status_name(0) != NULL) +
           (int)property.size + NIC_ERR_SET_PROPERTY + (velkor_status_name(NIC_ERR_SET_PROPERTY) != NULL) +
           (velkor_call_advice("GetNICInfo", NIC_ERR_PARAM) != velkor_status_advice(NIC_ERR_PARAM));
}
