// velkorctl's commands: the exports called the way any host would, and what
// they answered turned into text or JSON. Nothing here reaches past velkor.h
// and velkor_linux.h; the platform's part is behind machine.h.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "common/status_text.h"
#include "kernel_facts.h"
#include "machine.h"
#include "nic_rules.h"
#include "output.h"
#include "persist.h"
#include "records.h"
#include "report.h"
#include "restart_plan.h"
#include "selection.h"
#include "velkor.h"
#include "words.h"

namespace velkorctl {
namespace {

using velkor::rules::BufferRange;
using velkor::rules::Current;
using velkor::rules::Offered;
using velkor::rules::Range;

using output::Joined;

// Every adapter of the snapshot, or the ones the selection names.
std::vector<unsigned> Chosen(const Snapshot& snapshot, const Selection& selection) {
    // Select may name an index the snapshot does not hold, so what it returns is filtered against
    // records.size() and the callers can index records freely. If that leaves nothing and an
    // adapter was named, the command fails with NIC_ERR_INDEX; an empty result from options alone
    // goes back as it is.
    std::vector<unsigned> chosen;
    // A selection of nothing is answered here, without Select: three records give 0, 1, 2.
    if (!selection.adapter && !selection.HasOptions()) {
        for (unsigned i = 0; i < snapshot.records.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    for (unsigned i : Select(snapshot, selection))
        if (i < snapshot.records.size()) chosen.push_back(i);
    if (chosen.empty() && selection.adapter)
        FailWith(NIC_ERR_INDEX, "cannot list adapter " + std::to_string(selection.adapter->index),
                 IndexDetail(selection.adapter->index, snapshot.count));
    return chosen;
}

// A word as the shell takes it back: as it is, or in single quotes.
std::string ShellWord(const std::string& word) {
    // An empty word has to be quoted too, or it would vanish from the command line. Wildcards such
    // as * and ? are not among the plain characters, so a pattern comes out quoted and the shell
    // does not expand it.
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:/@%+=-") ==
                             std::string::npos)
        return word;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The selection again, for advice about every adapter it named.
std::string ShellWords(const Selection& selection) {
    std::string words;
    auto add = [&](const std::string& word) { words += (words.empty() ? "" : " ") + word; };
    if (selection.adapter) add(ShellWord(output::Escape(selection.adapter->text)));
    // The pairs hold references to the selection's own strings, so nothing is copied. A driver of
    // e1000e together with --all gives "--driver e1000e --all"; an option with an empty value was
    // not given and is left out.
    for (const auto& [option, value] : {std::pair<const char*, const std::string&>{"--driver", selection.driver},
                                        {"--bus", selection.bus},
                                        {"--vendor", selection.vendor}})
        if (!value.empty()) add(std::string(option) + " " + ShellWord(output::Escape(value)));
    if (selection.all) add("--all");
    return words;
}

// A field of the brief table: never empty, never with a space inside.
std::string Field(const std::string& text) {
    if (text.empty()) return "-";
    std::string out;
    // Escape runs first and the spaces are replaced in its result, so the backslash of \x20 is not
    // escaped a second time: "My NIC" comes out as My\x20NIC and stays one field.
    for (char c : output::Escape(text)) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
    return out;
}

}  // namespace

// One snapshot feeds all three forms of output, so the index shown is the place in that snapshot.
// The records are used as enumerated, without the second read that Show makes.
void List(const Selection& selection, bool brief) {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    const std::vector<unsigned> chosen = Chosen(snapshot, selection);
    // JSON is looked at before brief, so asking for both gives JSON. With no adapters it is an
    // empty array, not the sentence the table prints.
    if (Style().json) {
        Json adapters = Json::array();
        for (unsigned i : chosen) adapters.push_back(AdapterJson(i, snapshot.records[i], Facts(snapshot, i)));
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        return;
    }
    if (brief) {
        // For awk and column -t: a fixed set of fields, "-" for none, the
        // dash of the locale never.
        for (unsigned i : chosen) {
            const NICInfo& info = snapshot.records[i];
            const VelkorLinuxInfo* facts = Facts(snapshot, i);
            const std::string mac = machine::LiveLinux() ? ColonMac(Mac(info)) : Mac(info);
            // The record uses -1 for a number it does not have. Jumbo is tested for it in the same
            // way before JumboState is asked, so the field stays "-".
            auto number = [](int32_t value) { return value == -1 ? std::string("-") : std::to_string(value); };
            std::string jumbo = info.JumboPacket == -1 ? "-" : JumboState(info, facts);
            // Scripts pick these fields by position: index, name, MAC, speed, state, jumbo,
            // receive buffers, transmit buffers. A new field belongs at the end, and text that may
            // be empty or hold a space has to go through Field.
            std::cout << i << ' ' << Field(NetCfgInstanceId(info)) << ' ' << Field(mac) << ' '
                      << (info.LinkSpeed < 0 ? "-" : ShortSpeed(info.LinkSpeed)) << ' ' << State(info) << ' ' << jumbo
                      << ' ' << number(info.ReceiveBuffers) << ' ' << number(info.TransmitBuffers) << '\n';
        }
        return;
    }
    // Only the table gets this sentence; the brief form prints no line at all for an empty list,
    // so a script reading it has nothing to filter out.
    if (chosen.empty()) {
        std::cout << "No wired adapters found.\n";
        return;
    }
    // The name column only where some adapter has a name worth showing.
    bool names = false;
    for (unsigned i : chosen) names = names || !ShownName(snapshot.records[i]).empty();
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = {"#", "Description", "MAC", "Speed", "State", "Jumbo", "Rx", "Tx"};
    // The name goes in right after the index, here and in each row below. Both insertions depend
    // on the same flag and the same place, or the cells would stand under the wrong headers.
    if (names) header.insert(header.begin() + 1, "Name");
    rows.push_back(header);
    for (unsigned i : chosen) {
        const NICInfo& info = snapshot.records[i];
        // A disabled adapter is missing from the IP Helper table, so it has
        // no description: what identifies it is its device instance ID.
        std::string description = Description(info);
        if (description.empty()) description = DeviceInstanceId(info);
        std::vector<std::string> row = {std::to_string(i),       OrNone(description),
                                        TableMac(info),          ShortSpeed(info.LinkSpeed),
                                        State(info),             JumboState(info, Facts(snapshot, i)),
                                        Number(info.ReceiveBuffers), Number(info.TransmitBuffers)};
        if (names) row.insert(row.begin() + 1, OrNone(ShownName(info)));
        rows.push_back(row);
    }
    // The description gives way first, then the name.
    output::PrintTable(rows, names ? std::vector<std::size_t>{2, 1} : std::vector<std::size_t>{1});
}

// Reads each chosen adapter again with GetNICInfo and keeps the records beside the chosen indexes,
// so that records[k] belongs to chosen[k]. All are read before anything is printed: one failure
// ends the command with no partial output. The facts still come from the snapshot.
void Show(const Selection& selection) {
    const Snapshot snapshot = Enumerate("cannot show adapter " + selection.Text());
    // Select is called directly, without Chosen's filter, so an index past the list reaches
    // GetNICInfo and fails with that call's own status.
    const std::vector<unsigned> chosen = Select(snapshot, selection);
    std::vector<NICInfo> records;
    for (unsigned index : chosen) {
        NICInfo info;
        const int status = GetNICInfo(index, &info);
        if (status != NIC_SUCCESS)
            FailWith(status, "cannot show adapter " + std::to_string(index),
                     status == NIC_ERR_INDEX ? IndexDetail(index, snapshot.count) : std::string());
        records.push_back(info);
    }
    if (Style().json) {
        // A pattern or an option may name several adapters, so it always
        // gets a list; so does a name two adapters share.
        // On Linux, what a .link file makes last.
        auto shown = [&](std::size_t k) {
            Json adapter = AdapterJson(chosen[k], records[k], Facts(snapshot, chosen[k]));
            // The two optional keys appear only when there is something to tell; a reader of the
            // JSON has to expect them missing, not null.
            if (Json lasting = LastingJson(chosen[k]); !lasting.is_null()) adapter["lasting"] = lasting;
            if (Json pending = restart::PendingJson(chosen[k]); !pending.is_null()) adapter["interruptedRestart"] = pending;
            return adapter;
        };
        // Both tests are needed. A pattern that happens to match one adapter is still plural and
        // gets "adapters", so a script sees the same shape however many match; a plain name shared
        // by two adapters is not plural, but has two records to show.
        if (!selection.Plural() && chosen.size() == 1) {
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapter", shown(0)}});
        } else {
            Json adapters = Json::array();
            for (std::size_t k = 0; k < chosen.size(); ++k) adapters.push_back(shown(k));
            PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"adapters", adapters}});
        }
        return;
    }
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const NICInfo& info = records[k];
        const VelkorLinuxInfo* facts = Facts(snapshot, chosen[k]);
        if (k > 0) std::cout << "\n";
        const std::string mac = Mac(info);
        std::cout << "Adapter " << chosen[k] << ": " << OrNone(Description(info)) << "\n";
        std::vector<std::vector<std::string>> rows = {
            {"  Name", OrNone(NetCfgInstanceId(info))},
            {"  Device instance", OrNone(DeviceInstanceId(info))},
            {"  MAC address", OrNone(machine::LiveLinux() ? ColonMac(mac) : mac)},
            {"  Link speed", LinkSpeed(info.LinkSpeed)},
            {"  Connected", YesNo(info.Connected)},
            {"  Enabled", YesNo(info.Enabled)},
            {"  Driver key", OrNone(DriverKey(info))},
        };
        if (facts != nullptr) {
            const std::string bus = std::string(facts->bus) + " " + facts->busAddress;
            rows.push_back({"  Driver", OrNone(facts->driver)});
            // The bus type alone is not shown: without an address the joined text would be just
            // the type and a trailing space, so the row falls back to the dash.
            rows.push_back({"  Bus", OrNone(facts->busAddress[0] != '\0' ? bus : std::string())});
            rows.push_back({"  Permanent MAC", OrNone(facts->permanentAddress)});
            std::string mtu = Number(facts->mtu);
            // The range is added only when both limits are known, as a negative one means unknown.
            // Limits of 68 and 9000 add "; allowed 68 to 9000".
            if (facts->minMtu >= 0 && facts->maxMtu >= 0)
                mtu += "; allowed " + std::to_string(facts->minMtu) + " to " + std::to_string(facts->maxMtu);
            rows.push_back({"  MTU", mtu});
        }
        rows.push_back({"  Jumbo packet", PropertyLine(info, facts, Property::Jumbo)});
        rows.push_back({"  Receive buffers", PropertyLine(info, facts, Property::ReceiveBuffers)});
        rows.push_back({"  Transmit buffers", PropertyLine(info, facts, Property::TransmitBuffers)});
        // These rows join the same table before it is printed, so their values line up with the
        // ones above.
        for (std::vector<std::string>& row : LastingRows(chosen[k])) rows.push_back(std::move(row));
        for (std::vector<std::string>& row : restart::PendingRows(chosen[k])) rows.push_back(std::move(row));
        output::PrintTable(rows);
        // Windows lists no disabled adapter in its IP Helper table, which is
        // where the description, address and link state come from.
        if (mac.empty() && Description(info).empty() && !machine::LiveLinux())
            std::cout << "  (The adapter is missing from the IP Helper table, as a disabled adapter is.)\n";
    }
}

