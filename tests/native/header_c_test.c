/* Compiled as C11: the public header and its layout checks must build there. */
#include "velkor.h"

int velkor_header_compiles_as_c(void) {
    NICInfo info;
    info.Enabled = 1;
    return (int)sizeof info + info.Enabled + NIC_ERR_TXBUF_KEYWORDS;
}
