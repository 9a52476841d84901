// codes: the library's status codes, what each means on the machine in
// use, and velkorctl's exit statuses.
#include <iostream>

#include "commands.h"
#include "common/status_text.h"
#include "json_output.h"
#include "linux_extras.h"
#include "output.h"
#include "target.h"
#include "words.h"

namespace velkorctl {
namespace {

// velkorctl's exit statuses; the ones without a status are its own.
constexpr int kLastExitStatus = VELKOR_EXIT_LAST;

}  // namespace

void Codes(const Arguments&) {
    const bool linuxWords = target::LiveLinux();
    if (Style().json) {
        // message and advice are the public table's, which the bindings
        // raise with; the native build adds the words of the live Linux
        // machine beside them.
        Json statuses = Json::array();
        for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i) {
            Json entry = {{"status", row->status},
                          {"name", row->name},
                          {"message", row->message},
                          {"advice", row->advice},
                          {"exitCode", row->exit_code}};
            if (linux_extras::Available()) {
                const words::StatusWords onLinux = words::LinuxStatus(row->status);
                entry["linux"] = {{"message", onLinux.message}, {"advice", onLinux.advice}};
            }
            statuses.push_back(std::move(entry));
        }
        Json exits = Json::array();
        for (int code = 0; code <= kLastExitStatus; ++code) {
            Json names = Json::array();
            for (std::size_t i = 0; const VelkorStatusText* row = velkor_status_text_at(i); ++i)
                if (row->exit_code == code) names.push_back(row->name);
            Json entry = {{"exitCode", code}, {"meaning", words::ExitMeaning(code, false)}, {"statuses", names}};
            if (linux_extras::Available()) entry["linux"] = {{"meaning", words::ExitMeaning(code, true)}};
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
    rows = {};
    for (int code = 0; code <= kLastExitStatus; ++code)
        rows.push_back({"  " + std::to_string(code), words::ExitMeaning(code, linuxWords)});
    output::PrintTable(rows, {1});
}

}  // namespace velkorctl