// ------------------------------------------------------------------- set

namespace {

// One change of one adapter, from its check to what the write answered.
struct Change {
    unsigned index = 0;
    Request request;
    int32_t before = -1;   // in the request's terms: the record's number, or the MTU for mtu N
    int32_t target = -1;   // the number the change writes
    bool needed = false;   // target differs from before: anything to write
    Answer answer;         // the check's, then the write's
    // Set just before Write is called. The check already leaves the status at success, so the
    // status alone cannot tell a change that was made from one that was never tried; made means
    // attempted and successful.
    bool attempted = false;
};

// What set and reset know of one adapter, filled in as the command goes on and read by
// AdapterResultJson at the end. The two pointers come from the snapshot and nothing here frees
// them, so the snapshot has to outlive the list. Reset leaves changes empty and uses restart and
// plan.
struct Adapter {
    unsigned index = 0;
    const NICInfo* info = nullptr;  // null past the list
    const VelkorLinuxInfo* facts = nullptr;
    std::vector<Change> changes;
    std::optional<Answer> restart;  // when it was restarted or tried
    std::optional<LastingSet> lasting;  // set --persist
    Json plan;                          // reset on the live Linux machine: what it takes and puts back
};

// The library's checks, in its order, against the record: a dry run answers
// what the setter would.
int Check(const NICInfo* info, const VelkorLinuxInfo* facts, Change& change) {
    const Request& request = change.request;
    // This comes first because the rest reads the record. before and target stay -1, which the
    // JSON shows as null.
    if (info == nullptr) return NIC_ERR_INDEX;
    if (request.mtu) {
        if (facts == nullptr) return NIC_ERR_UNSUPPORTED;
        // before and target are filled in ahead of the range test, so a refused change can still
        // report what the adapter has now.
        change.before = facts->mtu;
        change.target = request.value;
        // An unknown limit refuses the value as well, since there is no range to hold it against.
        // With limits of 68 and 9000, 9000 passes and 9001 is NIC_ERR_PARAM.
        if (facts->minMtu < 0 || facts->maxMtu < 0 || request.value < facts->minMtu || request.value > facts->maxMtu)
            return NIC_ERR_PARAM;
        return NIC_SUCCESS;
    }
    change.before = Current(*info, request.property);
    // The present number is taken before this test, so that a property the adapter does not offer
    // is reported with whatever the record holds.
    if (!Offered(*info, request.property)) return NIC_ERR_UNSUPPORTED;
    if (request.property == Property::Jumbo) {
        // on and off become the number the record would hold, so that the comparison with before
        // works as it does for the buffers. There is no range to check for a switch.
        change.target = velkor::rules::JumboNumber(*info, request.jumboOn);
        return NIC_SUCCESS;
    }
    change.target = request.value;
    if (!velkor::rules::InRange(BufferRange(*info, request.property), request.value)) return NIC_ERR_PARAM;
    return NIC_SUCCESS;
}

// Makes one change and hands back its status, which Set turns into an Answer. An MTU request has
// its own call and must be told apart before the switch, which looks only at property.
int Write(unsigned index, const Request& request) {
    if (request.mtu) return kernel::SetMtu(index, request.value);
    switch (request.property) {
    case Property::Jumbo:
        return EnableJumboPacket(index, request.jumboOn ? 1 : 0);
    case Property::ReceiveBuffers:
        return SetReceiveBuf(index, request.value);
    case Property::TransmitBuffers:
        // Transmit buffers leave the switch for the call below it, so the function ends in a
        // return whatever the property.
        break;
    }
    return SetTransmitBuf(index, request.value);
}


// The step is the driver's advice, not a rule the library enforces.
void NoteStep(const NICInfo& info, const Request& request) {
    if (request.property == Property::Jumbo) return;
    const Range range = BufferRange(info, request.property);
    // The step counts from the minimum, not from zero. With a minimum of 80 and a step of 8, 104
    // is on it (24 is 3 times 8) and 100 is not (20 is not a multiple of 8). The note goes to
    // standard error, which keeps JSON on standard output whole.
    if (!velkor::rules::OnStep(range, request.value))
        std::cerr << "velkorctl: note: " << request.name << " " << request.value << " is not " << range.minimum
                  << " plus a multiple of the step " << range.step << "; the driver may round it\n";
}

std::string Shown(const Change& change) {
    // The mtu flag is tested first, so an MTU request is worded as a plain number whatever its
    // property field holds. Only the jumbo switch needs both its word and its number, as in "on
    // (9014)".
    if (change.request.mtu || change.request.property != Property::Jumbo) return std::to_string(change.target);
    return std::string(change.request.jumboOn ? "on" : "off") + " (" + std::to_string(change.target) + ")";
}

// How jumbo on|off moves the MTU on the live Linux machine: "MTU 1400 →
// 1500"; empty elsewhere.
std::string MtuMove(const Change& change) {
    if (change.request.mtu || change.request.property != Property::Jumbo) return {};
    const std::optional<int32_t> from = JumboMtu(change.before);
    const std::optional<int32_t> to = JumboMtu(change.target);
    // Both ends must convert to an MTU, or the caller falls back to the record's numbers.
    // ChangeJson also relies on this: a text that is not empty proves that both conversions have a
    // value.
    if (!from || !to) return {};
    return "MTU " + std::to_string(*from) + " " + words::Arrow() + " " + std::to_string(*to);
}

// "receive buffers from 256 to 512", or with of: "receive buffers of
// adapter 0 (...) from 256 to 512". On Linux jumbo packets say what they do
// to the MTU: "jumbo packets of ... to off: MTU 1400 → 1500".
std::string ChangeText(const Change& change, const std::string& of = {}) {
    const std::string title = Title(change.request) + (of.empty() ? "" : " of " + of);
    if (const std::string move = MtuMove(change); !move.empty())
        return title + " to " + (change.request.jumboOn ? "on" : "off") + ": " + move;
    // Only an MTU can show as "?" here; a buffer count or jumbo number is printed as the record
    // gives it.
    const std::string from = change.before == -1 && change.request.mtu ? "?" : std::to_string(change.before);
    return title + " from " + from + " to " + Shown(change);
}

// "transmit buffers of adapter 0 (...) already at 512"
std::string Unchanged(const Change& change, const std::string& of) {
    if (change.request.mtu || change.request.property != Property::Jumbo)
        return Title(change.request) + " of " + of + " already at " + Shown(change);
    // Where the number converts to an MTU the text ends in, say, "already on (MTU 9000)";
    // elsewhere the record's own number stands in the brackets.
    const std::optional<int32_t> mtu = JumboMtu(change.target);
    return Title(change.request) + " of " + of + " already " + (change.request.jumboOn ? "on" : "off") + " (" +
           (mtu ? "MTU " + std::to_string(*mtu) : std::to_string(change.target)) + ")";
}

// What a change that was made but not kept leaves the user to know.
[[noreturn]] void FailNotKept(const NotKept& e, const std::string& lost) {
    // lost is a phrase without its full stop, which is added here. The exit status is the machine
    // file's, not that of a write, because the writes themselves went through.
    throw CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot keep the change: ") + e.what(),
                       "Not kept: " + lost + ".\nNothing was written to " + machine::KeptIn() +
                           ": it holds the machine as it was before this command, and the next command sees that.");
}

