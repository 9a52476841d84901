/* Compiled as C11 and as strict C99: the public header and its layout checks
 * must build in both. */
#include "velkor.h"

int velkor_header_compiles_as_c(void) {
    NICInfo info;
    info.Enabled = 1;
    return (int)sizeof info + info.Enabled + NIC_ERR_TXBUF_KEYWORDS;
}
