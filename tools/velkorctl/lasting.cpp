// velkorctl's side of settings that last, on the live Linux machine: the
// adapters' Linux facts from velkor_linux_info, the .link files from the
// folders udev reads, set --persist and show's lasting rows.
#include "lasting.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

#include "common/nic_rules.h"
#include "common/status_text.h"
#include "failure.h"
#include "lasting_plan.h"
#include "output.h"
#include "records.h"
#include "result.h"
#include "selection.h"
#include "target.h"
#include "velkor_linux.h"
#include "words.h"

namespace velkorctl::lasting {
namespace {

using velkor::PropertyDescription;

// A number a file holds, as a number.
std::optional<int64_t> NumberOf(const std::optional<std::string>& value) {
    // With ten digits at most, stoll cannot overflow 64 bits: "4096" gives 4096, while a missing
    // or empty text, "max" or "-1" gives nothing, which callers take as no number to compare.
    if (!value || value->empty() || value->size() > 10 || value->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(*value);
}

// Copies every adapter but the one at index, for PlanFor to hand to the planner beside the adapter
// it plans for.
std::vector<Adapter> Others(const AdapterFacts& facts, unsigned index) {
    std::vector<Adapter> others;
    for (unsigned i = 0; i < facts.adapters.size(); ++i)
        if (i != index) others.push_back(facts.adapters[i]);
    return others;
}

// Both texts are escaped here, so they hold no raw text from the machine. An empty description
// drops the parentheses and leaves the name alone.
About AboutAdapter(const NICInfo& record, const Adapter& adapter) {
    std::string description = Description(record);
    return {output::Escape(adapter.name) + (description.empty() ? "" : " (" + output::Escape(description) + ")"),
            "velkorctl unpersist " + output::Escape(adapter.name)};
}

std::string Shown(const std::optional<std::string>& value) { return value ? *value : "none"; }

// One lock on the folder for the whole process, however many adapters a
// command makes last: a second flock of the same folder would wait for the
// first for ever.
std::shared_ptr<FolderLock> SharedLock(const std::string& folder) {
    // A weak pointer remembers the lock without keeping it: the Folders objects own it, and it
    // goes when the last of them does.
    static std::weak_ptr<FolderLock> held;
    static std::string heldFolder;
    // Hands out the lock again only while somebody still holds it and the folder is the same one;
    // otherwise a new lock is taken and remembered.
    if (std::shared_ptr<FolderLock> lock = held.lock(); lock && heldFolder == folder) return lock;
    auto lock = std::make_shared<FolderLock>(folder);
    held = lock;
    heldFolder = folder;
    return lock;
}

// What a .link file is matched against, from the library's facts and the
// record.
Adapter AdapterOf(const VelkorLinuxInfo& info, const NICInfo& record) {
    // Only mac comes from the record and the rest from info, so both arguments must describe the
    // same adapter.
    Adapter adapter;
    adapter.name = Text(info.name, sizeof info.name);
    adapter.path = Text(info.path, sizeof info.path);
    adapter.permanentMac = Text(info.permanentAddress, sizeof info.permanentAddress);
    adapter.mac = Mac(record);
    adapter.driver = Text(info.driver, sizeof info.driver);
    adapter.renamed = Renamed(adapter.name);
    return adapter;
}

}  // namespace

AdapterFacts ReadFacts(const Snapshot& snapshot, const std::string& action) {
    AdapterFacts facts;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        VelkorLinuxInfo info{};
        info.size = sizeof info;
        const int status = velkor_linux_info(i, &info);
        // One status has two meanings here. Away from the live Linux machine it is the user's
        // choice of machine that rules lasting settings out; when the first test lets it through,
        // the machine is live and the library itself lacks the facts.
        if (status == NIC_ERR_UNSUPPORTED && !target::LiveLinux())
            throw CommandError(VELKOR_EXIT_USAGE, action + ": settings last only for this machine's own adapters",
                               "The demo machine and machine descriptions have no boot for a setting to last past. Run "
                               "velkorctl without --machine, --demo and VELKOR_MACHINE, on Linux.");
        if (status == NIC_ERR_UNSUPPORTED)
            throw CommandError(velkor_status_text(status)->exit_code,
                               action + ": this build of the library gives no Linux facts of its adapters "
                                        "(velkor_linux_info answers NIC_ERR_UNSUPPORTED, -8)",
                               "Use a library built with its Linux backend.");
        if (status != NIC_SUCCESS) FailWith(status, action);
        facts.infos.push_back(info);
        facts.adapters.push_back(AdapterOf(info, snapshot.records[i]));
    }
    return facts;
}

// Does not return: callers go straight on to use what they were checking. The hint about root is
// added only when the effective user is not root.
void FailLasting(const std::string& message, const std::string& details) {
    throw CommandError(VELKOR_EXIT_LASTING, message,
                       details + (::geteuid() != 0 ? "\nWriting the .link files of the system needs root." : ""));
}

// Works in two ways. With names, only those properties are looked at, and each that cannot last
// goes into refused, which callers turn into a failure. With a null names every property is
// considered, and what cannot last goes into leftOut or is passed over quietly. Either way values
// holds each key once.
LastingChoice ChooseLasting(const AdapterProperties& properties, const std::vector<std::string>* names) {
    LastingChoice out;
    const std::vector<PropertyDescription>& list = properties.list;
    std::vector<std::string> told;  // keys already said to be left out
    // With names every property gets its own reason, even when say is false. Without them a key
    // shared by several properties is reported once, and a false say suppresses the line. The key
    // is remembered in both cases, also when nothing was said.
    auto drop = [&](const PropertyDescription& property, const std::string& why, bool say = true) {
        if (names != nullptr) out.refused.push_back(property.name + ": " + why);
        else if (say && std::find(told.begin(), told.end(), property.lastingKey) == told.end())
            out.leftOut.push_back(property.name + ": " + why);
        told.push_back(property.lastingKey);
    };
    auto asText = [](const PropertyDescription& property) {
        return LinkValueText(property.lastingKey, property.kind == velkor::Kind::OnOff, property.current);
    };
    for (const PropertyDescription& property : list) {
        if (names != nullptr && std::find(names->begin(), names->end(), property.name) == names->end()) continue;
        const std::string& key = property.lastingKey;
        // When nothing was named, a property without a key, or one that is fixed, is no news and
        // is skipped in silence; when it was named, the user is owed the reason.
        if (key.empty()) {
            if (names != nullptr) drop(property, "no .link key makes it last");
            continue;
        }
        if (!property.changeable) {
            if (names != nullptr) drop(property, "it cannot be changed here, so there is nothing to make last");
            continue;
        }
        // Without names, a key dropped for one property is dropped for the others that share it.
        // With names this is not applied, so that each named property reaches its own reason.
        if (names == nullptr && std::find(told.begin(), told.end(), key) != told.end()) continue;
        const LinkText text = asText(property);
        if (!text.text) {
            drop(property, text.why);
            continue;
        }
        // A key several properties share makes them all alike.
        std::vector<std::string> unlike;
        // Looks through the whole list, also at properties that were not named, since writing the
        // key would change those too. If two changeable properties share a key and one is 1 and
        // the other 0, no single value keeps both, so the key is dropped. Fixed ones do not count.
        for (const PropertyDescription& other : list)
            if (&other != &property && other.lastingKey == key && other.changeable && other.current != property.current)
                unlike.push_back(other.name);
        if (!unlike.empty()) {
            drop(property, key + "= sets " + property.name + " and " + Joined(unlike) + " alike, and they differ");
            continue;
        }
        // The key is in already, either from a property that shares it and has the same value or
        // as the companion added below. This comes after the check for differing properties, so a
        // conflict is still reported.
        if (ValueOf(out.values, key)) continue;
        // Speed and duplex are the link's own only without autonegotiation,
        // and the advertised modes count only with it.
        if (const LinkValue with = AppliesWith(key); !with.key.empty()) {
            // The companion is sought among all properties, named or not: a user who names only
            // the speed still needs the autonegotiation value it depends on.
            const auto beside = std::find_if(list.begin(), list.end(), [&](const PropertyDescription& other) {
                return other.lastingKey == with.key && other.changeable;
            });
            // A companion that is absent, fixed, without a text for the file, or at another value
            // fails this test: an empty optional never equals a value.
            if (beside == list.end() || asText(*beside).text != with.value) {
                // Says nothing when no names were given, because a property that does not apply in
                // the present mode is an ordinary state. A named one is refused all the same.
                drop(property, key + "= applies only with " + with.key + "=" + with.value, false);
                continue;
            }
            // The companion goes in with the key that needs it, so the file does not hold a key
            // without its condition. The test keeps it from being entered twice.
            if (!ValueOf(out.values, with.key)) out.values.push_back(with);
        }
        out.values.push_back({key, *text.text});
    }
    // The loop above walks the adapter's list, so a name missing from that list would pass
    // unnoticed without this second look.
    if (names != nullptr)
        for (const std::string& name : *names)
            if (IndexOf(properties, name) == std::string::npos) out.refused.push_back(name + ": the adapter has none");
    return out;
}

// Turns the changes of a set into the adapter's own property names, which ChooseLasting takes as
// its names. Without properties the list is empty.
std::vector<std::string> LastingNames(const AdapterOutcome& adapter) {
    std::vector<std::string> names;
    if (!adapter.properties) return names;
    for (const Change& change : adapter.changes) {
        if (!change.named) {
            names.push_back(RecordName(*adapter.properties, change.request.property));
            continue;
        }
        // A group's fixed features stay as they are, as the change leaves them.
        const std::vector<std::size_t>& members = change.named->members;
        // A property named by itself is kept even when it is fixed, so that ChooseLasting refuses
        // it with a reason; only in a group of several are fixed members passed over.
        for (std::size_t member : members)
            if (members.size() == 1 || adapter.properties->list[member].changeable)
                names.push_back(adapter.properties->list[member].name);
    }
    return names;
}

// Writes one of three forms for each key: "MTUBytes=9000 (new)" when the file had no such key,
// "MTUBytes=9000" when it stays as it was, and "MTUBytes from 1500 to 9000" when it changes.
std::string KeyChanges(const std::vector<KeyChange>& keys) {
    std::string out;
    for (const KeyChange& change : keys) {
        out += out.empty() ? "" : ", ";
        if (!change.before) out += change.key + "=" + Shown(change.after) + " (new)";
        else if (change.before == change.after) out += change.key + "=" + Shown(change.after);
        else out += change.key + " from " + Shown(change.before) + " to " + Shown(change.after);
    }
    return out;
}

// Up to ten digits become a JSON number, which stoll can always hold: "9000" gives 9000. Other
// text, such as "max", an empty value or a longer run of digits, stays a string, and a missing
// value is null.
Json ValueJson(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    if (!value->empty() && value->size() <= 10 && value->find_first_not_of("0123456789") == std::string::npos)
        return std::stoll(*value);
    return *value;
}

namespace {

// Null as a whole means that NetworkManager does not manage the adapter; a null number inside
// means that the view holds no value for it.
Json NetworkManagerJson(const NetworkManagerView& view) {
    if (!view.manages) return nullptr;
    auto number = [](const std::optional<int64_t>& value) { return value ? Json(*value) : Json(nullptr); };
    return Json{{"connection", view.connection}, {"mtu", number(view.mtu)}, {"ringRx", number(view.ringRx)},
                {"ringTx", number(view.ringTx)}, {"source", view.source}};
}

}  // namespace

// Warns only where the file and the connection both give a number and the two differ. With 9000 in
// the file and 1500 in the connection, it says "MTU 1500" and offers "802-3-ethernet.mtu 9000". A
// value that is not a number, or is missing on either side, raises no note.
void NoteNetworkManager(const NetworkManagerView& view, const Adapter& adapter,
                        const Values& values) {
    if (!view.manages) return;
    const std::optional<int64_t> mtu = NumberOf(ValueOf(values, kMtuKey));
    const std::optional<int64_t> rx = NumberOf(ValueOf(values, kRxKey));
    const std::optional<int64_t> tx = NumberOf(ValueOf(values, kTxKey));
    // Filled in step: over tells what the connection sets now, fixes what nmcli should set
    // instead.
    std::vector<std::string> over, fixes;
    if (mtu && view.mtu && *view.mtu != *mtu) {
        over.push_back("MTU " + std::to_string(*view.mtu));
        fixes.push_back("802-3-ethernet.mtu " + std::to_string(*mtu));
    }
    if (rx && view.ringRx && *view.ringRx != *rx) {
        over.push_back("RX ring " + std::to_string(*view.ringRx));
        fixes.push_back("ethtool.ring-rx " + std::to_string(*rx));
    }
    if (tx && view.ringTx && *view.ringTx != *tx) {
        over.push_back("TX ring " + std::to_string(*view.ringTx));
        fixes.push_back("ethtool.ring-tx " + std::to_string(*tx));
    }
    if (over.empty()) return;
    std::string sets, fix;
    for (std::size_t i = 0; i < over.size(); ++i) sets += (i == 0 ? "" : ", ") + over[i];
    for (const std::string& f : fixes) fix += " " + f;
    // Goes to standard error, so JSON on standard output stays whole. The connection's name is
    // quoted for the shell before it is escaped for the terminal, as it is part of a command to
    // copy.
    std::cerr << "velkorctl: note: NetworkManager manages " << output::Escape(adapter.name) << ", and its connection \""
              << output::Escape(view.connection) << "\" sets " << sets
              << ", which it applies after udev: while that connection is up, it overrides the .link file. To make the "
                 "values last there too: nmcli connection modify "
              << output::Escape(output::ShellQuoted(view.connection)) << fix << "\n";
}

// Only a note and no failure: the file may be written all the same, and takes effect once the rule
// is there. The root is named only when it is not the running system's.
void NoteUdev(const std::string& root) {
    if (!UdevAppliesLinkFiles(root))
        std::cerr << "velkorctl: note: udev's net_setup_link rule (80-net-setup-link.rules) is not installed"
                  << (root == "/" ? "" : " under " + output::Escape(root))
                  << ", and without it nothing applies .link files at boot\n";
}

// When writing, the lock is taken before the files are read and is kept as long as this object
// lives, so that another velkorctl cannot write between the reading and the write planned from it.
// Without writing no lock is asked for. A system error ends the command before anything is
// written.
Folders::Folders(bool writing, const std::string& action)
    : root(SystemRoot()), writable(WritableFolder(root)) {
    try {
        if (writing) lock = SharedLock(writable);
        files = ReadLinkFiles(root);
        host = ReadHost(root);
    } catch (const SystemError& e) {
        FailLasting(action + ": " + output::Escape(e.what()),
                    "Nothing was written. velkorctl reads every .link file before it writes one, as any of them "
                    "might come first; reading and writing them needs root.");
    }
}

// Reads only the .link files again; root, host and lock stay as they are. The files may have
// changed since the constructor, for one by this command's own write for another adapter.
void Folders::Reload(const std::string& action) {
    try {
        files = ReadLinkFiles(root);
    } catch (const SystemError& e) {
        FailLasting(action + ": " + output::Escape(e.what()), "Nothing was written.");
    }
}

// Returns quietly when writing would work, and otherwise fails with the folder that the check
// names and the system's reason. The unchanged text tells the user what state the machine is left
// in.
void Folders::MayWrite(const std::string& action, const std::string& unchanged) const {
    const auto [folder, error] = CannotWriteIn(writable);
    if (error != 0)
        FailLasting(action + ": " + output::Escape(folder) + ": cannot write there: " + std::strerror(error),
                    unchanged);
}

// For a plan whose refusal is not empty. It throws by itself rather than through FailLasting,
// since the hint about root would not help: the obstacle is another file, not a permission.
void FailRefused(const std::string& action, const Plan& plan, const std::string& unchanged) {
    std::string advice = unchanged;
    if (!plan.shadowedOurs.empty())
        advice += "\nvelkorctl's own " + output::Escape(plan.shadowedOurs) +
                  " has no effect for the same reason: only the first matching .link file applies, and udev never "
                  "gets to it.";
    if (!plan.refusalFile.empty())
        advice += "\nPut the settings into " + output::Escape(plan.refusalFile) +
                  " instead (MTUBytes=, RxBufferSize=, GenericReceiveOffload=, ... in its [Link] section), or narrow "
                  "its [Match] section so that it leaves this adapter out.";
    throw CommandError(VELKOR_EXIT_LASTING, action + ": " + output::Escape(plan.refusal), advice);
}

// The same index picks the record and the facts, so facts must have been read from this very
// snapshot. A plan only says what would be written; WriteLinkFile does the writing.
Plan PlanFor(const Folders& folders, const Snapshot& snapshot, const AdapterFacts& facts, unsigned index,
                      const Values& values) {
    return PlanPersist(folders.files, folders.writable, facts.adapters[index], Others(facts, index), folders.host,
                                values, AboutAdapter(snapshot.records[index], facts.adapters[index]));
}

std::string PathOf(const Folders& folders, const Plan& plan) { return folders.writable + "/" + plan.name; }

// Looks at every chosen adapter before returning, so one bad index fails the command before any of
// the others is worked on.
std::vector<unsigned> Chosen(const Snapshot& snapshot, const Selection& selection, const std::string& command,
                             const std::string& action) {
    const std::vector<unsigned> chosen = SelectFor(snapshot, selection, command);
    for (unsigned index : chosen)
        if (Find(snapshot, index) == nullptr) FailWith(NIC_ERR_INDEX, action, IndexDetail(index, snapshot.count));
    return chosen;
}

// Lists every refused property with its reason at once, so the user need not find them one run at
// a time.
void FailNotLasting(const std::string& action, const std::vector<std::string>& refused, const std::string& unchanged) {
    std::string detail;
    for (const std::string& line : refused) detail += output::Escape(line) + "\n";
    throw CommandError(VELKOR_EXIT_LASTING,
                       action + ": " + (refused.size() == 1 ? "a property" : "properties") + " asked for cannot be "
                       "made to last",
                       detail + unchanged +
                           "\nLeave those properties out, or make the change without --persist: it then holds until the "
                           "interface goes away or the machine restarts.");
}

Json PlanJson(unsigned index, const Adapter& adapter, const Plan& plan, const std::string& path,
              bool written, const NetworkManagerView& manager, const std::vector<std::string>& leftOut) {
    Json keys = Json::object();
    // Here changed is about a single key: 1500 before and 9000 after gives true, while a key
    // already at its value is listed with false.
    for (const KeyChange& change : plan.keys)
        keys[change.key] = {{"before", ValueJson(change.before)}, {"after", ValueJson(change.after)},
                            {"changed", change.before != change.after}};
    Json carried = nullptr;
    if (!plan.carriedFrom.empty()) carried = {{"from", plan.carriedFrom}, {"keys", plan.carriedKeys}};
    // The plan's changed and written are separate answers: the first says that the file has to
    // differ from what is there, the second that it was in fact written.
    return Json{{"index", index},
                {"name", adapter.name},
                {"file", path},
                {"match", {{plan.matchKey, plan.matchValue}}},
                {"keys", keys},
                {"carriedOver", carried},
                {"changed", plan.changed},
                {"written", written},
                {"networkManager", NetworkManagerJson(manager)},
                {"leftOut", leftOut}};
}

}  // namespace velkorctl::lasting

