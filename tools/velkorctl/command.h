// velkorctl's commands as data: each a row of the table (commands/table.cpp)
// with its name, help, options, examples and the function that carries it
// out. cli.cpp turns the rows into the command line and its help, and runs
// the chosen row's function with what the command line gave.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"

namespace velkorctl {

// Windows help names only what works there: no native build options, no
// Linux interface names or tools, and patterns in double quotes, since cmd.exe
// passes single quotes through to the program.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

constexpr const char* ForPlatform(const char* windows, const char* elsewhere) { return kWindows ? windows : elsewhere; }

class Help;

// What the command line gave, filled in as it is parsed.
struct Arguments {
    std::string adapter;
    std::vector<std::string> adapters;  // list's ADAPTER words
    std::vector<std::string> changes;
    bool dryRun = false;
    bool restart = false;
    bool brief = false;
    bool persist = false;
    bool print = false;
    bool verbose = false;  // show -v
    std::string columns;  // list -o
    std::string topic;  // help COMMAND
    std::vector<std::string> completing;  // complete-words' WORDS
    // Filled in from the words above once the command line is parsed.
    Selection selection;
    std::vector<Request> requests;
    const Help* help = nullptr;
};

// One option or argument of a command, and where its value goes.
struct Option {
    const char* name = "";  // "--dry-run", "-b,--brief", or a positional argument's "ADAPTER"
    const char* help = "";
    bool Arguments::*flag = nullptr;
    std::string Arguments::*text = nullptr;
    std::vector<std::string> Arguments::*texts = nullptr;
    bool required = false;
    bool linuxOnly = false;  // Linux's own: left out of Windows help
};

// Where an example applies.
enum class On { Both, Windows, Elsewhere };

struct Example {
    const char* line = "";
    const char* meaning = "";
    On on = On::Both;
};

// How a command takes its ADAPTER argument.
enum class AdapterArgument {
    None,
    Optional,       // a selection of nothing names every adapter
    Several,        // list's: none for every adapter, or any number of them
    Required,       // an ADAPTER or a selecting option (show, reset, ...)
    BeforeChanges,  // set's [ADAPTER] PROPERTY VALUE..., parsed with the changes
};

// The answers of help, which only the command line's parser can give.
class Help {
public:
    virtual ~Help() = default;
    virtual std::string Main() const = 0;
    // A command's help; empty for a name that is no command.
    virtual std::string Of(const std::string& command) const = 0;
    // Every command's, the examples and the exit statuses, for the manual.
    virtual std::string All() const = 0;
    // The known command closest to a mistyped one; empty when none is close.
    virtual std::string Closest(const std::string& typed) const = 0;
};

struct Command {
    const char* name = "";
    const char* help = "";
    // Its options and arguments, in the order help lists them; the
    // selecting options (--driver, --bus, --vendor, --all) follow where it
    // selects.
    std::vector<Option> options = {};
    std::vector<Example> examples = {};
    // What one line of help cannot say: in its help before the examples, and
    // in the manual.
    const char* details = "";
    AdapterArgument adapter = AdapterArgument::None;
    bool selects = false;
    // Changes the machine unless --dry-run: the machine is opened to be kept.
    bool changes = false;
    // Works on a machine, which the platform prepares first; help and codes
    // need none.
    bool onMachine = true;
    bool linuxOnly = false;  // known on Windows, but left out of its help
    bool hidden = false;     // for the shell's completion: in no help
    void (*run)(const Arguments& arguments) = nullptr;
};

// Every command: the table's rows, then the platform's own.
std::vector<const Command*> Commands();

}  // namespace velkorctl
