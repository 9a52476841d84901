// set ADAPTER PROPERTY VALUE...: every change checked before the first is
// made, then made, then worded once and said (outcome.h).
#include "commands.h"
#include "set_apply.h"
#include "set_check.h"
#include "set_report.h"

namespace velkorctl {
namespace {

void SetProperties(const Selection& selection, const std::vector<Request>& requests, const SetOptions& options) {
    SetPlan plan = CheckSet(requests, selection, options);
    ApplySet(plan);
    const SetWords said = WordSet(plan);
    ReportSet(plan, said);
}

}  // namespace

void Set(const Arguments& arguments) {
    SetProperties(arguments.selection, arguments.requests, {arguments.dryRun, arguments.restart, arguments.persist});
}

}  // namespace velkorctl
