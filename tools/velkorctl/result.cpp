/*
 * Turns the outcome of a set or a restart into the words velkorctl prints and into its JSON
 * document. WordAdapter first words each adapter, then ResultJson walks outcomes and words side by
 * side by position, so both lists, and the changes inside them, must keep the same length and
 * order. WordSet hands words and document back for the caller to print or throw, while PrintResult
 * words and prints the document in one go. The restart plan functions stand apart: each renders a
 * plan it is given as text, rows or JSON, and reads nothing itself.
 */
#include "result.h"

#include <algorithm>
#include <iostream>

#include "output.h"
#include "records.h"
#include "selection.h"
#include "target.h"

namespace velkorctl {
namespace {

// ------------------------------------------------------- a restart plan

// AF_INET and AF_INET6 as Linux numbers them; the plan's families are Linux's.
constexpr uint32_t kInet = 2;
// The value is Linux's and not the host's: AF_INET6 is 23 on Windows and 30 on macOS, so the
// system macro would not match the plan there.
constexpr uint32_t kInet6 = 10;

std::string Count(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2 addresses, 1 nexthop object, 3 routes and 1 neighbour entry", leaving
// out what there is none of; "nothing" when there is nothing at all.
std::string Things(unsigned addresses, unsigned nexthops, unsigned routes, unsigned neighbours) {
    // Each kind is added only when its count is above zero, in this fixed order. Counts 1, 0, 2
    // and 1 give "1 address, 2 routes and 1 neighbour entry".
    std::vector<std::string> things;
    if (addresses > 0) things.push_back(Count(addresses, "address", "addresses"));
    if (nexthops > 0) things.push_back(Count(nexthops, "nexthop object", "nexthop objects"));
    if (routes > 0) things.push_back(Count(routes, "route", "routes"));
    if (neighbours > 0) things.push_back(Count(neighbours, "neighbour entry", "neighbour entries"));
    return things.empty() ? "nothing" : Joined(things);
}

const char* KindWord(uint32_t kind) {
    switch (kind) {
    case VELKOR_RESTART_ADDRESS:
        return "address";
    case VELKOR_RESTART_NEXTHOP:
        return "nexthop";
    case VELKOR_RESTART_NEIGHBOUR:
        return "neighbour";
    default:
        return "route";
    }
}

// The names iproute2 gives the numbers (its rt_protos, and ifa_proto for
// addresses); the number is what counts, the name a help to the reader.
const char* ProtocolName(uint32_t kind, uint32_t protocol) {
    // Address protocols are numbered apart from the rest: 2 is kernel_ra on an address and kernel
    // on a route. The inner default returns at once, so an unknown address protocol never borrows
    // a name from the table below.
    if (kind == VELKOR_RESTART_ADDRESS) {
        switch (protocol) {
        case 1: return "kernel_lo";
        case 2: return "kernel_ra";
        case 3: return "kernel_ll";
        default: return nullptr;
        }
    }
    switch (protocol) {
    case 0: return "unspec";
    case 1: return "redirect";
    case 2: return "kernel";
    case 3: return "boot";
    case 4: return "static";
    case 8: return "gated";
    case 9: return "ra";
    case 10: return "mrt";
    case 11: return "zebra";
    case 12: return "bird";
    case 13: return "dnrouted";
    case 14: return "xorp";
    case 15: return "ntk";
    case 16: return "dhcp";
    case 17: return "mrouted";
    case 18: return "keepalived";
    case 42: return "babel";
    case 99: return "openr";
    case 186: return "bgp";
    case 187: return "isis";
    case 188: return "ospf";
    case 189: return "rip";
    case 192: return "eigrp";
    default: return nullptr;
    }
}

std::string ProtocolText(const VelkorRestartItem& item) {
    // The number is printed in any case and the name only when there is one: "protocol 16 (dhcp)",
    // but "protocol 5".
    const char* name = ProtocolName(item.kind, item.protocol);
    return "protocol " + std::to_string(item.protocol) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

Json Counted(unsigned addresses, unsigned nexthops, unsigned routes, unsigned neighbours) {
    return Json{{"addresses", addresses}, {"nexthops", nexthops}, {"routes", routes}, {"neighbours", neighbours}};
}

// {"journal", "interrupted", "journalReadable", "putBack", "left", "items"}
Json RestartPlanJson(const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    Json items = Json::array();
    // The object text goes in unescaped here, unlike in RestartItemLines, which writes for the
    // terminal. "kept" tells an item that is put back from one that is left to its installer.
    for (const VelkorRestartItem& item : plan.items) {
        const char* name = ProtocolName(item.kind, item.protocol);
        items.push_back(Json{{"kind", KindWord(item.kind)},
                             {"object", item.text},
                             {"family", item.family == kInet ? Json("inet") : item.family == kInet6 ? Json("inet6")
                                                                                                  : Json(nullptr)},
                             {"protocol", item.protocol},
                             {"protocolName", name != nullptr ? Json(name) : Json(nullptr)},
                             {"kept", item.kept != 0}});
    }
    // pending has three readings here. 1 fills "interrupted" with the waiting counts; -1 leaves it
    // null and sets "journalReadable" to false; any other value leaves it null with the journal
    // readable. A reader needs both fields to tell no interrupted restart from an unknown one.
    return Json{{"journal", c.journal},
                {"interrupted", c.pending == 1 ? Counted(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes,
                                                         c.pendingNeighbours)
                                               : Json(nullptr)},
                {"journalReadable", c.pending != -1},
                {"putBack", Counted(c.addresses, c.nexthops, c.routes, c.neighbours)},
                {"left", Counted(c.otherAddresses, c.otherNexthops, c.otherRoutes, c.otherNeighbours)},
                {"items", std::move(items)}};
}

// ------------------------------------------------------- the followers

const char* FollowsWord(uint32_t how) {
    switch (how) {
    case VELKOR_FOLLOWS_CAPPED: return "capped";
    case VELKOR_FOLLOWS_BRIDGE: return "bridge";
    default: return "not";
    }
}

// "; with it the kernel changes the MTU of mv0 (macvlan on enp5s0f0) from
// 9000 to 1400; br1 (bridge) keeps its MTU 3000, set by hand", in the tense
// of verb ("changes", "would change").
std::string FollowersText(const std::vector<VelkorMtuFollower>& followers, const std::string& adapter,
                          const std::string& verb, const std::string& keeps) {
    // A follower can sit on another follower, as a macvlan on a bridge does, so the interface
    // below is looked up in the same list first. An ifindex not found there is taken to be the
    // adapter itself, whose name is used as it was passed in.
    auto nameOf = [&](uint32_t ifindex) {
        for (const VelkorMtuFollower& f : followers)
            if (f.ifindex == ifindex) return output::Escape(f.name);
        return adapter;
    };
    std::vector<std::string> moved, kept;
    for (const VelkorMtuFollower& f : followers) {
        const std::string what = output::Escape(f.name) + " (" + output::Escape(f.kind) +
                                 (f.how == VELKOR_FOLLOWS_BRIDGE ? " of " : " on ") + nameOf(f.lower) + ")";
        // A bridge that does not follow is worded on its own with the MTU it has now; its "after"
        // value is not used. The others, capped or bridge, get "name (kind on lower) from 9000 to
        // 1400", with "of" in place of "on" for a bridge, which is made of its ports.
        if (f.how == VELKOR_FOLLOWS_NOT)
            kept.push_back(output::Escape(f.name) + " (bridge) " + keeps + " its MTU " + std::to_string(f.mtu) +
                           ", as it was set by hand");
        else
            moved.push_back(what + " from " + std::to_string(f.mtu) + " to " + std::to_string(f.after));
    }
    std::string text;
    // The moved ones share one clause and one verb, while each kept one gets its own. Every clause
    // opens with "; ", so the result can be appended to a sentence as it stands, and an empty list
    // adds nothing.
    if (!moved.empty()) text += "; with it the kernel " + verb + " the MTU of " + Joined(moved);
    for (const std::string& k : kept) text += "; " + k;
    return text;
}

Json FollowersJson(const std::vector<VelkorMtuFollower>& followers) {
    Json out = Json::array();
    for (const VelkorMtuFollower& f : followers)
        out.push_back(Json{{"name", f.name}, {"kind", f.kind}, {"ifindex", f.ifindex}, {"follows", FollowsWord(f.how)},
                           {"before", f.mtu}, {"after", f.after}});
    return out;
}

// ------------------------------------------------------------- the words

// The record's words for each change, then the library's for each answer
// and, for an index past the list, the list's (count is its length).
// The first property a change by name changes, as it was read before.
const velkor::PropertyDescription* FirstOf(const AdapterOutcome& adapter, const NamedChange& named) {
    // Null when the properties were not read or the change names no member. The members are
    // positions in adapter.properties->list, so they hold only for that list.
    if (!adapter.properties || named.members.empty()) return nullptr;
    return &adapter.properties->list[named.members.front()];
}

// A change by name in the words of its property's values.
void WordNamed(const AdapterOutcome& adapter, const Change& change, ChangeWords& words) {
    const NamedChange& named = *change.named;
    const velkor::PropertyDescription* property = FirstOf(adapter, named);
    words.title = NamedTitle(change.request, property, named.group);
    words.what = words.title + " of " + adapter.name;
    // After an attempt the move ends at the value the property then had, which may differ from the
    // one asked for; before an attempt it ends at the target. The same text serves as both "move"
    // and "written", unlike for the other changes, which word the two separately.
    words.move = NamedMoveText(property, named.before, change.attempted ? named.after : named.target);
    words.written = words.move;
    words.already = NamedAlreadyText(property, named.before);
    // Advice names the adapter the way the user can address it: by interface name on the live
    // Linux machine when it has one, otherwise by index.
    const bool byInterface = target::LiveLinux() && adapter.systemName;
    words.detail = NamedLimitText(change.answer.status, change.request, property, adapter.name,
                                  byInterface ? output::Escape(*adapter.systemName) : std::to_string(adapter.index));
}

std::string AlongText(const AdapterOutcome& adapter) {
    std::vector<std::string> moved;
    for (const AlongChange& along : adapter.along) {
        // Reads adapter.properties without a test, so an outcome that lists changes along with it
        // must carry the property list those members point into.
        const velkor::PropertyDescription& property = adapter.properties->list[along.member];
        moved.push_back(PropertyTitle(property) + NamedMoveText(&property, along.before, along.after));
    }
    return "Changed along with it on " + adapter.name + ": " + Joined(moved) + ".";
}

AdapterWords WordAdapter(const AdapterOutcome& adapter, int count) {
    AdapterWords said;
    if (adapter.plan) said.plan = RestartPlanJson(*adapter.plan);
    if (!adapter.along.empty()) said.along = AlongText(adapter);
    for (const Change& change : adapter.changes) {
        const Request& request = change.request;
        // The entry is added before the kind of change is known, so words and changes stay paired
        // by position even when the loop continues early. The reference stays valid because
        // nothing else is added to the vector during this pass.
        ChangeWords& words = said.changes.emplace_back();
        if (change.named) {
            WordNamed(adapter, change, words);
            continue;
        }
        words.title = Title(request);
        words.what = words.title + " of " + adapter.name;
        // "move" tells what was planned and "written" what was put in place; WordSet uses the
        // latter for the list of changes made.
        words.move = MoveText(request, change.before, change.target);
        words.written = MoveText(request, change.before, change.written);
        words.already = AlreadyText(request, change.target);
        words.mtuBefore = MtuOf(request, change.before);
        words.mtuTarget = MtuOf(request, change.target);
        words.detail = LimitText(change.answer.status, request, adapter.name, adapter.info, adapter.facts);
        // The same followers are worded twice, once for a change still to come and once for one
        // that was made, so the caller can pick the tense that fits the outcome.
        if (change.followers) {
            words.followers = FollowersText(*change.followers, adapter.name, "would change", "would keep");
            words.followersDone = FollowersText(*change.followers, adapter.name, "changed", "kept");
            words.followersJson = FollowersJson(*change.followers);
        }
    }
    // A second pass, because the answers are worded alike for both kinds of change and the test
    // below looks at the detail that the first pass filled in.
    for (std::size_t j = 0; j < adapter.changes.size(); ++j) {
        const Change& change = adapter.changes[j];
        said.changes[j].answer = Worded(change.answer);
        // The status's advice speaks of a number's range; the detail says what this property takes.
        if (change.named && change.answer.status == NIC_ERR_PARAM && !said.changes[j].detail.empty())
            said.changes[j].answer.advice = "Give one of the values it takes.";
        // For an index past the list no adapter's limits apply, so this replaces whatever detail
        // the first pass wrote. count is used nowhere else in this function.
        if (change.answer.status == NIC_ERR_INDEX) said.changes[j].detail = IndexDetail(change.index, count);
    }
    if (adapter.restart) said.restart = Worded(*adapter.restart);
    return said;
}

// Builds the failure without throwing it, so WordSet can store it beside the other words while
// FailNotKept throws it at once. lost names the changes that did not reach the kept state, without
// a full stop, which is added here.
CommandError NotKeptFailure(const NotKept& e, const std::string& lost) {
    return CommandError(VELKOR_EXIT_MACHINE_FILE, std::string("cannot keep the change: ") + e.what(),
                        "Not kept: " + lost + ".\nNothing was written to " + target::KeptIn() +
                            ": it holds the machine as it was before this command, and the next command sees that.");
}

// ---------------------------------------------------------- the document

// A change by name: its values as the property holds them, and the
// properties it names.
Json NamedChangeJson(const AdapterOutcome& adapter, const Change& change, const ChangeWords& said, bool dryRun) {
    const NamedChange& named = *change.named;
    const velkor::PropertyDescription* first = FirstOf(adapter, named);
    // A change naming a single property shows its values by that property's own description. One
    // naming several, or none, uses an empty description, since the first member's would not speak
    // for the whole group.
    const velkor::PropertyDescription shownAs = first != nullptr && named.members.size() == 1 ? *first
                                                                                              : velkor::PropertyDescription{};
    const bool checked = change.answer.status == NIC_SUCCESS;
    // A dry run counts a change that is needed and passed its check. A real run compares the
    // values instead of trusting the status: an attempt that failed but still moved the value
    // counts as changed, and one that succeeded but left the value as it was does not.
    const bool changes = dryRun ? change.needed && checked : change.attempted && named.after != named.before;
    // An attempt shows the value found afterwards. Without one, the target is shown only if a dry
    // run would make the change; in a real run "changes" is then false and the value from before
    // stands.
    const std::string& after = change.attempted ? named.after : changes ? named.target : named.before;
    Json names = Json::array();
    for (std::size_t member : named.members) names.push_back(adapter.properties->list[member].name);
    Json out = Json::object();
    out["property"] = change.request.name;
    out["asked"] = change.request.asked;
    out["before"] = PropertyValueJson(shownAs, named.before);
    out["after"] = PropertyValueJson(shownAs, after);
    out["changed"] = changes;
    out["names"] = std::move(names);
    // The check must have passed for the status to be null. A change that failed its own check was
    // not tried either, but keeps that failure as its status.
    const bool untried = !dryRun && change.needed && !change.attempted && checked;
    out["status"] = untried ? Json(nullptr) : said.answer.json;
    return out;
}

Json ChangeJson(const Change& change, const ChangeWords& said, bool dryRun) {
    // Unlike a change by name, this one counts as made by its status alone; the values are not
    // compared.
    const bool made = change.attempted && change.answer.status == NIC_SUCCESS;
    Json out = Json::object();
    out["property"] = change.request.name;
    out["asked"] = change.request.asked;
    out["before"] = OrNull(change.before);
    // With 1500 before and 9000 as the target, a dry run that needs the change and passes gives
    // after 9000 and changed true. A real attempt that fails gives after 1500 and changed false.
    const bool changes = dryRun ? change.needed && change.answer.status == NIC_SUCCESS : made;
    out["after"] = OrNull(changes ? change.target : change.before);
    out["changed"] = changes;
    // Both values are needed before either key is written, so a document has the pair or neither.
    // When nothing changes, mtuAfter repeats mtuBefore.
    if (said.mtuBefore && said.mtuTarget) {
        out["mtuBefore"] = *said.mtuBefore;
        out["mtuAfter"] = changes ? *said.mtuTarget : *said.mtuBefore;
    }
    // A change that was never tried, for a failure before it, has no status.
    const bool untried = !dryRun && change.needed && !change.attempted && change.answer.status == NIC_SUCCESS;
    out["status"] = untried ? Json(nullptr) : said.answer.json;
    if (!said.followersJson.is_null()) out["followers"] = said.followersJson;
    return out;
}

Json AdapterResultJson(const AdapterOutcome& adapter, const AdapterWords& said, bool dryRun, const Json& success) {
    Json out = Json::object();
    out["index"] = adapter.index;
    // A missing name and an empty one both become null, so a reader has one case to handle.
    out["name"] = adapter.systemName && !adapter.systemName->empty() ? Json(*adapter.systemName) : Json(nullptr);
    out["netCfgInstanceId"] = adapter.netCfgInstanceId ? Json(*adapter.netCfgInstanceId) : Json(nullptr);
    out["description"] = adapter.description ? Json(*adapter.description) : Json(nullptr);
    bool changed = false;
    // It points into said, which outlives this function's work, and not into the entries, which
    // are moved away inside the loop.
    const Json* first = nullptr;  // the first failure's status
    Json properties = Json::array();
    for (std::size_t k = 0; k < adapter.changes.size(); ++k) {
        const Change& change = adapter.changes[k];
        Json entry = change.named ? NamedChangeJson(adapter, change, said.changes[k], dryRun)
                                  : ChangeJson(change, said.changes[k], dryRun);
        // The flag has to be read before entry is moved into the list further down, as a
        // moved-from value no longer holds its keys.
        changed = changed || entry["changed"].get<bool>();
        if (first == nullptr && adapter.changes[k].answer.status != NIC_SUCCESS) first = &said.changes[k].answer.json;
        properties.push_back(std::move(entry));
    }
    // The restart's answer counts only when no property failed, and then even if it is a success.
    // An earlier property failure keeps its place as the adapter's status.
    if (adapter.restart && first == nullptr) first = &said.restart->json;
    // A successful restart counts as a change on its own, so an adapter with an empty property
    // list can still report changed as true.
    out["changed"] = changed || (adapter.restart && adapter.restart->status == NIC_SUCCESS);
    out["status"] = first != nullptr ? *first : success;
    out["properties"] = std::move(properties);
    out["restart"] = said.restart ? said.restart->json : Json(nullptr);
    const bool byName =
        std::any_of(adapter.changes.begin(), adapter.changes.end(), [](const Change& change) { return change.named; });
    // The key appears as soon as one change was made by name, even with an empty list, so a reader
    // can tell that nothing else moved from a command where the question does not arise.
    if (adapter.properties && byName) {
        Json along = Json::array();
        for (const AlongChange& moved : adapter.along) {
            const velkor::PropertyDescription& property = adapter.properties->list[moved.member];
            along.push_back({{"property", property.name},
                             {"before", PropertyValueJson(property, moved.before)},
                             {"after", PropertyValueJson(property, moved.after)}});
        }
        out["alsoChanged"] = std::move(along);
    }
    // These two keys are left out when there is nothing to say, whereas "restart" above is always
    // there and may be null.
    if (adapter.lasting) out["lasting"] = adapter.lasting->ToJson();
    if (adapter.plan) out["plan"] = said.plan;
    return out;
}

// {"schemaVersion", "command", "dryRun", "changed", "status", "adapters"}
Json ResultJson(const char* command, const std::vector<AdapterOutcome>& adapters, const std::vector<AdapterWords>& said,
                bool dryRun, const Json& overall, const Json& success) {
    // The outer flag is true as soon as one adapter changed. The overall status is passed in and
    // not worked out from the adapters, so the caller decides which answer speaks for the command.
    Json list = Json::array();
    bool changed = false;
    for (std::size_t k = 0; k < adapters.size(); ++k) {
        Json entry = AdapterResultJson(adapters[k], said[k], dryRun, success);
        changed = changed || entry["changed"].get<bool>();
        list.push_back(std::move(entry));
    }
    return Json{{"schemaVersion", kSchemaVersion},
                {"command", command},
                {"dryRun", dryRun},
                {"changed", changed},
                {"status", overall},
                {"adapters", std::move(list)}};
}

}  // namespace

SetWords WordSet(const SetPlan& plan) {
    SetWords said;
    for (const AdapterOutcome& adapter : plan.adapters)
        said.adapters.push_back(WordAdapter(adapter, plan.snapshot.count));
    // With several adapters each phrase must name its own; with one, the name is said once or left
    // to the sentence around it. This choice runs through the rest of the function.
    const bool several = plan.adapters.size() > 1;
    // Afterwards the user is pointed at the adapters again: one by its own index, several by the
    // selection as typed. The single case takes the front adapter, so a plan with a change made
    // must hold at least one.
    if (plan.anyMade)
        said.afterChange = words::AfterChange(
            !several ? Again(plan.selection, plan.snapshot, plan.adapters.front().index) : ShellWords(plan.selection), several);

    std::vector<std::string> made;
    std::vector<std::string> notMade;
    for (std::size_t k = 0; k < plan.adapters.size(); ++k) {
        const AdapterOutcome& adapter = plan.adapters[k];
        for (std::size_t j = 0; j < adapter.changes.size(); ++j) {
            const Change& change = adapter.changes[j];
            const ChangeWords& words = said.adapters[k].changes[j];
            const std::string& named = several ? words.what : words.title;
            const bool succeeded = change.answer.status == NIC_SUCCESS;
            // Only a change that was tried and succeeded is listed as made, with its values: title
            // and move for one adapter, "title of adapter" and move for several.
            if (change.attempted && succeeded) made.push_back(named + words.written);
            // A needed change lands here whether it failed or was never reached, so a run that
            // stops halfway lists the failing change and those after it. A change that was not
            // needed is never reported as not made.
            if (change.needed && (!change.attempted || !succeeded)) notMade.push_back(named);
        }
    }
    said.made = Joined(made);
    said.notMade = Joined(notMade);
    if (plan.notKept) {
        // For several adapters the list already names each one; for a single adapter the name is
        // added here. Restarts are appended after the properties, because they are not among the
        // changes that made up the list.
        std::string lost = several ? said.made : said.made + " of " + plan.adapters.front().name;
        for (const AdapterOutcome& adapter : plan.adapters)
            if (adapter.restart) lost += several ? ", and the restart of " + adapter.name : ", and the restart";
        said.notKept = NotKeptFailure(*plan.notKept, lost);
    }
    // The first refusal takes precedence over the overall answer as the status of the document.
    // The default Answer below supplies the status for an adapter with no failed change and no
    // restart.
    const Answer& overall = plan.refused.empty() ? plan.overall : plan.refused.front()->answer;
    said.document = ResultJson("set", plan.adapters, said.adapters, plan.options.dryRun, Worded(overall).json,
                               Worded(Answer{}).json);
    return said;
}

void PrintResult(const char* command, const std::vector<AdapterOutcome>& adapters, bool dryRun, const Answer& overall) {
    std::vector<AdapterWords> said;
    // reset changes no property, so nothing of its words needs the list's length.
    for (const AdapterOutcome& adapter : adapters) said.push_back(WordAdapter(adapter, 0));
    PrintJson(ResultJson(command, adapters, said, dryRun, Worded(overall).json, Worded(Answer{}).json));
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    // The first item gets no separator, the last gets " and ", those between get ", ": a, b, c
    // becomes "a, b and c". The test for the first comes before the test for the last, so a single
    // item stands alone, and an empty list gives an empty string.
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

std::string RestartPlanText(const std::string& interface, const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    std::string text;
    // The waiting restart comes first in the text as it does in the work, with counts of its own
    // that are not included in those put back afterwards.
    if (c.pending == 1)
        text = "first finish the restart of " + interface + " cut short earlier (bring it up and put back " +
               Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes, c.pendingNeighbours) + " from " +
               output::Escape(c.journal) + "); then ";
    text += "take " + interface + " down and up, which drops its connections; then put back " +
            Things(c.addresses, c.nexthops, c.routes, c.neighbours);
    // Neighbour entries must be part of this sum as well: it decides whether the clause appears at
    // all and whether it ends in "it" or "them". One route and one neighbour entry make 2, hence
    // "them".
    const unsigned left = c.otherAddresses + c.otherNexthops + c.otherRoutes + c.otherNeighbours;
    if (left > 0)
        text += "; leave " + Things(c.otherAddresses, c.otherNexthops, c.otherRoutes, c.otherNeighbours) +
                " to whoever installed " +
                (left == 1 ? "it" : "them");
    return text;
}

std::vector<std::string> RestartItemLines(const RestartPlan& plan) {
    std::vector<std::string> lines;
    // "put back  " and "leave     " are both ten characters wide, which keeps the kinds in one
    // column.
    for (const VelkorRestartItem& item : plan.items)
        lines.push_back(std::string(item.kept ? "put back  " : "leave     ") + KindWord(item.kind) + " " +
                        output::Escape(item.text) + ", " + ProtocolText(item));
    return lines;
}

std::string FinishedRestartText(const std::string& interface, const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    // Says nothing when no restart waited or the journal was unreadable. The plan has to date from
    // before the restart, since its pending counts are what the sentence reports as back.
    if (c.pending != 1) return {};
    return "Finished the restart of " + interface + " cut short earlier: it is up, and " +
           Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes, c.pendingNeighbours) + " from " +
           output::Escape(c.journal) + " " +
           (c.pendingAddresses + c.pendingNexthops + c.pendingRoutes + c.pendingNeighbours == 1 ? "is" : "are") +
           " back.";
}

std::vector<std::vector<std::string>> InterruptedRestartRows(const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    // A refusal is tested first and hides a waiting restart: promising that reset finishes it
    // would be wrong while reset would refuse to run.
    if (plan.refusal)
        return {{"  Interrupted restart", "velkorctl reset would refuse to restart it: " +
                                              words::Reason(plan.refusal->reason, plan.refusal->error)}};
    if (c.pending != 1) return {};
    return {{"  Interrupted restart", "cut short earlier; velkorctl reset finishes it (" +
                                          Things(c.pendingAddresses, c.pendingNexthops, c.pendingRoutes,
                                                 c.pendingNeighbours) +
                                          " to put back, in " + output::Escape(c.journal) + ")"}};
}

Json InterruptedRestartJson(const RestartPlan& plan) {
    const VelkorRestartPlan& c = plan.counts;
    // Null for both no interrupted restart and an unreadable journal. A refusal is not consulted
    // here, so a waiting restart is still given when the rows show the refusal instead.
    if (c.pending != 1) return nullptr;
    return Json{{"journal", c.journal},
                {"addresses", c.pendingAddresses},
                {"nexthops", c.pendingNexthops},
                {"routes", c.pendingRoutes},
                {"neighbours", c.pendingNeighbours}};
}

// Never returns. It throws the same failure WordSet stores, for callers that have their own words
// for what was lost.
void FailNotKept(const NotKept& e, const std::string& lost) { throw NotKeptFailure(e, lost); }

void SayWhereKept() {
    // Prints only when the machine's state is not kept between commands; otherwise it stays
    // silent. It writes to standard output, so it belongs with the text form and would spoil a
    // JSON document printed there.
    if (target::Forgets())
        std::cout << "The demo machine forgets this change when velkorctl ends, as there is no state folder (set HOME "
                     "or XDG_STATE_HOME); to keep changes: velkorctl dump-machine > m.json, then velkorctl --machine "
                     "m.json ...\n";
}

}  // namespace velkorctl
