/* Lists the adapters through the installed headers and library. */
#include <stdio.h>

#include <velkor.h>
#include <velkor_status.h>

/* Returns 1 at the first failed call. A machine without adapters prints a count of 0 and still
   returns 0. */
int main(void)
{
    int count = 0;
    int status = EnumNIC(&count);
    if (status != NIC_SUCCESS) {
        fprintf(stderr, "EnumNIC failed: %s [%d]\n", velkor_status_message(status), status);
        return 1;
    }
    printf("adapters: %d\n", count);
    for (int i = 0; i < count; ++i) {
        NICInfo info;
        status = GetNICInfo((unsigned)i, &info);
        if (status != NIC_SUCCESS) {
            fprintf(stderr, "GetNICInfo(%d) failed: %s [%d]\n", i, velkor_status_message(status), status);
            return 1;
        }
        /* rx is -1 for an adapter whose receive buffer property could not be read. */
        printf("%d %s rx=%d\n", i, info.MacAddress, (int)info.ReceiveBuffers);
    }
    return 0;
}
