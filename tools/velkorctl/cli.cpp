// velkorctl: lists and tunes the machine's wired network adapters through
// Velkor's exports. This file reads the command line (the one place that
// compiles CLI11) and reports failures; commands.cpp does the work.
#include <iostream>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "common/status_text.h"
#include "commands.h"
#include "machine.h"

#ifndef VELKORCTL_VERSION
#define VELKORCTL_VERSION "unknown"
#endif

namespace velkorctl {
namespace {

constexpr const char* kIndexHelp = "Adapter index, as velkorctl list shows it";
constexpr const char* kJsonHelp = "Print JSON (the schema is in the README)";

int Run(int argc, char** argv) {
    CLI::App app{"velkorctl: inspect and tune the wired network adapters through Velkor."};
    app.set_version_flag("--version", std::string("velkorctl ") + VELKORCTL_VERSION);
    app.require_subcommand(1);
    // Options of velkorctl itself (--machine) may also follow the command.
    app.fallthrough();
    app.footer("Exit statuses: velkorctl codes.");

    bool json = false;
    bool dryRun = false;
    std::string index;
    std::string property;
    std::string value;

    CLI::App* list = app.add_subcommand("list", "One row per adapter: index, description, MAC, speed, state, "
                                                "and the jumbo, receive-buffers and transmit-buffers values");
    list->add_flag("--json", json, kJsonHelp);

    CLI::App* show = app.add_subcommand("show", "The whole record of one adapter, with each property's allowed values");
    show->add_option("INDEX", index, kIndexHelp)->required();
    show->add_flag("--json", json, kJsonHelp);

    CLI::App* set = app.add_subcommand("set", "Change a property: set INDEX rx|tx N, or set INDEX jumbo on|off");
    set->add_option("INDEX", index, kIndexHelp)->required();
    set->add_option("PROPERTY", property, "rx (receive buffers), tx (transmit buffers) or jumbo")
        ->required()
        ->check(CLI::IsMember({"rx", "tx", "jumbo"}));
    set->add_option("VALUE", value, "A number of buffers, or on/off for jumbo")->required();
    set->add_flag("--dry-run", dryRun, "Check the change against the adapter's record and print it; write nothing");

    CLI::App* reset = app.add_subcommand("reset", "Restart the adapter (disable it, then enable it)");
    reset->add_option("INDEX", index, kIndexHelp)->required();

    CLI::App* props = app.add_subcommand("props", "Open the adapter's device property sheet");
    props->add_option("INDEX", index, kIndexHelp)->required();

    CLI::App* codes =
        app.add_subcommand("codes", "The library's status codes, what each means, and velkorctl's exit statuses");
    codes->add_flag("--json", json, "Print JSON");

    for (const machine::Option& option : machine::Options()) {
        CLI::Option* added = app.add_option(option.name, *option.value, option.help)->type_name(option.typeName);
        if (*option.envName != '\0') added->envname(option.envName);
    }
    std::vector<std::pair<CLI::App*, bool*>> platformCommands;
    for (const machine::Command& command : machine::Commands())
        platformCommands.emplace_back(app.add_subcommand(command.name, command.help), command.chosen);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? VELKOR_EXIT_OK : VELKOR_EXIT_USAGE;
    }
    for (auto& [command, chosen] : platformCommands) *chosen = command->parsed();

    if (*codes) {
        Codes(json);
        return VELKOR_EXIT_OK;
    }
    // A mistyped argument is reported before anything is loaded or called.
    unsigned adapter = 0;
    Request request;
    if (*show || *set || *reset || *props) adapter = ParseIndex(index);
    if (*set) request = ParseRequest(property, value);

    machine::Prepare();
    if (machine::RunOwnCommand()) return VELKOR_EXIT_OK;
    if (*list) List(json);
    if (*show) Show(adapter, json);
    if (*set) Set(adapter, request, dryRun);
    if (*reset) Reset(adapter);
    if (*props) Props(adapter);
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
