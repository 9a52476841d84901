// What persist, unpersist, set --persist and show share on Linux: the Linux
// facts of every adapter of a snapshot, the .link folders read (and locked
// for a write), the plan of an adapter's file, and how each is worded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "json_output.h"
#include "library.h"
#include "link_system.h"
#include "velkor_linux.h"

namespace velkorctl::lasting {

// The Linux facts of every adapter of the snapshot, in its order.
struct AdapterFacts {
    std::vector<VelkorLinuxInfo> infos;
    std::vector<Adapter> adapters;
};
// Throws CommandError where the library gives no Linux facts.
AdapterFacts ReadFacts(const Snapshot& snapshot, const std::string& action);

// What the folders say, with the lock held where a file is to be written.
struct Folders {
    std::string root;
    std::string writable;
    std::shared_ptr<FolderLock> lock;
    std::vector<LinkFile> files;
    Host host;

    Folders(bool writing, const std::string& action);
    void Reload(const std::string& action);
    // For a dry run: fails as the real command would fail to write (or
    // remove) a file in the writable folder, with unchanged after the
    // reason; nothing otherwise.
    void MayWrite(const std::string& action, const std::string& unchanged) const;
};

// The indexes a selection names for persist and unpersist: every match of
// a pattern or an option, else exactly one.
std::vector<unsigned> Chosen(const Snapshot& snapshot, const Selection& selection, const std::string& command,
                             const std::string& action);

// What the adapter has now, as a .link file holds it.
Values CurrentValues(const NICInfo& record, const VelkorLinuxInfo& info);
Plan PlanFor(const Folders& folders, const Snapshot& snapshot, const AdapterFacts& facts, unsigned index,
             const Values& values);
std::string PathOf(const Folders& folders, const Plan& plan);

// A file or folder the system would not let velkorctl read or write.
[[noreturn]] void FailLasting(const std::string& message, const std::string& details);
// Someone else's file comes first for the adapter.
[[noreturn]] void FailRefused(const std::string& action, const Plan& plan, const std::string& unchanged);

// "MTUBytes from 1500 to 9000", "RxBufferSize 1024 (new)".
std::string KeyChanges(const std::vector<KeyChange>& keys);
// A plain number as a number, anything else ("max", "9K") as the text.
Json ValueJson(const std::optional<std::string>& value);
Json PlanJson(unsigned index, const Adapter& adapter, const Plan& plan, const std::string& path, bool written,
              const NetworkManagerView& manager);

// On standard error: what NetworkManager sets over the values, and whether
// udev applies .link files at all.
void NoteNetworkManager(const NetworkManagerView& view, const Adapter& adapter, const Values& values);
void NoteUdev(const std::string& root);

}  // namespace velkorctl::lasting
