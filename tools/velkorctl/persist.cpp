// velkorctl persist, unpersist, set --persist and show's lasting rows, on
// the live Linux machine: the adapters' Linux facts from velkor_linux_info,
// the .link files from the folders udev reads.
#include "persist.h"

#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

#include "common/status_text.h"
#include "link_system.h"
#include "target.h"
#include "nic_rules.h"
#include "output.h"
#include "selection.h"
#include "velkor_linux.h"

namespace velkorctl {
namespace {

using velkor::rules::Offered;

// The Linux facts of every adapter of the snapshot, in its order.
struct AdapterFacts {
    // infos[i], adapters[i] and the snapshot's records[i] are the same adapter. ReadFacts throws
    // on a failure rather than skip an entry, which would shift all those after it.
    std::vector<VelkorLinuxInfo> infos;
    std::vector<lasting::Adapter> adapters;
};

// Reads the facts of the whole snapshot, not just of the adapters chosen, because PlanFor also
// hands the planner the other adapters.
AdapterFacts ReadFacts(const Snapshot& snapshot, const std::string& action) {
    AdapterFacts facts;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        VelkorLinuxInfo info{};
        // The struct carries its own size into the call, so it is set before each use.
        info.size = sizeof info;
        const int status = velkor_linux_info(i, &info);
        if (status == NIC_ERR_UNSUPPORTED && !machine::LiveLinux())
            throw CommandError(VELKOR_EXIT_USAGE, action + ": settings last only for this machine's own adapters",
                               "The demo machine and machine descriptions have no boot for a setting to last past. Run "
                               "velkorctl without --machine, --demo and VELKOR_MACHINE, on Linux.");
        if (status == NIC_ERR_UNSUPPORTED)
            throw CommandError(velkor_status_text(status)->exit_code,
                               action + ": this build of the library gives no Linux facts of its adapters "
                                        "(velkor_linux_info answers NIC_ERR_UNSUPPORTED, -8)",
                               "Use a library built with its Linux backend.");
        if (status != NIC_SUCCESS) FailWith(status, action);
        lasting::Adapter adapter;
        adapter.name = Text(info.name, sizeof info.name);
        adapter.path = Text(info.path, sizeof info.path);
        adapter.permanentMac = Text(info.permanentAddress, sizeof info.permanentAddress);
        adapter.mac = Mac(snapshot.records[i]);
        adapter.driver = Text(info.driver, sizeof info.driver);
        adapter.renamed = lasting::Renamed(adapter.name);
        facts.infos.push_back(info);
        facts.adapters.push_back(adapter);
    }
    return facts;
}

// The adapters apart from the one being planned, which PlanPersist is given on its own.
std::vector<lasting::Adapter> Others(const AdapterFacts& facts, unsigned index) {
    std::vector<lasting::Adapter> others;
    for (unsigned i = 0; i < facts.adapters.size(); ++i)
        if (i != index) others.push_back(facts.adapters[i]);
    return others;
}

// A file or folder the system would not let velkorctl read or write.
[[noreturn]] void FailLasting(const std::string& message, const std::string& details) {
    // The hint about root is added for a process that is not root; for root it would mislead.
    throw CommandError(VELKOR_EXIT_LASTING, message,
                       details + (::geteuid() != 0 ? "\nWriting the .link files of the system needs root." : ""));
}

// What the adapter has now, as a .link file holds it.
lasting::Values CurrentValues(const NICInfo& record, const VelkorLinuxInfo& info) {
    lasting::Values values;
    // A value left unset means that the adapter has none to keep: here an MTU that is not
    // positive, below a ring size the record does not offer.
    if (info.mtu > 0) values.mtu = info.mtu;
    if (Offered(record, Property::ReceiveBuffers)) values.rx = record.ReceiveBuffers;
    if (Offered(record, Property::TransmitBuffers)) values.tx = record.TransmitBuffers;
    return values;
}

// The adapter's name, with its description in brackets unless that is empty, and the command that
// undoes the lasting settings.
lasting::About AboutAdapter(const NICInfo& record, const lasting::Adapter& adapter) {
    std::string description = Description(record);
    return {output::Escape(adapter.name) + (description.empty() ? "" : " (" + output::Escape(description) + ")"),
            "velkorctl unpersist " + output::Escape(adapter.name)};
}

std::string Shown(const std::optional<std::string>& value) { return value ? *value : "none"; }

// "MTUBytes from 1500 to 9000", "RxBufferSize 1024 (new)".
std::string KeyChanges(const std::vector<lasting::KeyChange>& keys) {
    // Keys that stay the same are listed too, as key=value, which is what lets "already holds" say
    // what the file has. A value that goes away shows as "none".
    std::string out;
    for (const lasting::KeyChange& change : keys) {
        out += out.empty() ? "" : ", ";
        if (!change.before) out += change.key + "=" + Shown(change.after) + " (new)";
        else if (change.before == change.after) out += change.key + "=" + Shown(change.after);
        else out += change.key + " from " + Shown(change.before) + " to " + Shown(change.after);
    }
    return out;
}

// A plain number as a number, anything else ("max", "9K") as the text.
Json ValueJson(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    // Ten digits at most keep std::stoll well within its range; a longer run of digits stays text,
    // and so does an empty value, which std::stoll would throw on.
    if (!value->empty() && value->size() <= 10 && value->find_first_not_of("0123456789") == std::string::npos)
        return std::stoll(*value);
    return *value;
}

Json NetworkManagerJson(const lasting::NetworkManagerView& view) {
    // Null says that NetworkManager does not manage the adapter. Where it does, a null mtu or ring
    // says that its connection sets none.
    if (!view.manages) return nullptr;
    auto number = [](const std::optional<int64_t>& value) { return value ? Json(*value) : Json(nullptr); };
    return Json{{"connection", view.connection}, {"mtu", number(view.mtu)}, {"ringRx", number(view.ringRx)},
                {"ringTx", number(view.ringTx)}, {"source", view.source}};
}

// Same quoting as output::ShellQuoted; the unqualified call in NoteNetworkManager finds this one.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// NetworkManager applies a connection's MTU and rings after udev has
// applied the .link file, so a value it sets wins while it is up.
void NoteNetworkManager(const lasting::NetworkManagerView& view, const lasting::Adapter& adapter,
                        const lasting::Values& values) {
    if (!view.manages) return;
    std::vector<std::string> over, fixes;
    // Worth a note where both sides set the value and differ. With 9000 in the file and 1500 in
    // the connection, over gets "MTU 1500" and fixes gets "802-3-ethernet.mtu 9000", the setting
    // that would bring the two into line.
    if (values.mtu && view.mtu && *view.mtu != *values.mtu) {
        over.push_back("MTU " + std::to_string(*view.mtu));
        fixes.push_back("802-3-ethernet.mtu " + std::to_string(*values.mtu));
    }
    if (values.rx && view.ringRx && *view.ringRx != *values.rx) {
        over.push_back("RX ring " + std::to_string(*view.ringRx));
        fixes.push_back("ethtool.ring-rx " + std::to_string(*values.rx));
    }
    if (values.tx && view.ringTx && *view.ringTx != *values.tx) {
        over.push_back("TX ring " + std::to_string(*view.ringTx));
        fixes.push_back("ethtool.ring-tx " + std::to_string(*values.tx));
    }
    if (over.empty()) return;
    std::string sets, fix;
    for (std::size_t i = 0; i < over.size(); ++i) sets += (i == 0 ? "" : ", ") + over[i];
    for (const std::string& f : fixes) fix += " " + f;
    // Goes to standard error, so that JSON or a printed file on standard output stays whole. The
    // connection's name is quoted for the shell first and escaped for the terminal after.
    std::cerr << "velkorctl: note: NetworkManager manages " << output::Escape(adapter.name) << ", and its connection \""
              << output::Escape(view.connection) << "\" sets " << sets
              << ", which it applies after udev: while that connection is up, it overrides the .link file. To make the "
                 "values last there too: nmcli connection modify "
              << output::Escape(ShellQuoted(view.connection)) << fix << "\n";
}

void NoteUdev(const std::string& root) {
    // Just a note, not a failure: the file is written all the same and takes effect once the rule
    // is there.
    if (!lasting::UdevAppliesLinkFiles(root))
        std::cerr << "velkorctl: note: udev's net_setup_link rule (80-net-setup-link.rules) is not installed"
                  << (root == "/" ? "" : " under " + output::Escape(root))
                  << ", and without it nothing applies .link files at boot\n";
}

// One lock on the folder for the whole process, however many adapters a
// command makes last: a second flock of the same folder would wait for the
// first for ever.
std::shared_ptr<lasting::FolderLock> SharedLock(const std::string& folder) {
    // A weak_ptr, so that the lock lives as long as some Folders holds it and no longer; a
    // shared_ptr here would keep it until the process exits.
    static std::weak_ptr<lasting::FolderLock> held;
    static std::string heldFolder;
    // The held lock is shared if it is still alive and for the same folder; otherwise a new one is
    // taken and remembered in its place.
    if (std::shared_ptr<lasting::FolderLock> lock = held.lock(); lock && heldFolder == folder) return lock;
    auto lock = std::make_shared<lasting::FolderLock>(folder);
    held = lock;
    heldFolder = folder;
    return lock;
}

// What the folders say, with the lock held where a file is to be written.
struct Folders {
    std::string root;
    std::string writable;
    std::shared_ptr<lasting::FolderLock> lock;
    std::vector<lasting::LinkFile> files;
    lasting::Host host;

