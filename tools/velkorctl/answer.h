// What one call into the library answered, as facts: its status, and where
// the library kept them (the live Linux machine) the system's errno and the
// library's own phrase for the failure. They flow up with the rest of a
// command's outcome and are worded once, in the words of the machine in use
// (words.h).
#pragma once

#include <string>

#include "velkor.h"

namespace velkorctl {

struct Answer {
    int status = NIC_SUCCESS;
    int error = 0;       // errno; 0 when the failure was not the system's
    std::string reason;  // the library's phrase ("needs root or CAP_NET_ADMIN"); "" when it kept none
};
// status, with what the library keeps of the call just made. Ask before the
// next call into the library, which forgets it.
Answer Answered(int status);

}  // namespace velkorctl
