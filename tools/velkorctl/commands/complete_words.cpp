// complete-words -- WORD..., for the shell's completion: what may come at
// the last word of a command line (the words after velkorctl, the last one
// as typed so far), one a line. It reads the line as the parser does, from
// the table of commands: the command first, then its adapter, then, for set,
// get and persist, the adapter's property names (and for set their values);
// an option's value after the option.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "adapter_properties.h"
#include "commands.h"
#include "common/nic_rules.h"
#include "library.h"
#include "records.h"
#include "selection.h"
#include "target.h"

namespace velkorctl {
namespace {

// The options that select adapters; the Linux ones are left out of Windows
// help, and of its completion.
std::vector<std::string> SelectingOptions() {
    std::vector<std::string> options = {"--description", "--all"};
    if (!kWindows) options.insert(options.begin() + 1, {"--driver", "--bus", "--vendor"});
    return options;
}

bool TakesValue(const std::string& option) {
    if (option == "--description" || option == "--driver" || option == "--bus" || option == "--vendor") return true;
    for (const target::Option& own : target::Options())
        if (option == own.name && own.flag == nullptr) return true;
    return false;
}

bool IsSelecting(const std::string& option) {
    const std::vector<std::string> options = SelectingOptions();
    return std::find(options.begin(), options.end(), option) != options.end();
}

const Command* Find(const std::string& name) {
    for (const Command* command : Commands())
        if (name == command->name) return command;
    return nullptr;
}

// "-b,--brief" as its two names.
std::vector<std::string> Names(const char* spelled) {
    std::vector<std::string> names;
    std::string name;
    for (const char* c = spelled;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            if (*c == '\0') break;
        } else {
            name += *c;
        }
    }
    return names;
}

std::vector<std::string> Options(const Command* command) {
    std::vector<std::string> options = {"-j", "--json", "--pretty", "--help"};
    if (command == nullptr) options.push_back("--version");
    for (const target::Option& own : target::Options())
        if (!kWindows) options.push_back(own.name);
    if (command == nullptr) return options;
    for (const Option& option : command->options) {
        if (option.name[0] != '-' || (kWindows && option.linuxOnly)) continue;
        for (const std::string& name : Names(option.name)) options.push_back(name);
    }
    if (command->selects)
        for (const std::string& name : SelectingOptions()) options.push_back(name);
    return options;
}

// The machine's adapters by the words velkorctl takes for them: index,
// name, MAC address.
std::vector<std::string> Adapters() {
    target::Prepare();
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    std::vector<std::string> words;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        words.push_back(std::to_string(i));
        const std::string& name = SystemName(snapshot, i);
        if (!name.empty() && name.find_first_of("\t\n") == std::string::npos) words.push_back(name);
        const std::string mac = Mac(snapshot.records[i]);
        if (!mac.empty()) words.push_back(target::LiveLinux() ? ColonMac(mac) : mac);
    }
    return words;
}

// What --driver, --bus, --vendor and --description take on this machine.
std::vector<std::string> Values(const std::string& option) {
    target::Prepare();
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    std::set<std::string> values;
    for (unsigned i = 0; i < snapshot.records.size(); ++i) {
        if (option == "--description") {
            values.insert(Description(snapshot.records[i]));
            continue;
        }
        const VelkorLinuxInfo* facts = Facts(snapshot, i);
        if (facts == nullptr) continue;
        if (option == "--driver") values.insert(facts->driver);
        if (option == "--bus") values.insert(facts->busAddress);
        if (option == "--vendor" && facts->vendorId != 0) {
            char id[8];
            std::snprintf(id, sizeof id, "%04x", facts->vendorId);
            values.insert(id);
        }
    }
    values.erase("");
    return {values.begin(), values.end()};
}

// The properties of the adapters the line names (the first word, or every
// adapter where a selecting option chooses), as show lists them: those of
// the record's three they offer and, on the live Linux machine, mtu first, then every
// other property any of them has that can be changed, each once.
struct Offered {
    std::vector<std::string> names;
    std::vector<AdapterProperties> adapters;
};

Offered PropertiesOf(const std::string* adapterWord) {
    target::Prepare();
    const Snapshot snapshot = Enumerate("cannot list the adapters");
    std::vector<unsigned> chosen;
    if (adapterWord != nullptr) {
        Selection selection;
        selection.adapter = ParseSelector(*adapterWord);
        chosen = Select(snapshot, selection);
    } else {
        for (unsigned i = 0; i < snapshot.records.size(); ++i) chosen.push_back(i);
    }
    Offered offered;
    // The record's three where some adapter named offers them (a veth has
    // no ring sizes).
    for (const velkor::PropertyRow& row : velkor::kProperties)
        if (std::any_of(chosen.begin(), chosen.end(), [&](unsigned i) {
                return i < snapshot.records.size() && velkor::rules::Offered(snapshot.records[i], row.property);
            }))
            offered.names.push_back(row.name);
    if (target::LiveLinux()) offered.names.push_back("mtu");
    offered.adapters = ReadProperties(snapshot, chosen);
    std::set<std::string> seen(offered.names.begin(), offered.names.end());
    for (const AdapterProperties& adapter : offered.adapters)
        for (const PropertyDescription& property : adapter.list)
            if (property.changeable && property.name.find_first_of(" \t\n") == std::string::npos &&
                seen.insert(property.name).second)
                offered.names.push_back(property.name);
    return offered;
}