    // root is declared before writable and so is initialised first, which WritableFolder(root)
    // relies on.
    Folders(bool writing, const std::string& action) : root(lasting::SystemRoot()), writable(lasting::WritableFolder(root)) {
        try {
            // Locked before the files are read, so that another velkorctl cannot write between
            // this reading and the writing planned from it. A dry run or --print takes no lock.
            if (writing) lock = SharedLock(writable);
            files = lasting::ReadLinkFiles(root);
            host = lasting::ReadHost(root);
        } catch (const lasting::SystemError& e) {
            FailLasting(action + ": " + output::Escape(e.what()),
                        "Nothing was written. velkorctl reads every .link file before it writes one, as any of them "
                        "might come first; reading and writing them needs root.");
        }
    }
    // Reads the files again under the lock already held; the host's facts stay. Pointers into the
    // old list are void afterwards.
    void Reload(const std::string& action) {
        try {
            files = lasting::ReadLinkFiles(root);
        } catch (const lasting::SystemError& e) {
            FailLasting(action + ": " + output::Escape(e.what()), "Nothing was written.");
        }
    }
};

// unchanged is the first sentence of the advice and tells what state things are in, which differs
// by caller: nothing written, nothing changed, or the change made but not lasting.
[[noreturn]] void FailRefused(const std::string& action, const lasting::Plan& plan, const std::string& unchanged) {
    std::string advice = unchanged;
    // Names a file to edit where the plan blames one; a refusal for another reason goes without
    // this advice.
    if (!plan.refusalFile.empty())
        advice += "\nPut the settings into " + output::Escape(plan.refusalFile) +
                  " instead (MTUBytes=, RxBufferSize=, TxBufferSize= in its [Link] section), or narrow its [Match] "
                  "section so that it leaves this adapter out.";
    throw CommandError(VELKOR_EXIT_LASTING, action + ": " + output::Escape(plan.refusal), advice);
}

// Only plans: the callers look at refusal and changed and then write newText themselves. index
// subscripts both lists unchecked, so it has to be one that the snapshot holds.
lasting::Plan PlanFor(const Folders& folders, const Snapshot& snapshot, const AdapterFacts& facts, unsigned index,
                      const lasting::Values& values) {
    return lasting::PlanPersist(folders.files, folders.writable, facts.adapters[index], Others(facts, index), folders.host,
                                values, AboutAdapter(snapshot.records[index], facts.adapters[index]));
}

std::string PathOf(const Folders& folders, const lasting::Plan& plan) { return folders.writable + "/" + plan.name; }

// The indexes a selection names for persist and unpersist: every match of
// a pattern or an option, else exactly one.
std::vector<unsigned> Chosen(const Snapshot& snapshot, const Selection& selection, const std::string& command,
                             const std::string& action) {
    const std::vector<unsigned> chosen = SelectFor(snapshot, selection, command);
    // Checked here once for persist and unpersist, which afterwards use the indexes as subscripts
    // without a further look.
    for (unsigned index : chosen)
        if (Find(snapshot, index) == nullptr) FailWith(NIC_ERR_INDEX, action, IndexDetail(index, snapshot.count));
    return chosen;
}

// Shared by persist and set --persist, so that both report a file in the same shape. changed says
// that the file differs from what is wanted, written that it was in fact written: a dry run can
// give true and false.
Json PlanJson(unsigned index, const lasting::Adapter& adapter, const lasting::Plan& plan, const std::string& path,
              bool written, const lasting::NetworkManagerView& manager) {
    Json keys = Json::object();
    for (const lasting::KeyChange& change : plan.keys)
        keys[change.key] = {{"before", ValueJson(change.before)}, {"after", ValueJson(change.after)},
                            {"changed", change.before != change.after}};
    // Stays null unless the new file takes over settings from another one.
    Json carried = nullptr;
    if (!plan.carriedFrom.empty()) carried = {{"from", plan.carriedFrom}, {"keys", plan.carriedKeys}};
    return Json{{"index", index},
                {"name", adapter.name},
                {"file", path},
                {"match", {{plan.matchKey, plan.matchValue}}},
                {"keys", keys},
                {"carriedOver", carried},
                {"changed", plan.changed},
                {"written", written},
                {"networkManager", NetworkManagerJson(manager)}};
}

}  // namespace

