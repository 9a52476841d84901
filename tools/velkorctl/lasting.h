// Settings that last past a reboot, on Linux, as set and show use them: set
// --persist, and what show says of an adapter's .link file. The file is a
// systemd .link file of velkorctl's (link_file.h), written where udev reads
// it (link_system.h), for the live machine's own adapters only: the demo
// machine and machine descriptions have no boot to last past. The Windows
// build (lasting_windows.cpp) refuses set --persist with a reason and shows
// nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapter_properties.h"
#include "arguments.h"
#include "json_output.h"
#include "library.h"

namespace velkorctl {

struct AdapterOutcome;

// set --persist for one adapter: made after set's checks and before its
// first change, so that a file in the way, or a property asked for that no
// .link key can make last, refuses the command while nothing is changed
// (and, unless dryRun, holding the folder's lock from then on); Write, after
// the last change, writes what the adapter then has of the properties the
// set changed, and Report says so. Throws CommandError.
class LastingSet {
public:
    // adapter: its changes checked, its properties read.
    LastingSet(const Snapshot& snapshot, const AdapterOutcome& adapter, bool dryRun);
    ~LastingSet();
    LastingSet(LastingSet&&) noexcept;
    // "Dry run: would write ..." lines.
    void PrintDryRun() const;
    // Writes the file. Throws CommandError; nothing is said yet.
    void Write();
    // Whether Write went through.
    bool Written() const;
    // What Write did, unless the output is JSON, and what NetworkManager and
    // udev will make of it.
    void Report() const;
    // What was written (after Write) or would be (before), as persist
    // --json gives each adapter.
    Json ToJson() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// For show: rows saying which values a .link file makes lasting (those of
// keys, the keys of the adapter's properties) and from which file, and what
// NetworkManager sets over them; none where the machine in use is not the
// live Linux system.
std::vector<std::vector<std::string>> LastingRows(unsigned index, const std::vector<std::string>& keys);
// The same as JSON; null where there is nothing to say.
Json LastingJson(unsigned index, const std::vector<std::string>& keys);
// Every [Link] key the file that applies to the adapter sets, with its
// value; none where none applies, or the machine is not the live Linux one.
std::vector<std::pair<std::string, std::string>> LastingOf(unsigned index);
// The .link keys of the adapter's properties, and those of the record's.
std::vector<std::string> LastingKeys(const AdapterProperties& properties);

}  // namespace velkorctl
