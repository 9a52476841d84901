#include "answer.h"

#include <cerrno>

#include "common/status_text.h"
#include "failure.h"
#include "linux_extras.h"
#include "target.h"
#include "words.h"

namespace velkorctl {

Answer Answered(int status) {
    Answer answer;
    answer.status = status;
    if (status != NIC_SUCCESS) {
        answer.error = linux_extras::LastErrno();
        answer.reason = words::Reason(linux_extras::LastReason(), answer.error);
    }
    return answer;
}

std::string Summary(const Answer& answer) {
    const VelkorStatusText* row = velkor_status_text(answer.status);
    if (row == nullptr)
        return "the library answered with status " + std::to_string(answer.status) + ", which this velkorctl does not know";
    const words::StatusWords said = words::ForStatus(answer.status);
    return said.message + (answer.reason.empty() ? "" : ": " + answer.reason) + " [" + row->name + ", " +
           std::to_string(answer.status) + "]";
}

std::string Advice(const Answer& answer) {
    if (velkor_status_text(answer.status) == nullptr) return "Use a velkorctl built with the same version of Velkor.";
    if (target::LiveLinux())
        if (const std::string advice = words::ErrnoAdvice(answer.error); !advice.empty()) return advice;
    return words::ForStatus(answer.status).advice;
}

Json AnswerJson(const Answer& answer) {
    const VelkorStatusText* row = velkor_status_text(answer.status);
    return Json{{"status", answer.status},
                {"name", row != nullptr ? Json(row->name) : Json(nullptr)},
                {"message", row != nullptr ? words::ForStatus(answer.status).message : Summary(answer)},
                {"reason", answer.reason},
                {"errno", answer.error}};
}

void Fail(const Answer& answer, const std::string& action, const std::string& detail) {
    const VelkorStatusText* row = velkor_status_text(answer.status);
    const int exit = row != nullptr ? row->exit_code : VELKOR_EXIT_UNKNOWN_STATUS;
    std::string details = detail.empty() ? std::string() : detail + "\n";
    throw CommandError(exit, action + ": " + Summary(answer), details + Advice(answer));
}

void FailRestart(const Answer& answer, const std::string& action, const std::string& detail) {
    const bool refused = answer.status == NIC_ERR_RESTART && (answer.error == EPERM || answer.error == EACCES);
    if (!refused) Fail(answer, action, detail);
    const VelkorStatusText* row = velkor_status_text(answer.status);
    throw CommandError(VELKOR_EXIT_FOR_NIC_ERR_SET_JUMBO,
                       action + ": the kernel refused to take the interface down and up: " + answer.reason + " [" +
                           row->name + ", " + std::to_string(answer.status) + "]",
                       (detail.empty() ? "Nothing was changed on it." : detail) + "\n" + Advice(answer));
}

void FailWith(int status, const std::string& action, const std::string& detail) {
    Fail(Answered(status), action, detail);
}

std::string IndexDetail(unsigned index, int count) {
    if (count <= 0) return "There are no wired adapters; you asked for index " + std::to_string(index) + ".";
    if (count == 1) return "There is one adapter, index 0; you asked for " + std::to_string(index) + ".";
    return "There are " + std::to_string(count) + " adapters, indexes 0 to " + std::to_string(count - 1) +
           "; you asked for " + std::to_string(index) + ".";
}

}  // namespace velkorctl