// ----------------------------------------------------------------- persist

void Persist(const Selection& selection, bool print, bool dryRun) {
    const std::string action = "cannot make the settings of adapter " + selection.Text() + " last";
    const Snapshot snapshot = Enumerate(action);
    const std::vector<unsigned> chosen = Chosen(snapshot, selection, "persist", action);
    const AdapterFacts facts = ReadFacts(snapshot, action);
    // --print and a dry run go through the same planning and refusals as a real run, but without
    // the lock and without a write.
    const bool writing = !print && !dryRun;
    Folders folders(writing, action);

    // Every adapter's file is planned, and may refuse, before any is written.
    std::vector<lasting::Plan> plans;
    // plans and values are filled in step with chosen, so k below stands for the same adapter in
    // all three.
    std::vector<lasting::Values> values;
    for (unsigned index : chosen) {
        values.push_back(CurrentValues(snapshot.records[index], facts.infos[index]));
        plans.push_back(PlanFor(folders, snapshot, facts, index, values.back()));
        // Thrown from the planning loop, before the first write, which is what makes "Nothing was
        // written." true even when a later adapter is the one refused.
        if (!plans.back().refusal.empty())
            FailRefused("cannot make the settings of " + Name(index, &snapshot.records[index]) + " last", plans.back(),
                        "Nothing was written.");
    }

    Json adapters = Json::array();
    std::vector<std::string> written;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const unsigned index = chosen[k];
        const lasting::Plan& plan = plans[k];
        const std::string path = PathOf(folders, plan);
        const std::string name = Name(index, &snapshot.records[index]);
        // A file that already holds the wanted text is left untouched, so running persist twice
        // writes once.
        if (writing && plan.changed) {
            try {
                lasting::WriteLinkFile(folders.writable, plan.name, plan.newText);
            } catch (const lasting::SystemError& e) {
                // Files written for earlier adapters stay in place when a later write fails. If
                // the third of three fails, the message names the first two.
                std::string done;
                for (const std::string& file : written) done += (done.empty() ? "" : ", ") + file;
                FailLasting("cannot make the settings of " + name + " last: " + output::Escape(e.what()),
                            (done.empty() ? std::string("Nothing was written.") : "Written before it: " + done + ".") +
                                "\n" + output::Escape(path) + " is as it was.");
            }
            // Noted after the write returned, so the list holds finished files only.
            written.push_back(path);
        }
        const lasting::NetworkManagerView manager = lasting::NetworkManagerFor(
            folders.root, facts.adapters[index].name, facts.infos[index].ifindex, facts.adapters[index].mac);
        if (Style().json) {
            Json entry = PlanJson(index, facts.adapters[index], plan, path, writing && plan.changed, manager);
            // With JSON and --print together the file's text goes into the entry instead of
            // straight to standard output.
            if (print) entry["text"] = plan.newText;
            adapters.push_back(entry);
        } else if (print) {
            // The path is shown as a heading when there are several files. For a single adapter
            // the output is the file's text alone, fit to be redirected into a file.
            if (chosen.size() > 1) std::cout << (k == 0 ? "" : "\n") << "==> " << output::Escape(path) << " <==\n";
            std::cout << plan.newText;
        } else if (!plan.changed) {
            std::cout << output::Escape(path) << " already holds " << KeyChanges(plan.keys) << " for " << name
                      << "; nothing " << (dryRun ? "would be" : "was") << " written.\n";
        } else {
            std::cout << (dryRun ? "Dry run: would write " : "Wrote ") << output::Escape(path) << " for " << name << ": "
                      << KeyChanges(plan.keys);
            if (!plan.carriedFrom.empty())
                std::cout << "; it carries over the settings of " << output::Escape(plan.carriedFrom)
                          << ", which it hides for this adapter";
            std::cout << ".\n";
        }
        if (!print) NoteNetworkManager(manager, facts.adapters[index], values[k]);
    }
    if (Style().json) {
        // Printed once, after the loop, so that a failure halfway leaves no half document on
        // standard output.
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
    } else if (!print) {
        if (dryRun) std::cout << "Nothing was written.\n";
        else if (!written.empty())
            std::cout << "udev applies " << (written.size() == 1 ? "it" : "them")
                      << " whenever the adapter appears, at every boot, whatever network manager runs.\n";
    }
    // Left out with --print, which shows a text and promises nothing about the next boot.
    if (!print) NoteUdev(folders.root);
}

