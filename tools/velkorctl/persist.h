// Settings that last past a reboot, on Linux: velkorctl persist and
// unpersist, set --persist, and what show says of them. The file is a
// systemd .link file of velkorctl's (link_file.h), written where udev reads
// it (link_system.h), for the live machine's own adapters only: the demo
// machine and machine descriptions have no boot to last past. The Windows
// build knows the commands and refuses them with a reason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "records.h"
#include "report.h"

namespace velkorctl {

// persist ADAPTER: the adapter's MTU and ring sizes as they are now, made
// lasting. print: the file on standard output, nothing written; dryRun:
// what would change, nothing written. A pattern or a selecting option
// persists every adapter it matches; each is checked before the first file
// is written.
void Persist(const Selection& selection, bool print, bool dryRun);
// unpersist ADAPTER: removes velkorctl's file for the adapter; a file
// velkorctl did not write is never touched.
void Unpersist(const Selection& selection, bool dryRun);

// set --persist for one adapter: made after set's checks and before its
// first change, so that a file in the way refuses the command while nothing
// is changed (and, unless dryRun, holding the folder's lock from then on);
// Write, after the last change, writes what the adapter then has. Throws
// CommandError.
class LastingSet {
public:
    LastingSet(const Snapshot& snapshot, unsigned index, const std::vector<Request>& requests, bool dryRun);
    ~LastingSet();
    LastingSet(LastingSet&&) noexcept;
    // "Dry run: would write ..." lines.
    void PrintDryRun() const;
    // Writes the file; says so unless the output is JSON.
    void Write();
    // What was written (after Write) or would be (before), as persist
    // --json gives each adapter.
    Json ToJson() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// For show: rows saying which values a .link file makes lasting and from
// which file, and what NetworkManager sets over them; none where the
// machine in use is not the live Linux system.
std::vector<std::vector<std::string>> LastingRows(unsigned index);
// The same as JSON; null where there is nothing to say.
Json LastingJson(unsigned index);

}  // namespace velkorctl