// What a property takes, where it names its values: on and off, a choice's
// values, and default where the driver has one.
std::vector<std::string> ValuesOf(const Offered& offered, const std::string& word) {
    const velkor::PropertyRow* row = velkor::FindProperty(word.c_str());
    if (row != nullptr) return row->kind == velkor::Kind::OnOff ? std::vector<std::string>{"on", "off"}
                                                                 : std::vector<std::string>{};
    for (const AdapterProperties& adapter : offered.adapters) {
        const Named named = FindProperty(adapter, word);
        if (named.answer.status != NIC_SUCCESS || named.members.empty()) continue;
        const PropertyDescription& property = adapter.list[named.members.front()];
        std::vector<std::string> values;
        if (property.kind == velkor::Kind::OnOff) values = {"on", "off"};
        if (property.kind == velkor::Kind::Choice)
            for (const velkor::PropertyChoice& choice : property.choices) values.push_back(choice.value);
        if (property.hasDefault) values.push_back("default");
        return values;
    }
    return {};
}

// set's words after the command: [ADAPTER] PROPERTY VALUE ...
std::vector<std::string> SetWords(const std::vector<std::string>& given, bool selected) {
    // Without a selecting option the adapter comes first; with one it is
    // mostly left out, and the properties come first.
    if (given.empty() && !selected) return Adapters();
    const Offered offered = PropertiesOf(selected ? nullptr : &given[0]);
    std::vector<std::string> pairs = given;
    const auto named = [&](const std::string& word) {
        return IsRecordWord(word) || std::find(offered.names.begin(), offered.names.end(), word) != offered.names.end();
    };
    if (!given.empty() && (!selected || !named(given[0]))) pairs.erase(pairs.begin());
    if (pairs.size() % 2 == 1) return ValuesOf(offered, pairs.back());
    // Each property once; jumbo and mtu both set the MTU.
    auto given_ = [&](const std::string& name) {
        for (std::size_t i = 0; i < pairs.size(); i += 2)
            if (pairs[i] == name) return true;
        return false;
    };
    std::vector<std::string> left;
    for (const std::string& name : offered.names) {
        const bool sameMtu = (name == "jumbo" && given_("mtu")) || (name == "mtu" && given_("jumbo"));
        if (!given_(name) && !sameMtu) left.push_back(name);
    }
    return left;
}

// get's and persist's words after the command: ADAPTER NAME..., the names
// of the adapter's own list (persist: those a .link key makes last).
std::vector<std::string> NameWords(const std::vector<std::string>& given, bool lasting) {
    if (given.empty()) return Adapters();
    std::vector<std::string> left;
    for (const AdapterProperties& adapter : PropertiesOf(&given[0]).adapters)
        for (const PropertyDescription& property : adapter.list)
            if ((!lasting || (property.changeable && !property.lastingKey.empty())) &&
                property.name.find_first_of(" \t\n") == std::string::npos &&
                std::find(given.begin() + 1, given.end(), property.name) == given.end() &&
                std::find(left.begin(), left.end(), property.name) == left.end())
                left.push_back(property.name);
    return left;
}

std::vector<std::string> Candidates(const std::vector<std::string>& words) {
    const std::string& current = words.back();
    const std::string previous = words.size() >= 2 ? words[words.size() - 2] : "";
    const Command* command = nullptr;
    std::vector<std::string> given;
    bool selected = false;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& word = words[i];
        if (!word.empty() && word[0] == '-') {
            selected = selected || IsSelecting(word);
            if (TakesValue(word)) ++i;
            continue;
        }
        if (command == nullptr) {
            command = Find(word);
            if (command == nullptr) return {};
        } else {
            given.push_back(word);
        }
    }
    if (TakesValue(previous)) return previous == "--machine" ? std::vector<std::string>{} : Values(previous);
    if (!current.empty() && current[0] == '-') return Options(command);
    if (command == nullptr) {
        std::vector<std::string> names;
        for (const Command* row : Commands())
            if (!row->hidden && !(kWindows && row->linuxOnly)) names.push_back(row->name);
        return names;
    }
    switch (command->adapter) {
    case AdapterArgument::None:
        return command == Find("help") && given.empty() ? Candidates({""}) : std::vector<std::string>{};
    case AdapterArgument::Optional:
    case AdapterArgument::Required:
        if (command == Find("get") || command == Find("persist")) return NameWords(given, command == Find("persist"));
        return given.empty() ? Adapters() : std::vector<std::string>{};
    case AdapterArgument::Several: {
        std::vector<std::string> left;
        for (const std::string& adapter : Adapters())
            if (std::find(given.begin(), given.end(), adapter) == given.end()) left.push_back(adapter);
        return left;
    }
    case AdapterArgument::BeforeChanges:
        return SetWords(given, selected);
    }
    return {};
}

}  // namespace

void CompleteWords(const Arguments& arguments) {
    std::vector<std::string> words = arguments.completing;
    if (words.empty()) words.push_back("");
    // Nothing the machine cannot answer is offered: a completion says nothing.
    std::vector<std::string> candidates;
    try {
        candidates = Candidates(words);
    } catch (const CommandError&) {
        return;
    }
    for (const std::string& candidate : candidates)
        if (candidate.compare(0, words.back().size(), words.back()) == 0) std::cout << candidate << "\n";
}

}  // namespace velkorctl