namespace velkorctl {

using namespace lasting;

// What the constructor finds out before the change and Write uses after it. The index is good for
// both snapshot.records and facts.
struct LastingSet::State {
    unsigned index = 0;
    std::string ifname;
    std::vector<std::string> names;  // the properties the set changes, as the adapter names them
    AdapterProperties properties;
    Snapshot snapshot;
    AdapterFacts facts;
    // Optional because it can be made only once the properties have passed, late in the
    // constructor. In a real run it holds the folder's lock from then until the LastingSet goes,
    // past the write.
    std::optional<Folders> folders;
    Plan plan;
    bool written = false;  // the file, which may have held the values already
    bool done = false;     // Write went through
    Values taken;          // what the adapter took, which the file holds
    NetworkManagerView manager;
};

namespace {

// The adapter's properties as the set will leave them: each asked for at
// the value it is given. On Linux EnableJumboPacket sets the MTU to the
// jumbo number less the Ethernet header; mtu N sets it to N.
AdapterProperties Predicted(const AdapterOutcome& adapter) {
    // Works on a copy, so the outcome keeps the values that were read. The properties must be
    // present; the constructor checks that before it calls this.
    AdapterProperties predicted = *adapter.properties;
    for (const Change& change : adapter.changes) {
        const Request& request = change.request;
        if (change.named) {
            const std::vector<std::size_t>& members = change.named->members;
            // Follows the same rule as LastingNames: a lone member takes the target even when
            // fixed, a group only changes its changeable members.
            for (std::size_t member : members)
                if (members.size() == 1 || predicted.list[member].changeable)
                    predicted.list[member].current = change.named->target;
            continue;
        }
        // A property the adapter lacks is passed over here. LastingNames still lists it, and
        // ChooseLasting then refuses it by name.
        const std::size_t at = IndexOf(predicted, RecordName(predicted, request.property));
        if (at == std::string::npos) continue;
        // A request made as an MTU already carries the number to store, whatever the kind of its
        // property; only an on or off request needs converting. With a jumbo number of 9014, the
        // 14 bytes of Ethernet header leave 9000.
        const bool onOff = !request.mtu && velkor::Row(request.property).kind == velkor::Kind::OnOff;
        predicted.list[at].current = std::to_string(
            onOff ? velkor::rules::MtuOfJumbo(velkor::rules::JumboNumber(*adapter.info, request.jumboOn)) : request.value);
    }
    return predicted;
}

}  // namespace

// Runs before the adapter is changed, so whatever can be refused is refused while nothing has
// happened yet. It reads the facts, predicts the values the set will leave, chooses what can last
// and plans the file from that. Write repeats the choice and the plan with the real values
// afterwards.
LastingSet::LastingSet(const Snapshot& snapshot, const AdapterOutcome& adapter, bool dryRun)
    : state_(std::make_unique<State>()) {
    const unsigned index = adapter.index;
    const std::string action = "cannot set " + Name(snapshot, index) + " with --persist";
    state_->index = index;
    state_->snapshot = snapshot;
    state_->facts = ReadFacts(snapshot, action);
    state_->ifname = state_->facts.adapters[index].name;
    // Without properties there is no answer to report, so one with NIC_ERR_UNSUPPORTED stands in
    // for it.
    if (!adapter.properties || adapter.properties->read.status != NIC_SUCCESS)
        Fail(adapter.properties ? adapter.properties->read : Answer{NIC_ERR_UNSUPPORTED, 0, {}}, action,
             "Nothing was changed.");
    state_->properties = *adapter.properties;
    state_->names = LastingNames(adapter);
    const LastingChoice predicted = ChooseLasting(Predicted(adapter), &state_->names);
    if (!predicted.refused.empty()) FailNotLasting(action, predicted.refused, "Nothing was changed.");
    // A dry run passes false and so takes no lock.
    state_->folders.emplace(!dryRun, action);
    state_->plan = PlanFor(*state_->folders, snapshot, state_->facts, index, predicted.values);
    if (!state_->plan.refusal.empty()) FailRefused(action, state_->plan, "Nothing was changed.");
    // A dry run never gets to the write that would show a missing permission, so it asks
    // beforehand. A plan that changes nothing needs no permission.
    if (dryRun && state_->plan.changed) state_->folders->MayWrite(action, "Dry run: nothing was changed.");
}

// Defaulted here and not in the header, because unique_ptr can destroy a State only where the type
// is complete.
LastingSet::~LastingSet() = default;
LastingSet::LastingSet(LastingSet&&) noexcept = default;

// Tells of the plan made from predicted values; a real run may write others if the driver rounds
// what it is given.
void LastingSet::PrintDryRun() const {
    const Plan& plan = state_->plan;
    std::cout << "Dry run: would then " << (plan.changed ? "write " : "leave ")
              << output::Escape(PathOf(*state_->folders, plan)) << (plan.changed ? " with " : " as it is, with ")
              << KeyChanges(plan.keys) << ".\n";
}

// To be called after the change was made. A failure from here on does not undo the change: it
// throws with words that say so, and done stays false.
void LastingSet::Write() {
    State& s = *state_;
    const std::string made = "The change was made; it lasts until the machine restarts.";
    const std::string action = "cannot make the change of " + Name(s.snapshot, s.index) + " last";
    // What the driver took, which may not be what was asked for (a ring
    // size rounded up): read again.
    ReadAgain(s.properties);
    if (s.properties.read.status != NIC_SUCCESS)
        FailLasting(action + ": " + output::Escape(s.ifname) + " cannot be read again after the change: " +
                        Summary(s.properties.read),
                    made);
    // Chosen and planned anew, replacing the constructor's plan: if 1000 was asked for and the
    // driver took 1024, the file must say 1024. Values that came out differently may also be
    // refused now although the prediction passed.
    const LastingChoice now = ChooseLasting(s.properties, &s.names);
    if (!now.refused.empty()) FailNotLasting(action, now.refused, made);
    s.folders->Reload(action);
    s.plan = PlanFor(*s.folders, s.snapshot, s.facts, s.index, now.values);
    const Plan& plan = s.plan;
    if (!plan.refusal.empty()) FailRefused(action, plan, made);
    const std::string path = PathOf(*s.folders, plan);
    // A file that already holds the values is left untouched, and written stays false.
    if (plan.changed) {
        try {
            WriteLinkFile(s.folders->writable, plan.name, plan.newText);
        } catch (const SystemError& e) {
            FailLasting(action + ": " + output::Escape(e.what()), made + "\n" + output::Escape(path) + " is as it was.");
        }
        s.written = true;
        output::Changed("Made it last: wrote " + output::Escape(path) + " with " + KeyChanges(plan.keys) + ".");
    }
    const Adapter& adapter = s.facts.adapters[s.index];
    s.manager = NetworkManagerFor(s.folders->root, adapter.name, s.facts.infos[s.index].ifindex, adapter.mac);
    s.taken = now.values;
    // Set last, so that it is true only when every step before it went through.
    s.done = true;
}

// True also when the file held the values already and nothing had to be written; the written field
// of ToJson tells those two cases apart.
bool LastingSet::Written() const { return state_->done; }

// Meant for after Write, which fills in the manager and the values taken. With --json the sentence
// is left out, but the notes still come, as they go to standard error.
void LastingSet::Report() const {
    const State& s = *state_;
    if (!Style().json)
        std::cout << (s.plan.changed ? "Made it last: wrote " : "It lasts already: ")
                  << output::Escape(PathOf(*s.folders, s.plan)) << " " << (s.plan.changed ? "with " : "holds ")
                  << KeyChanges(s.plan.keys) << "; udev applies it whenever the adapter appears, at every boot.\n";
    NoteNetworkManager(s.manager, s.facts.adapters[s.index], s.taken);
    NoteUdev(s.folders->root);
}

// Nothing is ever left out here: the set names its properties, and a named one that cannot last is
// refused instead.
Json LastingSet::ToJson() const {
    const State& s = *state_;
    return PlanJson(s.index, s.facts.adapters[s.index], s.plan, PathOf(*s.folders, s.plan), s.written, s.manager, {});
}

// -------------------------------------------------------------------- show

namespace {

// While live is false the other fields say nothing about the adapter, so readers test it first or
// find the values empty.
struct ShowFacts {
    bool live = false;
    VelkorLinuxInfo info{};
    Adapter adapter;
    std::string error;  // why the folders could not be read
    Applied applied;
    NetworkManagerView manager;
};

// The .link files and the host, read once for every adapter show shows: it
// writes nothing, so what it read holds for the whole command.
struct ShownFolders {
    std::string root;
    std::vector<LinkFile> files;
    Host host;
    std::string error;
    std::unique_ptr<NetworkManagerReader> manager;
};

const ShownFolders& ReadOnce() {
    // Made at the first call and kept until the process ends, so the reference stays good for
    // every caller.
    static const ShownFolders folders = [] {
        ShownFolders read;
        read.root = SystemRoot();
        try {
            read.files = ReadLinkFiles(read.root);
            read.host = ReadHost(read.root);
        } catch (const SystemError& e) {
            // Kept instead of thrown, so that show can still print everything else and give this
            // as the reason for the missing part.
            read.error = e.what();
        }
        read.manager = std::make_unique<NetworkManagerReader>(read.root);
        return read;
    }();
    return folders;
}

ShowFacts ReadShowFactsAfresh(unsigned index) {
    ShowFacts facts;
    facts.info.size = sizeof facts.info;
    NICInfo record;
    // If either call fails, as for a machine that is not this Linux host, live stays false and
    // show has no lasting rows for the adapter.
    if (velkor_linux_info(index, &facts.info) != NIC_SUCCESS || GetNICInfo(index, &record) != NIC_SUCCESS) return facts;
    facts.live = true;
    facts.adapter = AdapterOf(facts.info, record);
    const ShownFolders& folders = ReadOnce();
    facts.error = folders.error;
    // With unreadable folders no file is looked for, since a match among half the files could be
    // the wrong one; LastingRows looks at error before it looks at applied.
    if (folders.error.empty()) facts.applied = FindApplied(folders.files, facts.adapter, folders.host);
    facts.manager = folders.manager->For(facts.adapter.name, facts.info.ifindex, facts.adapter.mac);
    return facts;
}

// show asks for an adapter's rows and then for its values: one read for
// both (NetworkManager's view may mean running nmcli).
const ShowFacts& ReadShowFacts(unsigned index) {
    // Remembers one adapter only. Asking for another index replaces it, so a reference returned
    // earlier must not be used after that.
    static std::optional<std::pair<unsigned, ShowFacts>> last;
    if (!last || last->first != index) last.emplace(index, ReadShowFactsAfresh(index));
    return last->second;
}

}  // namespace

// Gives no rows for an adapter that is not live, one for the .link file otherwise, and a second
// when NetworkManager manages the adapter. Only values whose key is in keys are shown.
std::vector<std::vector<std::string>> LastingRows(unsigned index, const std::vector<std::string>& keys) {
    const ShowFacts& facts = ReadShowFacts(index);
    if (!facts.live) return {};
    std::string line;
    if (!facts.error.empty()) {
        line = "cannot tell: " + output::Escape(facts.error);
    } else if (facts.applied.file == nullptr) {
        line = "nothing: no .link file matches";
    } else {
        std::vector<std::string> held;
        for (const LinkValue& value : facts.applied.values)
            if (std::find(keys.begin(), keys.end(), value.key) != keys.end())
                held.push_back(value.key + "=" + output::Escape(value.value));
        for (std::size_t i = 0; i < held.size(); ++i) line += (i == 0 ? "" : ", ") + held[i];
        // A file can match and yet set none of the keys asked for. It is still named, because its
        // match keeps later files from applying.
        if (held.empty()) line = "none of its properties;";
        line += " from " + output::Escape(facts.applied.file->path) +
                (facts.applied.file->ours ? " (velkorctl's)" : " (not velkorctl's)");
        if (facts.applied.match.verdict == Verdict::Unknown)
            line += ", if it applies (velkorctl cannot tell whether " + output::Escape(facts.applied.match.because) + " holds)";
    }
    std::vector<std::vector<std::string>> rows = {{"  Lasting (.link)", line}};
    if (facts.manager.manages) {
        std::string says = "manages it";
        if (!facts.manager.connection.empty()) says += " (connection \"" + output::Escape(facts.manager.connection) + "\")";
        if (facts.manager.mtu) says += "; sets MTU " + std::to_string(*facts.manager.mtu) + " after udev";
        if (facts.manager.ringRx) says += "; sets RX ring " + std::to_string(*facts.manager.ringRx);
        if (facts.manager.ringTx) says += "; sets TX ring " + std::to_string(*facts.manager.ringTx);
        rows.push_back({"  NetworkManager", says});
    }
    return rows;
}

Json LastingJson(unsigned index, const std::vector<std::string>& keys) {
    const ShowFacts& facts = ReadShowFacts(index);
    if (!facts.live) return nullptr;
    Json out = Json::object();
    const LinkFile* file = facts.applied.file;
    out["file"] = file != nullptr ? Json(file->path) : Json(nullptr);
    out["velkorctls"] = file != nullptr && file->ours;
    // False when the folders could not be read and when it is unknown whether the file's match
    // holds, so that a program does not take the values as settled.
    out["certain"] = facts.error.empty() && facts.applied.match.verdict != Verdict::Unknown;
    const Lasting& values = facts.applied.values;
    // These three are present in every answer, null when the file does not set them; the keys
    // object below has only what is set and was asked for.
    out[kMtuKey] = ValueJson(ValueOf(values, kMtuKey));
    out[kRxKey] = ValueJson(ValueOf(values, kRxKey));
    out[kTxKey] = ValueJson(ValueOf(values, kTxKey));
    Json held = Json::object();
    for (const LinkValue& value : values)
        if (std::find(keys.begin(), keys.end(), value.key) != keys.end()) held[value.key] = ValueJson(value.value);
    out["keys"] = std::move(held);
    if (!facts.error.empty()) out["error"] = facts.error;
    out["networkManager"] = NetworkManagerJson(facts.manager);
    return out;
}

// Gives every value of the file that applies, unfiltered and as raw text for the caller to escape.
// It is empty when the adapter is not live or no file sets anything.
std::vector<std::pair<std::string, std::string>> LastingOf(unsigned index) {
    const ShowFacts& facts = ReadShowFacts(index);
    std::vector<std::pair<std::string, std::string>> out;
    for (const LinkValue& value : facts.applied.values) out.emplace_back(value.key, value.value);
    return out;
}

// Starts with the three fixed keys, then adds each other key in the order of the list. A key that
// several properties share appears once.
std::vector<std::string> LastingKeys(const AdapterProperties& properties) {
    std::vector<std::string> keys = {kMtuKey, kRxKey, kTxKey};
    for (const PropertyDescription& property : properties.list)
        if (!property.lastingKey.empty() && std::find(keys.begin(), keys.end(), property.lastingKey) == keys.end())
            keys.push_back(property.lastingKey);
    return keys;
}

}  // namespace velkorctl
