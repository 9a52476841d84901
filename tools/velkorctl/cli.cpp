// velkorctl: lists and tunes the machine's wired network adapters through
// Velkor's exports. This file turns the table of commands (command.h) into
// the command line and its help (the one place that compiles CLI11), runs
// the chosen command, and reports failures.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command.h"
#include "common/status_text.h"
#include "failure.h"
#include "json_output.h"
#include "output.h"
#include "target.h"
#include "terminal.h"
#include "words.h"

#ifndef VELKORCTL_VERSION
// The build normally passes the version in; without that, --version prints "velkorctl unknown".
#define VELKORCTL_VERSION "unknown"
#endif

namespace velkorctl {
namespace {

const char* const kFooter = ForPlatform(
    "An adapter is named by its index, its name (NetCfgInstanceId), its MAC address, its description, or a pattern "
    "of names with * and ? (in double quotes); --description TEXT names adapters by their description, or a pattern "
    "of it. --all names every adapter. A pattern may name several, and set and reset then change each of them.\n"
    "Help on a command: velkorctl help COMMAND. Exit statuses: velkorctl codes.",
    "An adapter is named by its index, its name (NetCfgInstanceId; on Linux the interface name), its MAC address, "
    "its description, or a pattern of names with * and ?; --description TEXT names adapters by their description, "
    "or a pattern of it; on the live Linux machine also by --driver, --bus and --vendor. --all names every adapter. "
    "A pattern or an option may name several, and set and reset then change each of them.\n"
    "Help on a command: velkorctl help COMMAND. Exit statuses: velkorctl codes.");

// The examples of velkorctl's own options, after every command's.
const Example kOwnExamples[] = {
    {"velkorctl --machine m.json set 0 rx 512", "native build: change the machine described in m.json", On::Elsewhere},
    {"velkorctl --reset-demo", "native build: start the demo machine over", On::Elsewhere},
};

bool Applies(const Example& example) { return example.on != (kWindows ? On::Elsewhere : On::Windows); }

// The examples of one command, or with none of every command and of
// velkorctl's own options.
std::string Examples(const std::vector<const Command*>& commands, const Command* only) {
    std::vector<const Example*> shown;
    for (const Command* command : commands)
        if (only == nullptr || command == only)
            for (const Example& example : command->examples)
                if (Applies(example)) shown.push_back(&example);
    if (only == nullptr)
        for (const Example& example : kOwnExamples)
            if (Applies(example)) shown.push_back(&example);
    std::size_t width = 0;
    for (const Example* example : shown) width = std::max(width, std::string(example->line).size());
    if (width == 0) return {};
    std::string text = "Examples:\n";
    for (const Example* example : shown)
        text += "  " + std::string(example->line) + std::string(width - std::string(example->line).size() + 3, ' ') +
                example->meaning + "\n";
    return text.substr(0, text.size() - 1);
}

// A command's footer: what its one line cannot say, then its examples.
std::string Footer(const std::vector<const Command*>& commands, const Command& command) {
    const std::string examples = Examples(commands, &command);
    if (*command.details == '\0') return examples;
    return std::string(command.details) + "\n\n" + examples;
}

// The edit distance between two words: how many single-character insertions, deletions and
// replacements turn a into b. One row of the usual table is enough; after round i, row[j] is the
// distance from the first i characters of a to the first j of b. "lst" to "list" gives 1.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left is overwritten before it is needed, so it is carried along
        // in diagonal.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a character of a, inserting one of b, or replacing one,
            // which costs nothing when the two are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known command closest to a mistyped one, if any is close.
std::string Closest(const std::string& typed, const std::vector<std::string>& known) {
    std::string best;
    // Starting at 3 with a strict comparison accepts distances up to 2. On a tie the name that
    // comes first in known wins.
    std::size_t bestDistance = 3;
    for (const std::string& name : known) {
        // A typed beginning counts as distance 1 however much is left out: "dump" suggests
        // dump-machine, which is eight insertions away. An empty word begins every name, so it is
        // kept out of this shortcut.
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
    // The result follows "velkorctl: " on a single line of output, so line breaks inside the
    // message become spaces and trailing ones are cut.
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
    return name == "--description" || name == "--driver" || name == "--bus" || name == "--vendor" || name == "--all";
}

// What the command's one line of help cannot say.
std::string DetailsOf(const std::vector<const Command*>& commands, const std::string& name) {
    for (const Command* command : commands)
        if (name == command->name) return command->details;
    return {};
}

// The manual's text, for help2man: velkorctl's options and the selecting
// ones, then each command with its arguments and options, each as one tagged
// paragraph, then every example and the exit statuses.
std::string AllHelp(CLI::App& app, const std::vector<std::string>& known, const std::vector<const Command*>& commands) {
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
        const std::string details = DetailsOf(commands, name);
        text += "  " + usage + "    " + command->get_description() + "." + more + (details.empty() ? "" : " " + details) +
                "\n";
    }
    text += "\n" + Examples(commands, nullptr) + "\n";
    // The manual's EXIT STATUS, from the table codes prints.
    text += "\n*Exit status*\n";
    for (int code = 0; code <= VELKOR_EXIT_LAST; ++code) {
        const std::string windows = words::ExitMeaning(code, false);
        const std::string onLinux = words::ExitMeaning(code, true);
        text += "  " + std::to_string(code) + "    " + windows + (onLinux == windows ? "" : "; on Linux: " + onLinux) + "\n";
    }
    return text;
}

// What help answers, from the command line as built.
class CommandLineHelp final : public Help {
public:
    CommandLineHelp(CLI::App& app, const std::vector<std::string>& known, const std::vector<const Command*>& commands)
        : app_(app), known_(known), commands_(commands) {}
    std::string Main() const override { return MainHelp(app_); }
    std::string Of(const std::string& command) const override {
        if (std::find(known_.begin(), known_.end(), command) == known_.end()) return {};
        return CommandHelp(*app_.get_subcommand(command));
    }
    std::string All() const override { return AllHelp(app_, known_, commands_); }
    std::string Closest(const std::string& typed) const override { return velkorctl::Closest(typed, known_); }

private:
    CLI::App& app_;
    const std::vector<std::string>& known_;
    const std::vector<const Command*>& commands_;
};

// What help leaves out on Windows: Linux's and the native build's own
// options and commands, still known so that using one says why it does
// nothing there.
const std::string kNotOnWindows = kWindows ? "" : "Options";

// The options that select adapters, for every command that takes one.
void AddSelecting(CLI::App& command, Selection& selection) {
    command
        .add_option("--description", selection.description,
                    "The adapters whose description is TEXT, or matches it as a pattern with * and ? "
                    "(case-insensitive)")
        ->type_name("TEXT");
    command.add_option("--driver", selection.driver, "Linux: the adapters whose driver is NAME (with * and ?)")
        ->type_name("NAME")
        ->group(kNotOnWindows);
    command
        .add_option("--bus", selection.bus,
                    "Linux: the adapter at a PCI address (0000:03:00.0 or 03:00.0) or a USB port path (2-1.3)")
        ->type_name("ADDRESS")
        ->group(kNotOnWindows);
    command
        .add_option("--vendor", selection.vendor,
                    "Linux: the adapters of a vendor, by name (part of it, or a pattern) or by ID (8086)")
        ->type_name("TEXT")
        ->group(kNotOnWindows);
    command.add_flag("--all", selection.all, "Every adapter (with the other parts of the selection: those they name)");
}

// The command's row as a subcommand whose options fill arguments. Only a
// command that will be parsed or whose help is asked for needs them (withOptions):
// setting up every command's options costs more than most commands run.
CLI::App* AddCommand(CLI::App& app, const Command& row, const std::vector<const Command*>& commands,
                     Arguments& arguments, bool withOptions) {
    CLI::App* command = app.add_subcommand(row.name, row.help);
    for (const Option& option : withOptions ? row.options : std::vector<Option>{}) {
        CLI::Option* added = nullptr;
        if (option.flag != nullptr) added = command->add_flag(option.name, arguments.*option.flag, option.help);
        else if (option.text != nullptr) added = command->add_option(option.name, arguments.*option.text, option.help);
        else added = command->add_option(option.name, arguments.*option.texts, option.help);
        if (option.required) added->required();
        if (option.linuxOnly) added->group(kNotOnWindows);
    }
    if (row.selects && withOptions) AddSelecting(*command, arguments.selection);
    if (row.hidden) command->group("");
    // Made when help is asked for, not at every start.
    else command->footer([&commands, &row] { return Footer(commands, row); });
    return command;
}

// The command is the first word that is neither an option nor the value
// of one; CLI11 would take an unknown one for a stray argument.
std::string CommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word == "--machine" || word == "--description" || word == "--driver" || word == "--bus" ||
            word == "--vendor") {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return {};
}

// The words of the chosen command turned into what it takes, before the
// library is called: a mistyped one is a usage error.
void TakeAdapter(const Command& row, const CLI::App& command, Arguments& arguments) {
    switch (row.adapter) {
    case AdapterArgument::None:
        return;
    case AdapterArgument::BeforeChanges: {
        std::vector<std::string> words = arguments.changes;
        if (!arguments.adapter.empty() || command.count("ADAPTER") > 0) words.insert(words.begin(), arguments.adapter);
        SetArguments parsed = ParseSet(words, arguments.selection.HasOptions());
        arguments.selection.adapter = parsed.adapter;
        arguments.requests = std::move(parsed.requests);
        return;
    }
    case AdapterArgument::Several:
        for (const std::string& word : arguments.adapters) {
            if (!arguments.selection.adapter) arguments.selection.adapter = ParseSelector(word);
            else arguments.selection.more.push_back(ParseSelector(word));
        }
        return;
    case AdapterArgument::Optional:
    case AdapterArgument::Required:
        break;
    }
    if (command.count("ADAPTER") > 0) arguments.selection.adapter = ParseSelector(arguments.adapter);
    if (row.adapter == AdapterArgument::Required) CheckSelection(arguments.selection, row.name, true);
}

int Run(int argc, char** argv) {
    terminal::Init();
    CLI::App app{"velkorctl: inspect and tune the wired network adapters through Velkor."};
    app.name("velkorctl");
    app.set_version_flag("--version", std::string("velkorctl ") + VELKORCTL_VERSION);
    app.require_subcommand(0, 1);
    // Options of velkorctl itself (--json, --machine) may also follow the command.
    app.fallthrough();

    const std::vector<const Command*> commands = Commands();
    app.footer([&commands] { return std::string(kFooter) + "\n\n" + Examples(commands, nullptr); });

    OutputStyle style;
    app.add_flag("-j,--json", style.json,
                 ForPlatform("Print JSON (its schema: doc\\velkorctl.schema.json in the release archive); one line "
                             "unless --pretty or a console",
                             "Print JSON (its schema: velkorctl.schema.json, see JSON OUTPUT in velkorctl(1)); one line "
                             "unless --pretty or a terminal"));
    app.add_flag("--pretty", style.pretty, "Indent JSON even when it goes to a pipe or a file");

    Arguments arguments;
    for (int i = 1; i < argc; ++i) arguments.selection.words.emplace_back(argv[i]);
    std::vector<std::pair<const Command*, CLI::App*>> added;
    // help names every command's options (help COMMAND, help all).
    const std::string word = CommandWord(argc, argv);
    const bool everyCommand = word.empty() || word == "help";
    for (const Command* row : commands)
        added.emplace_back(row, AddCommand(app, *row, commands, arguments, everyCommand || word == row->name));
    for (const target::Option& option : target::Options()) {
        if (option.flag != nullptr) app.add_flag(option.name, *option.flag, option.help)->group(kNotOnWindows);
        else app.add_option(option.name, *option.value, option.help)->type_name(option.typeName)->group(kNotOnWindows);
    }
    std::vector<std::string> known;
    for (CLI::App* command : app.get_subcommands([](CLI::App* c) { return !c->get_group().empty(); }))
        known.push_back(command->get_name());
    if (kWindows)
        for (const auto& [row, command] : added)
            if (row->linuxOnly) command->group("");

    const bool knownWord = std::any_of(added.begin(), added.end(),
                                       [&](const auto& entry) { return word == entry.first->name; });
    if (!word.empty() && std::find(known.begin(), known.end(), word) == known.end() && !knownWord) {
        const std::string closest = Closest(word, known);
        Usage("unknown command \"" + word + "\"" + (closest.empty() ? "" : "; did you mean \"" + closest + "\"?"));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr) {
            CLI::App* about = word.empty() ? nullptr : app.get_subcommand(word);
            std::cout << (about != nullptr ? CommandHelp(*about) : MainHelp(app));
            return VELKOR_EXIT_OK;
        }
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string message = OneLine(e.what());
        if (message.rfind("the following arguments were not expected", 0) == 0)
            message = "unexpected arguments:" + message.substr(message.find(':') + 1);
        Usage((word.empty() ? "" : word + ": ") + message, word);
    }
    SetOutputStyle(style);
    const CommandLineHelp help(app, known, commands);
    arguments.help = &help;

