// velkorctl: lists and tunes the machine's wired network adapters through
// Velkor's exports. This file reads the command line (the one place that
// compiles CLI11) and reports failures; commands.cpp does the work.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/status_text.h"
#include "commands.h"
#include "machine.h"
#include "terminal.h"

#ifndef VELKORCTL_VERSION
#define VELKORCTL_VERSION "unknown"
#endif

namespace velkorctl {
namespace {

constexpr const char* kAdapterHelp =
    "The adapter: its index as velkorctl list shows it, its name (NetCfgInstanceId; on Linux the interface name), "
    "its MAC address (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or 8cec.4b5a.2e91), or its description, with * and ? "
    "(case-insensitive)";

std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known command closest to a mistyped one, if any is close.
std::string Closest(const std::string& typed, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = 3;
    for (const std::string& name : known) {
        const std::size_t distance = name.rfind(typed, 0) == 0 && !typed.empty() ? 1 : Distance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

// CLI11's messages as one line in velkorctl's words.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // "The following..." reads on after a colon in lower case; "INDEX is..." not.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string AllHelp(CLI::App& app) {
    std::string text = app.help();
    for (CLI::App* command : app.get_subcommands([](CLI::App* c) { return !c->get_group().empty(); }))
        text += "\n" + command->help();
    return text;
}

int Run(int argc, char** argv) {
    terminal::Init();
    CLI::App app{"velkorctl: inspect and tune the wired network adapters through Velkor."};
    app.name("velkorctl");
    app.set_version_flag("--version", std::string("velkorctl ") + VELKORCTL_VERSION);
    app.require_subcommand(0, 1);
    // Options of velkorctl itself (--json, --machine) may also follow the command.
    app.fallthrough();
    app.footer(
        "An adapter is named by its index, its name (NetCfgInstanceId; on Linux the interface name), its MAC address "
        "or a description pattern with * and ?.\n"
        "Help on a command: velkorctl help COMMAND. Exit statuses: velkorctl codes.\n\n"
        "Examples:\n"
        "  velkorctl list\n"
        "  velkorctl -j list 'intel*'\n"
        "  velkorctl show 8C-EC-4B-5A-2E-91\n"
        "  velkorctl set 0 rx 512 tx 512 jumbo on --restart\n"
        "  velkorctl reset 0 --dry-run");

    OutputStyle style;
    app.add_flag("-j,--json", style.json, "Print JSON (the schema is in the README); one line unless --pretty or a terminal");
    app.add_flag("--pretty", style.pretty, "Indent JSON even when it goes to a pipe or a file");

    bool dryRun = false;
    bool restart = false;
    std::string adapter;
    std::vector<std::string> changes;
    std::string topic;

    CLI::App* list = app.add_subcommand("list", "One row per adapter: index, name, description, MAC, speed, state, "
                                                "and the jumbo, receive-buffers and transmit-buffers values");
    list->add_option("ADAPTER", adapter, "Only the adapters named so (a pattern may name several)");
    list->footer("Examples:\n  velkorctl list\n  velkorctl list 'realtek*'\n  velkorctl list --json | jq .adapters[0]");

    CLI::App* show = app.add_subcommand("show", "The whole record of an adapter, with each property's allowed values");
    show->add_option("ADAPTER", adapter, kAdapterHelp)->required();
    show->footer("Examples:\n  velkorctl show 0\n  velkorctl show eth0\n  velkorctl show 8c:ec:4b:5a:2e:91 --json\n"
                 "  velkorctl show '*I219*'");

    CLI::App* set = app.add_subcommand("set", "Change properties: set ADAPTER PROPERTY VALUE [PROPERTY VALUE]..., with "
                                              "rx N, tx N (buffers) and jumbo on|off; all are checked before any is made");
    set->add_option("ADAPTER", adapter, kAdapterHelp)->required();
    set->add_option("CHANGES", changes, "PROPERTY VALUE pairs: rx N, tx N, jumbo on|off")->required();
    set->add_flag("--dry-run", dryRun, "Check the changes against the adapter's record and print them; write nothing");
    set->add_flag("--restart", restart, "Restart the adapter after the change, so the driver uses the new values");
    set->footer("Examples:\n  velkorctl set 0 rx 512\n  velkorctl set eth0 rx 512 tx 512 jumbo on\n"
                "  velkorctl set 8C-EC-4B-5A-2E-91 jumbo off --restart\n  velkorctl set 0 tx 4096 --dry-run");

    CLI::App* reset = app.add_subcommand("reset", "Restart the adapter (disable it, then enable it)");
    reset->add_option("ADAPTER", adapter, kAdapterHelp)->required();
    reset->add_flag("--dry-run", dryRun, "Say what would be restarted; change nothing");
    reset->footer("Examples:\n  velkorctl reset 0\n  velkorctl reset eth0 --dry-run");

    CLI::App* props = app.add_subcommand("props", "Open the adapter's device property sheet");
    props->add_option("ADAPTER", adapter, kAdapterHelp)->required();
    props->footer("Examples:\n  velkorctl props 0");

    CLI::App* codes =
        app.add_subcommand("codes", "The library's status codes, what each means, and velkorctl's exit statuses");
    codes->footer("Examples:\n  velkorctl codes\n  velkorctl codes --json");

    CLI::App* help = app.add_subcommand("help", "Help on velkorctl, or on one command");
    help->add_option("COMMAND", topic, "The command");
    help->footer("Examples:\n  velkorctl help\n  velkorctl help set");

    // For the shell's completion: the names of the adapters, one a line.
    CLI::App* complete = app.add_subcommand("complete-adapters", "")->group("");

    for (const machine::Option& option : machine::Options()) {
        if (option.flag != nullptr) app.add_flag(option.name, *option.flag, option.help);
        else app.add_option(option.name, *option.value, option.help)->type_name(option.typeName);
    }
    std::vector<std::pair<CLI::App*, bool*>> platformCommands;
    for (const machine::Command& command : machine::Commands()) {
        CLI::App* added = app.add_subcommand(command.name, command.help);
        added->footer(std::string("Examples:\n  velkorctl ") + command.name);
        platformCommands.emplace_back(added, command.chosen);
    }
    std::vector<std::string> known;
    for (CLI::App* command : app.get_subcommands([](CLI::App* c) { return !c->get_group().empty(); }))
        known.push_back(command->get_name());

    // The command is the first word that is neither an option nor the value
    // of one; CLI11 would take an unknown one for a stray argument.
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word == "--machine") {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        command = word;
        break;
    }
    if (!command.empty() && std::find(known.begin(), known.end(), command) == known.end() &&
        command != "complete-adapters") {
        const std::string closest = Closest(command, known);
        Usage("unknown command \"" + command + "\"" + (closest.empty() ? "" : "; did you mean \"" + closest + "\"?"));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string message = OneLine(e.what());
        if (message.rfind("the following arguments were not expected", 0) == 0)
            message = "unexpected arguments:" + message.substr(message.find(':') + 1);
        Usage((command.empty() ? "" : command + ": ") + message, command);
    }
    for (auto& [chosen, flag] : platformCommands) *flag = chosen->parsed();
    SetOutputStyle(style);

    if (*help) {
        if (topic.empty()) {
            std::cout << app.help();
        } else if (topic == "--all") {
            std::cout << AllHelp(app);
        } else if (CLI::App* about = std::find(known.begin(), known.end(), topic) != known.end() ? app.get_subcommand(topic)
                                                                                                   : nullptr) {
            std::cout << about->help();
        } else {
            const std::string closest = Closest(topic, known);
            Usage("no help on \"" + topic + "\", which is no command" +
                  (closest.empty() ? "" : "; did you mean \"" + closest + "\"?"));
        }
        return VELKOR_EXIT_OK;
    }
    if (*codes) {
        Codes();
        return VELKOR_EXIT_OK;
    }
    const bool noCommand = app.get_subcommands().empty();
    if (noCommand && !machine::AcceptsNoCommand())
        Usage("a command is required: " + [&] {
            std::string names;
            for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
            return names;
        }());

    // A mistyped argument is reported before anything is loaded or called.
    Selector selector;
    std::vector<Request> requests;
    if (*show || *set || *reset || *props || (*list && !adapter.empty())) selector = ParseSelector(adapter);
    if (*set) requests = ParseRequests(changes);
    if (!dryRun && (*set || *reset)) machine::WillChange();

    machine::Prepare();
    if (noCommand) {
        std::cout << "The demo machine starts over from its built-in state.\n";
        return VELKOR_EXIT_OK;
    }
    if (machine::RunOwnCommand()) return VELKOR_EXIT_OK;
    if (*list) List(adapter.empty() ? nullptr : &selector);
    if (*show) Show(selector);
    if (*set) Set(selector, requests, dryRun, restart);
    if (*reset) Reset(selector, dryRun);
    if (*props) Props(selector);
    if (*complete) CompleteAdapters();
    return VELKOR_EXIT_OK;
}

}  // namespace
}  // namespace velkorctl

int main(int argc, char** argv) {
    try {
        return velkorctl::Run(argc, argv);
    } catch (const velkorctl::CommandError& e) {
        std::cout.flush();
        std::cerr << "velkorctl: " << e.what() << "\n";
        std::istringstream details(e.details());
        for (std::string line; std::getline(details, line);)
            if (!line.empty()) std::cerr << "  " << line << "\n";
        return e.exitCode();
    } catch (const std::exception& e) {
        std::cerr << "velkorctl: internal error: " << e.what() << "\n";
        return VELKOR_EXIT_UNKNOWN_STATUS;
    }
}