// --------------------------------------------------------------- unpersist

void Unpersist(const Selection& selection, bool dryRun) {
    const std::string action = "cannot remove the lasting settings of adapter " + selection.Text();
    const Snapshot snapshot = Enumerate(action);
    const std::vector<unsigned> chosen = Chosen(snapshot, selection, "unpersist", action);
    const AdapterFacts facts = ReadFacts(snapshot, action);
    // A dry run asks for no lock, so it does not wait for another velkorctl.
    Folders folders(!dryRun, action);

    Json adapters = Json::array();
    for (unsigned index : chosen) {
        const lasting::Adapter& adapter = facts.adapters[index];
        const std::string name = Name(index, &snapshot.records[index]);
        // Points into folders.files, so that list must not be reloaded while ours is in use. Null
        // means that velkorctl has no file for this adapter.
        const lasting::LinkFile* ours = lasting::FindOurs(folders.files, folders.writable, adapter, folders.host);
        // Taken from the text read at the start, so the messages can still name the values once
        // the file is gone.
        const lasting::Lasting before = ours != nullptr ? lasting::LastingValues(lasting::ParseUnit(ours->text))
                                                        : lasting::Lasting{};
        if (ours != nullptr && !dryRun) {
            try {
                lasting::RemoveLinkFile(ours->path);
            } catch (const lasting::SystemError& e) {
                FailLasting("cannot remove the lasting settings of " + name + ": " + output::Escape(e.what()),
                            output::Escape(ours->path) + " is as it was.");
            }
        }
        // What the next boot applies instead: the first matching file left.
        std::vector<lasting::LinkFile> left;
        // The list in memory still holds the removed file, which is left out by its address. As
        // this does not look at the disk, a dry run foretells the same answer that a real run
        // gives.
        for (const lasting::LinkFile& file : folders.files)
            if (&file != ours) left.push_back(file);
        // next.file points into left, so left has to outlive the messages below.
        const lasting::Applied next = lasting::FindApplied(left, adapter, folders.host);

        if (Style().json) {
            Json keys = Json::object();
            // Lists the keys the file held and leaves out the rest; after is null because removing
            // the file takes the whole setting away.
            for (const auto& [key, value] : {std::pair{lasting::kMtuKey, before.mtu}, std::pair{lasting::kRxKey, before.rx},
                                             std::pair{lasting::kTxKey, before.tx}})
                if (value) keys[key] = {{"before", ValueJson(value)}, {"after", nullptr}, {"changed", true}};
            // changed is true in a dry run as well, while removed tells whether the file was
            // really taken away. appliesNext is null when no remaining file matches.
            adapters.push_back(Json{{"index", index},
                                    {"name", adapter.name},
                                    {"file", ours != nullptr ? Json(ours->path) : Json(nullptr)},
                                    {"keys", keys},
                                    {"changed", ours != nullptr},
                                    {"removed", ours != nullptr && !dryRun},
                                    {"appliesNext", next.file != nullptr ? Json(next.file->path) : Json(nullptr)}});
            continue;
        }
        // Finding nothing to remove is a success, so that unpersist can be repeated; the loop goes
        // on with the next adapter.
        if (ours == nullptr) {
            std::cout << "No file of velkorctl's makes settings of " << name << " last; nothing "
                      << (dryRun ? "would be" : "was") << " removed";
            if (next.file != nullptr)
                std::cout << " (" << output::Escape(next.file->path) << " applies to it, and velkorctl leaves files it "
                          << "did not write alone)";
            std::cout << ".\n";
            continue;
        }
        std::cout << (dryRun ? "Dry run: would remove " : "Removed ") << output::Escape(ours->path);
        std::vector<std::string> held;
        for (const auto& [key, value] : {std::pair{lasting::kMtuKey, before.mtu}, std::pair{lasting::kRxKey, before.rx},
                                         std::pair{lasting::kTxKey, before.tx}})
            if (value) held.push_back(std::string(key) + "=" + *value);
        // A file may hold none of the three keys. With MTUBytes=9000 the sentence runs "Removed
        // (path), which made MTUBytes=9000 last for enp3s0"; without any it is "Removed (path) of
        // enp3s0".
        if (!held.empty()) {
            std::cout << ", which made ";
            for (std::size_t i = 0; i < held.size(); ++i) std::cout << (i == 0 ? "" : ", ") << output::Escape(held[i]);
            std::cout << " last for";
        } else {
            std::cout << " of";
        }
        // Removing the file changes nothing on the running adapter, so the message tells the next
        // boot apart from the values in use now.
        std::cout << " " << name << ". From the next boot "
                  << (next.file != nullptr ? output::Escape(next.file->path) + " applies to it"
                                           : std::string("no .link file applies to it"))
                  << "; the values it has now " << (dryRun ? "would stay" : "stay") << " as they are.\n";
    }
    if (Style().json) PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
}

