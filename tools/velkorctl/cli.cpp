// velkorctl: lists and tunes the machine's wired network adapters through
// Velkor's exports. This file reads the command line (the one place that
// compiles CLI11) and reports failures; commands.cpp does the work.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <cstring>

#include "common/status_text.h"
#include "commands.h"
#include "machine.h"
#include "output.h"
#include "persist.h"
#include "terminal.h"
#include "words.h"

#ifndef VELKORCTL_VERSION
#define VELKORCTL_VERSION "unknown"
#endif

namespace velkorctl {
namespace {

// Windows help names only what works there: no native build options, no
// Linux interface names or tools, and patterns in double quotes, since cmd.exe
// passes single quotes through to the program.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr const char* ForPlatform(const char* windows, const char* elsewhere) { return kWindows ? windows : elsewhere; }

const char* const kAdapterHelp = ForPlatform(
    "The adapter: its index as velkorctl list shows it, its name (NetCfgInstanceId), its MAC address "
    "(8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or 8cec.4b5a.2e91), or its description; with * and ? a pattern of names "
    "and descriptions, which may name several (case-insensitive)",
    "The adapter: its index as velkorctl list shows it, its name (NetCfgInstanceId; on Linux the interface name), "
    "its MAC address (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or 8cec.4b5a.2e91), or its description; with * and ? a "
    "pattern of names and descriptions, which may name several (case-insensitive)");

const char* const kFooter = ForPlatform(
    "An adapter is named by its index, its name (NetCfgInstanceId), its MAC address, its description, or a pattern "
    "of names and descriptions with * and ? (in double quotes). --all names every adapter. A pattern may name "
    "several, and set and reset then change each of them.\n"
    "Help on a command: velkorctl help COMMAND. Exit statuses: velkorctl codes.",
    "An adapter is named by its index, its name (NetCfgInstanceId; on Linux the interface name), its MAC address, "
    "its description, or a pattern of names and descriptions with * and ?; on the live Linux machine also by "
    "--driver, --bus and --vendor. --all names every adapter. A pattern or an option may name several, and set "
    "and reset then change each of them.\n"
    "Help on a command: velkorctl help COMMAND. Exit statuses: velkorctl codes.");

// Where an example applies.
enum class On { Both, Windows, Elsewhere };

struct Example {
    const char* command;  // the subcommand it belongs to
    const char* line;
    const char* meaning;
    On on = On::Both;
};

// Shown at the end of each command's help, and all together in the manual.
const Example kExamples[] = {
    {"list", "velkorctl list", "one row per adapter"},
    {"list", "velkorctl list 'enp*'", "only the adapters whose name or description matches", On::Elsewhere},
    {"list", "velkorctl list \"*I219*\"", "only the adapters whose name or description matches", On::Windows},
    {"list", "velkorctl list --brief | awk '$5 == \"up\"'", "one line per adapter, for scripts", On::Elsewhere},
    {"list", "velkorctl list --brief | findstr /C:\" up \"", "one line per adapter, for scripts", On::Windows},
    {"list", "velkorctl -j list | jq .adapters[0]", "the first adapter as JSON", On::Elsewhere},
    {"list", "(velkorctl -j list | ConvertFrom-Json).adapters[0]", "PowerShell: the first adapter as an object",
     On::Windows},
    {"show", "velkorctl show 0", "the whole record of adapter 0"},
    {"show", "velkorctl show eth0", "by name (NetCfgInstanceId; on Linux the interface name)", On::Elsewhere},
    {"show", "velkorctl show \"{B5E7C2A1-3F4D-4B8E-9C61-2A7D5E0F1C34}\"", "by name (NetCfgInstanceId)", On::Windows},
    {"show", "velkorctl show 8c:ec:4b:5a:2e:91 --json", "by MAC address, as JSON", On::Elsewhere},
    {"show", "velkorctl show 8C-EC-4B-5A-2E-91 --json", "by MAC address, as JSON", On::Windows},
    {"show", "velkorctl show '*I219*'", "every adapter whose description matches", On::Elsewhere},
    {"show", "velkorctl show \"*I219*\"", "every adapter whose description matches", On::Windows},
    {"show", "velkorctl show --driver e1000e", "Linux: every adapter the e1000e driver runs", On::Elsewhere},
    {"set", "velkorctl set 0 rx 512", "receive buffers of adapter 0 to 512"},
    {"set", "velkorctl set eth0 rx 512 tx 512 jumbo on", "three changes, all checked before the first is made",
     On::Elsewhere},
    {"set", "velkorctl set 0 rx 512 tx 512 jumbo on", "three changes, all checked before the first is made",
     On::Windows},
    {"set", "velkorctl set 8C-EC-4B-5A-2E-91 jumbo off --restart", "and restart the adapter so that it takes effect"},
    {"set", "velkorctl set 0 tx 4096 --dry-run", "check the change and print it; write nothing"},
    {"set", "velkorctl set \"*I219*\" rx 1024 -j", "every adapter whose description matches, the outcome as JSON",
     On::Windows},
    {"set", "velkorctl set 'enp*' mtu 9000", "Linux: the MTU of every adapter named enp...", On::Elsewhere},
    {"set", "velkorctl set --vendor intel rx 1024 -j", "Linux: every Intel adapter, the outcome as JSON", On::Elsewhere},
    {"set", "velkorctl set enp3s0 rx 1024 tx 1024 --persist", "Linux: and make the change last past a reboot",
     On::Elsewhere},
    {"reset", "velkorctl reset 0", "restart adapter 0: disable it, then enable it"},
    {"reset", "velkorctl reset eth0 --dry-run", "say what would be restarted", On::Elsewhere},
    {"reset", "velkorctl reset \"*I219*\" --dry-run", "say what would be restarted", On::Windows},
    {"reset", "velkorctl reset --bus 0000:03:00.0", "Linux: the adapter at that PCI address", On::Elsewhere},
    {"persist", "velkorctl persist enp3s0", "Linux: make the MTU and ring sizes enp3s0 has now last", On::Elsewhere},
    {"persist", "velkorctl persist 'enp*' --dry-run", "say what would be written for every adapter named enp...",
     On::Elsewhere},
    {"persist", "velkorctl persist enp3s0 --print", "print the .link file; write nothing", On::Elsewhere},
    {"unpersist", "velkorctl unpersist enp3s0", "Linux: remove velkorctl's .link file for enp3s0", On::Elsewhere},
    {"props", "velkorctl props 0", "open the device property sheet of adapter 0"},
    {"codes", "velkorctl codes", "the status codes and exit statuses"},
    {"codes", "velkorctl codes --json", "the same as JSON"},
    {"help", "velkorctl help set", "help on set"},
    {"dump-machine", "velkorctl dump-machine > m.json", "native build: the machine in use, to edit and use with --machine",
     On::Elsewhere},
    {"", "velkorctl --machine m.json set 0 rx 512", "native build: change the machine described in m.json",
     On::Elsewhere},
    {"", "velkorctl --reset-demo", "native build: start the demo machine over", On::Elsewhere},
};

bool Applies(const Example& example, const std::string& command) {
    return (command.empty() || command == example.command) &&
           example.on != (kWindows ? On::Elsewhere : On::Windows);
}

std::string Examples(const std::string& command) {
    std::size_t width = 0;
    for (const Example& example : kExamples)
        if (Applies(example, command)) width = std::max(width, std::string(example.line).size());
    if (width == 0) return {};
    std::string text = "Examples:\n";
    for (const Example& example : kExamples)
        if (Applies(example, command))
            text += "  " + std::string(example.line) + std::string(width - std::string(example.line).size() + 3, ' ') +
                    example.meaning + "\n";
    return text.substr(0, text.size() - 1);
}

// What a command's one line cannot say: in its help, before the examples,
// and in the manual.
std::string Details(const std::string& command) {
    if (command == "persist")
        return "velkorctl writes /etc/systemd/network/70-velkor-ID.link, which udev applies whenever the adapter "
               "appears (at every boot), whatever network manager runs. The file matches the adapter by its bus path "
               "(udev's ID_PATH; ID is that path), else by its permanent MAC address. Only the first matching .link "
               "file applies, so velkorctl's carries over the settings of the file it hides for the adapter (on Debian "
               "99-default.link's NamePolicy=, AlternativeNamesPolicy= and MACAddressPolicy=), and velkorctl refuses, "
               "writing nothing, when someone else's .link file comes first and matches the adapter. A second persist, "
               "or set --persist, merges into the file. Where NetworkManager manages the adapter and sets an MTU or "
               "ring size of its own, which it applies after udev, velkorctl says so. A pattern persists every "
               "adapter it matches. With VELKOR_SYSTEM_ROOT=DIR the files are read and written under DIR instead of "
               "/ (for tests, and for image builders).";
    if (command == "unpersist")
        return "From the next boot the adapter gets the settings of the .link file that applies without "
               "velkorctl's. A file velkorctl did not write is never touched, even where it matches the adapter.";
    return {};
}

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

// CLI11 ends every group of options but the last with a blank line, the
// group of hidden ones included: one blank line is kept between sections.
std::string OneBlankLine(std::string text) {
    for (std::size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// velkorctl's own help, whichever command was chosen.
std::string MainHelp(CLI::App& app) {
    return OneBlankLine(app.get_formatter()->make_help(&app, "velkorctl", CLI::AppFormatMode::Normal));
}

// A command's help, its usage line naming velkorctl as the one to type.
std::string CommandHelp(CLI::App& command) { return OneBlankLine(command.help("velkorctl")); }

// The options that select adapters, which every command that takes one has.
bool Selecting(const CLI::Option* option) {
    const std::string name = option->get_name();
    return name == "--driver" || name == "--bus" || name == "--vendor" || name == "--all";
}

// The manual's text, for help2man: velkorctl's options and the selecting
// ones, then each command with its arguments and options, each as one tagged
// paragraph, then every example and the exit statuses.
std::string AllHelp(CLI::App& app, const std::vector<std::string>& known) {
    std::string text = "Usage: velkorctl [OPTIONS] COMMAND [ARGUMENTS]\n\n" + app.get_description() + "\n" + kFooter +
                       "\n\nOptions:\n";
    auto describe = [&](const CLI::Option* option, const std::string& prefix) {
        std::string name = option->get_name(false, true);
        if (option->get_type_size() != 0 && !option->get_type_name().empty()) name += " " + option->get_type_name();
        text += "  " + name + "    " + prefix + option->get_description() + "\n";
    };
    for (const CLI::Option* option : app.get_options())
        if (option->get_name() != "--help" && !option->get_group().empty()) describe(option, "");
    for (const CLI::Option* option : app.get_subcommand("show")->get_options())
        if (Selecting(option) && !option->get_group().empty())
            describe(option, ForPlatform("list, show, set, reset, props: ",
                                         "list, show, set, reset, persist, unpersist, props: "));
    text += "\nCommands:\n";
    for (const std::string& name : known) {
        CLI::App* command = app.get_subcommand(name);
        if (command->get_group().empty()) continue;
        std::string usage = name;
        std::string more;
        bool selects = false;
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_name() == "--help" || option->get_group().empty()) continue;
            if (Selecting(option)) {
                selects = true;
            } else if (option->get_positional()) {
                usage += option->get_required() ? " " + option->get_name() : " [" + option->get_name() + "]";
                if (option->get_name() != "ADAPTER") more += " " + option->get_name() + ": " + option->get_description() + ".";
            } else {
                usage += " [" + option->get_name(false, true) + "]";
                more += " " + option->get_name(false, true) + ": " + option->get_description() + ".";
            }
        }
        if (selects) usage += " [SELECTING OPTIONS]";
        const std::string details = Details(name);
        text += "  " + usage + "    " + command->get_description() + "." + more + (details.empty() ? "" : " " + details) +
                "\n";
    }
    text += "\n" + Examples("") + "\n";
    // The manual's EXIT STATUS, from the table codes prints.
    text += "\n*Exit status*\n";
    for (int code = 0; code <= VELKOR_EXIT_LASTING; ++code) {
        const std::string windows = words::ExitMeaning(code, false);
        const std::string onLinux = words::ExitMeaning(code, true);
        text += "  " + std::to_string(code) + "    " + windows + (onLinux == windows ? "" : "; on Linux: " + onLinux) + "\n";
    }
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
    app.footer(std::string(kFooter) + "\n\n" + Examples(""));

    OutputStyle style;
    app.add_flag("-j,--json", style.json,
                 ForPlatform("Print JSON (its schema: doc\\velkorctl.schema.json in the release archive); one line "
                             "unless --pretty or a console",
                             "Print JSON (its schema: velkorctl.schema.json, see JSON OUTPUT in velkorctl(1)); one line "
                             "unless --pretty or a terminal"));
    app.add_flag("--pretty", style.pretty, "Indent JSON even when it goes to a pipe or a file");

    bool dryRun = false;
    bool restart = false;
    bool brief = false;
    bool persist = false;
    bool print = false;
    std::string adapter;
    std::vector<std::string> changes;
    std::string topic;
    std::string kind;
    Selection selection;
    std::vector<CLI::Option*> selecting;

    // What help leaves out on Windows: Linux's and the native build's own
    // options and commands, still known so that using one says why it does
    // nothing there.
    const std::string notOnWindows = kWindows ? "" : "Options";

    // The options that select adapters, for every command that takes one.
    auto select = [&](CLI::App* command) {
        selecting.push_back(command->add_option("--driver", selection.driver,
                                                "Linux: the adapters whose driver is NAME (with * and ?)")
                                ->type_name("NAME")
                                ->group(notOnWindows));
        selecting.push_back(command->add_option("--bus", selection.bus,
                                                "Linux: the adapter at a PCI address (0000:03:00.0 or 03:00.0) or "
                                                "a USB port path (2-1.3)")
                                ->type_name("ADDRESS")
                                ->group(notOnWindows));
        selecting.push_back(command->add_option("--vendor", selection.vendor,
                                                "Linux: the adapters of a vendor, by name (part of it, or a pattern) "
                                                "or by ID (8086)")
                                ->type_name("TEXT")
                                ->group(notOnWindows));
        command->add_flag("--all", selection.all, "Every adapter (with the other parts of the selection: those they name)");
    };

    CLI::App* list = app.add_subcommand("list", "One row per adapter: index, name, description, MAC, speed, state, "
                                                "and the jumbo, receive-buffers and transmit-buffers values");
    list->add_option("ADAPTER", adapter, "Only the adapters named so (a pattern may name several)");
    list->add_flag("-b,--brief", brief,
                   "One line per adapter and no header, for scripts: INDEX NAME MAC SPEED STATE JUMBO RX TX, with no "
                   "space inside a field and - for none");
    select(list);
    list->footer(Examples("list"));

    CLI::App* show = app.add_subcommand("show", "The whole record of an adapter, with each property's allowed values");
    show->add_option("ADAPTER", adapter, kAdapterHelp);
    select(show);
    show->footer(Examples("show"));

    CLI::App* set = app.add_subcommand(
        "set", ForPlatform("Change properties: set ADAPTER PROPERTY VALUE [PROPERTY VALUE]..., with rx N, tx N "
                           "(buffers) and jumbo on|off; all are checked before any is made, and a value already in "
                           "place is not written",
                           "Change properties: set ADAPTER PROPERTY VALUE [PROPERTY VALUE]..., with rx N, tx N "
                           "(buffers), jumbo on|off and, on Linux, mtu N; all are checked before any is made, and a "
                           "value already in place is not written"));
    set->add_option("ADAPTER", adapter,
                    kAdapterHelp + std::string(kWindows ? "; left out with --all" : "; left out when an option selects"));
    set->add_option("CHANGES", changes, ForPlatform("PROPERTY VALUE pairs: rx N, tx N, jumbo on|off",
                                                    "PROPERTY VALUE pairs: rx N, tx N, jumbo on|off, mtu N (Linux)"));
    set->add_flag("--dry-run", dryRun,
                  ForPlatform("Check the changes and print them; write nothing",
                              "Check the changes (on Linux also the privilege they need) and print them; write nothing"));
    set->add_flag("--restart", restart,
                  ForPlatform("Restart each changed adapter afterwards, so that its driver reads the new values",
                              "Restart each changed adapter afterwards, so that a Windows driver reads the new values "
                              "(Linux applies them at once)"));
    set->add_flag("--persist", persist,
                  "Linux: after the change, also write it to velkorctl's .link file for the adapter, which udev applies "
                  "at every boot (see persist); with --dry-run, say what would be written")
        ->group(notOnWindows);
    select(set);
    set->footer(Examples("set"));

    CLI::App* reset = app.add_subcommand(
        "reset", ForPlatform("Restart the adapter (disable it, then enable it)",
                             "Restart the adapter (disable it, then enable it; on Linux take it down and up and put "
                             "back its addresses, nexthop objects and static routes, after finishing a restart of it "
                             "that was cut short)"));
    reset->add_option("ADAPTER", adapter, kAdapterHelp);
    reset->add_flag("--dry-run", dryRun, "Say what would be restarted, and how; change nothing");
    select(reset);
    reset->footer(Examples("reset"));

    CLI::App* persistCommand = app.add_subcommand(
        "persist", "Linux: make the adapter's MTU and ring sizes, as they are now, last past a reboot (a systemd "
                   ".link file of velkorctl's)");
    persistCommand->add_option("ADAPTER", adapter, kAdapterHelp);
    persistCommand->add_flag("--print", print, "Print the file as it would be written; write nothing");
    persistCommand->add_flag("--dry-run", dryRun, "Say what would change in which file; write nothing");
    select(persistCommand);
    persistCommand->footer(Details("persist") + "\n\n" + Examples("persist"));

    CLI::App* unpersist =
        app.add_subcommand("unpersist", "Linux: remove velkorctl's .link file for the adapter; the values it has now stay");
    unpersist->add_option("ADAPTER", adapter, kAdapterHelp);
    unpersist->add_flag("--dry-run", dryRun, "Say which file would be removed; remove nothing");
    select(unpersist);
    unpersist->footer(Details("unpersist") + "\n\n" + Examples("unpersist"));

    CLI::App* props = app.add_subcommand(
        "props", ForPlatform("Open the adapter's device property sheet",
                             "Open the adapter's device property sheet (Windows; Linux has none and says what to use "
                             "instead)"));
    props->add_option("ADAPTER", adapter, kAdapterHelp);
    select(props);
    props->footer(Examples("props"));

    CLI::App* codes =
        app.add_subcommand("codes", "The library's status codes, what each means, and velkorctl's exit statuses");
    codes->footer(Examples("codes"));

    CLI::App* help = app.add_subcommand("help", "Help on velkorctl, or on one command");
    help->add_option("COMMAND", topic, "The command");
    help->footer(Examples("help"));

    // For the shell's completion: the names of the adapters, one a line,
    // and the values of the selecting options.
    CLI::App* complete = app.add_subcommand("complete-adapters", "")->group("");
    CLI::App* completeValues = app.add_subcommand("complete-values", "")->group("");
    completeValues->add_option("KIND", kind)->required();

    for (const machine::Option& option : machine::Options()) {
        if (option.flag != nullptr) app.add_flag(option.name, *option.flag, option.help)->group(notOnWindows);
        else app.add_option(option.name, *option.value, option.help)->type_name(option.typeName)->group(notOnWindows);
    }
    std::vector<std::pair<CLI::App*, bool*>> platformCommands;
    for (const machine::Command& command : machine::Commands()) {
        CLI::App* added = app.add_subcommand(command.name, command.help);
        added->footer(Examples(command.name));
        platformCommands.emplace_back(added, command.chosen);
    }
    std::vector<std::string> known;
    for (CLI::App* command : app.get_subcommands([](CLI::App* c) { return !c->get_group().empty(); }))
        known.push_back(command->get_name());
    if (kWindows) {
        persistCommand->group("");
        unpersist->group("");
    }

    // The command is the first word that is neither an option nor the value
    // of one; CLI11 would take an unknown one for a stray argument.
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word == "--machine" || word == "--driver" || word == "--bus" || word == "--vendor") {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        command = word;
        break;
    }
    if (!command.empty() && std::find(known.begin(), known.end(), command) == known.end() &&
        command != "complete-adapters" && command != "complete-values") {
        const std::string closest = Closest(command, known);
        Usage("unknown command \"" + command + "\"" + (closest.empty() ? "" : "; did you mean \"" + closest + "\"?"));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr) {
            CLI::App* about = command.empty() ? nullptr : app.get_subcommand(command);
            std::cout << (about != nullptr ? CommandHelp(*about) : MainHelp(app));
            return VELKOR_EXIT_OK;
        }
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
            std::cout << MainHelp(app);
        } else if (topic == "all") {
            std::cout << AllHelp(app, known);
        } else if (CLI::App* about = std::find(known.begin(), known.end(), topic) != known.end() ? app.get_subcommand(topic)
                                                                                                   : nullptr) {
            std::cout << CommandHelp(*about);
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
    for (const CLI::Option* option : selecting)
        if (option->count() > 0 && option->as<std::string>().empty())
            Usage(option->get_name() + " needs a value, not \"\"", command);
    std::vector<Request> requests;
    if (*set) {
        std::vector<std::string> words = changes;
        if (!adapter.empty() || set->count("ADAPTER") > 0) words.insert(words.begin(), adapter);
        SetArguments parsed = ParseSet(words, selection.HasOptions());
        selection.adapter = parsed.adapter;
        requests = std::move(parsed.requests);
    } else if (*show || *reset || *props || *persistCommand || *unpersist || *list) {
        CLI::App* chosen = *show                ? show
                           : *reset             ? reset
                           : *props             ? props
                           : *persistCommand    ? persistCommand
                           : *unpersist         ? unpersist
                                                : list;
        if (chosen->count("ADAPTER") > 0) selection.adapter = ParseSelector(adapter);
        if (!*list) CheckSelection(selection, chosen->get_name(), true);
    }
    if (!dryRun && (*set || *reset)) machine::WillChange();

    machine::Prepare();
    if (noCommand) {
        std::cout << "The demo machine starts over from its built-in state.\n";
        return VELKOR_EXIT_OK;
    }
    if (machine::RunOwnCommand()) return VELKOR_EXIT_OK;
    if (*list) List(selection, brief);
    if (*show) Show(selection);
    if (*set) Set(selection, requests, dryRun, restart, persist);
    if (*reset) Reset(selection, dryRun);
    if (*persistCommand) Persist(selection, print, dryRun);
    if (*unpersist) Unpersist(selection, dryRun);
    if (*props) Props(selection);
    if (*complete) CompleteAdapters();
    if (*completeValues) CompleteValues(kind);
    return VELKOR_EXIT_OK;
}

}  // namespace
}  // namespace velkorctl

// Standard output is finished before anything goes to standard error, so
// that the two come out in order; a write that failed is one more failure.
int main(int argc, char** argv) {
    velkorctl::output::CheckStandardOutput();
    int status = VELKOR_EXIT_OK;
    std::string failure;
    try {
        status = velkorctl::Run(argc, argv);
    } catch (const velkorctl::CommandError& e) {
        failure = "velkorctl: " + std::string(e.what()) + "\n";
        std::istringstream details(e.details());
        for (std::string line; std::getline(details, line);)
            if (!line.empty()) failure += "  " + line + "\n";
        status = e.exitCode();
    } catch (const std::exception& e) {
        failure = "velkorctl: internal error: " + std::string(e.what()) + "\n";
        status = VELKOR_EXIT_UNKNOWN_STATUS;
    }
    if (const int error = velkorctl::output::FinishStandardOutput(); error != 0) {
        std::cerr << "velkorctl: cannot write to standard output: " << std::strerror(error) << "\n";
        if (status == VELKOR_EXIT_OK) status = VELKOR_EXIT_UNKNOWN_STATUS;
    }
    std::cerr << failure;
    return status;
}