    const auto chosen = std::find_if(added.begin(), added.end(), [](const auto& entry) { return entry.second->parsed(); });
    if (chosen != added.end() && !chosen->first->onMachine) {
        chosen->first->run(arguments);
        return VELKOR_EXIT_OK;
    }
    if (chosen == added.end() && !target::AcceptsNoCommand())
        Usage("a command is required: " + [&] {
            std::string names;
            for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
            return names;
        }());

    // A mistyped argument is reported before anything is loaded or called.
    if (chosen != added.end()) {
        for (const CLI::Option* option : chosen->second->get_options())
            if (Selecting(option) && option->get_name() != "--all" && option->count() > 0 &&
                option->as<std::string>().empty())
                Usage(option->get_name() + " needs a value, not \"\"", word);
        TakeAdapter(*chosen->first, *chosen->second, arguments);
        if (chosen->first->changes && !arguments.dryRun) target::WillChange();
    }

    target::Prepare();
    if (chosen == added.end()) {
        std::cout << "The demo machine starts over from its built-in state.\n";
        return VELKOR_EXIT_OK;
    }
    chosen->first->run(arguments);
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
        // A script that reads a failure as "nothing changed" would be wrong
        // about a change that was made: it gets a status of its own, and
        // the words standard output lost.
        const std::vector<std::string>& changes = velkorctl::output::ChangesMade();
        if (status == VELKOR_EXIT_OK && !changes.empty()) {
            std::cerr << "  The command was carried out all the same:\n";
            for (const std::string& change : changes) std::cerr << "  " << change << "\n";
            status = VELKOR_EXIT_CHANGED_UNSAID;
        }
        if (status == VELKOR_EXIT_OK) status = VELKOR_EXIT_UNKNOWN_STATUS;
    }
    std::cerr << failure;
    return status;
}
