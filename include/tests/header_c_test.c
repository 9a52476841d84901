/* Compiled as C89, C99 and C11, strictly: the public headers and their layout
 * checks must build in each. */
#include "velkor.h"
#include "velkor_status.h"

int velkor_header_compiles_as_c(void) {
    NICInfo info;
    info.Enabled = 1;
    return (int)sizeof info + info.Enabled + NIC_ERR_TXBUF_KEYWORDS + (velkor_status_name(0) != NULL) +
           (velkor_call_advice("GetNICInfo", NIC_ERR_PARAM) != velkor_status_advice(NIC_ERR_PARAM));
}
