/*
 * Turns a library status, with the errno and reason that came with it, into what velkorctl tells
 * its user: a summary, advice, an exit code and a JSON object. A status is looked up in the public
 * table first, and on the live Linux machine its message and advice are then replaced by Linux
 * ones. Worded joins that text with the reason. The failure functions at the end put the result
 * into a CommandError and throw it, so control does not come back from them to the command that
 * called. Nothing here keeps state between calls; the wording depends on the arguments, the
 * machine in use and, for the arrow, the terminal.
 */
#include "words.h"

#include <cerrno>
#include <cstring>

#include "common/status_text.h"
#include "target.h"
#include "terminal.h"

namespace velkorctl::words {
namespace {

// Shared by the rows in which the kernel refuses a write. It reaches the user only when the errno
// has no advice of its own, since Worded prefers ErrnoAdvice on live Linux.
constexpr const char* kKernelAdvice =
    "Without root or CAP_NET_ADMIN the kernel refuses every change, and a driver may refuse a value it cannot "
    "take.";

// The statuses as the live Linux machine gives them (docs/linux.md's
// table of the record): a write is a netlink or ethtool request, a restart takes
// the link down and up, and there is no property sheet.
struct LinuxWords {
    int status;
    const char* message;
    const char* advice;
};
// Null means that Linux has no wording of its own for the status, and the caller then keeps the
// public table's text. The rows are static, so the returned pointer stays valid after the call.
const LinuxWords* LinuxRow(int status) {
    static const LinuxWords rows[] = {
        {NIC_ERR_PARAM, "the value is outside what the interface allows",
         "Choose a value within its bounds, as velkorctl show gives them: the MTU within the kernel's minimum and "
         "maximum, a ring size up to the driver's maximum."},
        {NIC_ERR_SET_JUMBO, "the kernel refused to change the interface's MTU", kKernelAdvice},
        {NIC_ERR_SET_RXBUF, "the kernel refused to change the interface's receive ring size", kKernelAdvice},
        {NIC_ERR_SET_TXBUF, "the kernel refused to change the interface's transmit ring size", kKernelAdvice},
        {NIC_ERR_DEVICE_SCAN, "the kernel's list of network interfaces could not be read",
         "Check that /sys is mounted and readable (in a network namespace of your own, run velkorctl through ip "
         "netns exec, which mounts the namespace's /sys), then try again."},
        {NIC_ERR_PROP_DIALOG, "Linux has no device property sheet",
         "See the interface with velkorctl show, ip -d link show and ethtool -g; change it with velkorctl set."},
        {NIC_ERR_UNSUPPORTED, "the interface does not offer this property",
         "Its driver has no such setting (veth, bridges and tap devices have no ring sizes, and some drivers "
         "allow no MTU above 1500); choose another adapter or property."},
        {NIC_ERR_RESTART, "taking the interface down and up failed part-way, so it may be left down",
         "Bring it up with ip link set dev NAME up (as root or with CAP_NET_ADMIN)."},
        {NIC_ERR_JUMBO_KEYWORDS, "the library is damaged: its list of jumbo-packet keywords is missing",
         "Reinstall Velkor."},
        {NIC_ERR_RXBUF_KEYWORDS, "the library is damaged: its list of receive-buffers keywords is missing",
         "Reinstall Velkor."},
        {NIC_ERR_TXBUF_KEYWORDS, "the library is damaged: its list of transmit-buffers keywords is missing",
         "Reinstall Velkor."},
        {NIC_ERR_SET_PROPERTY, "the kernel refused to change the interface's setting, or left it otherwise than asked",
         kKernelAdvice},
    };
    for (const LinuxWords& row : rows)
        if (row.status == status) return &row;
    return nullptr;
}

// The public table's row; what velkorctl says of a status on any machine
// but the live Linux one.
StatusWords TableWords(int status) {
    // A status the table lacks gives a default StatusWords; Worded relies on its known member
    // being false to choose the wording for an unknown status.
    const VelkorStatusText* row = velkor_status_text(status);
    if (row == nullptr) return {};
    return {true, row->name, row->message, row->advice, row->exit_code};
}

}  // namespace

// Only message and advice change. Name, exit code and whether the status is known still come from
// the public table, so a script sees the same codes on every machine, and a new Linux row needs a
// table row for its status too.
StatusWords LinuxStatus(int status) {
    StatusWords words = TableWords(status);
    if (const LinuxWords* row = LinuxRow(status)) {
        words.message = row->message;
        words.advice = row->advice;
    }
    return words;
}

StatusWords ForStatus(int status) { return target::LiveLinux() ? LinuxStatus(status) : TableWords(status); }

// The caller chooses the wording through linuxWords; the machine in use is not asked. A code
// without a meaning gives an empty string.
std::string ExitMeaning(int code, bool linuxWords) {
    switch (code) {
    case VELKOR_EXIT_OK:
        return "done";
    case VELKOR_EXIT_UNKNOWN_STATUS:
        return "the library answered with a status velkorctl does not know, standard output could not be written "
               "(by a command that changed nothing), or an internal error";
    case VELKOR_EXIT_USAGE:
        return "the command line is wrong: an unknown command, a missing or malformed argument, a bare name that "
               "matches several adapters for a command that takes one, or a selection the machine in use cannot "
               "make";
    // The codes from 3 to 11 are plain numbers here, while Worded takes its exit codes from the
    // public table. Nothing ties the two together, so a code changed there must be changed here as
    // well.
    case 3:
        return "there is no adapter at that index, or none matches the name, address, pattern or options";
    case 4:
        return "the value is outside the allowed range";
    case 5:
        return "the adapter does not offer the property";
    case 6:
        // A refused restart belongs to this text because FailRestart gives it the exit code of a
        // refused MTU change, not that of a restart that failed part-way.
        return linuxWords ? "the kernel refused the change (without root or CAP_NET_ADMIN, or a value the driver "
                            "does not take), or refused the restart without root or CAP_NET_ADMIN"
                          : "writing to the driver key failed; changing an adapter needs an administrator";
    case 7:
        return linuxWords ? "taking the interface down and up failed part-way"
                          : "restarting the adapter failed part-way";
    case 8:
        return linuxWords ? "there is no property sheet to open (Linux has none)" : "the property sheet cannot be opened";
    case 9:
        return linuxWords ? "the kernel's list of network interfaces could not be read"
                          : "the system refused the device scan";
    case 10:
        return linuxWords ? "the library's keyword strings are missing (a damaged library)"
                          : "the library's keyword strings are missing (a damaged Velkor.dll)";
    case 11:
        return "out of memory";
    case VELKOR_EXIT_MACHINE_FILE:
        return "native build: the machine description cannot be read, or a change cannot be kept in it";
    case VELKOR_EXIT_LASTING:
        return "Linux: a setting cannot be made to last: another .link file comes first for the adapter, or the "
               ".link files cannot be read or written";
    case VELKOR_EXIT_CHANGED_UNSAID:
        return "the command changed the machine as asked, but standard output could not be written; standard error "
               "says what was changed";
    default:
        return {};
    }
}

// An empty result, as for 0 or an errno not listed, tells Worded to fall back on the status's own
// advice. On Linux EWOULDBLOCK and ENOTSUP equal EAGAIN and EOPNOTSUPP, so cases of their own
// would be duplicates and not compile.
std::string ErrnoAdvice(int error) {
    switch (error) {
    case EPERM:
    case EACCES:
        return "Run velkorctl as root (sudo) or with CAP_NET_ADMIN over the interface's network namespace.";
    case EINVAL:
    case ERANGE:
    case EOPNOTSUPP:
        return "The driver does not take that value: choose another (ethtool -g and ip -d link show tell what the "
               "interface allows).";
    case ENODEV:
    case ENXIO:
        return "The interface is gone: list the adapters again.";
    case EBUSY:
    case EAGAIN:
        return "The device is busy: try again in a moment.";
    default:
        return {};
    }
}

// The most specific source wins: the reason given, then the fixed words for missing rights, then
// the system's text for the errno.
std::string Reason(const std::string& reason, int error) {
    if (!reason.empty()) return reason;
    if (error == EPERM || error == EACCES) return "needs root or CAP_NET_ADMIN";
    // Zero means no errno; strerror would turn it into a text such as "Success" in the middle of a
    // failure message.
    if (error > 0) return std::strerror(error);
    return {};
}

// The text again is put straight after "velkorctl reset ", so it must be the adapter selection as
// typed on a command line: "0" gives "velkorctl reset 0". On live Linux neither argument is used,
// since the change is already in force.
std::string AfterChange(const std::string& again, bool several) {
    if (target::LiveLinux())
        return "The kernel applied the change at once; it lasts until the interface goes away or the machine "
               "restarts (Linux keeps no driver settings). To make it last, give set --persist, or run velkorctl "
               "persist with the adapter, which writes a systemd .link file that udev applies at every boot.";
    return std::string(several ? "The drivers read the new values when the adapters restart"
                               : "The driver reads the new values when the adapter restarts") +
           ": velkorctl reset " + again + " (or velkorctl set --restart next time).";
}

const char* Arrow() { return terminal::ShowsUnicode() ? "\u2192" : "->"; }

}  // namespace velkorctl::words

