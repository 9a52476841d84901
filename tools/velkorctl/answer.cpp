/*
 * Pairs a status with the errno and reason linux_extras holds, asked for only after a failure.
 */
#include "answer.h"

#include "linux_extras.h"

namespace velkorctl {

Answer Answered(int status) {
    Answer answer;
    answer.status = status;
    if (status != NIC_SUCCESS) {
        answer.error = linux_extras::LastErrno();
        answer.reason = linux_extras::LastReason();
    }
    return answer;
}

}  // namespace velkorctl