// ------------------------------------------------------------ set --persist

struct LastingSet::State {
    unsigned index = 0;
    // The name before the change. Write finds the adapter by it, since its place in the list may
    // have moved by then.
    std::string ifname;
    std::vector<Request> requests;
    // A copy, because Write and ToJson run after the constructor has returned.
    Snapshot snapshot;
    AdapterFacts facts;
    // Optional because Folders has no default constructor; the constructor below fills it in.
    // Except in a dry run it keeps the lock from the check until this object goes, with the
    // adapter's change in between.
    std::optional<Folders> folders;
    // What was asked for. After the change, Write uses it to tell which keys to read back, not for
    // the numbers.
    lasting::Values predicted;
    // Planned from predicted at first, then replaced in Write by a plan made from the values read
    // back.
    lasting::Plan plan;
    bool written = false;
    lasting::NetworkManagerView manager;
};

namespace {

// The keys of the file a set touches, with the values the set gives them.
// Jumbo packets are the MTU on Linux: EnableJumboPacket sets the MTU to
// the jumbo number less the Ethernet header; mtu N sets it to N.
lasting::Values RequestedValues(const NICInfo& record, const std::vector<Request>& requests) {
    // A property no request names stays unset. Of two requests for the same property the later one
    // wins.
    lasting::Values values;
    for (const Request& request : requests) {
        switch (request.property) {
        case Property::Jumbo:
            // A jumbo number of 9014 gives an MTU of 9000, the 14 bytes of the header taken off; a
            // request for mtu 9000 is used as it stands.
            values.mtu = request.mtu ? request.value
                                     : velkor::rules::MtuOfJumbo(velkor::rules::JumboNumber(record, request.jumboOn));
            break;
        case Property::ReceiveBuffers:
            values.rx = request.value;
            break;
        case Property::TransmitBuffers:
            values.tx = request.value;
            break;
        }
    }
    return values;
}

}  // namespace