void SayWhereKept() {
    if (machine::Forgets())
        std::cout << "The demo machine forgets this change when velkorctl ends, as there is no state folder (set HOME "
                     "or XDG_STATE_HOME); to keep changes: velkorctl dump-machine > m.json, then velkorctl --machine "
                     "m.json ...\n";
}

// In JSON an unknown number is null, so that a reader cannot take -1 for a value.
Json OrNull(int32_t value) { return value == -1 ? Json(nullptr) : Json(value); }

Json ChangeJson(const Change& change, bool dryRun) {
    const bool made = change.attempted && change.answer.status == NIC_SUCCESS;
    const bool checked = change.answer.status == NIC_SUCCESS || !change.attempted;
    Json out = Json::object();
    out["property"] = change.request.name;
    out["asked"] = change.request.asked;
    out["before"] = OrNull(change.before);
    // A dry run reports a needed change as if it had been made, while a real run reports only what
    // was written. A change from 256 to 512 thus has after 512 and changed true in a dry run, but
    // after 256 and changed false when the write failed.
    const bool changes = dryRun ? change.needed && change.answer.status == NIC_SUCCESS : made;
    out["after"] = OrNull(changes ? change.target : change.before);
    out["changed"] = changes;
    if (const std::string move = MtuMove(change); !move.empty()) {
        // Reading through the optionals is sound only inside this test: MtuMove gives text only
        // when before and target both convert, and the after value is one of those two.
        out["mtuBefore"] = *JumboMtu(change.before);
        out["mtuAfter"] = *JumboMtu(changes ? change.target : change.before);
    }
    // A change that was never tried, for a failure before it, has no status.
    const bool untried = !dryRun && change.needed && !change.attempted && change.answer.status == NIC_SUCCESS;
    // If receive buffers fail to be written, a needed transmit change after them is never tried.
    // Its status is null, which keeps it apart from a success and from a failure of its own.
    out["status"] = untried && checked ? Json(nullptr) : AnswerJson(change.answer);
    return out;
}

