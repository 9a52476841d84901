// props: the adapter's device property sheet, or on Linux what to use
// instead.
#include <iostream>

#include "answer.h"
#include "commands.h"
#include "common/status_text.h"
#include "failure.h"
#include "library.h"
#include "output.h"
#include "records.h"
#include "selection.h"
#include "target.h"
#include "words.h"

namespace velkorctl {

void Props(const Arguments& arguments) {
    const Selection& selection = arguments.selection;
    const Snapshot snapshot = Enumerate("cannot open the property sheet of adapter " + selection.Text());
    const unsigned index = SelectOne(snapshot, selection, "props");
    const std::string action = "cannot open the property sheet of adapter " + std::to_string(index);
    const int status = ShowNICPropDialog(nullptr, index);
    if (status == NIC_ERR_INDEX) FailWith(status, action, IndexDetail(index, snapshot.count));
    if (status == NIC_ERR_PROP_DIALOG && target::LiveLinux()) {
        // What Linux has in its place, for this interface.
        const NICInfo* info = Find(snapshot, index);
        const std::string name = info != nullptr ? output::Escape(NetCfgInstanceId(*info)) : std::to_string(index);
        throw CommandError(velkor_status_text(status)->exit_code, action + ": " + Summary(Answered(status)),
                           "See " + name + " with velkorctl show " + name + ", ip -d link show dev " + name +
                               " and ethtool -g " + name + "; change it with velkorctl set " + name + ".");
    }
    if (status != NIC_SUCCESS) FailWith(status, action);
    std::cout << "Opened the property sheet of " << Name(snapshot, index) << ".\n";
}

}  // namespace velkorctl