// Belongs before the adapter is changed: it plans the file from the requested values, so that a
// refusal or an unreadable folder stops the command while "Nothing was changed." still holds.
// index has to be within the snapshot, as it is used as a subscript.
LastingSet::LastingSet(const Snapshot& snapshot, unsigned index, const std::vector<Request>& requests, bool dryRun)
    : state_(std::make_unique<State>()) {
    const std::string action = "cannot set " + Name(index, Find(snapshot, index)) + " with --persist";
    state_->index = index;
    state_->requests = requests;
    state_->snapshot = snapshot;
    state_->facts = ReadFacts(snapshot, action);
    state_->ifname = state_->facts.adapters[index].name;
    state_->folders.emplace(!dryRun, action);
    state_->predicted = RequestedValues(snapshot.records[index], requests);
    state_->plan = PlanFor(*state_->folders, snapshot, state_->facts, index, state_->predicted);
    if (!state_->plan.refusal.empty()) FailRefused(action, state_->plan, "Nothing was changed.");
}

// Defaulted here and not in the class because std::unique_ptr needs State to be complete in order
// to delete it.
LastingSet::~LastingSet() = default;
// The object moved from is left with a null state_, so nothing but destroying or assigning it
// makes sense afterwards.
LastingSet::LastingSet(LastingSet&&) noexcept = default;

// Tells the plan made from the requested values. A real run may write others, as the driver can
// round a ring size.
void LastingSet::PrintDryRun() const {
    const lasting::Plan& plan = state_->plan;
    std::cout << "Dry run: would then " << (plan.changed ? "write " : "leave ")
              << output::Escape(PathOf(*state_->folders, plan)) << (plan.changed ? " with " : " as it is, with ")
              << KeyChanges(plan.keys) << ".\n";
}

