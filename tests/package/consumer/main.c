/* Lists the adapters through the installed header and library. */
#include <stdio.h>

#include <velkor.h>

int main(void)
{
    int count = 0;
    int status = EnumNIC(&count);
    if (status != NIC_SUCCESS) {
        fprintf(stderr, "EnumNIC failed with status %d\n", status);
        return 1;
    }
    printf("adapters: %d\n", count);
    for (int i = 0; i < count; ++i) {
        NICInfo info;
        status = GetNICInfo((unsigned)i, &info);
        if (status != NIC_SUCCESS) {
            fprintf(stderr, "GetNICInfo(%d) failed with status %d\n", i, status);
            return 1;
        }
        printf("%d %s rx=%d\n", i, info.MacAddress, (int)info.ReceiveBuffers);
    }
    return 0;
}