namespace velkorctl {

AnswerWords Worded(const Answer& answer) {
    const words::StatusWords said = words::ForStatus(answer.status);
    const std::string reason = words::Reason(answer.reason, answer.error);
    AnswerWords out;
    if (said.known) {
        // With NIC_ERR_SET_JUMBO, EPERM and no reason on live Linux this reads "the kernel refused
        // to change the interface's MTU: needs root or CAP_NET_ADMIN", followed by the status's
        // name and number in brackets.
        out.summary = said.message + (reason.empty() ? "" : ": " + reason) + " [" + said.name + ", " +
                      std::to_string(answer.status) + "]";
        // Advice by errno names Linux tools and rights, so it is asked for on the live Linux
        // machine only; there it replaces the status's more general advice.
        const std::string errnoAdvice = target::LiveLinux() ? words::ErrnoAdvice(answer.error) : std::string();
        out.advice = errnoAdvice.empty() ? said.advice : errnoAdvice;
    } else {
        out.summary = "the library answered with status " + std::to_string(answer.status) +
                      ", which this velkorctl does not know";
        out.advice = "Use a velkorctl built with the same version of Velkor.";
    }
    out.exitCode = said.exitCode;
    // For a known status the message leaves out the reason and the bracketed code, which have
    // members of their own. An unknown status has a null name and the whole summary as its
    // message. The reason is the derived one, so it may be the errno's text.
    out.json = Json{{"status", answer.status},
                    {"name", said.known ? Json(said.name) : Json(nullptr)},
                    {"message", said.known ? said.message : out.summary},
                    {"reason", reason},
                    {"errno", answer.error}};
    return out;
}

// Builds the error without throwing it. The detail goes on a line before the advice; without one
// the advice stands alone, with no blank line above it.
CommandError AnswerWords::Failure(const std::string& action, const std::string& detail) const {
    return CommandError(exitCode, action + ": " + summary, (detail.empty() ? std::string() : detail + "\n") + advice);
}

std::string Summary(const Answer& answer) { return Worded(answer).summary; }

Json AnswerJson(const Answer& answer) { return Worded(answer).json; }

void Fail(const Answer& answer, const std::string& action, const std::string& detail) {
    throw Worded(answer).Failure(action, detail);
}

// Tells three cases apart: a restart refused for lack of rights, a restart that failed and for
// which the caller has its own words in upWords, and everything else, which goes to Fail.
void FailRestart(const Answer& answer, const std::string& action, const std::string& detail,
                 const std::string& upWords) {
    // Both conditions are needed: EPERM with another status is an ordinary failure, and a restart
    // with another errno may have stopped half-way.
    const bool refused = answer.status == NIC_ERR_RESTART && (answer.error == EPERM || answer.error == EACCES);
    const words::StatusWords status = words::ForStatus(answer.status);
    if (!refused && !upWords.empty() && answer.status == NIC_ERR_RESTART) {
        const AnswerWords worded = Worded(answer);
        // The status's own advice is left out of this error, so detail is the place for any
        // instruction beyond what the errno suggests.
        const std::string errnoAdvice = words::ErrnoAdvice(answer.error);
        throw CommandError(worded.exitCode,
                           action + ": the restart " + upWords + ": " + words::Reason(answer.reason, answer.error) + " [" +
                               status.name + ", " + std::to_string(answer.status) + "]",
                           detail + (errnoAdvice.empty() ? "" : "\n" + errnoAdvice));
    }
    // Fail throws, so only a refused restart gets past this line.
    if (!refused) Fail(answer, action, detail);
    // Without a detail the user is told that nothing was changed, so a caller that has already
    // written settings must pass one.
    throw CommandError(VELKOR_EXIT_FOR_NIC_ERR_SET_JUMBO,
                       action + ": the kernel refused to take the interface down and up: " +
                           words::Reason(answer.reason, answer.error) + " [" + status.name + ", " +
                           std::to_string(answer.status) + "]",
                       (detail.empty() ? "Nothing was changed on it." : detail) + "\n" + Worded(answer).advice);
}

void FailWith(int status, const std::string& action, const std::string& detail) {
    Fail(Answered(status), action, detail);
}

// Only words the answer; it does not check that index is out of range. A count of 3 and an index
// of 5 give "There are 3 adapters, indexes 0 to 2; you asked for 5." A negative count reads as no
// adapters.
std::string IndexDetail(unsigned index, int count) {
    if (count <= 0) return "There are no wired adapters; you asked for index " + std::to_string(index) + ".";
    if (count == 1) return "There is one adapter, index 0; you asked for " + std::to_string(index) + ".";
    return "There are " + std::to_string(count) + " adapters, indexes 0 to " + std::to_string(count - 1) +
           "; you asked for " + std::to_string(index) + ".";
}

}  // namespace velkorctl