Json AdapterResultJson(const Adapter& adapter, bool dryRun) {
    Json out = Json::object();
    out["index"] = adapter.index;
    out["name"] = adapter.info != nullptr ? Json(NetCfgInstanceId(*adapter.info)) : Json(nullptr);
    out["description"] = adapter.info != nullptr ? Json(Description(*adapter.info)) : Json(nullptr);
    bool changed = false;
    Answer first;
    Json properties = Json::array();
    for (const Change& change : adapter.changes) {
        Json entry = ChangeJson(change, dryRun);
        changed = changed || entry["changed"].get<bool>();
        // The adapter's status is its first failed change. A restart's answer is taken below only
        // when no change failed, so the earliest cause is the one reported.
        if (first.status == NIC_SUCCESS && change.answer.status != NIC_SUCCESS) first = change.answer;
        properties.push_back(std::move(entry));
    }
    if (adapter.restart && first.status == NIC_SUCCESS) first = *adapter.restart;
    // A successful restart counts as a change even when no property was written; for reset, which
    // has no properties, it is the only thing that can make this true.
    out["changed"] = changed || (adapter.restart && adapter.restart->status == NIC_SUCCESS);
    out["status"] = AnswerJson(first);
    out["properties"] = std::move(properties);
    out["restart"] = adapter.restart ? AnswerJson(*adapter.restart) : Json(nullptr);
    if (adapter.lasting) out["lasting"] = adapter.lasting->ToJson();
    if (!adapter.plan.is_null()) out["plan"] = adapter.plan;
    return out;
}

// The one place where the JSON of set and reset takes shape, for dry runs, refusals and real runs
// alike. The caller passes the overall status, since it also decides which failure the command
// ends with.
void PrintResult(const char* command, const std::vector<Adapter>& adapters, bool dryRun, const Answer& overall) {
    Json list = Json::array();
    bool changed = false;
    for (const Adapter& adapter : adapters) {
        Json entry = AdapterResultJson(adapter, dryRun);
        changed = changed || entry["changed"].get<bool>();
        list.push_back(std::move(entry));
    }
    PrintJson(Json{{"schemaVersion", kSchemaVersion},
                   {"command", command},
                   {"dryRun", dryRun},
                   {"changed", changed},
                   {"status", AnswerJson(overall)},
                   {"adapters", std::move(list)}});
}