// To be called once the change is made. It reads the adapter back, reads the .link files again,
// plans anew from both, writes, and then adds the notes.
void LastingSet::Write() {
    State& s = *state_;
    // Goes into the failures below: the adapter has changed by now, so a plain refusal would
    // wrongly suggest that nothing happened.
    const std::string made = "The change was made; it lasts until the machine restarts.";
    const std::string action = "cannot make the change of " + Name(s.index, &s.snapshot.records[s.index]) + " last";
    // What the driver took, which may not be what was asked for (a ring
    // size rounded up): read again, the adapter found by its name.
    lasting::Values values;
    int count = 0;
    int status = EnumNIC(&count);
    // The status is part of the condition, so a failed enumeration skips the loop and is caught by
    // the test after it.
    for (unsigned i = 0; status == NIC_SUCCESS && i < static_cast<unsigned>(count); ++i) {
        VelkorLinuxInfo info{};
        info.size = sizeof info;
        NICInfo record;
        // An adapter whose facts or record cannot be read is passed over; if it was the one
        // wanted, values stays empty and the test below fails.
        if (velkor_linux_info(i, &info) != NIC_SUCCESS || Text(info.name, sizeof info.name) != s.ifname) continue;
        if (GetNICInfo(i, &record) != NIC_SUCCESS) continue;
        const lasting::Values now = CurrentValues(record, info);
        // Copies just the keys that were asked for: setting the receive ring must not make the
        // present MTU last as well. If 1000 was asked and the driver took 1024, it is 1024 that
        // goes into the file.
        if (s.predicted.mtu) values.mtu = now.mtu;
        if (s.predicted.rx) values.rx = now.rx;
        if (s.predicted.tx) values.tx = now.tx;
        break;
    }
    // Empty values mean that the name was not found or that it gave none of the requested
    // settings; either way there is nothing to write.
    if (status != NIC_SUCCESS || (!values.mtu && !values.rx && !values.tx))
        FailLasting(action + ": " + output::Escape(s.ifname) + " cannot be read again after the change", made);
    // Needed because another LastingSet of the same command may have written its file since the
    // constructor read the folder.
    s.folders->Reload(action);
    s.plan = PlanFor(*s.folders, s.snapshot, s.facts, s.index, values);
    const lasting::Plan& plan = s.plan;
    // The check in the constructor does not rule this out: both the files and the values may
    // differ from those it planned with.
    if (!plan.refusal.empty()) FailRefused(action, plan, made);
    const std::string path = PathOf(*s.folders, plan);
    if (plan.changed) {
        try {
            lasting::WriteLinkFile(s.folders->writable, plan.name, plan.newText);
        } catch (const lasting::SystemError& e) {
            FailLasting(action + ": " + output::Escape(e.what()), made + "\n" + output::Escape(path) + " is as it was.");
        }
        // Set after WriteLinkFile returned, so ToJson does not report a write that failed or was
        // not needed.
        s.written = true;
    }
    // Left out for JSON, where ToJson carries the same facts; the notes below go to standard error
    // in both cases.
    if (!Style().json)
        std::cout << (plan.changed ? "Made it last: wrote " : "It lasts already: ") << output::Escape(path) << " "
                  << (plan.changed ? "with " : "holds ") << KeyChanges(plan.keys)
                  << "; udev applies it whenever the adapter appears, at every boot.\n";
    const lasting::Adapter& adapter = s.facts.adapters[s.index];
    s.manager = lasting::NetworkManagerFor(s.folders->root, adapter.name, s.facts.infos[s.index].ifindex, adapter.mac);
    NoteNetworkManager(s.manager, adapter, values);
    NoteUdev(s.folders->root);
}

// Before Write it describes the plan from the check, with written false; after it, the plan made
// from the values read back.
Json LastingSet::ToJson() const {
    const State& s = *state_;
    return PlanJson(s.index, s.facts.adapters[s.index], s.plan, PathOf(*s.folders, s.plan), s.written, s.manager);
}

// -------------------------------------------------------------------- show

namespace {

struct ShowFacts {
    // Stays false when the adapter has no Linux facts or cannot be read; the other fields then
    // mean nothing.
    bool live = false;
    VelkorLinuxInfo info{};
    lasting::Adapter adapter;
    std::string error;  // why the folders could not be read
    // Its file points into files below, so the two have to stay together: in a copy of this struct
    // the pointer would still lead to the original's list.
    lasting::Applied applied;
    std::vector<lasting::LinkFile> files;
    lasting::NetworkManagerView manager;
};

// Does not fail the command: show has other rows to print, so an adapter without facts comes back
// with live false, and an unreadable folder as a text in error.
ShowFacts ReadShowFacts(unsigned index) {
    ShowFacts facts;
    facts.info.size = sizeof facts.info;
    NICInfo record;
    if (velkor_linux_info(index, &facts.info) != NIC_SUCCESS || GetNICInfo(index, &record) != NIC_SUCCESS) return facts;
    facts.live = true;
    facts.adapter.name = Text(facts.info.name, sizeof facts.info.name);
    facts.adapter.path = Text(facts.info.path, sizeof facts.info.path);
    facts.adapter.permanentMac = Text(facts.info.permanentAddress, sizeof facts.info.permanentAddress);
    facts.adapter.mac = Mac(record);
    facts.adapter.driver = Text(facts.info.driver, sizeof facts.info.driver);
    facts.adapter.renamed = lasting::Renamed(facts.adapter.name);
    const std::string root = lasting::SystemRoot();
    try {
        facts.files = lasting::ReadLinkFiles(root);
        facts.applied = lasting::FindApplied(facts.files, facts.adapter, lasting::ReadHost(root));
    } catch (const lasting::SystemError& e) {
        facts.error = e.what();
    }
    // Outside the try block, so that unreadable .link files do not hide what NetworkManager does.
    facts.manager = lasting::NetworkManagerFor(root, facts.adapter.name, facts.info.ifindex, facts.adapter.mac);
    return facts;
}

}  // namespace

