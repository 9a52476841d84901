// The table of commands: what each is called, what its help says, the
// options it takes, its examples, and the function that carries it out.
#include "commands.h"

namespace velkorctl {
namespace {

// Describes velkorctl's built-in commands as constant records and hands them out through one
// function. Each record ties a typed word to a member of Arguments by pointer to member, and the
// function in .run then reads that member, so parsing and running share nothing but Arguments. The
// other fields state what the command needs around it: whether an adapter must be named, whether
// selecting options work, whether it is for Linux alone. Texts are chosen by platform through
// ForPlatform or kWindows, and examples by On. This help text stands first because the records
// below copy its pointer when they are initialised.
const char* const kAdapterHelp = ForPlatform(
    "The adapter: its index as velkorctl list shows it, its name (NetCfgInstanceId), its MAC address "
    "(8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or 8cec.4b5a.2e91), or its whole description; with * and ? a pattern "
    "of names, which may name several (case-insensitive; --description for a pattern of descriptions)",
    "The adapter: its index as velkorctl list shows it, its name (on Linux the interface name; NetCfgInstanceId), "
    "its MAC address (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or 8cec.4b5a.2e91), or its whole description; with * "
    "and ? a pattern of names, which may name several (case-insensitive; --description for a pattern of "
    "descriptions)");

// Builds the ADAPTER option for the commands that take a single adapter word, which lands in
// Arguments::adapter; list does without it, since it collects several words in
// Arguments::adapters. Nothing here says whether the word may be left out: the .adapter value of
// the command's record carries that, so the two have to agree. A caller passes its own help when
// the default wording does not fit, as set does.
Option AdapterOption(const char* help = kAdapterHelp) {
    // Members not named here keep the defaults Option gives them. Designated initialisers have to
    // follow the order in which Option declares its members, so reordering that struct stops these
    // lines from compiling.
    return {.name = "ADAPTER", .help = help, .text = &Arguments::adapter};
}

// Builds a switch that takes no value. Because it is bound by pointer to member, several commands
// can share one field: --dry-run of set, reset, persist and unpersist all arrives in
// Arguments::dryRun. The name may hold a short and a long form with a comma between, as
// "-b,--brief" does. linuxOnly concerns this one option; --verbose and --persist pass true, while
// a command that is for Linux as a whole says so in its own record.
Option Flag(const char* name, const char* help, bool Arguments::*flag, bool linuxOnly = false) {
    // Only .flag is bound, not .text or .texts; which of the three pointers is set tells where the
    // option's result goes in Arguments.
    return {.name = name, .help = help, .flag = flag, .linuxOnly = linuxOnly};
}

// The examples depend on the column order that the help of --brief promises, so change them
// together. On Linux a line reads NAME MAC SPEED STATE MTU RX TX: awk's $4 is the state and $1 the
// name. On the demo machine INDEX comes first and the state is $5. This also works only because no
// field holds a space and an empty one prints as -. In the findstr example /C: makes " up " one
// literal string; without it findstr would take the blanks as separators between search words.
const Command kList = {
    .name = "list",
    .help = ForPlatform(
        "One row per adapter: index, name, description, MAC, speed, state, and the jumbo, receive-buffers and "
        "transmit-buffers values; or the columns asked for",
        "One row per adapter: on Linux its name, MAC, speed, state, MTU and ring sizes; on the demo machine and "
        "machine descriptions its index, name, description, MAC, speed, state, and the jumbo, receive-buffers and "
        "transmit-buffers values; or the columns asked for"),
    .options =
        {{.name = "ADAPTER",
          .help = "Only the adapters named so: one or several, each as show takes it (a pattern may name several)",
          .texts = &Arguments::adapters},
         {.name = "-o,--output",
          .help = ForPlatform("The columns, by name with commas between (name,jumbo,*FlowControl): any of "
                              "velkorctl list -o help, and any property of the adapters",
                              "The columns, by name with commas between (name,mtu,gro): any of velkorctl list -o "
                              "help, and any property of the adapters"),
          .text = &Arguments::columns},
         Flag("-b,--brief",
              kWindows ? "One line per adapter and no header, for scripts: INDEX NAME MAC SPEED STATE JUMBO RX TX "
                         "(NAME the NetCfgInstanceId), or the columns of -o, with no space inside a field and - "
                         "for none"
                       : "One line per adapter and no header, for scripts: on Linux NAME MAC SPEED STATE MTU RX TX, "
                         "on the demo machine and machine descriptions INDEX NAME MAC SPEED STATE JUMBO RX TX (NAME "
                         "the NetCfgInstanceId), or the columns of -o; no space inside a field and - for none",
              &Arguments::brief)},
    .examples = {{"velkorctl list", "one row per adapter"},
                 {"velkorctl list 'enp*'", "only the adapters whose name matches", On::Elsewhere},
                 {"velkorctl list enp3s0 enp4s0", "only those two", On::Elsewhere},
                 {"velkorctl list --description \"*I219*\"", "only the adapters whose description matches",
                  On::Windows},
                 {"velkorctl list --description '*I219*'", "only the adapters whose description matches",
                  On::Elsewhere},
                 {"velkorctl list -o name,mtu,gro,combined-channels", "Linux: the columns asked for, properties too",
                  On::Elsewhere},
                 {"velkorctl list -o name,*FlowControl", "the columns asked for, properties too", On::Windows},
                 {"velkorctl list --brief | awk '$4 == \"up\" {print $1}'", "Linux: the names of the adapters up",
                  On::Elsewhere},
                 {"velkorctl list --brief | findstr /C:\" up \"", "one line per adapter, for scripts", On::Windows},
                 {"velkorctl -j list | jq .adapters[0]", "the first adapter as JSON", On::Elsewhere},
                 {"(velkorctl -j list | ConvertFrom-Json).adapters[0]", "PowerShell: the first adapter as an object",
                  On::Windows}},
    .adapter = AdapterArgument::Several,
    .selects = true,
    .run = List,
};

// The examples use --description, --driver and --json, which are not among this command's own
// options: .selects goes with the selecting ones, which is why ADAPTER can be absent in "show
// --driver e1000e" although .adapter is Required. Examples come in pairs where quoting differs: a
// POSIX shell would expand an unquoted * against file names, and the Windows command prompt does
// not treat single quotes as quotes, so the pattern stands in double quotes there.
const Command kShow = {
    .name = "show",
    .help = ForPlatform("The whole record of an adapter, and every advanced property of its driver with its value and "
                        "what it takes",
                        "The whole record of an adapter, and every advanced property with its value and what it takes "
                        "(on Linux also the .link key that makes it last)"),
    .options = {AdapterOption(),
                Flag("-v,--verbose",
                     "Linux: also the record's fields as a Windows host reads them (device instance, driver key, the "
                     "jumbo numbers behind the MTU), which JSON always has",
                     &Arguments::verbose, true)},
    .examples = {{"velkorctl show 0", "the whole record of adapter 0"},
                 {"velkorctl show eth0", "by name (NetCfgInstanceId; on Linux the interface name)", On::Elsewhere},
                 {"velkorctl show \"{B5E7C2A1-3F4D-4B8E-9C61-2A7D5E0F1C34}\"", "by name (NetCfgInstanceId)",
                  On::Windows},
                 {"velkorctl show 8c:ec:4b:5a:2e:91 --json", "by MAC address, as JSON", On::Elsewhere},
                 {"velkorctl show 8C-EC-4B-5A-2E-91 --json", "by MAC address, as JSON", On::Windows},
                 {"velkorctl show --description '*I219*'", "every adapter whose description matches",
                  On::Elsewhere},
                 {"velkorctl show --description \"*I219*\"", "every adapter whose description matches",
                  On::Windows},
                 {"velkorctl show --driver e1000e", "Linux: every adapter the e1000e driver runs", On::Elsewhere}},
    .adapter = AdapterArgument::Required,
    .selects = true,
    .run = Show,
};

// The property names share Arguments::changes with the pairs of set, but here each word is a name
// by itself: "get enp3s0 mtu rx-channels gro" leaves three names there and asks for three values.
// NAME is marked .required, so an adapter alone is not enough. Output follows the order of the
// names because scripts tell the lines apart by position only. The jq example relies on the shape
// of Get's JSON, an entry in values for a name and its features under properties, so a change
// there has to be made here too.
const Command kGet = {
    .name = "get",
    .help = "The values of an adapter's properties, one a line in the order named, for scripts",
    .options = {AdapterOption(),
                {.name = "NAME",
                 .help = ForPlatform("The properties, as show lists them: a keyword (*FlowControl) or a display name "
                                     "(\"Flow Control\"), letter case aside; rx, tx and jumbo as set takes them",
                                     "The properties, as show lists them: a keyword or display name on Windows; on "
                                     "Linux a name (mtu, rx-channels, rx-gro) or an alias of ethtool's (gro, tso)"),
                 .texts = &Arguments::changes,
                 .required = true}},
    .examples = {{"velkorctl get 0 *FlowControl *JumboPacket", "two values, one a line", On::Windows},
                 {"velkorctl get enp3s0 mtu rx-channels gro", "three values, one a line", On::Elsewhere},
                 {"velkorctl -j get enp3s0 tso | jq '.values[0].properties[].current'",
                  "each feature tso names, as JSON", On::Elsewhere}},
    .details = "A choice prints its value (what set takes), several values at once with a space between, an alias of "
               "several features on or off where they agree and mixed where they do not. Nothing is printed unless "
               "the adapter has every property named.",
    .adapter = AdapterArgument::Required,
    .selects = true,
    .run = Get,
};

// BeforeChanges makes the first word the adapter and leaves the rest as pairs: "set eth0 rx 512 tx
// 512 jumbo on" gives eth0 and three pairs from six words. With a selecting option there is no
// adapter word, so in "set --vendor intel rx 1024" both remaining words form the one pair. The
// adapter help repeats kAdapterHelp except for its ending, so a new way to name an adapter has to
// be added to both. CHANGES is initialised by position: the two nullptr fill the members between
// .help and .texts, and a member inserted there would shift the binding.
const Command kSet = {
    .name = "set",
    .help = ForPlatform(
        "Change properties: set ADAPTER PROPERTY VALUE [PROPERTY VALUE]..., with rx N, tx N (buffers), jumbo "
        "on|off, or any property show lists; all are checked before any is made, and a value already in place is "
        "not written",
        "Change properties: set ADAPTER PROPERTY VALUE [PROPERTY VALUE]..., with rx N, tx N (buffers), jumbo "
        "on|off, on Linux mtu N, or any property show lists; all are checked before any is made, and a value "
        "already in place is not written"),
    .options =
        {AdapterOption(kWindows
                           ? "The adapter: its index as velkorctl list shows it, its name (NetCfgInstanceId), its "
                             "MAC address (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or 8cec.4b5a.2e91), or its whole "
                             "description; with * and ? a pattern of names, which may name several "
                             "(case-insensitive); left out when an option selects"
                           : "The adapter: its index as velkorctl list shows it, its name (on Linux the interface "
                             "name; NetCfgInstanceId), its MAC address (8C-EC-4B-5A-2E-91, 8c:ec:4b:5a:2e:91 or "
                             "8cec.4b5a.2e91), or its whole description; with * and ? a pattern of names, which may "
                             "name several (case-insensitive); left out when an option selects"),
         {"CHANGES",
          ForPlatform("PROPERTY VALUE pairs: rx N, tx N, jumbo on|off, or a property as show lists it by its keyword "
                      "or display name, with a value by its number or its text; default puts back the driver's "
                      "default",
                      "PROPERTY VALUE pairs: rx N, tx N, jumbo on|off, mtu N (Linux), or a property as show lists it "
                      "(Windows: a keyword or display name, a value by its number or text; Linux: a name or an alias "
                      "of ethtool's, gro on, tso off); default puts back the driver's default where the system keeps "
                      "one (Windows)"),
          nullptr, nullptr, &Arguments::changes},
         Flag("--dry-run",
              ForPlatform("Check the changes and print them; write nothing",
                          "Check the changes (on Linux also the privilege they need) and print them; write nothing"),
              &Arguments::dryRun),
         Flag("--restart",
              ForPlatform(
                  "Restart each changed adapter afterwards, so that its driver reads the new values",
                  "Restart each changed adapter afterwards, so that a Windows driver reads the new values (Linux "
                  "applies them at once)"),
              &Arguments::restart),
         Flag("--persist",
              "Linux: after the change, also write it to velkorctl's .link file for the adapter, which udev applies at "
              "every boot (see persist); with --dry-run, say what would be written",
              &Arguments::persist, true)},
    .examples =
        {{"velkorctl set 0 rx 512", "receive buffers of adapter 0 to 512"},
         {"velkorctl set eth0 rx 512 tx 512 jumbo on", "three changes, all checked before the first is made",
          On::Elsewhere},
         {"velkorctl set 0 rx 512 tx 512 jumbo on", "three changes, all checked before the first is made", On::Windows},
         {"velkorctl set 8C-EC-4B-5A-2E-91 jumbo off --restart", "and restart the adapter so that it takes effect"},
         {"velkorctl set 0 tx 4096 --dry-run", "check the change and print it; write nothing"},
         {"velkorctl set 0 *FlowControl \"Rx & Tx Enabled\" \"VLAN ID\" 12", "any property, by keyword or display name",
          On::Windows},
         {"velkorctl set 0 *FlowControl default", "put back the driver's default", On::Windows},
         {"velkorctl set enp3s0 gro on combined-channels 4", "Linux: any property, features by ethtool's aliases too",
          On::Elsewhere},
         {"velkorctl set --description \"*I219*\" rx 1024 -j",
          "every adapter whose description matches, the outcome as JSON", On::Windows},
         {"velkorctl set 'enp*' mtu 9000", "Linux: the MTU of every adapter named enp...", On::Elsewhere},
         {"velkorctl set --vendor intel rx 1024 -j", "Linux: every Intel adapter, the outcome as JSON", On::Elsewhere},
         {"velkorctl set enp3s0 rx 1024 tx 1024 --persist", "Linux: and make the change last past a reboot",
          On::Elsewhere}},
    .adapter = AdapterArgument::BeforeChanges,
    .selects = true,
    .changes = true,
    .run = Set,
};

// Among the records here only this one and set carry .changes, which is a field of Command and not
// the word list Arguments::changes. There is no option for the properties, since a restart
// concerns the adapter as a whole. The Linux help promises more than the Windows one because
// taking an interface down there loses routes that have to be put back, so the text has to stay in
// step with what Reset restores.
const Command kReset = {
    .name = "reset",
    .help =
        ForPlatform("Restart the adapter (disable it, then enable it)",
                    "Restart the adapter (disable it, then enable it; on Linux take it down and up and put back its "
                    "addresses, nexthop objects and static routes, after finishing a restart of it that was cut "
                    "short)"),
    .options = {AdapterOption(),
                Flag("--dry-run", "Say what would be restarted, and how; change nothing", &Arguments::dryRun)},
    .examples = {{"velkorctl reset 0", "restart adapter 0: disable it, then enable it"},
                 {"velkorctl reset eth0 --dry-run", "say what would be restarted", On::Elsewhere},
                 {"velkorctl reset --description \"*I219*\" --dry-run", "say what would be restarted",
                  On::Windows},
                 {"velkorctl reset --bus 0000:03:00.0", "Linux: the adapter at that PCI address", On::Elsewhere}},
    .adapter = AdapterArgument::Required,
    .selects = true,
    .changes = true,
    .run = Reset,
};

// PROPERTY is not marked .required: an empty Arguments::changes means every property that a key
// can make last. ADAPTER is the first word here even with a selecting option, hence the advice to
// give '*'; otherwise the first property name would be taken for the adapter. The 70 in the file
// name matters, as .link files are taken in order of their names and the first match wins:
// 70-velkor-ID.link comes before 99-default.link and hides it, while a matching file that begins
// with 10 comes before velkorctl's. .linuxOnly covers the whole command, so its flags do not
// repeat it.
const Command kPersist = {
    .name = "persist",
    .help =
        "Linux: make the adapter's properties, as they are now, last past a reboot (a systemd .link file of "
        "velkorctl's): every one a .link key makes last, or those named",
    .options = {AdapterOption(),
                {.name = "PROPERTY",
                 .help = "Only these properties, as show lists them (mtu, rx, rx-channels, gro); each must have a "
                         ".link key",
                 .texts = &Arguments::changes},
                Flag("--print", "Print the file as it would be written; write nothing", &Arguments::print),
                Flag("--dry-run", "Say what would change in which file; write nothing", &Arguments::dryRun)},
    .examples = {{"velkorctl persist enp3s0", "Linux: make every property enp3s0 has now last", On::Elsewhere},
                 {"velkorctl persist enp3s0 mtu gro", "only its MTU and generic receive offload", On::Elsewhere},
                 {"velkorctl persist 'enp*' --dry-run", "say what would be written for every adapter named enp...",
                  On::Elsewhere},
                 {"velkorctl persist enp3s0 --print", "print the .link file; write nothing", On::Elsewhere}},
    .details =
        "velkorctl writes /etc/systemd/network/70-velkor-ID.link, which udev applies whenever the adapter appears (at "
        "every boot), whatever network manager runs. Without PROPERTY it holds every property that can be changed "
        "and that a key of systemd 252 makes last (show's .link column), as each is now; a key that sets several "
        "properties alike (TransmitChecksumOffload= for every tx-checksum-*) is left out where they differ, and "
        "speed and duplex last only with autonegotiation off. A PROPERTY that no key can make last refuses the "
        "command, writing nothing. With a selecting option, give ADAPTER too ('*'). The file matches the adapter by its bus path (udev's ID_PATH; ID "
        "is "
        "that path), else by its permanent MAC address. Only the first matching .link file applies, so velkorctl's "
        "carries over the settings of the file it hides for the adapter (on Debian 99-default.link's NamePolicy=, "
        "AlternativeNamesPolicy= and MACAddressPolicy=), and velkorctl refuses, writing nothing, when someone else's "
        ".link file comes first and matches the adapter. A second persist, or set --persist, merges into the file. "
        "Where "
        "NetworkManager manages the adapter and sets an MTU or ring size of its own, which it applies after udev, "
        "velkorctl says so. A pattern persists every adapter it matches. With VELKOR_SYSTEM_ROOT=DIR the files are "
        "read "
        "and written under DIR instead of / (for tests, and for image builders).",
    .adapter = AdapterArgument::Required,
    .selects = true,
    .linuxOnly = true,
    .run = Persist,
};

// Takes no property names, unlike persist: the file goes as a whole, together with the settings it
// carried over. To drop a single setting this is the wrong command. Unpersist reads only the
// selection and Arguments::dryRun, so an option added here has no effect until that function looks
// at it.
const Command kUnpersist = {
    .name = "unpersist",
    .help = "Linux: remove velkorctl's .link file for the adapter; the values it has now stay",
    .options = {AdapterOption(),
                Flag("--dry-run", "Say which file would be removed; remove nothing", &Arguments::dryRun)},
    .examples = {{"velkorctl unpersist enp3s0", "Linux: remove velkorctl's .link file for enp3s0", On::Elsewhere}},
    .details =
        "From the next boot the adapter gets the settings of the .link file that applies without velkorctl's. A file "
        "velkorctl did not write is never touched, even where it matches the adapter.",
    .adapter = AdapterArgument::Required,
    .selects = true,
    .linuxOnly = true,
    .run = Unpersist,
};

// Not marked .linuxOnly or limited to Windows in any other way: the command exists on Linux too,
// where Props has to answer with what to use instead. Its single example carries no On value,
// because the command line is the same on both.
const Command kProps = {
    .name = "props",
    .help =
        ForPlatform("Open the adapter's device property sheet",
                    "Open the adapter's device property sheet (Windows; Linux has none and says what to use instead)"),
    .options = {AdapterOption()},
    .examples = {{"velkorctl props 0", "open the device property sheet of adapter 0"}},
    .adapter = AdapterArgument::Required,
    .selects = true,
    .run = Props,
};

// Needs no adapter, so .adapter and .selects keep their defaults, and .onMachine is false so that
// the codes can be looked up without a machine being prepared first. That matters when preparing
// it is the very thing that failed with one of these codes.
const Command kCodes = {
    .name = "codes",
    .help = "The library's status codes, what each means, and velkorctl's exit statuses",
    .examples = {{"velkorctl codes", "the status codes and exit statuses"},
                 {"velkorctl codes --json", "the same as JSON"}},
    .onMachine = false,
    .run = Codes,
};

// COMMAND is not .required; with no word Arguments::topic stays unset and the help is on velkorctl
// itself. As with codes, .onMachine is false, so help does not depend on the adapters being
// readable.
const Command kHelp = {
    .name = "help",
    .help = "Help on velkorctl, or on one command",
    .options = {{.name = "COMMAND", .help = "The command", .text = &Arguments::topic}},
    .examples = {{"velkorctl help set", "help on set"}},
    .onMachine = false,
    .run = HelpOn,
};

// Gets the words to complete in Arguments::completing. It has no .help and no examples, and the
// help of its option is empty, which goes with .hidden; anything that prints records has to cope
// with such gaps or skip hidden commands.
const Command kCompleteWords = {
    .name = "complete-words",
    .options = {{.name = "WORDS", .help = "", .texts = &Arguments::completing}},
    // It prepares the machine itself, and only where adapters are asked for.
    .onMachine = false,
    .hidden = true,
    .run = CompleteWords,
};

}  // namespace

// Builds a new vector on each call, but the pointers in it lead to the constants above, which have
// static storage, so callers may keep a pointer after the vector is gone and must not delete it.
std::vector<const Command*> Commands() {
    // A record defined above is reachable only through this list: a new command needs its constant
    // and its entry here, eleven of each at present.
    std::vector<const Command*> commands = {&kList,      &kShow,  &kGet,   &kSet,  &kReset,        &kPersist,
                                            &kUnpersist, &kProps, &kCodes, &kHelp, &kCompleteWords};
    // The platform's own commands follow the common ones. Their records have to outlive the
    // returned vector as well, since only the pointers are taken over.
    for (const Command* command : PlatformCommands()) commands.push_back(command);
    return commands;
}

}  // namespace velkorctl