// The adapters in the snapshot the selection chose, for set and reset.
std::vector<Adapter> Adapters(const Snapshot& snapshot, const std::vector<unsigned>& indexes) {
    std::vector<Adapter> adapters;
    for (unsigned index : indexes) {
        Adapter adapter;
        adapter.index = index;
        // An index past the list still gets an entry, with a null record. Set's check then refuses
        // it with NIC_ERR_INDEX, and a dry run of reset tests for it itself.
        adapter.info = Find(snapshot, index);
        adapter.facts = Facts(snapshot, index);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// What the records say after the writes: a driver may round a value it was
// given, and before/after should tell what it keeps.
void ReadBack(std::vector<Adapter>& adapters, const Snapshot& before) {
    int count = 0;
    // If the adapters cannot be enumerated again, the targets keep the numbers that were asked
    // for; the writes have been made, so this is no reason to fail the command.
    if (EnumNIC(&count) != NIC_SUCCESS) return;
    for (Adapter& adapter : adapters) {
        NICInfo info;
        // The null test also guards the lookup in before.records below, which an index past the
        // list would overrun.
        if (adapter.info == nullptr || GetNICInfo(adapter.index, &info) != NIC_SUCCESS) continue;
        // The same adapter, unless one came or went in between.
        if (NetCfgInstanceId(info) != NetCfgInstanceId(before.records[adapter.index])) continue;
        // Read anew because the facts in the snapshot date from before the writes and still hold
        // the old MTU.
        const std::optional<VelkorLinuxInfo> facts = kernel::Info(adapter.index);
        for (Change& change : adapter.changes) {
            if (!change.attempted || change.answer.status != NIC_SUCCESS) continue;
            if (change.request.mtu) {
                if (facts) change.target = facts->mtu;
            } else {
                // Asked for 500, a driver may keep 504; target becomes 504 and the texts and JSON
                // made from here on say so. MtuMove and Shown read target too, so they follow.
                change.target = Current(info, change.request.property);
            }
        }
    }
}

}  // namespace

// The order of the phases matters: check everything, refuse, prepare the .link files, answer a dry
// run, write, restart, commit, read back, then report. Up to the dry run's return nothing is
// written to an adapter, so a refusal can say that nothing was changed.
void Set(const Selection& selection, const std::vector<Request>& requests, bool dryRun, bool restart, bool persist) {
    const Snapshot snapshot = Enumerate("cannot set adapter " + selection.Text());
    std::vector<Adapter> adapters = Adapters(snapshot, SelectFor(snapshot, selection, "set"));
    // Decides whether the texts must name the adapter each change belongs to.
    const bool several = adapters.size() > 1;
    auto of = [&](const Adapter& adapter) { return Name(adapter.index, adapter.info); };
    auto action = [&](const Change& change) {
        return "cannot set " + Title(change.request) + " of adapter " + std::to_string(change.index);
    };

    // Every change of every adapter is checked before the first is made.
    std::vector<const Change*> refused;
    std::size_t total = 0;
    for (Adapter& adapter : adapters) {
        for (const Request& request : requests) {
            Change change;
            change.index = adapter.index;
            change.request = request;
            change.answer.status = Check(adapter.info, adapter.facts, change);
            // A value the adapter already has is no error and no write: 512 asked for where 512
            // stands is reported as unchanged. Only a change that passed its check can be needed.
            change.needed = change.answer.status == NIC_SUCCESS && change.target != change.before;
            adapter.changes.push_back(change);
            ++total;
        }
    }
    // A separate pass, because refused holds pointers into the changes vectors. Taken in the loop
    // above, they could dangle when a later push_back moved the elements.
    for (const Adapter& adapter : adapters)
        for (const Change& change : adapter.changes)
            if (change.answer.status != NIC_SUCCESS) refused.push_back(&change);

    // A dry run on the live Linux machine asks whether the writes would be
    // allowed, so that it answers what they would.
    if (refused.empty() && dryRun) {
        for (Adapter& adapter : adapters) {
            const auto first = std::find_if(adapter.changes.begin(), adapter.changes.end(),
                                            [](const Change& change) { return change.needed; });
            // An adapter with nothing to write is not asked about, since the real run would not
            // touch it either.
            if (first == adapter.changes.end()) continue;
            // A positive result is the error a write would meet. It is put on the adapter's first
            // needed change, with the status a failed write of that property has, so the refusal
            // below handles it like any other; the remaining changes of that adapter are not
            // marked.
            if (const int error = kernel::MayChange(adapter.index); error > 0) {
                first->answer.status = velkor::rules::WriteStatus(first->request.property);
                first->answer.error = error;
                first->answer.reason = words::Reason({}, error);
                refused.push_back(&*first);
            }
        }
    }

    // The first refusal gives the command its status and its main message; the others become "Also
    // refused" lines. With two adapters and one bad value, the second adapter's refusal is named
    // there.
    if (!refused.empty()) {
        const Change& change = *refused.front();
        // The search finds an entry because change.index was copied from one of these adapters.
        const Adapter& adapter = *std::find_if(adapters.begin(), adapters.end(),
                                               [&](const Adapter& a) { return a.index == change.index; });
        std::string detail = ChangeDetail(change.answer.status, change.index, snapshot.count, adapter.info,
                                          change.request, adapter.facts);
        for (std::size_t k = 1; k < refused.size(); ++k) {
            const Change& other = *refused[k];
            const Adapter& owner = *std::find_if(adapters.begin(), adapters.end(),
                                                 [&](const Adapter& a) { return a.index == other.index; });
            detail += std::string(detail.empty() ? "" : "\n") + "Also refused: " + Title(other.request) + " of " +
                      of(owner) + ": " + Summary(other.answer) + ".";
        }
        if (total > 1) detail += std::string(detail.empty() ? "" : "\n") + "Nothing was changed.";
        // The JSON has to be printed before Fail, which does not come back; the lines after this
        // block count on that.
        if (Style().json) PrintResult("set", adapters, dryRun, change.answer);
        Fail(change.answer, action(change), detail);
    }

    // Only reached once all the checks passed, so a refused value gets no advice about its step.
    // The note is given in a dry run too.
    for (const Adapter& adapter : adapters)
        if (adapter.info != nullptr)
            for (const Change& change : adapter.changes) NoteStep(*adapter.info, change.request);
    // A .link file in the way refuses the command before anything changes.
    if (persist)
        for (Adapter& adapter : adapters) adapter.lasting.emplace(snapshot, adapter.index, requests, dryRun);

    if (dryRun) {
        if (Style().json) {
            PrintResult("set", adapters, true, {});
            return;
        }
        for (const Adapter& adapter : adapters) {
            for (const Change& change : adapter.changes) {
                if (change.needed) std::cout << "Dry run: would set " << ChangeText(change, of(adapter)) << ".\n";
                else std::cout << "Dry run: " << Unchanged(change, of(adapter)) << "; nothing to write.\n";
            }
            // The same condition as in the real run, where an adapter with nothing written is not
            // restarted.
            const bool any = std::any_of(adapter.changes.begin(), adapter.changes.end(),
                                         [](const Change& change) { return change.needed; });
            if (restart && any) std::cout << "Dry run: would then restart " << of(adapter) << ".\n";
            if (adapter.lasting) adapter.lasting->PrintDryRun();
        }
        std::cout << "Nothing was written.\n";
        return;
    }

    // Adapter by adapter, each change in order; the first failure ends an
    // adapter's changes, and the next adapter is tried all the same.
    bool anyMade = false;
    // Points into an adapter's changes. It stays valid to the end of the function because no
    // element is added to these vectors from here on.
    const Change* firstFailed = nullptr;
    for (Adapter& adapter : adapters) {
        bool made = false;
        bool whole = true;
        for (Change& change : adapter.changes) {
            if (!change.needed) continue;
            // The library decides; the record only words the answer.
            change.attempted = true;
            change.answer = Answered(Write(adapter.index, change.request));
            if (change.answer.status != NIC_SUCCESS) {
                if (firstFailed == nullptr) firstFailed = &change;
                whole = false;
                // Requests for receive buffers, transmit buffers and MTU where the second fails:
                // the first stays written, the third is left untried, and the loop goes on with
                // the next adapter.
                break;
            }
            made = true;
        }
        anyMade = anyMade || made;
        // An adapter is restarted only when something was written and none of its writes failed,
        // so one left half changed is not taken down as well.
        if (restart && made && whole) adapter.restart = restart::Restart(adapter.index);
    }

    // Two wordings of the same changes: made names the adapter only when there are several,
    // madeNamed does so each time. Both are built before the commit, whose failure needs them, and
    // so give the numbers that were asked for.
    std::vector<std::string> made, madeNamed;
    for (const Adapter& adapter : adapters)
        for (const Change& change : adapter.changes)
            if (change.attempted && change.answer.status == NIC_SUCCESS) {
                made.push_back(ChangeText(change, several ? of(adapter) : std::string()));
                madeNamed.push_back(ChangeText(change, of(adapter)));
            }
    std::string notKept;
    if (anyMade) {
        try {
            // One commit covers the writes and restarts of all the adapters, so it comes after the
            // last of them.
            machine::Commit();
        } catch (const NotKept& e) {
            // When nothing else failed, the failed commit is the command's error. When a write
            // failed too, that write stays the error and the reason from here is only kept for its
            // detail text further down.
            if (firstFailed == nullptr) {
                std::string lost = several ? Joined(madeNamed) : Joined(made) + " of " + of(adapters.front());
                for (const Adapter& adapter : adapters)
                    if (adapter.restart) lost += several ? ", and the restart of " + of(adapter) : ", and the restart";
                FailNotKept(e, lost);
            }
            notKept = e.what();
        }
        // After the commit, and also when it failed alongside a write: the report should show what
        // the adapters hold now.
        ReadBack(adapters, snapshot);
    }

    // A failed write outranks a failed restart, and among restarts the first failure counts.
    Answer overall;
    if (firstFailed != nullptr) overall = firstFailed->answer;
    for (const Adapter& adapter : adapters)
        if (adapter.restart && adapter.restart->status != NIC_SUCCESS && overall.status == NIC_SUCCESS)
            overall = *adapter.restart;
    // set --persist, once every change and restart went through: the values
    // each adapter has now, in its .link file.
    auto makeLasting = [&]() -> std::optional<CommandError> {
        // One failed write or restart on any adapter keeps the .link files of all of them from
        // being written.
        if (!persist || overall.status != NIC_SUCCESS) return std::nullopt;
        for (Adapter& adapter : adapters) {
            try {
                // lasting has a value for each adapter here, because the same persist flag filled
                // it in before the dry run's return.
                adapter.lasting->Write();
            } catch (const CommandError& e) {
                // Returned rather than thrown, so that the JSON can be printed before the command
                // ends. The first failure stops the loop; files already written for earlier
                // adapters stay.
                return e;
            }
        }
        return std::nullopt;
    };
    if (Style().json) {
        // Before PrintResult, so that each adapter's lasting entry is turned into JSON after its
        // file was tried.
        const std::optional<CommandError> lastingFailed = makeLasting();
        PrintResult("set", adapters, false, overall);
        if (lastingFailed) throw *lastingFailed;
    }

    // A write that failed: what was and was not changed, on standard error.
    if (firstFailed != nullptr) {
        const Adapter& owner = *std::find_if(adapters.begin(), adapters.end(),
                                             [&](const Adapter& a) { return a.index == firstFailed->index; });
        std::string detail = ChangeDetail(firstFailed->answer.status, firstFailed->index, snapshot.count, owner.info,
                                          firstFailed->request, owner.facts);
        // Adds a line to the detail, with a line break only when there is text before it;
        // ChangeDetail may have given none.
        auto line = [&](const std::string& text) { detail += std::string(detail.empty() ? "" : "\n") + text; };
        std::vector<std::string> notMade;
        for (const Adapter& adapter : adapters)
            for (const Change& change : adapter.changes) {
                // Both the change that failed and the needed ones after it count as not made. A
                // change that needed no write is left out, as the adapter already has its value.
                if (change.needed && (!change.attempted || change.answer.status != NIC_SUCCESS))
                    notMade.push_back(several ? Title(change.request) + " of " + of(adapter) : Title(change.request));
                // firstFailed is the headline and must not be repeated. Since an adapter stops at
                // its first failure, what is listed here belongs to other adapters.
                if (&change != firstFailed && change.attempted && change.answer.status != NIC_SUCCESS)
                    line("Also failed: " + Title(change.request) + " of " + of(adapter) + ": " +
                         Summary(change.answer) + ".");
            }
        if (!made.empty() && notKept.empty()) line("Changed: " + Joined(made) + ".");
        if (!made.empty() && !notKept.empty())
            line("Made but not kept, as " + notKept + ": " + Joined(made) + "; " + machine::KeptIn() +
                 " holds the machine as it was before.");
        // With one adapter and nothing made, the headline already says it all, so the line is left
        // out.
        if (!made.empty() || several) line("Not changed: " + Joined(notMade) + ".");
        if (persist) line("Nothing was made to last.");
        Fail(firstFailed->answer, action(*firstFailed), detail);
    }

    if (!Style().json) {
        for (const Adapter& adapter : adapters) {
            for (const Change& change : adapter.changes) {
                // No write failed if the command got this far, so attempted is enough to mean that
                // the value was written.
                if (change.attempted) std::cout << "Set " << ChangeText(change, of(adapter)) << ".\n";
                else std::cout << "Unchanged: " << Unchanged(change, of(adapter)) << "; nothing was written.\n";
            }
        }
    }
    for (const Adapter& adapter : adapters) {
        // This loop stands before the return for JSON because a failed restart must set the exit
        // status in both forms. In text the "Set" lines are already out, so the user has seen what
        // was written.
        if (!adapter.restart || adapter.restart->status == NIC_SUCCESS) continue;
        Fail(*adapter.restart, "cannot restart " + of(adapter) + " after the change",
             "The new values were written; they take effect when the adapter restarts.");
    }
    if (Style().json) return;
    bool restarted = false;
    for (const Adapter& adapter : adapters) {
        if (!adapter.restart) continue;
        restarted = true;
        std::cout << "Restarted " << of(adapter) << "; the new values are in effect.\n";
    }
    if (restart && !anyMade) std::cout << "Nothing changed, so nothing was restarted.\n";
    if (persist) {
        // In text the .link files come last, after the lines about changes and restarts; the JSON
        // branch has already done this and returned.
        if (const std::optional<CommandError> lastingFailed = makeLasting()) throw *lastingFailed;
    } else if (anyMade && !restarted) {
        // The advice to restart makes sense only when something was written and nothing was
        // restarted. For several adapters it repeats the selection's words; for one it names that
        // adapter.
        std::cout << words::AfterChange(several ? ShellWords(selection) : Again(selection, adapters.front().index), several)
                  << "\n";
    }
    if (anyMade) SayWhereKept();
}

// ----------------------------------------------------------------- reset

void Reset(const Selection& selection, bool dryRun) {
    // A dry run works out what each restart would do and returns; a real run restarts each adapter
    // even after another failed, commits once, and then reports the failures or the successes.
    const Snapshot snapshot = Enumerate("cannot restart adapter " + selection.Text());
    std::vector<Adapter> adapters = Adapters(snapshot, SelectFor(snapshot, selection, "reset"));
    auto action = [](const Adapter& adapter) { return "cannot restart adapter " + std::to_string(adapter.index); };
    // With no facts the record is read, so one of the two must be there. The dry run has ruled out
    // a null record before calling this, and the real run calls it only with a plan, which it asks
    // for only when there is a record.
    auto interface = [](const Adapter& adapter) {
        return output::Escape(adapter.facts != nullptr ? adapter.facts->name : NetCfgInstanceId(*adapter.info));
    };

    if (dryRun) {
        // The lines are collected and printed only after all the adapters passed, so a refusal on
        // the second leaves no "would restart" for the first on standard output.
        std::vector<std::string> said;
        for (Adapter& adapter : adapters) {
            if (adapter.info == nullptr) {
                adapter.restart = Answer{NIC_ERR_INDEX, 0, {}};
                if (Style().json) PrintResult("reset", adapters, true, *adapter.restart);
                Fail(*adapter.restart, action(adapter), IndexDetail(adapter.index, snapshot.count));
            }
            // Asked as in set's dry run, so that missing permission is answered here with the
            // restart's own status and not first met in the real run.
            if (const int error = kernel::MayChange(adapter.index); error > 0) {
                adapter.restart = Answer{NIC_ERR_RESTART, error, words::Reason({}, error)};
                if (Style().json) PrintResult("reset", adapters, true, *adapter.restart);
                restart::Fail(*adapter.restart, action(adapter), "Dry run: nothing was changed.");
            }
            // An empty answer counts as success, so the JSON of a dry run reports the adapter as
            // one that would change.
            adapter.restart = Answer{};
            const std::string name = Name(adapter.index, adapter.info);
            // A plan gives the fullest text, with a line for each of its items. Without one the
            // wording depends on the platform: the interface taken down and up on live Linux, the
            // adapter disabled and enabled elsewhere.
            if (const std::optional<restart::Plan> plan = restart::PlanOf(adapter.index)) {
                adapter.plan = restart::PlanJson(*plan);
                said.push_back("Dry run: would restart " + name + ": " + restart::PlanText(interface(adapter), *plan) +
                               ". Nothing was changed.");
                for (const std::string& line : restart::ItemLines(*plan)) said.push_back("  " + line);
            } else if (machine::LiveLinux()) {
                said.push_back("Dry run: would restart " + name + ": take " + interface(adapter) +
                               " down and up, which drops its connections. Nothing was changed.");
            } else {
                said.push_back("Dry run: would restart " + name + ": disable it, then enable it" +
                               (adapter.info->Enabled == 0 ? " (it comes back enabled)" : "") +
                               ". Nothing was changed.");
            }
        }
        if (Style().json) {
            PrintResult("reset", adapters, true, {});
            return;
        }
        for (const std::string& line : said) std::cout << line << "\n";
        return;
    }

    bool anyMade = false;
    std::vector<std::string> finished;
    for (Adapter& adapter : adapters) {
        // Before the restart: whether it finishes one cut short first.
        const std::optional<restart::Plan> plan = adapter.info != nullptr ? restart::PlanOf(adapter.index) : std::nullopt;
        if (plan) adapter.plan = restart::PlanJson(*plan);
        // Also called for an index past the list, which has no plan; the answer it gets is
        // reported like any other failure.
        adapter.restart = restart::Restart(adapter.index);
        anyMade = anyMade || adapter.restart->status == NIC_SUCCESS;
        // What the restart finished is told only when it succeeded, and only when Finished has
        // something to say.
        if (plan && adapter.restart->status == NIC_SUCCESS)
            if (const std::string said = restart::Finished(interface(adapter), *plan); !said.empty()) finished.push_back(said);
    }
    std::vector<std::string> done;
    for (const Adapter& adapter : adapters)
        if (adapter.restart->status == NIC_SUCCESS) done.push_back(Name(adapter.index, adapter.info));
    // If no restart succeeded there is nothing to keep, and the commit is skipped.
    if (anyMade) {
        try {
            machine::Commit();
        } catch (const NotKept& e) {
            FailNotKept(e, "the restart of " + Joined(done) + " (it would leave the adapter enabled)");
        }
    }
    Answer overall;
    const Adapter* first = nullptr;
    // The first failure in the order of the adapters gives the exit status and the headline; the
    // rest become lines of the detail.
    for (const Adapter& adapter : adapters)
        if (first == nullptr && adapter.restart->status != NIC_SUCCESS) first = &adapter;
    if (first != nullptr) overall = *first->restart;
    if (Style().json) PrintResult("reset", adapters, false, overall);
    if (first != nullptr) {
        std::string detail = first->restart->status == NIC_ERR_INDEX ? IndexDetail(first->index, snapshot.count) : "";
        auto line = [&](const std::string& text) { detail += std::string(detail.empty() ? "" : "\n") + text; };
        for (const Adapter& adapter : adapters)
            if (&adapter != first && adapter.restart->status != NIC_SUCCESS)
                line("Also failed: " + Name(adapter.index, adapter.info) + ": " + Summary(*adapter.restart) + ".");
        // Successes are still told when another adapter failed, but as part of the error's detail,
        // since the lines for standard output below are not reached.
        for (const std::string& said : finished) line(said);
        if (!done.empty()) line("Restarted: " + Joined(done) + ".");
        restart::Fail(*first->restart, action(*first), detail);
    }
    if (Style().json) return;
    for (const std::string& said : finished) std::cout << said << "\n";
    for (const std::string& name : done) std::cout << "Restarted " << name << ".\n";
    SayWhereKept();
}

void Props(const Selection& selection) {
    const Snapshot snapshot = Enumerate("cannot open the property sheet of adapter " + selection.Text());
    const unsigned index = SelectOne(snapshot, selection, "props");
    const std::string action = "cannot open the property sheet of adapter " + std::to_string(index);
    const int status = ShowNICPropDialog(nullptr, index);
    // Each failure with something more to say is handled before the general one below, which gives
    // only the status and the action.
    if (status == NIC_ERR_INDEX) FailWith(status, action, IndexDetail(index, snapshot.count));
    if (status == NIC_ERR_PROP_DIALOG && machine::LiveLinux()) {
        // What Linux has in its place, for this interface.
        const NICInfo* info = Find(snapshot, index);
        // The name goes into commands the user can copy; if the snapshot has no record for the
        // index, the number takes its place.
        const std::string name = info != nullptr ? output::Escape(NetCfgInstanceId(*info)) : std::to_string(index);
        // The table's row is read without a null test, so NIC_ERR_PROP_DIALOG must keep its row in
        // the status table.
        throw CommandError(velkor_status_text(status)->exit_code, action + ": " + Summary(Answered(status)),
                           "See " + name + " with velkorctl show " + name + ", ip -d link show dev " + name +
                               " and ethtool -g " + name + "; change it with velkorctl set " + name + ".");
    }
    if (status != NIC_SUCCESS) FailWith(status, action);
    std::cout << "Opened the property sheet of " << Name(index, Find(snapshot, index)) << ".\n";
}

// Prints one candidate per line: the index, the name and the MAC address, each of which can name
// an adapter.
void CompleteAdapters() {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        std::cout << i << "\n";
        const std::string name = ShownName(snapshot.records[i]);
        // A name with a blank in it would be split into several words by the shell, so it is left
        // out; the index still stands for that adapter.
        if (!name.empty() && name.find_first_of(" \t\n") == std::string::npos) std::cout << name << "\n";
        const std::string mac = Mac(snapshot.records[i]);
        if (!mac.empty()) std::cout << (machine::LiveLinux() ? ColonMac(mac) : mac) << "\n";
    }
}