std::vector<std::vector<std::string>> LastingRows(unsigned index) {
    const ShowFacts facts = ReadShowFacts(index);
    if (!facts.live) return {};
    std::string line;
    // Tested first, because a failed read leaves applied.file null as well and would otherwise be
    // told as "no .link file matches".
    if (!facts.error.empty()) {
        line = "cannot tell: " + output::Escape(facts.error);
    } else if (facts.applied.file == nullptr) {
        line = "nothing: no .link file matches";
    } else {
        const lasting::Lasting& values = facts.applied.values;
        std::vector<std::string> held;
        for (const auto& [key, value] : {std::pair{lasting::kMtuKey, values.mtu}, std::pair{lasting::kRxKey, values.rx},
                                         std::pair{lasting::kTxKey, values.tx}})
            if (value) held.push_back(std::string(key) + "=" + output::Escape(*value));
        for (std::size_t i = 0; i < held.size(); ++i) line += (i == 0 ? "" : ", ") + held[i];
        // A matching file without an MTU or ring size is still named: udev applies the first file
        // that matches, so a later one that sets an MTU would not count.
        if (held.empty()) line = "no MTU or ring size;";
        line += " from " + output::Escape(facts.applied.file->path) +
                (facts.applied.file->ours ? " (velkorctl's)" : " (not velkorctl's)");
        // A condition velkorctl cannot judge leaves the match open, so the row names the condition
        // instead of claiming that the file applies.
        if (facts.applied.match.verdict == lasting::Verdict::Unknown)
            line += ", if it applies (velkorctl cannot tell whether " + output::Escape(facts.applied.match.because) + " holds)";
    }
    std::vector<std::vector<std::string>> rows = {{"  Lasting (.link)", line}};
    if (facts.manager.manages) {
        std::string says = "manages it";
        if (!facts.manager.connection.empty()) says += " (connection \"" + output::Escape(facts.manager.connection) + "\")";
        // A value the connection leaves alone is not mentioned, so the row lists just what may
        // override the .link file.
        if (facts.manager.mtu) says += "; sets MTU " + std::to_string(*facts.manager.mtu) + " after udev";
        if (facts.manager.ringRx) says += "; sets RX ring " + std::to_string(*facts.manager.ringRx);
        if (facts.manager.ringTx) says += "; sets TX ring " + std::to_string(*facts.manager.ringTx);
        rows.push_back({"  NetworkManager", says});
    }
    return rows;
}

Json LastingJson(unsigned index) {
    const ShowFacts facts = ReadShowFacts(index);
    // Null sets an adapter without Linux facts apart from one that no file matches, which gives an
    // object whose file is null.
    if (!facts.live) return nullptr;
    Json out = Json::object();
    const lasting::LinkFile* file = facts.applied.file;
    out["file"] = file != nullptr ? Json(file->path) : Json(nullptr);
    out["velkorctls"] = file != nullptr && file->ours;
    // False after a read error and for a match that cannot be judged. Together with a null file,
    // true means that the files were read and none applies.
    out["certain"] = facts.error.empty() && facts.applied.match.verdict != lasting::Verdict::Unknown;
    // The three keys are present in every case, null where no file applies or the file does not
    // set them, so a reader need not test for them.
    out[lasting::kMtuKey] = ValueJson(facts.applied.values.mtu);
    out[lasting::kRxKey] = ValueJson(facts.applied.values.rx);
    out[lasting::kTxKey] = ValueJson(facts.applied.values.tx);
    if (!facts.error.empty()) out["error"] = facts.error;
    out["networkManager"] = NetworkManagerJson(facts.manager);
    return out;
}

}  // namespace velkorctl