void CompleteValues(const std::string& kind) {
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    // A set, so that four ports with one driver offer it once, and the values come out sorted.
    std::set<std::string> values;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        const VelkorLinuxInfo* facts = Facts(snapshot, i);
        if (facts == nullptr) continue;
        // Any other kind, "vendor" included, gives an empty text here and adds nothing; vendor
        // numbers are added by their own test below.
        const std::string value = kind == "driver" ? facts->driver : kind == "bus" ? facts->busAddress : "";
        if (!value.empty() && value.find_first_of(" \t\n") == std::string::npos) values.insert(value);
        if (kind == "vendor" && facts->vendorId != 0) {
            char id[8];
            // Four hexadecimal digits with leading zeros, without 0x: 0x0b05 becomes 0b05. Four
            // digits and the terminator take five of the eight bytes, and snprintf cuts off
            // anything longer.
            std::snprintf(id, sizeof id, "%04x", facts->vendorId);
            values.insert(id);
        }
    }
    for (const std::string& value : values) std::cout << value << "\n";
}

// ----------------------------------------------------------------- codes

namespace {

// velkorctl's exit statuses, 0 to 13; the ones without a status are its own.
constexpr int kLastExitStatus = VELKOR_EXIT_LASTING;

}  // namespace

void Codes() {
    // Chooses the wording of the table only. The JSON keeps the public words in their usual keys
    // and puts the Linux ones under "linux", so a reader finds the same keys on each platform.
    const bool linuxWords = machine::LiveLinux();
    if (Style().json) {
        // message and advice are the public table's, which the bindings
        // raise with; the native build adds the words of the live Linux
        // machine beside them.
        Json statuses = Json::array();
        // The loop has no count of its own: it ends at the first index for which the lookup gives
        // null.
        for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i) {
            Json entry = {{"status", row->status},
                          {"name", row->name},
                          {"message", row->message},
                          {"advice", row->advice},
                          {"exitCode", row->exit_code}};
            if (kernel::Available()) {
                const words::StatusWords onLinux = words::LinuxStatus(row->status);
                entry["linux"] = {{"message", onLinux.message}, {"advice", onLinux.advice}};
            }
            statuses.push_back(std::move(entry));
        }
        Json exits = Json::array();
        // The last status is included. A status added after it is listed only once kLastExitStatus
        // is moved up to it.
        for (int code = 0; code <= kLastExitStatus; ++code) {
            Json names = Json::array();
            // Searches the table backwards, from exit status to names. Several statuses may share
            // one exit status, and one that no row uses gets an empty array.
            for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
                if (row->exit_code == code) names.push_back(row->name);
            Json entry = {{"exitCode", code}, {"meaning", words::ExitMeaning(code, false)}, {"statuses", names}};
            if (kernel::Available()) entry["linux"] = {{"meaning", words::ExitMeaning(code, true)}};
            exits.push_back(std::move(entry));
        }
        PrintJson(Json{{"schemaVersion", kSchemaVersion}, {"statuses", statuses}, {"exitStatuses", exits}});
        return;
    }
    std::vector<std::vector<std::string>> rows = {{"Status", "Name", "Exit", "Meaning"}};
    for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
        rows.push_back({std::to_string(row->status), row->name, std::to_string(row->exit_code),
                        linuxWords ? words::LinuxStatus(row->status).message : std::string(row->message)});
    output::PrintTable(rows, {3});
    std::cout << "\nExit statuses:\n";
    // The vector is used again for a second table without a header, so it has to be emptied of the
    // status rows first.
    rows = {};
    for (int code = 0; code <= kLastExitStatus; ++code)
        rows.push_back({"  " + std::to_string(code), words::ExitMeaning(code, linuxWords)});
    output::PrintTable(rows, {1});
}

}  // namespace velkorctl
